"""Graph's structure methods on small hand-made graphs, their arguments and
documentation, and the mended faults: a valid cardinality matching off
bipartite graphs, long chains without call depth, and a clear MemoryError
for an exponential number of cycles.
"""

import inspect
import math

import pytest

from test_algorithms import build
from vyn import Graph

NO_ARG_METHODS = [
    "minimum_spanning_tree", "maximum_spanning_tree", "topological_sort", "is_dag", "find_cycles",
    "dag_longest_path", "dag_longest_path_weighted", "transitive_closure", "node_coloring", "edge_coloring",
    "chromatic_number", "max_weight_matching", "max_cardinality_matching", "label_propagation_communities",
    "connected_components", "strongly_connected_components",
]

EMPTY_COMMUNITIES = {"node_to_community": {}, "communities": [], "modularity": 0.0, "num_communities": 0}


def test_empty_graph():
    g = Graph()
    expected = {
        "minimum_spanning_tree": [], "maximum_spanning_tree": [], "topological_sort": [], "find_cycles": [],
        "transitive_closure": [], "max_weight_matching": [], "max_cardinality_matching": [],
        "connected_components": [], "strongly_connected_components": [], "node_coloring": {},
        "edge_coloring": {}, "is_dag": True, "dag_longest_path": None, "dag_longest_path_weighted": None,
        "chromatic_number": 1,
        "label_propagation_communities": {"node_to_community": {}, "communities": [[]], "modularity": 0.0,
                                          "num_communities": 1},
    }
    for name, value in expected.items():
        assert getattr(g, name)() == value, name
    assert g.louvain_communities() == EMPTY_COMMUNITIES
    for k in (0, 1, 5):
        assert g.girvan_newman_communities(k) == EMPTY_COMMUNITIES


def test_nodes_without_relationships():
    g = build([], nodes=3)
    length, path = g.dag_longest_path()
    assert length == 0 and len(path) == 1 and path[0] in (1, 2, 3)
    cost, path = g.dag_longest_path_weighted()
    assert cost == 0.0 and len(path) == 1
    assert g.topological_sort() == [1, 2, 3]
    assert sorted(g.connected_components()) == [[1], [2], [3]]
    assert g.louvain_communities() == {"node_to_community": {1: 0, 2: 1, 3: 2}, "communities": [[1], [2], [3]],
                                       "modularity": 0.0, "num_communities": 3}


def test_two_cycle():
    g = build([(1, 2), (2, 1)])
    assert g.find_cycles() == [[1, 2, 1], [2, 1, 2]]
    with pytest.raises(RuntimeError) as err:
        g.topological_sort()
    assert str(err.value) in ("Graph has cycles involving nodes: [1, 2]", "Graph has cycles involving nodes: [2, 1]")
    assert g.is_dag() is False
    assert g.dag_longest_path() is None
    assert g.dag_longest_path_weighted() is None
    assert g.strongly_connected_components() == [[1, 2]]


def test_self_loop_and_downstream_nodes():
    g = build([(1, 1)])
    assert [1, 1] in g.find_cycles()
    with pytest.raises(RuntimeError, match=r"^Graph has cycles involving nodes: \[1\]$"):
        g.topological_sort()
    g = build([(1, 2), (2, 1), (2, 3)])
    with pytest.raises(RuntimeError) as err:
        g.topological_sort()
    assert "3" in str(err.value)


def test_components_follow_relationships_both_ways():
    for edges in ([(1, 2), (3, 2)], [(2, 1), (3, 2)], [(3, 1), (2, 1)]):
        g = build(edges)
        assert g.connected_components() == [[1, 2, 3]]
        assert sorted(g.strongly_connected_components()) == [[1], [2], [3]]


def test_component_ids_follow_slot_order():
    g = build([], nodes=3)
    g.execute("MATCH (n) WHERE id(n) = 2 DELETE n")
    d = g.create_node([])  # takes the freed slot
    g.create_relationship(1, 3, "R")
    g.create_relationship(1, d, "R")
    assert g.connected_components() == [[1, d, 3]]


@pytest.mark.parametrize("props,weight", [
    ({"weight": 2}, 2.0), ({"weight": 2.5}, 2.5), ({"weight": "3"}, 1.0), ({}, 1.0), ({"Weight": 4}, 1.0),
])
def test_spanning_tree_weights(props, weight):
    g = build([(1, 2, props)])
    assert g.minimum_spanning_tree() == [(1, 2, weight)]
    assert g.maximum_spanning_tree() == [(1, 2, weight)]


def test_spanning_trees_of_a_triangle_and_nan():
    g = build([(1, 2, {"weight": 1.0}), (2, 3, {"weight": 2.0}), (1, 3, {"weight": 3.0})])
    assert g.minimum_spanning_tree() == [(1, 2, 1.0), (2, 3, 2.0)]
    assert g.maximum_spanning_tree() == [(1, 3, 3.0), (2, 3, 2.0)]
    # NaN sorts after every number, whichever tree is asked for.
    g = build([(1, 2, {"weight": math.nan}), (1, 2, {"weight": 5.0}), (2, 3, {"weight": -1.0})])
    assert g.minimum_spanning_tree() == [(2, 3, -1.0), (1, 2, 5.0)]
    assert g.maximum_spanning_tree() == [(1, 2, 5.0), (2, 3, -1.0)]


def test_colourings():
    g = build([(1, 2), (1, 2)])
    assert g.edge_coloring() == {(1, 2): 1}
    g = build([(2, 3), (3, 4), (4, 1)])
    assert g.node_coloring() == {1: 0, 2: 0, 3: 1, 4: 2}
    assert g.chromatic_number() == 2


def test_matchings():
    g = build([(1, 2, {"weight": 1}), (2, 3, {"weight": 5})])
    assert g.max_weight_matching() == [(2, 3)]
    assert g.max_cardinality_matching() == [(1, 2)]
    assert build([(1, 1)]).max_cardinality_matching() == [(1, 1)]
    assert build([(1, 2), (3, 1), (4, 2)]).max_cardinality_matching() == [(1, 2)]


@pytest.mark.parametrize("edges", [
    [(1, 2), (2, 3), (3, 1)],  # a directed triangle
    [(1, 1), (1, 2), (3, 1)],  # a self-loop before the other edges
    [(1, 2), (2, 3), (3, 4), (4, 5), (5, 1), (2, 5)],
])
def test_cardinality_matching_puts_no_node_in_two_pairs(edges):
    pairs = build(edges).max_cardinality_matching()
    nodes = [n for a, b in pairs for n in ({a, b})]
    assert len(nodes) == len(set(nodes)), pairs
    assert pairs


def test_community_methods():
    g = build([(1, 2), (2, 1), (3, 4), (4, 3)])
    # Both report the partition's directed modularity (NetworkX's modularity: 0.5).
    for result, score in ((g.louvain_communities(), 0.5), (g.label_propagation_communities(), 0.5)):
        assert sorted(result["communities"]) == [[1, 2], [3, 4]]
        assert result["modularity"] == pytest.approx(score)
        assert result["num_communities"] == len(result["communities"])
        assert list(result) == ["node_to_community", "communities", "modularity", "num_communities"]
        for n, c in result["node_to_community"].items():
            assert n in result["communities"][c]
    triangles = build([(1, 2), (2, 3), (3, 1), (4, 5), (5, 6), (6, 4), (3, 4)])
    split = triangles.girvan_newman_communities(2)
    assert sorted(split["communities"]) == [[1, 2, 3], [4, 5, 6]]
    assert split["modularity"] == pytest.approx(18 / 49)  # NetworkX's directed modularity
    one = triangles.girvan_newman_communities(k=1)
    assert one["communities"] == [[1, 2, 3, 4, 5, 6]]
    assert one["modularity"] == 0.0  # a single community scores 0
    assert triangles.girvan_newman_communities(7) == EMPTY_COMMUNITIES


def test_community_arguments():
    g = build([(1, 2), (2, 3)])
    assert g.louvain_communities(2) == g.louvain_communities(resolution=2.0)
    assert g.louvain_communities(None) == g.louvain_communities()
    assert g.louvain_communities(0.0)["num_communities"] == 1
    with pytest.raises(TypeError, match="resolution"):
        g.louvain_communities("x")
    with pytest.raises(OverflowError):
        g.girvan_newman_communities(-1)
    with pytest.raises(TypeError, match="k"):
        g.girvan_newman_communities("2")
    with pytest.raises(TypeError):
        g.girvan_newman_communities()
    with pytest.raises(TypeError):
        g.louvain_communities(1.0, 2.0)
    with pytest.raises(TypeError):
        g.louvain_communities(scale=1.0)


@pytest.mark.parametrize("name", NO_ARG_METHODS)
def test_methods_without_parameters_refuse_arguments(name):
    with pytest.raises(TypeError):
        getattr(Graph(), name)(1)


def test_documentation():
    assert inspect.signature(Graph.louvain_communities).parameters["resolution"].default is None
    assert list(inspect.signature(Graph.girvan_newman_communities).parameters) == ["self", "k"]
    assert Graph.is_dag.__doc__.endswith("Return True if the graph has no directed cycles.")
    assert "exponentially" in Graph.find_cycles.__doc__
    assert "removals x nodes x (nodes + edges)" in Graph.girvan_newman_communities.__doc__
    # The values of the "Returns" lines begin in the 26th column.
    lines = Graph.louvain_communities.__doc__.splitlines()
    returns = lines[lines.index("Returns: dict with keys:") + 1:][:3]
    assert [line[25:] for line in returns] == [
        "{node_id: community_id}", "[[node_ids], ...]", "float  (quality score, higher is better)"]


def chain(n, closed=False):
    g = Graph()
    ids = g.bulk_create_nodes([([], {})] * n)
    rels = [(ids[i], ids[i + 1], "R", {}) for i in range(n - 1)]
    if closed:
        rels.append((ids[-1], ids[0], "R", {}))
    g.bulk_create_relationships(rels)
    return g, ids


def test_long_chains_need_no_call_depth():
    g, ids = chain(300_000)
    assert len(g.strongly_connected_components()) == 300_000
    assert g.find_cycles() == []
    assert g.dag_longest_path()[0] == 299_999
    assert len(g.max_cardinality_matching()) == 150_000
    ring, _ = chain(300_000, closed=True)
    assert len(ring.strongly_connected_components()) == 1
    with pytest.raises(MemoryError, match="find_cycles"):
        ring.find_cycles()


def test_exponential_cycles_end_in_memory_error():
    g = Graph()
    ids = [g.create_node([]) for _ in range(12)]
    for a in ids:
        for b in ids:
            if a != b:
                g.create_relationship(a, b, "R")
    with pytest.raises(MemoryError, match="grows exponentially"):
        g.find_cycles()
    assert g.node_count() == 12  # the graph is untouched and usable
    assert g.is_dag() is False


def test_nan_weights_have_a_defined_place():
    nan = {"weight": math.nan}
    g = build([(1, 2, nan), (2, 3, {"weight": 2.0}), (1, 3, nan), (3, 4, {"weight": math.inf})])
    assert g.minimum_spanning_tree()[:2] == [(2, 3, 2.0), (3, 4, math.inf)]
    assert g.maximum_spanning_tree()[:2] == [(3, 4, math.inf), (2, 3, 2.0)]
    assert math.isnan(g.minimum_spanning_tree()[2][2])
    # A NaN sum never replaces a distance.
    assert g.dag_longest_path_weighted() == (math.inf, [2, 3, 4])
    pairs = g.max_weight_matching()
    assert len({n for p in pairs for n in p}) == 2 * len(pairs)
    assert g.louvain_communities()["num_communities"] >= 1


@pytest.mark.parametrize("weight", [math.nan, math.inf, -math.inf], ids=["nan", "inf", "-inf"])
def test_louvain_counts_a_non_finite_weight_as_zero(weight):
    # Two triangles joined by one relationship; the odd weight sits inside the first.
    edges = [(1, 2), (2, 3), (3, 1), (4, 5), (5, 6), (6, 4), (3, 4)]
    def graph(w):
        return build([(a, b, {"weight": w if (a, b) == (1, 2) else 1.0}) for a, b in edges])
    assert graph(weight).louvain_communities() == graph(0.0).louvain_communities()
