"""Graph's algorithm methods against NetworkX and igraph on seeded random graphs.

Each graph mixes isolated nodes, self-loops and parallel relationships, and
is built twice: on a vyn Graph (some nodes deleted first, so slots are reused
and ids are not positions) and on a NetworkX MultiDiGraph with the weight
each relationship has for vyn ("weight" when an int or a float, else 1.0).
Only where vyn's definitions agree with the oracle's are they compared here;
the rest is checked on hand-made graphs in test_algorithms.py.
"""

import math
import random

import pytest

from vyn import Graph, NetworKitGraph

nx = pytest.importorskip("networkx")
ig = pytest.importorskip("igraph")

SEEDS = range(12)


class Pair:
    """The same random graph on vyn (a Graph, or `cls`) and on NetworkX."""

    def __init__(self, seed, *, weighted, negative=False, dangling=True, cls=Graph):
        rng = random.Random(seed)
        self.cls = cls
        self.g = cls()
        self.nx = nx.MultiDiGraph()
        n = rng.randint(8, 40)
        # A few nodes made and deleted first: their slots are taken by later
        # nodes, so indices, slots and ids all differ.
        spare = [self.g.create_node(["Gone"]) for _ in range(3)]
        for s in spare[:2]:
            self.g.execute("MATCH (n) WHERE id(n) = $id DETACH DELETE n", {"id": s})
        self.ids = [self.g.create_node(["N"]) for _ in range(n)]
        self.g.execute("MATCH (n:Gone) DETACH DELETE n")
        self.nx.add_nodes_from(self.ids)
        m = rng.randint(n, 4 * n)
        live = self.ids[: max(2, n - rng.randint(0, 3))]  # the rest stay isolated
        for _ in range(m):
            a, b = rng.choice(live), rng.choice(live)
            if rng.random() < 0.1:
                b = a  # self-loop
            self.add(a, b, rng, weighted, negative)
            if rng.random() < 0.1:
                self.add(a, b, rng, weighted, negative)  # parallel
        if not dangling:
            for a in self.ids:
                if self.nx.out_degree(a) == 0:
                    self.add(a, rng.choice(self.ids), rng, weighted, negative)

    def add(self, a, b, rng, weighted, negative):
        props, w = {}, 1.0
        if weighted:
            kind = rng.randrange(4)
            low = -3 if negative else 0
            if kind == 0:
                props["weight"] = rng.randint(low, 9)
            elif kind == 1:
                props["weight"] = rng.uniform(low, 9.0)
            elif kind == 2:
                props["weight"] = "7"  # not a number: weighs 1.0
            if kind < 2 and self.cls is not NetworKitGraph:  # where every relationship weighs 1.0
                w = float(props["weight"])
        self.g.create_relationship(a, b, "R", props)
        self.nx.add_edge(a, b, weight=w)

    def simple(self):
        """A DiGraph with the smallest weight of each parallel group."""
        d = nx.DiGraph()
        d.add_nodes_from(self.nx)
        for a, b, w in self.nx.edges(data="weight"):
            if not d.has_edge(a, b) or d[a][b]["weight"] > w:
                d.add_edge(a, b, weight=w)
        return d

    def summed(self):
        """A DiGraph whose capacities sum each parallel group (self-loops dropped)."""
        d = nx.DiGraph()
        d.add_nodes_from(self.nx)
        for a, b, w in self.nx.edges(data="weight"):
            if a == b:
                continue
            if d.has_edge(a, b):
                d[a][b]["capacity"] += w
            else:
                d.add_edge(a, b, capacity=w)
        return d

    def igraph(self):
        index = {v: i for i, v in enumerate(self.ids)}
        return ig.Graph(n=len(self.ids), edges=[(index[a], index[b]) for a, b in self.nx.edges()], directed=True)

    def pairs(self, rng, count=25):
        return [(rng.choice(self.ids), rng.choice(self.ids)) for _ in range(count)]


def path_cost(pair, path):
    return sum(min(d["weight"] for d in pair.nx[a][b].values()) for a, b in zip(path, path[1:]))


@pytest.mark.parametrize("seed", SEEDS)
def test_paths_agree(seed):
    pair = Pair(seed, weighted=seed % 2 == 0)
    simple = pair.simple()
    for s, t in pair.pairs(random.Random(seed)):
        try:
            hops = nx.shortest_path_length(simple, s, t)
            cost = nx.dijkstra_path_length(simple, s, t)
        except nx.NetworkXNoPath:
            assert pair.g.bfs_path(s, t) is None
            assert pair.g.dijkstra_path(s, t) is None
            assert pair.g.astar_path(s, t) is None
            continue
        path = pair.g.bfs_path(s, t)
        assert path[0] == s and path[-1] == t and len(path) - 1 == hops
        assert all(simple.has_edge(a, b) for a, b in zip(path, path[1:]))
        for found in (pair.g.dijkstra_path(s, t), pair.g.astar_path(s, t), pair.g.astar_path(s, t, lambda _: 0)):
            got_cost, got_path = found
            assert got_cost == pytest.approx(cost)
            assert got_path[0] == s and got_path[-1] == t
            assert path_cost(pair, got_path) == pytest.approx(cost)


@pytest.mark.parametrize("seed", SEEDS)
def test_distance_tables_agree(seed):
    pair = Pair(seed, weighted=seed % 3 != 0)
    simple = pair.simple()
    fw = pair.g.floyd_warshall_distances()
    want_fw = nx.floyd_warshall(simple)
    assert set(fw) == {(a, b) for a in pair.ids for b in pair.ids}
    for (a, b), d in fw.items():
        assert d == pytest.approx(want_fw[a][b])
    all_pairs = pair.g.all_pairs_distances()
    want = dict(nx.all_pairs_dijkstra_path_length(simple))
    assert set(all_pairs) == set(pair.ids)
    for s in pair.ids:
        assert all_pairs[s] == pytest.approx(want[s])
        bf = pair.g.bellman_ford_distances(s)
        assert bf == pytest.approx({v: want[s].get(v, math.inf) for v in pair.ids})


def unbounded_below(simple, source):
    """Nodes whose distance from source has no minimum (a negative cycle leads to them)."""
    dist = {v: math.inf for v in simple}
    dist[source] = 0.0
    for _ in range(len(dist) - 1):
        for a, b, w in simple.edges(data="weight"):
            if dist[a] + w < dist[b]:
                dist[b] = dist[a] + w
    start = {b for a, b, w in simple.edges(data="weight") if dist[a] < math.inf and dist[a] + w < dist[b]}
    return set().union(*(nx.descendants(simple, v) | {v} for v in start)) if start else set()


@pytest.mark.parametrize("seed", SEEDS)
def test_negative_weights_and_cycles(seed):
    pair = Pair(seed, weighted=True, negative=True)
    simple = pair.simple()
    all_pairs = pair.g.all_pairs_distances()
    for s in pair.ids:
        bad = unbounded_below(simple, s)
        try:
            want = nx.single_source_bellman_ford_path_length(simple, s)
        except nx.NetworkXUnbounded:
            assert bad
            assert pair.g.bellman_ford_distances(s) is None
            want = None
        else:
            assert not bad
            assert pair.g.bellman_ford_distances(s) == pytest.approx(
                {v: want.get(v, math.inf) for v in pair.ids})
        # Dijkstra (re-expanding) ends and leaves out what a negative cycle
        # leads to; every other reached node has its exact distance.
        got = all_pairs[s]
        reach = nx.descendants(simple, s) | {s}
        assert set(got) == (reach - bad) | {s}
        exact = nx.single_source_bellman_ford_path_length(simple.subgraph(set(simple) - bad), s) if s not in bad else {}
        for v, d in got.items():
            if v != s:
                assert d == pytest.approx(exact[v])
        # A path search stops at the target's first current entry, so with
        # negative weights its cost need not be the least (and is the cost it
        # recorded, not a sum along the path); its path is a real one. Past a
        # negative cycle there is no shortest path.
        for t in pair.ids[:8]:
            found = pair.g.dijkstra_path(s, t)
            if t == s:
                assert found == (0.0, [s])
            elif t in bad:
                assert found is None
            elif t in got:
                cost, path = found
                assert path[0] == s and path[-1] == t
                assert all(simple.has_edge(a, b) for a, b in zip(path, path[1:]))
                assert cost >= got[t] - 1e-9


@pytest.mark.parametrize("seed", SEEDS)
def test_centralities_agree(seed):
    pair = Pair(seed, weighted=True, dangling=False)
    assert pair.g.degree_centrality() == {v: float(pair.nx.out_degree(v)) for v in pair.ids}
    # PageRank: with no node lacking out-edges the ranks keep summing to 1 and
    # the fixed point is the usual one (parallel edges counted one by one).
    pr = pair.g.pagerank(max_iter=1000)
    want = nx.pagerank(pair.nx, weight=None, tol=1e-13, max_iter=10000)
    assert pr == pytest.approx(want, abs=1e-8)
    ipr = pair.igraph().pagerank(directed=True)
    assert [pr[v] for v in pair.ids] == pytest.approx(ipr, abs=1e-8)
    # Betweenness: each parallel edge is a path of its own, as in igraph.
    ib = pair.igraph().betweenness(directed=True)
    assert [pair.g.betweenness_centrality(normalized=False)[v] for v in pair.ids] == pytest.approx(ib)


@pytest.mark.parametrize("seed", SEEDS)
def test_betweenness_agrees_with_networkx_on_simple_graphs(seed):
    rng = random.Random(seed)
    g = Graph()
    ids = [g.create_node([]) for _ in range(rng.randint(5, 30))]
    d = nx.DiGraph()
    d.add_nodes_from(ids)
    for _ in range(3 * len(ids)):
        a, b = rng.choice(ids), rng.choice(ids)
        if not d.has_edge(a, b):
            d.add_edge(a, b)
            g.create_relationship(a, b, "R", {"weight": rng.uniform(0, 5)})  # ignored
    for normalized in (True, False):
        assert g.betweenness_centrality(normalized) == pytest.approx(
            nx.betweenness_centrality(d, normalized=normalized))


@pytest.mark.parametrize("seed", SEEDS)
def test_flow_agrees(seed):
    pair = Pair(seed, weighted=seed % 2 == 1)
    summed = pair.summed()
    for s, t in pair.pairs(random.Random(seed), count=10):
        if s == t:
            continue
        want = nx.maximum_flow_value(summed, s, t)
        value, flows = pair.g.max_flow(s, t)
        assert value == pytest.approx(want)
        assert pair.g.min_cut_capacity(s, t) == pytest.approx(nx.minimum_cut_value(summed, s, t))
        # The flows are a flow: positive, within the summed capacities (an
        # opposite edge only adds room), conserved, and worth `value`.
        net = {v: 0.0 for v in pair.ids}
        for (a, b), f in flows.items():
            assert f > 0
            assert (b, a) not in flows
            room = summed[a][b]["capacity"] if summed.has_edge(a, b) else 0.0
            assert f <= room + 1e-9
            net[a] -= f
            net[b] += f
        for v, x in net.items():
            expected = -value if v == s else value if v == t else 0.0
            assert x == pytest.approx(expected, abs=1e-9)
