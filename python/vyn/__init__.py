"""vyn: an embeddable graph database engine.

Create an in-memory property graph, fill it and query it with openCypher.

vyn logs through the standard `logging` module under the logger "vyn" (the
query pipeline, at DEBUG; a rolled-back script at WARNING) and "vyn.python"
(the Python layer). Like any library it adds no output of its own: configure
logging in your program to see the events.
"""

import logging as _logging

from . import _vyn
from ._vyn import *  # noqa: F401,F403

_logging.getLogger("vyn").addHandler(_logging.NullHandler())

__all__ = list(_vyn.__all__)
__version__ = _vyn.__version__
