"""Graph algorithms: vyn's Graph beside igraph and NetworkX on one generated graph.

Builds a directed graph of 100 000 nodes and 1 000 000 relationships (seeded,
with a "weight" on every relationship) once for each library, then times
PageRank, a BFS path, a Dijkstra path and max flow on it, and betweenness
and closeness on a 2 000-node graph of the same kind. vyn's Graph copies its
store into an adjacency graph on every call, so its times include that copy;
the copy alone is also timed, against one PageRank run.

Ratios are other / vyn: above 1 means vyn is faster. Libraries that are not
installed are skipped; NetworkX's max flow on the big graph runs only with
VYN_ALGO_BENCH_NX_FLOW=1. Run by `make bench`, or directly with the package
on PYTHONPATH; VYN_ALGO_BENCH_NODES / _EDGES shrink the big graph.
"""

import os
import random
import time

from vyn import Graph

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

    def dijkstra(self, s, t):
        return self.g.get_shortest_path(s, t, weights="weight", mode="out", algorithm="dijkstra")

    def betweenness(self):
        return self.g.betweenness(directed=True)

    def closeness(self):
        return self.g.closeness(mode="out")

    def max_flow(self, s, t):
        return self.g.maxflow_value(s, t, capacity="capacity")


class NetworkxSide:
    name = "NetworkX"

    def __init__(self, n, edges):
        self.g = nx.DiGraph()
        self.g.add_nodes_from(range(n))
        for a, b, w in edges:
            if self.g.has_edge(a, b):
                self.g[a][b]["weight"] += w
            else:
                self.g.add_edge(a, b, weight=w)

    def pagerank(self):
        return nx.pagerank(self.g, weight=None)

    def bfs(self, s, t):
        return nx.shortest_path(self.g, s, t)

    def dijkstra(self, s, t):
        return nx.dijkstra_path(self.g, s, t)

    def betweenness(self):
        return nx.betweenness_centrality(self.g)

    def closeness(self):
        return nx.closeness_centrality(self.g)

    def max_flow(self, s, t):
        return nx.maximum_flow_value(self.g, s, t, capacity="weight")


def sides(n, edges):
    out = [VynSide(n, edges)]
    if igraph is not None:
        out.append(IgraphSide(n, edges))
    if nx is not None:
        out.append(NetworkxSide(n, edges))
    return out


def best(side, fn):
    """Best of two runs; one for NetworkX, whose runs take seconds."""
    return timed(fn, repeat=1 if isinstance(side, NetworkxSide) else 2)[0]


def compare(title, cases):
    """cases: list of (side name, seconds)."""
    base = cases[0][1]
    parts = [f"{cases[0][0]} {base * 1e3:9.1f} ms"]
    for name, seconds in cases[1:]:
        parts.append(f"{name} {seconds * 1e3:9.1f} ms (x{seconds / base:6.2f})")
    print(f"{title:<34} " + "   ".join(parts))


def main():
    n, edges = generate(NODES, EDGES, seed=1)
    rng = random.Random(2)
    pairs = [(rng.randrange(n), rng.randrange(n)) for _ in range(3)]
    print(f"graph: {n} nodes, {len(edges)} relationships; ratios are other/vyn (above 1: vyn faster)")
    build_times = {}
    big = []
    for cls in (VynSide, IgraphSide, NetworkxSide):
        if (cls is IgraphSide and igraph is None) or (cls is NetworkxSide and nx is None):
            continue
        seconds, side = timed(lambda: cls(n, edges))
        build_times[cls.name] = seconds
        big.append(side)
    print("build: " + ", ".join(f"{k} {v:.2f} s" for k, v in build_times.items()))

    vyn_side = big[0]
    conversion, _ = timed(vyn_side.conversion, repeat=3)
    pagerank_once, _ = timed(vyn_side.pagerank, repeat=1)
    print(f"{'conversion alone (vyn Graph)':<34} {conversion * 1e3:9.1f} ms  = "
          f"{conversion / pagerank_once:.2f} of one PageRank run ({pagerank_once * 1e3:.1f} ms)")

    compare("pagerank", [(s.name, best(s, s.pagerank)) for s in big])
    compare("bfs path (3 pairs)", [(s.name, sum(best(s, lambda: s.bfs(a, b)) for a, b in pairs)) for s in big])
    compare("dijkstra path (3 pairs)", [(s.name, sum(best(s, lambda: s.dijkstra(a, b)) for a, b in pairs)) for s in big])
    flow_sides = [s for s in big if not isinstance(s, NetworkxSide) or os.environ.get("VYN_ALGO_BENCH_NX_FLOW")]
    a, b = pairs[0]
    compare("max flow (1 pair)", [(s.name, best(s, lambda: s.max_flow(a, b))) for s in flow_sides])
    del big

    sn, small_edges = generate(SMALL_NODES, SMALL_EDGES, seed=3)
    small = sides(sn, small_edges)
    print(f"small graph: {sn} nodes, {len(small_edges)} relationships")
    compare("betweenness", [(s.name, best(s, s.betweenness)) for s in small])
    compare("closeness", [(s.name, best(s, s.closeness)) for s in small])


if __name__ == "__main__":
    main()
