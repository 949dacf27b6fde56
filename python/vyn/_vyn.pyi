"""Type stubs for vyn's native module."""

from collections.abc import Callable, Sequence
from typing import Any, Final, Mapping

__all__: list[str]
__version__: Final[str]

# A value that converts to an engine value: None, bool, int, float, str, and
# lists and str-keyed dicts of these.
PropertyInput = None | bool | int | float | str | list[Any] | dict[str, Any]

# The algorithm methods every graph class has. Graph, ToolkitGraph and
# CommunityGraph copy the store into an adjacency graph for each call, where
# a relationship weighs its property "weight" when that is an int or a
# float, else 1.0; NetworKitGraph reads its own adjacency graph, where every
# relationship weighs 1.0. A node id that is not in the graph gives None.
# The base classes exist for type checkers only: at run time every class
# derives from object.
class _AlgorithmMethods:
    def degree_centrality(self) -> dict[int, float]:
        """Degree centrality for every node (out-degree, never normalised)."""
    def betweenness_centrality(self, normalized: bool = True) -> dict[int, float]:
        """Betweenness centrality (Brandes 2001)."""
    def closeness_centrality(self, normalized: bool = True) -> dict[int, float]:
        """Closeness centrality (Wasserman and Faust; 0.0 for a node that reaches no other)."""
    def pagerank(self, damping: float = 0.85, max_iter: int = 100) -> dict[int, float]:
        """PageRank importance score; scores leak at nodes without outgoing relationships, damping is not range-checked."""
    def bfs_path(self, source: int, target: int) -> list[int] | None:
        """Breadth-first shortest path (unweighted), or None if unreachable."""
    def dijkstra_path(self, source: int, target: int) -> tuple[float, list[int]] | None:
        """Dijkstra weighted shortest path: (cost, path) or None if unreachable."""
    def astar_path(
        self, source: int, target: int, heuristic: Callable[[int], float] | None = None
    ) -> tuple[float, list[int]] | None:
        """A* shortest path with optional Python heuristic callable."""
    def bellman_ford_distances(self, source: int) -> dict[int, float] | None:
        """Bellman-Ford single-source distances, or None if a negative cycle is reachable."""
    def floyd_warshall_distances(self) -> dict[tuple[int, int], float]:
        """Floyd-Warshall all-pairs shortest distances (small graphs only)."""
    def all_pairs_distances(self) -> dict[int, dict[int, float]]:
        """All-pairs shortest distances via Dijkstra from each node."""
    def max_flow(self, source: int, sink: int) -> tuple[float, dict[tuple[int, int], float]] | None:
        """Edmonds-Karp maximum flow: (value, positive flows per (src, tgt))."""
    def min_cut_capacity(self, source: int, sink: int) -> float | None:
        """Minimum cut capacity between source and sink."""
    def minimum_spanning_tree(self) -> list[tuple[int, int, float]]:
        """Minimum spanning tree (Kruskal): (src_id, tgt_id, weight) triples."""
    def maximum_spanning_tree(self) -> list[tuple[int, int, float]]:
        """Maximum spanning tree (Kruskal, inverted weights)."""
    def topological_sort(self) -> list[int]:
        """Topological sort of a DAG; raises RuntimeError listing cycle nodes."""
    def is_dag(self) -> bool:
        """Return True if the graph has no directed cycles."""
    def find_cycles(self) -> list[list[int]]:
        """Find all directed cycles, each once per member (exponential; MemoryError when too many)."""
    def dag_longest_path(self) -> tuple[int, list[int]] | None:
        """Longest path in a DAG by edge count, or None if the graph has cycles."""
    def dag_longest_path_weighted(self) -> tuple[float, list[int]] | None:
        """Longest path in a DAG by summed weight, or None if the graph has cycles."""
    def transitive_closure(self) -> list[tuple[int, int]]:
        """All (src, tgt) pairs where tgt is reachable from src (small graphs only)."""
    def node_coloring(self) -> dict[int, int]:
        """Greedy vertex coloring: node_id -> color."""
    def edge_coloring(self) -> dict[tuple[int, int], int]:
        """Greedy edge coloring: (src_id, tgt_id) -> color."""
    def chromatic_number(self) -> int:
        """Approximate chromatic number (smallest of three greedy colorings)."""
    def max_weight_matching(self) -> list[tuple[int, int]]:
        """Maximum weight matching (greedy)."""
    def max_cardinality_matching(self) -> list[tuple[int, int]]:
        """Matching grown by augmenting paths along outgoing relationships."""
    def louvain_communities(self, resolution: float | None = None) -> dict[str, Any]:
        """Louvain community detection (multi-level, directed modularity)."""
    def label_propagation_communities(self) -> dict[str, Any]:
        """Label propagation community detection."""
    def girvan_newman_communities(self, k: int) -> dict[str, Any]:
        """Girvan-Newman community detection (edge betweenness removal)."""
    def connected_components(self) -> list[list[int]]:
        """Weakly connected components (directed edges taken as undirected)."""
    def strongly_connected_components(self) -> list[list[int]]:
        """Strongly connected components (Tarjan's algorithm)."""

# The methods all four graph classes share.
class _GraphMethods(_AlgorithmMethods):
    def execute(self, query: str, params: Mapping[str, Any] | None = None) -> list[dict[str, Any]]:
        """Execute an openCypher query; one dict per result row, keyed by column."""
    def metrics(self) -> dict[str, Any]:
        """A new, empty dict on every call (vyn gathers no metrics)."""
    def on_execute(self, _callback: object) -> None:
        """Accepts any callback and keeps none: nothing is called when a query runs (see the "vyn" logger)."""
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
    def save(self, path: str) -> None:
        """Save the whole graph to a JSON dump file, replacing the file atomically."""

class Graph(_GraphMethods):
    """Python wrapper for PropertyGraph.

    Each Graph owns its own in-memory property graph. Methods that change the
    graph take exclusive access to the object; a call that finds the object in
    use fails at once with RuntimeError.
    """

    def __new__(cls) -> Graph: ...
    def bulk_create_nodes(self, nodes: Sequence[tuple[Sequence[str], dict[str, PropertyInput]]]) -> list[int]:
        """Bulk create multiple nodes (optimized batch operation); returns their ids."""
    def bulk_create_relationships(
        self, relationships: Sequence[tuple[int, int, str, dict[str, PropertyInput]]]
    ) -> list[int]:
        """Bulk create multiple relationships (optimized batch operation); returns their ids."""
    @staticmethod
    def load(path: str) -> Graph:
        """Load a graph from a JSON dump file written by save(); nodes get new ids 1, 2, 3 ..."""
    @staticmethod
    def open(dir: str) -> Graph:
        """Open or create a persistent graph directory (snapshot.json + wal.ndjson), locked while the graph lives.

        Every later change is on disk when its call returns, or the call raises RuntimeError.
        """
    def checkpoint(self) -> tuple[int, int]:
        """Write a snapshot and empty the log; returns (nodes, relationships). Only on a graph from open()."""

class NetworKitGraph(_GraphMethods):
    """Python wrapper for the NetworKit-based backend.

    The structure lives in an adjacency-list graph that the algorithms read in
    place; relationship ids start at 0 and every relationship weighs 1.0.
    """

    def __new__(cls) -> NetworKitGraph: ...
    @staticmethod
    def load(path: str) -> NetworKitGraph:
        """Load a graph from a JSON dump file written by save(); nodes get new ids 1, 2, 3 ..."""

class ToolkitGraph(_GraphMethods):
    """A graph in the toolkit stable-digraph store (no indexes or constraints)."""

    def __new__(cls) -> ToolkitGraph: ...
    @staticmethod
    def load(path: str) -> ToolkitGraph:
        """Load a graph from a JSON dump file written by save(); nodes get new ids 1, 2, 3 ..."""

class CommunityGraph(_GraphMethods):
    """A graph in the community stable-digraph store (no indexes or constraints)."""

    def __new__(cls) -> CommunityGraph: ...
    @staticmethod
    def load(path: str) -> CommunityGraph:
        """Load a graph from a JSON dump file written by save(); nodes get new ids 1, 2, 3 ..."""

def execute(query: str, params: Mapping[str, Any] | None = None) -> list[dict[str, Any]]:
    """Execute an openCypher query on a new graph (convenience function)"""
