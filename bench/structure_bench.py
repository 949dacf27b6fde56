"""Structure algorithms: vyn's Graph beside igraph and NetworkX on one generated graph.

The graph is algorithms_bench's: 100 000 nodes and 1 000 000 relationships
(seeded, a "weight" on each), built once per library; fast libraries get
the best of two runs. Timed: connected
(weak) and strongly connected components, Louvain, the minimum spanning
tree and greedy node colouring. vyn's times include the copy of the store
into an adjacency graph that every call makes.

vyn's Louvain moves single nodes and stops there (no aggregation level);
igraph's and NetworkX's are multilevel. Both modularities are printed: vyn's
own (directed, out-degrees) and, for comparison on equal terms, igraph's
undirected modularity of vyn's partition beside that of igraph's.

Ratios are other / vyn: above 1 means vyn is faster. NetworkX's Louvain
takes minutes at this size and runs only with VYN_ALGO_BENCH_NX_LOUVAIN=1.
"""

import os

from algorithms_bench import (EDGES, NODES, IgraphSide, NetworkxSide, VynSide, best, compare, generate, igraph,
                              nx, timed)


class VynStructure(VynSide):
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


def main():
    n, edges = generate(NODES, EDGES, seed=1)
    print(f"graph: {n} nodes, {len(edges)} relationships; ratios are other/vyn (above 1: vyn faster)")
    sides = [VynStructure(n, edges)]
    if igraph is not None:
        sides.append(IgraphStructure(n, edges))
    if nx is not None:
        sides.append(NetworkxStructure(n, edges))

    # One run each: igraph keeps the components of an unchanged graph, so a
    # second run would time its cache.
    compare("connected components", [(s.name, timed(s.components)[0]) for s in sides])
    compare("strongly connected components", [(s.name, timed(s.scc)[0]) for s in sides])
    compare("minimum spanning tree", [(s.name, best(s, s.spanning_tree)) for s in sides])
    compare("node colouring", [(s.name, best(s, s.coloring)) for s in sides])

    louvain_sides = [s for s in sides if not isinstance(s, NetworkxSide) or os.environ.get("VYN_ALGO_BENCH_NX_LOUVAIN")]
    results = {}
    times = []
    for s in louvain_sides:
        seconds, results[s.name] = timed(s.louvain)
        times.append((s.name, seconds))
    compare("louvain", times)
    ours = results["vyn Graph"]
    line = f"modularity: vyn {ours['modularity']:.4f} (own directed form, {ours['num_communities']} communities)"
    if igraph is not None:
        ig_side = next(s for s in sides if s.name == "igraph")
        membership = [0] * n
        for c, members in enumerate(ours["communities"]):
            for node_id in members:
                membership[node_id - 1] = c
        theirs = results["igraph"]
        line += (f"; undirected, by igraph: vyn's partition {ig_side.und.modularity(membership):.4f}, "
                 f"igraph multilevel {theirs.modularity:.4f} ({len(theirs)} communities)")
    print(line)


if __name__ == "__main__":
    main()
