"""Type stubs for vyn's native module."""

from typing import Any, Final

__all__: list[str]
__version__: Final[str]

class Graph:
    """Python wrapper for PropertyGraph.

    Each Graph owns its own in-memory property graph. Methods that change the
    graph take exclusive access to the object; a call that finds the object in
    use fails at once with RuntimeError.
    """

    def __new__(cls) -> Graph: ...
    def metrics(self) -> dict[str, Any]: ...
    def on_execute(self, _callback: object) -> None: ...
