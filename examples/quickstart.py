"""A short tour of vyn."""

import vyn

print(f"vyn {vyn.__version__}")
