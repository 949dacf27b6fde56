"""vyn: an embeddable graph database engine.

Create an in-memory property graph, fill it and query it with openCypher.
"""

from . import _vyn
from ._vyn import *  # noqa: F401,F403

__all__ = list(_vyn.__all__)
__version__ = _vyn.__version__
