"""Graph algorithms: vyn's NetworKitGraph and Graph beside igraph and NetworkX on one graph.

Builds a directed graph of 100 000 nodes and 1 000 000 relationships (seeded,
with a "weight" on every relationship) once for each library, then times
PageRank, BFS paths, Dijkstra paths and max flow on it, and betweenness and
closeness on a 2 000-node graph of the same kind (closeness on the big graph
is a search from every node: hours for every library). NetworKitGraph runs
on its own adjacency graph; Graph copies its store into one on every call,
so its times include that copy, which is also timed alone against one
PageRank run.

NetworKitGraph ignores the "weight" property (every edge costs 1.0): its
Dijkstra and max flow are compared with the peers' unweighted forms (igraph
without weights or capacities, NetworkX with unit capacities), Graph's with
the weighted ones.

Ratios are other / vyn: above 1 means vyn is faster. vyn and igraph get the
best of three runs, NetworkX one; a NetworkX op whose first run takes over a
minute is not repeated for the other vyn class, and NetworkX's max flow on
the big graph (tens of minutes) runs only with VYN_ALGO_BENCH_NX_FLOW=1.
Libraries that are not installed are skipped. Run by `make bench`, or
directly with the package on PYTHONPATH; VYN_ALGO_BENCH_NODES / _EDGES
shrink the big graph.
"""

import os
import random
import time

from vyn import Graph, NetworKitGraph

try:
    import igraph
except ImportError:  # pragma: no cover
    igraph = None
try:
    import networkx as nx
except ImportError:  # pragma: no cover
    nx = None

NODES = int(os.environ.get("VYN_ALGO_BENCH_NODES", 100_000))
EDGES = int(os.environ.get("VYN_ALGO_BENCH_EDGES", 1_000_000))
SMALL_NODES = 2_000
SMALL_EDGES = 20_000


def generate(n, m, seed):
    rng = random.Random(seed)
    edges = [(rng.randrange(n), rng.randrange(n), float(rng.randint(1, 10))) for _ in range(m)]
    return n, edges


def timed(fn, repeat=1):
    best = None
    result = None
    for _ in range(repeat):
        start = time.perf_counter()
        result = fn()
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best, result


class VynSide:
    name = "vyn Graph"

    def __init__(self, n, edges):
        self.g = Graph()
        ids = self.g.bulk_create_nodes([([], {})] * n)
        self.ids = ids
        self.g.bulk_create_relationships([(ids[a], ids[b], "R", {"weight": w}) for a, b, w in edges])

    def node(self, i):
        return self.ids[i]

    def pagerank(self):
        return self.g.pagerank()

    def bfs(self, s, t):
        return self.g.bfs_path(self.node(s), self.node(t))

    def dijkstra(self, s, t):
        return self.g.dijkstra_path(self.node(s), self.node(t))

    def betweenness(self):
        return self.g.betweenness_centrality()

    def closeness(self):
        return self.g.closeness_centrality()

    def max_flow(self, s, t):
        return self.g.max_flow(self.node(s), self.node(t))[0]

    def conversion(self):
        # The cheapest call that still copies the whole store: a path query
        # between two ids of which one does not exist stops right after it.
        return self.g.bfs_path(self.node(0), 2**63)


class VynNetworKitSide(VynSide):
    """NetworKitGraph: the algorithms read its own adjacency graph; no weights."""

    name = "vyn NetworKitGraph"
    weighted = False

    def __init__(self, n, edges):
        self.g = NetworKitGraph()
        self.ids = [self.g.create_node([]) for _ in range(n)]
        ids = self.ids
        create = self.g.create_relationship
        for a, b, _ in edges:
            create(ids[a], ids[b], "R")


VynSide.weighted = True


class IgraphSide:
    name = "igraph"

    def __init__(self, n, edges):
        self.g = igraph.Graph(n=n, edges=[(a, b) for a, b, _ in edges], directed=True)
        self.g.es["weight"] = [w for _, _, w in edges]
        self.g.es["capacity"] = [w for _, _, w in edges]

    def pagerank(self):
        return self.g.pagerank(directed=True)

    def bfs(self, s, t):
        return self.g.get_shortest_path(s, t, mode="out")

    def dijkstra(self, s, t, weighted=True):
        weights = "weight" if weighted else None
        return self.g.get_shortest_path(s, t, weights=weights, mode="out", algorithm="dijkstra")

    def betweenness(self):
        return self.g.betweenness(directed=True)

    def closeness(self):
        return self.g.closeness(mode="out")

    def max_flow(self, s, t, weighted=True):
        return self.g.maxflow_value(s, t, capacity="capacity" if weighted else None)


class NetworkxSide:
    name = "NetworkX"

    def __init__(self, n, edges):
        self.g = nx.DiGraph()
        self.g.add_nodes_from(range(n))
        for a, b, w in edges:
            # Parallel edges: capacities add up, a path takes the cheapest.
            if self.g.has_edge(a, b):
                data = self.g[a][b]
                data["capacity"] += w
                data["weight"] = min(data["weight"], w)
                data["unit"] += 1.0
            else:
                self.g.add_edge(a, b, weight=w, capacity=w, unit=1.0, hop=1.0)

    def pagerank(self):
        return nx.pagerank(self.g, weight=None)

    def bfs(self, s, t):
        try:
            return nx.shortest_path(self.g, s, t)
        except nx.NetworkXNoPath:
            return None

    def dijkstra(self, s, t, weighted=True):
        try:
            return nx.dijkstra_path(self.g, s, t, weight="weight" if weighted else "hop")
        except nx.NetworkXNoPath:
            return None

    def betweenness(self):
        return nx.betweenness_centrality(self.g)

    def closeness(self):
        return nx.closeness_centrality(self.g)

    def max_flow(self, s, t, weighted=True):
        return nx.maximum_flow_value(self.g, s, t, capacity="capacity" if weighted else "unit")


VYN_CLASSES = (VynNetworKitSide, VynSide)


def sides(n, edges):
    out = [VynSide(n, edges)]
    if igraph is not None:
        out.append(IgraphSide(n, edges))
    if nx is not None:
        out.append(NetworkxSide(n, edges))
    return out


def best(side, fn):
    """Best of three runs; one for NetworkX, whose runs take seconds."""
    return timed(fn, repeat=1 if isinstance(side, NetworkxSide) else 3)[0]


def compare(title, cases):
    """cases: list of (side name, seconds)."""
    base = cases[0][1]
    parts = [f"{cases[0][0]} {base * 1e3:9.1f} ms"]
    for name, seconds in cases[1:]:
        parts.append(f"{name} {seconds * 1e3:9.1f} ms (x{seconds / base:6.2f})")
    print(f"{title:<34} " + "   ".join(parts))


# NetworkX runs over this long are not repeated for the second vyn class.
NX_PATIENCE = 60.0


class Table:
    """One row per operation: each vyn class, igraph and NetworkX, with the ratios
    other / vyn class (above 1: vyn faster)."""

    def __init__(self):
        self.rows = []

    def add(self, op, vyn_times, igraph_times, nx_times, notes=""):
        self.rows.append((op, vyn_times, igraph_times, nx_times, notes))

    def print(self):
        def ms(x):
            return "-" if x is None else f"{x * 1e3:.3g} ms" if x < 0.01 else f"{x * 1e3:.1f} ms"

        def ratio(other, mine):
            return "-" if other is None or mine is None else f"x{other / mine:.2f}"

        head = (f"{'operation':<28} {'NetworKitGraph':>15} {'Graph':>12} {'igraph':>24} {'NetworkX':>24}"
                f"  {'igraph/NK':>9} {'NX/NK':>8} {'igraph/G':>9} {'NX/G':>8}")
        print(head)
        print("-" * len(head))
        for op, v, ig, nxt, notes in self.rows:
            nk, g = v
            ig_txt = ms(ig[0]) if ig[0] == ig[1] else f"{ms(ig[0])} / {ms(ig[1])}"
            nx_txt = ms(nxt[0]) if nxt[0] == nxt[1] else f"{ms(nxt[0])} / {ms(nxt[1])}"
            print(f"{op:<28} {ms(nk):>15} {ms(g):>12} {ig_txt:>24} {nx_txt:>24}"
                  f"  {ratio(ig[0], nk):>9} {ratio(nxt[0], nk):>8} {ratio(ig[1], g):>9} {ratio(nxt[1], g):>8}"
                  + (f"  {notes}" if notes else ""))


def measure(table, op, vyn_sides, ig, nxs, run, weighted_differs=False):
    """run(side, weighted) -> seconds. Peers run once per weighting the vyn classes need."""
    vyn_times = tuple(run(s, s.weighted) for s in vyn_sides)
    peer_times = []
    notes = []
    for peer in (ig, nxs):
        if peer is None:
            peer_times.append((None, None))
            continue
        unweighted = run(peer, False) if weighted_differs else None
        if weighted_differs and isinstance(peer, NetworkxSide) and unweighted > NX_PATIENCE:
            peer_times.append((unweighted, None))
            notes.append(f"NetworkX took {unweighted:.0f} s unweighted; weighted run skipped")
            continue
        weighted = run(peer, True)
        peer_times.append((unweighted if weighted_differs else weighted, weighted))
    table.add(op, vyn_times, peer_times[0], peer_times[1], "; ".join(notes))


def main():
    n, edges = generate(NODES, EDGES, seed=1)
    rng = random.Random(2)
    pairs = [(rng.randrange(n), rng.randrange(n)) for _ in range(10)]
    print(f"graph: {n} nodes, {len(edges)} relationships; ratios are other/vyn (above 1: vyn faster)")
    build_times = {}
    built = {}
    for cls in (*VYN_CLASSES, IgraphSide, NetworkxSide):
        if (cls is IgraphSide and igraph is None) or (cls is NetworkxSide and nx is None):
            continue
        seconds, side = timed(lambda: cls(n, edges))
        build_times[cls.name] = seconds
        built[cls] = side
    print("build: " + ", ".join(f"{k} {v:.2f} s" for k, v in build_times.items()))
    vyn_sides = [built[c] for c in VYN_CLASSES]
    ig = built.get(IgraphSide)
    nxs = built.get(NetworkxSide)

    graph_side = built[VynSide]
    conversion, _ = timed(graph_side.conversion, repeat=3)
    pagerank_once, _ = timed(graph_side.pagerank, repeat=3)
    print(f"conversion alone (vyn Graph): {conversion * 1e3:.1f} ms = "
          f"{conversion / pagerank_once:.2f} of one PageRank run on Graph ({pagerank_once * 1e3:.1f} ms)")

    table = Table()
    measure(table, "pagerank", vyn_sides, ig, nxs, lambda s, w: best(s, s.pagerank))

    def per_pair(s, fn):
        return sum(best(s, lambda: fn(a, b)) for a, b in pairs) / len(pairs)

    measure(table, f"bfs path (per pair, {len(pairs)})", vyn_sides, ig, nxs, lambda s, w: per_pair(s, s.bfs))

    def dijkstra(s, w):
        if isinstance(s, VynSide):
            return per_pair(s, s.dijkstra)
        return per_pair(s, lambda a, b: s.dijkstra(a, b, w))

    measure(table, f"dijkstra path (per pair, {len(pairs)})", vyn_sides, ig, nxs, dijkstra, weighted_differs=True)

    a, b = pairs[0]

    def flow(s, w):
        if isinstance(s, VynSide):
            return best(s, lambda: s.max_flow(a, b))
        return best(s, lambda: s.max_flow(a, b, w))

    flow_nx = nxs if os.environ.get("VYN_ALGO_BENCH_NX_FLOW") else None
    measure(table, "max flow (1 pair)", vyn_sides, ig, flow_nx, flow, weighted_differs=True)
    if flow_nx is None and nxs is not None:
        table.rows[-1] = table.rows[-1][:4] + ("NetworkX skipped (tens of minutes; VYN_ALGO_BENCH_NX_FLOW=1)",)
    del vyn_sides, ig, nxs, built, graph_side

    sn, small_edges = generate(SMALL_NODES, SMALL_EDGES, seed=3)
    small_vyn = [c(sn, small_edges) for c in VYN_CLASSES]
    small_ig = IgraphSide(sn, small_edges) if igraph is not None else None
    small_nx = NetworkxSide(sn, small_edges) if nx is not None else None
    measure(table, f"betweenness ({sn} nodes)", small_vyn, small_ig, small_nx, lambda s, w: best(s, s.betweenness))
    measure(table, f"closeness ({sn} nodes)", small_vyn, small_ig, small_nx, lambda s, w: best(s, s.closeness))
    print()
    print("igraph / NetworkX columns: unweighted / weighted where they differ (NetworKitGraph has no weights)")
    table.print()


if __name__ == "__main__":
    main()
