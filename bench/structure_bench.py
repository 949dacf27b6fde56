"""Structure algorithms: vyn's NetworKitGraph and Graph beside igraph and NetworkX on one generated graph.

The graph is algorithms_bench's: 100 000 nodes and 1 000 000 relationships
(seeded, a "weight" on each), built once per library. Timed: weak and strong
components, Louvain, the minimum spanning tree, greedy node colouring and
the cardinality matching (vyn alone: igraph has no general-graph matching
and NetworkX's takes hours at this size). NetworKitGraph hands its own adjacency graph to
the algorithms; Graph copies its store into one on every call, so its times
include that copy.

vyn's Louvain moves single nodes and stops there (no aggregation level);
igraph's and NetworkX's are multilevel. The modularities are printed: vyn's
own (directed, out-degrees) and, on equal terms, igraph's undirected
modularity of vyn's partition beside that of igraph's multilevel.

Ratios are other / vyn: above 1 means vyn is faster. vyn and igraph get the
best of two runs (components one run: igraph keeps the components of an
unchanged graph); NetworkX runs once, and an operation of it that passes
VYN_STRUCTURE_BENCH_NX_LIMIT seconds (default 90) is stopped and reported as
skipped. The targets, checked on every line: components no slower than
igraph, Louvain within 2x of igraph's multilevel, everything at least 20x
faster than NetworkX.
"""

import os
import signal
import time

import vyn
from algorithms_bench import EDGES, NODES, IgraphSide, NetworkxSide, VynSide, generate, igraph, nx, timed

NX_LIMIT = float(os.environ.get("VYN_STRUCTURE_BENCH_NX_LIMIT", 90))
OPS = ["components", "scc", "louvain", "spanning_tree", "coloring", "matching"]
TITLES = {
    "components": "weak components",
    "scc": "strong components",
    "louvain": "louvain",
    "spanning_tree": "minimum spanning tree",
    "coloring": "node colouring",
    "matching": "cardinality matching",
}


class VynStructure:
    def components(self):
        return self.g.connected_components()

    def scc(self):
        return self.g.strongly_connected_components()

    def louvain(self):
        return self.g.louvain_communities()

    def spanning_tree(self):
        return self.g.minimum_spanning_tree()

    def coloring(self):
        return self.g.node_coloring()

    def matching(self):
        return self.g.max_cardinality_matching()


class GraphStructure(VynStructure, VynSide):
    pass


class NetworKitStructure(VynStructure):
    name = "vyn NetworKitGraph"

    def __init__(self, n, edges):
        self.g = vyn.NetworKitGraph()
        ids = [self.g.create_node([], {}) for _ in range(n)]
        self.ids = ids
        for a, b, w in edges:
            self.g.create_relationship(ids[a], ids[b], "R", {"weight": w})


class IgraphStructure(IgraphSide):
    def __init__(self, n, edges):
        super().__init__(n, edges)
        self.und = self.g.as_undirected(mode="collapse")

    def components(self):
        return self.g.connected_components(mode="weak")

    def scc(self):
        return self.g.connected_components(mode="strong")

    def louvain(self):
        return self.und.community_multilevel()

    def spanning_tree(self):
        return self.g.spanning_tree(weights="weight")

    def coloring(self):
        return self.und.vertex_coloring_greedy()


class NetworkxStructure(NetworkxSide):
    def __init__(self, n, edges):
        super().__init__(n, edges)
        self.und = self.g.to_undirected()

    def components(self):
        return list(nx.weakly_connected_components(self.g))

    def scc(self):
        return list(nx.strongly_connected_components(self.g))

    def louvain(self):
        return nx.community.louvain_communities(self.und, seed=1)

    def spanning_tree(self):
        return nx.minimum_spanning_tree(self.und)

    def coloring(self):
        return nx.greedy_color(self.und, strategy="largest_first")


class Skipped(Exception):
    pass


def limited(fn, seconds):
    """One run of fn, stopped past `seconds` (NetworkX is pure Python, so the
    alarm's exception lands between its steps)."""

    def stop(*_):
        raise Skipped

    previous = signal.signal(signal.SIGALRM, stop)
    signal.setitimer(signal.ITIMER_REAL, seconds)
    try:
        return timed(fn)
    except Skipped:
        return None, None
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)


def run(side, op):
    """(seconds, result); (None, None) when stopped, and no entry at all for
    an operation the side does not time."""
    fn = getattr(side, op, None)
    if fn is None:
        return NOT_TIMED, None
    if isinstance(side, NetworkxSide):
        return limited(fn, NX_LIMIT)
    repeat = 1 if op in ("components", "scc") else 2
    return timed(fn, repeat=repeat)


NOT_TIMED = "-"


def ms(seconds):
    if seconds is NOT_TIMED:
        return NOT_TIMED
    return "skipped" if seconds is None else f"{seconds * 1e3:.1f} ms"


def ratio(other, ours):
    if other is NOT_TIMED:
        return NOT_TIMED
    if other is None:
        return f"> {NX_LIMIT / ours:.0f}" if ours else "-"
    return f"{other / ours:.2f}"


def main():
    n, edges = generate(NODES, EDGES, seed=1)
    print(f"graph: {n} nodes, {len(edges)} relationships; ratios are other/vyn (above 1: vyn faster)")
    ours = [NetworKitStructure(n, edges), GraphStructure(n, edges)]
    others = []
    if igraph is not None:
        others.append(IgraphStructure(n, edges))
    if nx is not None:
        others.append(NetworkxStructure(n, edges))

    header = f"{'':<24}" + "".join(f"{s.name:>20}" for s in ours + others)
    for s in ours:
        for o in others:
            header += f"{o.name + '/' + s.name.split()[-1]:>28}"
    print(header)
    times = {}
    results = {}
    for op in OPS:
        line = f"{TITLES[op]:<24}"
        for s in ours + others:
            seconds, results[(s.name, op)] = run(s, op)
            times[(s.name, op)] = seconds
            line += f"{ms(seconds):>20}"
        for s in ours:
            for o in others:
                line += f"{ratio(times[(o.name, op)], times[(s.name, op)]):>28}"
        print(line, flush=True)

    print("modularity:")
    ig_side = next((o for o in others if isinstance(o, IgraphStructure)), None)
    for s in ours:
        result = results[(s.name, "louvain")]
        line = f"  {s.name}: own directed form {result['modularity']:.4f}, {result['num_communities']} communities"
        if ig_side is not None:
            membership = [0] * n
            index = {node_id: i for i, node_id in enumerate(s.ids)}
            for c, members in enumerate(result["communities"]):
                for node_id in members:
                    membership[index[node_id]] = c
            line += f"; undirected, by igraph: {ig_side.und.modularity(membership):.4f}"
        print(line)
    if ig_side is not None:
        theirs = results[(ig_side.name, "louvain")]
        print(f"  igraph multilevel: {theirs.modularity:.4f}, {len(theirs)} communities")

    print("targets:")
    for s in ours:
        missed = []
        for op in OPS:
            t = times[(s.name, op)]
            if ig_side is not None:
                ig = times[(ig_side.name, op)]
                if ig is NOT_TIMED:
                    continue
                if op in ("components", "scc") and t > ig:
                    missed.append(f"{TITLES[op]} slower than igraph")
                if op == "louvain" and t > 2 * ig:
                    missed.append("louvain beyond 2x igraph multilevel")
            nx_side = next((o for o in others if isinstance(o, NetworkxSide)), None)
            if nx_side is not None:
                theirs = times[(nx_side.name, op)]
                if theirs not in (None, NOT_TIMED) and theirs < 20 * t:
                    missed.append(f"{TITLES[op]} under 20x NetworkX")
        print(f"  {s.name}: " + ("all met" if not missed else "missed: " + "; ".join(missed)))


if __name__ == "__main__":
    main()
