"""Graph's path, distance, centrality and flow methods on small hand-made graphs.

These pin vyn's own definitions (closeness, PageRank's sinks, flow with
source == sink, negative cycles, weights that are not numbers, the A*
heuristic protocol) and the Python face: arguments, None, documentation.
"""

import gc
import math
import sys
import weakref

import pytest

from vyn import Graph

INF = math.inf


def build(edges, nodes=0, weight=None):
    """A Graph with nodes 1..max and relationships (a, b[, props])."""
    g = Graph()
    count = max([nodes] + [max(e[0], e[1]) for e in edges])
    for _ in range(count):
        g.create_node([])
    for e in edges:
        props = e[2] if len(e) > 2 else ({} if weight is None else {"weight": weight})
        g.create_relationship(e[0], e[1], "R", props)
    return g


ID_METHODS = [
    ("bfs_path", 2),
    ("dijkstra_path", 2),
    ("astar_path", 2),
    ("bellman_ford_distances", 1),
    ("max_flow", 2),
    ("min_cut_capacity", 2),
]


@pytest.mark.parametrize("name,arity", ID_METHODS)
def test_ids_that_are_no_nodes_give_none(name, arity):
    assert getattr(Graph(), name)(*[1] * arity) is None
    g = build([(1, 2)])
    assert getattr(g, name)(*[7] * arity) is None
    if arity == 2:
        assert getattr(g, name)(1, 7) is None


def test_empty_graph_tables_are_empty():
    g = Graph()
    for name in ("degree_centrality", "betweenness_centrality", "closeness_centrality", "pagerank",
                 "floyd_warshall_distances", "all_pairs_distances"):
        assert getattr(g, name)() == {}


def test_same_source_and_target():
    g = build([(1, 2)])
    calls = []
    assert g.bfs_path(2, 2) == [2]
    assert g.dijkstra_path(2, 2) == (0.0, [2])
    assert g.astar_path(2, 2, lambda n: calls.append(n) or 1.0) == (0.0, [2])
    assert calls == []


def test_relationships_are_followed_forward_only():
    g = build([(2, 1)])
    assert g.bfs_path(1, 2) is None
    assert g.dijkstra_path(1, 2) is None
    assert g.astar_path(1, 2) is None
    assert g.max_flow(1, 2) == (0.0, {})
    assert g.bellman_ford_distances(1) == {1: 0.0, 2: INF}
    assert g.all_pairs_distances() == {1: {1: 0.0}, 2: {2: 0.0, 1: 1.0}}
    assert build([], nodes=1).floyd_warshall_distances() == {(1, 1): 0.0}


@pytest.mark.parametrize(
    "props,cost",
    [
        ({"weight": 2.5}, 5.0),
        ({"weight": 2}, 4.0),
        ({"weight": "3"}, 2.0),
        ({"weight": True}, 2.0),
        ({"weight": [1]}, 2.0),
        ({"Weight": 7}, 2.0),
        ({}, 2.0),
        ({"weight": 2**53 + 1}, 2.0 * 2**53),
    ],
    ids=["float", "int", "str", "bool", "list", "other-case-key", "none", "big-int"],
)
def test_relationship_weights(props, cost):
    g = build([(1, 2, props), (2, 3, props)])
    assert g.dijkstra_path(1, 3) == (cost, [1, 2, 3])
    assert g.astar_path(1, 3) == (cost, [1, 2, 3])


def test_degree_counts_outgoing_relationships_one_by_one():
    g = build([(1, 2), (1, 2), (1, 1), (3, 1)])
    assert g.degree_centrality() == {1: 3.0, 2: 0.0, 3: 1.0}


def test_closeness_follows_outgoing_hops_and_gives_0_to_a_node_reaching_none():
    # A directed star whose leaf 2 leads on to 5: 1 reaches four nodes in five hops.
    g = build([(1, 2), (1, 3), (1, 4), (2, 5)])
    assert g.closeness_centrality(normalized=False) == pytest.approx({1: 4 / 5, 2: 1.0, 3: 0.0, 4: 0.0, 5: 0.0})
    assert g.closeness_centrality() == pytest.approx({1: 4 / 5, 2: 1 / 4, 3: 0.0, 4: 0.0, 5: 0.0})
    assert build([], nodes=1).closeness_centrality() == {1: 0.0}


def test_betweenness_figures():
    path = build([(1, 2), (2, 3)])
    assert path.betweenness_centrality(normalized=False) == {1: 0.0, 2: 1.0, 3: 0.0}
    assert path.betweenness_centrality() == {1: 0.0, 2: 0.5, 3: 0.0}
    assert build([(1, 2), (1, 2), (2, 3)]).betweenness_centrality(False)[2] == 1.0
    assert build([(1, 2)]).betweenness_centrality(True) == {1: 0.0, 2: 0.0}


def test_pagerank_figures():
    assert build([], nodes=1).pagerank() == {1: 1 - 0.85}
    assert build([(1, 2), (2, 1)]).pagerank() == {1: 0.5, 2: 0.5}
    assert build([(1, 2), (2, 3)]).pagerank(max_iter=0) == {1: 1 / 3, 2: 1 / 3, 3: 1 / 3}
    # A node without outgoing relationships passes nothing on.
    ranks = build([(1, 2)]).pagerank()
    assert sum(ranks.values()) < 1.0
    assert build([(1, 2)]).pagerank(damping=2, max_iter=3)  # no range check


def test_dijkstra_prefers_the_larger_index_on_ties_and_bfs_the_first_edge():
    # s=1 -> a=2 -> t=4 and s=1 -> b=3 -> t=4, all of weight 1.
    g = build([(1, 2), (1, 3), (2, 4), (3, 4)])
    assert g.dijkstra_path(1, 4) == (2.0, [1, 3, 4])
    assert g.bfs_path(1, 4) == [1, 2, 4]


def test_nan_and_infinite_weights_are_left_out_of_weighted_paths():
    nan = {"weight": math.nan}
    g = build([(1, 2, nan), (1, 3, {"weight": 5}), (3, 2, {"weight": 1})])
    assert g.dijkstra_path(1, 2) == (6.0, [1, 3, 2])
    assert g.astar_path(1, 2) == (6.0, [1, 3, 2])
    assert g.bfs_path(1, 2) == [1, 2]  # unweighted searches still cross it
    assert build([(1, 2, {"weight": math.inf})]).astar_path(1, 2) is None
    assert 2 not in build([(1, 2, {"weight": math.inf})]).all_pairs_distances()[1]


# Per weight: what a weighted path, a distance table and a flow make of a relationship 1 -> 2
# beside the detour 1 -> 3 -> 2 of weight 2 + 2 (flow: capacity 2 through 3).
NON_FINITE = [
    ("nan", math.nan),
    ("inf", math.inf),
    ("-inf", -math.inf),
]


def _check_tables_agree_with_paths(g, nodes):
    pairs = g.floyd_warshall_distances()
    for s in nodes:
        table = g.bellman_ford_distances(s)
        reached = g.all_pairs_distances()[s]
        for t in nodes:
            found = g.dijkstra_path(s, t)
            expected = INF if found is None else found[0]
            assert pairs[(s, t)] == expected, (s, t)
            assert table is None or table[t] == expected, (s, t)
            assert reached.get(t, INF) == expected, (s, t)
            if found is not None:
                assert len(set(found[1])) == len(found[1]), found
                assert math.isfinite(found[0])


@pytest.mark.parametrize("name, weight", NON_FINITE, ids=[c[0] for c in NON_FINITE])
def test_non_finite_weights_give_true_paths_tables_and_flows(name, weight):
    # A cycle 1 -> 2 -> 1 through the odd relationship too: with -inf it must not loop.
    g = build([(1, 2, {"weight": weight}), (1, 3, {"weight": 2}), (3, 2, {"weight": 2}),
               (2, 1, {"weight": weight}), (2, 4, {"weight": 1})])
    assert g.dijkstra_path(1, 2) == (4.0, [1, 3, 2])
    assert g.astar_path(1, 4) == (5.0, [1, 3, 2, 4])
    assert g.dijkstra_path(2, 1) is None
    _check_tables_agree_with_paths(g, [1, 2, 3, 4])
    assert g.dag_longest_path_weighted() is None  # still a cycle: 1 -> 2 -> 1
    dag = build([(1, 2, {"weight": weight}), (1, 3, {"weight": 2}), (3, 2, {"weight": 2})])
    longest = (INF, [1, 2]) if weight == math.inf else (4.0, [1, 3, 2])
    assert dag.dag_longest_path_weighted() == longest
    # Flow: +inf is unbounded, NaN and -inf carry nothing.
    value, flows = g.max_flow(1, 2)
    cut = g.min_cut_capacity(1, 2)
    if weight == math.inf:
        assert value == INF and cut == INF and flows[(1, 2)] == INF
    else:
        assert value == 2.0 and cut == 2.0 and flows == {(1, 3): 2.0, (3, 2): 2.0}


def test_unbounded_capacities_beside_a_finite_cut_carry_what_the_cut_allows():
    g = build([(1, 2, {"weight": math.inf}), (2, 3, {"weight": 3.0}), (1, 3, {"weight": 1.0})])
    assert g.max_flow(1, 3) == (4.0, {(1, 2): 3.0, (2, 3): 3.0, (1, 3): 1.0})
    assert g.min_cut_capacity(1, 3) == 4.0


def test_negative_cycle():
    # 1 -> 2 -> 3 -> 2 (cycle 2,3 of weight -1) -> 4; 1 -> 5.
    g = build([(1, 2, {"weight": 1}), (2, 3, {"weight": 1}), (3, 2, {"weight": -2}),
               (3, 4, {"weight": 1}), (1, 5, {"weight": 4})])
    assert g.bellman_ford_distances(1) is None
    assert g.bellman_ford_distances(4) == {1: INF, 2: INF, 3: INF, 4: 0.0, 5: INF}
    # Everything the cycle leads to has no shortest path; the rest does.
    assert g.all_pairs_distances()[1] == {1: 0.0, 5: 4.0}
    assert g.dijkstra_path(1, 4) is None
    assert g.dijkstra_path(1, 5) == (4.0, [1, 5])
    assert g.floyd_warshall_distances()[(2, 2)] < 0
    # A negative self-loop at the source, also as the only node.
    assert build([(1, 1, {"weight": -1})]).bellman_ford_distances(1) is None


def test_negative_weights_without_cycle_are_exact():
    g = build([(1, 2, {"weight": 4}), (1, 3, {"weight": 1}), (3, 2, {"weight": -3})])
    assert g.all_pairs_distances()[1] == {1: 0.0, 2: -2.0, 3: 1.0}
    assert g.bellman_ford_distances(1) == {1: 0.0, 2: -2.0, 3: 1.0}


FLOWS = [
    ([(1, 2, {"weight": 3.0}), (2, 3, {"weight": 2.0})], 1, 3, 2.0, {(1, 2): 2.0, (2, 3): 2.0}, 2.0),
    ([(1, 2), (2, 3)], 1, 3, 1.0, {(1, 2): 1.0, (2, 3): 1.0}, 1.0),
    ([(1, 2, {"weight": 1.0}), (1, 2, {"weight": 2.0})], 1, 2, 3.0, {(1, 2): 3.0}, 3.0),
    ([(1, 2, {"weight": 2.0}), (2, 1, {"weight": 5.0})], 1, 2, 2.0, {(1, 2): 2.0}, 2.0),
    ([(1, 2, {"weight": 1.0}), (2, 3, {"weight": 5.0}), (1, 4, {"weight": 10.0}), (4, 3, {"weight": 10.0}),
      (3, 5, {"weight": 3.0})], 1, 5, 3.0, None, 3.0),
    # A negative (or NaN) capacity carries nothing and counts 0.0 in a cut.
    ([(1, 2, {"weight": -1.0})], 1, 2, 0.0, {}, 0.0),
    ([(1, 2, {"weight": 4.0}), (3, 2, {"weight": 1.0})], 1, 3, 0.0, {}, 0.0),
    ([(1, 2, {"weight": 4.0}), (2, 3, {"weight": -2.0})], 1, 3, 0.0, {}, 0.0),
]


@pytest.mark.parametrize("edges,s,t,value,flows,cut", FLOWS,
                         ids=["path", "unweighted", "parallel", "opposite", "five", "negative", "unreachable",
                              "negative-behind"])
def test_flow_figures(edges, s, t, value, flows, cut):
    g = build(edges)
    got_value, got_flows = g.max_flow(s, t)
    assert got_value == value
    if flows is not None:
        assert got_flows == flows
    assert g.min_cut_capacity(s, t) == cut


def test_flow_from_a_node_to_itself_ends_at_once():
    g = build([(1, 2), (2, 1)])
    assert g.max_flow(1, 1) == (0.0, {})
    assert g.min_cut_capacity(1, 1) == 0.0


def test_floyd_warshall_refuses_a_table_it_cannot_hold():
    g = Graph()
    g.bulk_create_nodes([([], {})] * 6000)
    with pytest.raises(MemoryError, match="6000 nodes"):
        g.floyd_warshall_distances()


# ---- arguments -----------------------------------------------------------------


def test_node_id_arguments():
    g = build([(1, 2)])
    assert g.bfs_path(True, 2) == [1, 2]
    assert g.bfs_path(source=1, target=2) == [1, 2]
    for bad in (1.0, "1", None):
        with pytest.raises(TypeError, match=r"Graph.bfs_path\(\) argument 'target'"):
            g.bfs_path(1, bad)
    for bad in (-1, 2**64):
        with pytest.raises(OverflowError):
            g.max_flow(bad, 1)
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'sink'"):
        g.max_flow(1)


def test_option_arguments():
    g = build([(1, 2)])
    for bad in (1, None, "yes"):
        with pytest.raises(TypeError, match=r"argument 'normalized'"):
            g.betweenness_centrality(bad)
        with pytest.raises(TypeError, match=r"argument 'normalized'"):
            g.closeness_centrality(normalized=bad)
    with pytest.raises(TypeError, match=r"argument 'damping'"):
        g.pagerank(damping="x")
    with pytest.raises(TypeError, match=r"argument 'max_iter'"):
        g.pagerank(max_iter=1.5)
    assert g.pagerank(1, 2) == g.pagerank(damping=1.0, max_iter=2)
    with pytest.raises(TypeError):
        g.degree_centrality(1)
    np = pytest.importorskip("numpy")
    assert g.betweenness_centrality(np.bool_(False)) == g.betweenness_centrality(False)


@pytest.mark.parametrize(
    "name,signature",
    [
        ("degree_centrality", "($self)"),
        ("betweenness_centrality", "($self, normalized=True)"),
        ("closeness_centrality", "($self, normalized=True)"),
        ("pagerank", "($self, damping=0.85, max_iter=100)"),
        ("bfs_path", "($self, source, target)"),
        ("dijkstra_path", "($self, source, target)"),
        ("astar_path", "($self, source, target, heuristic=None)"),
        ("bellman_ford_distances", "($self, source)"),
        ("floyd_warshall_distances", "($self)"),
        ("all_pairs_distances", "($self)"),
        ("max_flow", "($self, source, sink)"),
        ("min_cut_capacity", "($self, source, sink)"),
    ],
)
def test_signatures(name, signature):
    method = getattr(Graph, name)
    assert method.__text_signature__ == signature
    assert method.__doc__.splitlines()[0].endswith(".")


def test_documentation_text():
    assert Graph.max_flow.__doc__ == (
        "Edmonds-Karp maximum flow.\n\n"
        "Returns: (max_flow: float, edge_flows: dict[(src, tgt) \u2192 flow])\n"
        "         or None if source/sink not in graph.\n\n"
        "Capacities: a weight that is NaN, zero or negative carries nothing; +inf is\n"
        "unbounded (flow +inf when source and sink are joined by such relationships).\n\n"
        + WEIGHT_NOTE
    )


WEIGHT_NOTE = (
    "Weights: a relationship weighs its \"weight\" property when that is a number,\n"
    "else 1.0 (Graph, CommunityGraph, ToolkitGraph); in a NetworKitGraph every\n"
    "relationship weighs 1.0."
)


@pytest.mark.parametrize("name", [
    "dijkstra_path", "astar_path", "bellman_ford_distances", "floyd_warshall_distances", "all_pairs_distances",
    "max_flow", "min_cut_capacity", "minimum_spanning_tree", "maximum_spanning_tree", "dag_longest_path_weighted",
    "max_weight_matching",
])
def test_weighted_methods_say_where_weights_come_from(name):
    assert getattr(Graph, name).__doc__.endswith("\n\n" + WEIGHT_NOTE)


def test_pagerank_notes_what_it_leaves_unchecked():
    """The note keeps the Part's text before it and holds: scores leak at a
    node without outgoing relationships, and damping 2 runs."""
    doc = Graph.pagerank.__doc__
    assert "Returns: dict mapping node_id \u2192 score (float)\n\nNote: a node without outgoing" in doc
    g = build([(1, 2)])
    assert sum(g.pagerank().values()) < 0.99
    assert len(g.pagerank(damping=2.0)) == 2


# ---- the A* heuristic ------------------------------------------------------------


def grid():
    # 1 -> 2 -> 4 costs 2; 1 -> 3 -> 4 costs 2 as well; 4 -> 5.
    return build([(1, 2), (2, 4), (1, 3), (3, 4), (4, 5)])


class Estimate:
    def __init__(self, value):
        self.value = value

    def __float__(self):
        return self.value


@pytest.mark.parametrize(
    "heuristic",
    [5, "not callable", lambda n: 1 / 0, lambda n: "far", lambda n: None, lambda n: Estimate(0.0), lambda n: 0],
    ids=["int", "str", "raises", "returns-str", "returns-none", "float-convertible", "returns-int"],
)
def test_heuristic_failures_count_as_zero(heuristic):
    g = grid()
    assert g.astar_path(1, 5, heuristic) == g.astar_path(1, 5)
    assert sys.exc_info() == (None, None, None)


def test_heuristic_sees_node_ids_and_is_asked_per_improvement():
    g = Graph()
    spare = g.create_node([])
    ids = [g.create_node([]) for _ in range(3)]
    g.execute("MATCH (n) WHERE id(n) = $id DELETE n", {"id": spare})
    g.create_relationship(ids[0], ids[1], "R")
    g.create_relationship(ids[1], ids[2], "R")
    seen = []
    assert g.astar_path(ids[0], ids[2], lambda n: seen.append(n) or 0.0) == (2.0, ids)
    assert seen == ids  # the source first, then each improvement


def test_heuristic_can_steer_a_search_away_from_the_best_path():
    g = build([(1, 2, {"weight": 1}), (2, 4, {"weight": 1}), (1, 3, {"weight": 1}), (3, 4, {"weight": 5})])
    assert g.astar_path(1, 4, lambda n: 100.0 if n == 2 else 0.0) == (6.0, [1, 3, 4])


def test_heuristic_keeps_no_references():
    g = grid()
    results = []

    def heuristic(n):
        e = Estimate(1.0)
        results.append(weakref.ref(e))
        return e

    before = sys.getrefcount(heuristic)
    assert g.astar_path(1, 5, heuristic) is not None
    gc.collect()
    assert sys.getrefcount(heuristic) == before
    assert results and all(r() is None for r in results)


def test_heuristic_may_read_but_not_change_the_graph():
    g = grid()
    counts = []

    def heuristic(n):
        counts.append(g.node_count())
        g.execute("CREATE (x)")  # needs the exclusive borrow: fails, counts as 0.0
        return 0.0

    assert g.astar_path(1, 5, heuristic) == g.astar_path(1, 5)
    assert counts and set(counts) == {5}
    assert g.node_count() == 5
