"""Graph's structure methods against NetworkX on seeded random graphs.

The graphs come from test_algorithms_oracle.Pair: isolated nodes, self-loops,
parallel relationships, reused slots. Where vyn's result is one of several
valid answers (orders, colourings, matchings, communities) it is checked
for validity rather than compared.
"""

import random

import pytest

from test_algorithms_oracle import SEEDS, Pair
from vyn import Graph

nx = pytest.importorskip("networkx")


def as_sets(lists):
    return sorted(sorted(c) for c in lists)


@pytest.mark.parametrize("seed", SEEDS)
def test_components_agree(seed):
    pair = Pair(seed, weighted=False)
    assert as_sets(pair.g.connected_components()) == as_sets(nx.weakly_connected_components(pair.nx))
    assert as_sets(pair.g.strongly_connected_components()) == as_sets(nx.strongly_connected_components(pair.nx))
    # Within a component, ids come in one fixed order and every node once.
    for comp in pair.g.connected_components():
        assert len(set(comp)) == len(comp)


@pytest.mark.parametrize("seed", SEEDS)
def test_spanning_forest_weight_agrees(seed):
    pair = Pair(seed, weighted=True)
    und = nx.MultiGraph()  # not MultiGraph(pair.nx): a->b and b->a share key 0 there
    und.add_nodes_from(pair.ids)
    und.add_weighted_edges_from(pair.nx.edges(data="weight"))
    for method, algo in (("minimum_spanning_tree", nx.minimum_spanning_edges),
                         ("maximum_spanning_tree", nx.maximum_spanning_edges)):
        tree = getattr(pair.g, method)()
        want = sum(d["weight"] for *_, d in algo(und, keys=True, data=True))
        assert sum(w for _, _, w in tree) == pytest.approx(want)
        forest = nx.Graph()
        forest.add_nodes_from(pair.ids)
        forest.add_edges_from((a, b) for a, b, _ in tree)
        assert nx.is_forest(forest)
        assert nx.number_connected_components(forest) == nx.number_weakly_connected_components(pair.nx)
        for a, b, _ in tree:
            assert pair.nx.has_edge(a, b)  # stored direction kept


@pytest.mark.parametrize("seed", SEEDS)
def test_topological_order_and_longest_paths(seed):
    pair = Pair(seed, weighted=True)
    cyclic = not nx.is_directed_acyclic_graph(pair.nx)
    assert pair.g.is_dag() is (not cyclic)
    if cyclic:
        with pytest.raises(RuntimeError, match=r"^Graph has cycles involving nodes: \["):
            pair.g.topological_sort()
        assert pair.g.dag_longest_path() is None
        assert pair.g.dag_longest_path_weighted() is None
    # A DAG of the same nodes: every edge from a smaller to a larger id.
    g, d = Graph(), nx.MultiDiGraph()
    rng = random.Random(seed)
    ids = [g.create_node([]) for _ in range(30)]
    d.add_nodes_from(ids)
    for _ in range(80):
        a, b = sorted(rng.sample(ids, 2))
        w = rng.randint(1, 9)
        g.create_relationship(a, b, "R", {"weight": w})
        d.add_edge(a, b, weight=w)
    order = g.topological_sort()
    assert sorted(order) == ids
    position = {v: i for i, v in enumerate(order)}
    assert all(position[a] < position[b] for a, b in d.edges())
    length, path = g.dag_longest_path()
    assert length == nx.dag_longest_path_length(d, weight=None) == len(path) - 1
    assert all(d.has_edge(a, b) for a, b in zip(path, path[1:]))
    cost, path = g.dag_longest_path_weighted()
    assert cost == pytest.approx(nx.dag_longest_path_length(d))


@pytest.mark.parametrize("seed", SEEDS)
def test_transitive_closure_agrees(seed):
    pair = Pair(seed, weighted=False)
    closure = pair.g.transitive_closure()
    assert len(closure) == len(set(closure))
    want = {(a, b) for a in pair.ids for b in nx.descendants(pair.nx, a) if a != b}
    assert set(closure) == want


def rotate_to_min(cycle):
    body = cycle[:-1]
    i = body.index(min(body))
    return tuple(body[i:] + body[:i])


@pytest.mark.parametrize("seed", SEEDS)
def test_cycles_agree_once_per_member(seed):
    rng = random.Random(seed)
    g, d = Graph(), nx.DiGraph()
    ids = [g.create_node([]) for _ in range(9)]
    d.add_nodes_from(ids)
    for _ in range(16):
        a, b = rng.choice(ids), rng.choice(ids)
        if not d.has_edge(a, b):
            g.create_relationship(a, b, "R")
            d.add_edge(a, b)
    cycles = g.find_cycles()
    want = list(nx.simple_cycles(d))
    assert all(c[0] == c[-1] for c in cycles)
    assert {rotate_to_min(c) for c in cycles} == {rotate_to_min(c + c[:1]) for c in want}
    assert len(cycles) == sum(len(c) for c in want)


def check_matching(pair, pairs):
    seen = set()
    for a, b in pairs:
        assert pair.nx.has_edge(a, b) or pair.nx.has_edge(b, a)
        assert a not in seen and b not in seen
        seen.update((a, b))


@pytest.mark.parametrize("seed", SEEDS)
def test_matchings_are_valid(seed):
    pair = Pair(seed, weighted=True)
    und = nx.Graph((a, b) for a, b in pair.nx.edges() if a != b)
    best = len(nx.max_weight_matching(und, maxcardinality=True))
    cardinality = pair.g.max_cardinality_matching()
    check_matching(pair, cardinality)
    assert len(cardinality) <= best + sum(1 for a, b in cardinality if a == b)
    check_matching(pair, pair.g.max_weight_matching())


@pytest.mark.parametrize("seed", SEEDS)
def test_colourings_are_proper(seed):
    pair = Pair(seed, weighted=False)
    colors = pair.g.node_coloring()
    assert set(colors) == set(pair.ids)
    assert all(colors[a] != colors[b] for a, b in pair.nx.edges() if a != b)
    edge_colors = pair.g.edge_coloring()
    assert set(edge_colors) == set(pair.nx.edges())
    keys = list(edge_colors)
    for i, x in enumerate(keys):
        for y in keys[i + 1:]:
            if set(x) & set(y):
                assert edge_colors[x] != edge_colors[y]
    assert 1 <= pair.g.chromatic_number() <= max(colors.values()) + 1


def directed_modularity(g, parts):
    """NetworkX's modularity of the partition on the directed graph, every relationship once and
    of weight 1 (label propagation and Girvan-Newman ignore weights)."""
    rows = g.execute("MATCH (a)-[r]->(b) RETURN id(a) AS a, id(b) AS b")
    directed = nx.MultiDiGraph([(r["a"], r["b"]) for r in rows])
    directed.add_nodes_from(n for part in parts for n in part)
    return nx.community.modularity(directed, parts, weight=None) if rows else 0.0


def symmetric_clusters(seed, clusters=4, size=25, both_ways=True):
    """Dense clusters with a few links between them, each link both ways or from the smaller id."""
    rng = random.Random(seed)
    g, und = Graph(), nx.Graph()
    ids = [g.create_node([]) for _ in range(clusters * size)]
    und.add_nodes_from(ids)
    for i, a in enumerate(ids):
        for j in range(i + 1, len(ids)):
            same = i // size == j // size
            if rng.random() < (0.3 if same else 0.005):
                b = ids[j]
                g.create_relationship(a, b, "R")
                if both_ways:
                    g.create_relationship(b, a, "R")
                und.add_edge(a, b)
    return g, und


@pytest.mark.parametrize("seed", SEEDS[:4])
def test_louvain_modularity_is_near_networkx(seed):
    g, und = symmetric_clusters(seed)
    result = g.louvain_communities()
    parts = [set(c) for c in result["communities"]]
    rows = g.execute("MATCH (a)-[r]->(b) RETURN id(a) AS a, id(b) AS b")
    directed = nx.MultiDiGraph([(r["a"], r["b"]) for r in rows])
    directed.add_nodes_from(und)
    assert result["modularity"] == pytest.approx(nx.community.modularity(directed, parts), abs=1e-9)
    # Quality: both partitions scored by NetworkX's undirected modularity
    # (every link runs both ways, so the directed one is the same).
    theirs = nx.community.louvain_communities(und, seed=seed)
    assert nx.community.modularity(und, parts) >= nx.community.modularity(und, theirs) - 0.01
    for n, c in result["node_to_community"].items():
        assert n in result["communities"][c]
    lp = g.label_propagation_communities()
    assert lp["modularity"] == pytest.approx(directed_modularity(g, [set(c) for c in lp["communities"]]))


def test_girvan_newman_first_split_agrees():
    # One relationship per link: the pairs are then the undirected edges.
    g, und = symmetric_clusters(1, clusters=2, size=8, both_ways=False)
    ours = g.girvan_newman_communities(nx.number_connected_components(und) + 1)
    theirs = next(nx.community.girvan_newman(und))
    assert as_sets(ours["communities"]) == as_sets(theirs)
