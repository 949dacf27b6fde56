import vyn
from vyn import _vyn


def test_version():
    assert vyn.__version__ == "0.4.6"
    assert _vyn.__version__ == "0.4.6"


def test_all_lists_version_first():
    assert _vyn.__all__[0] == "__version__"
