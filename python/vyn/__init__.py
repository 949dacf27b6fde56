"""vyn: an embeddable graph database engine.

Create an in-memory property graph, fill it and query it with openCypher.

vyn logs through the standard `logging` module under the logger "vyn" (the
query pipeline, at DEBUG; a rolled-back script at WARNING) and "vyn.python"
(the Python layer). Like any library it adds no output of its own: configure
logging in your program to see the events.
"""

import logging as _logging

try:
    from . import _vyn
except ImportError as _error:
    import sys as _sys

    raise ImportError(
        f"vyn's extension module vyn._vyn cannot be loaded into Python {_sys.version.split()[0]} "
        f"({_sys.executable}): {_error}. vyn is built for CPython 3.14; in a checkout, `make shell` opens "
        f"the Python that build/python is built for and `make run SCRIPT=...` runs a script with it "
        f"(README, Quick start)"
    ) from _error
from ._vyn import *  # noqa: F401,F403

_logging.getLogger("vyn").addHandler(_logging.NullHandler())

__all__ = list(_vyn.__all__)
__version__ = _vyn.__version__
