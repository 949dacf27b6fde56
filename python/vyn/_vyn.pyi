"""Type stubs for vyn's native module."""

from collections.abc import Sequence
from typing import Any, Final, Mapping

__all__: list[str]
__version__: Final[str]

# A value that converts to an engine value: None, bool, int, float, str, and
# lists and str-keyed dicts of these.
PropertyInput = None | bool | int | float | str | list[Any] | dict[str, Any]

class Graph:
    """Python wrapper for PropertyGraph.

    Each Graph owns its own in-memory property graph. Methods that change the
    graph take exclusive access to the object; a call that finds the object in
    use fails at once with RuntimeError.
    """

    def __new__(cls) -> Graph: ...
    def execute(self, query: str, params: Mapping[str, Any] | None = None) -> list[dict[str, Any]]:
        """Execute an openCypher query; one dict per result row, keyed by column."""
    def metrics(self) -> dict[str, Any]: ...
    def on_execute(self, _callback: object) -> None: ...
    def node_count(self) -> int:
        """Get the number of nodes in the graph"""
    def edge_count(self) -> int:
        """Get the number of relationships in the graph"""
    def create_node(self, labels: Sequence[str], properties: Mapping[str, PropertyInput] | None = None) -> int:
        """Create a single node directly (bypass Cypher parser); returns its id."""
    def create_relationship(
        self, from_node: int, to_node: int, rel_type: str, properties: Mapping[str, PropertyInput] | None = None
    ) -> int:
        """Create a single relationship directly (bypass Cypher parser); returns its id."""
    def bulk_create_nodes(self, nodes: Sequence[tuple[Sequence[str], dict[str, PropertyInput]]]) -> list[int]:
        """Bulk create multiple nodes (optimized batch operation); returns their ids."""
    def bulk_create_relationships(
        self, relationships: Sequence[tuple[int, int, str, dict[str, PropertyInput]]]
    ) -> list[int]:
        """Bulk create multiple relationships (optimized batch operation); returns their ids."""
    def save(self, path: str) -> None:
        """Save the whole graph to a JSON dump file, replacing the file atomically."""
    @staticmethod
    def load(path: str) -> Graph:
        """Load a graph from a JSON dump file written by save(); nodes get new ids 1, 2, 3 ..."""
    @staticmethod
    def open(dir: str) -> Graph:
        """Open or create a persistent graph directory (snapshot.json + wal.ndjson); later changes are logged."""
    def checkpoint(self) -> tuple[int, int]:
        """Write a snapshot and empty the log; returns (nodes, relationships). Only on a graph from open()."""

def execute(query: str, params: Mapping[str, Any] | None = None) -> list[dict[str, Any]]:
    """Execute an openCypher query on a new graph (convenience function)"""
