"""How DELETE grows with the graph, on every class.

For each class, `MATCH (n:N) DELETE n` over n = 25 000, 50 000, 100 000,
200 000 and 400 000 :N nodes (made by UNWIND ... CREATE, timed apart), and
`MATCH (n:N) DETACH DELETE n` over the same nodes with five relationships
each. A line gives the best of a few runs per size, the time per node, and
the ratio of each step's time to the step before it: a linear DELETE stays
near 2 (the node count doubles), a quadratic one near 4. The last column is
the ratio of the largest size's time per node to the smallest's (near 1:
linear).

Run by `make bench`, or directly with the package on PYTHONPATH;
VYN_DELETE_BENCH_MAX caps the largest size.
"""

import os
import time

import vyn

CLASSES = [vyn.Graph, vyn.NetworKitGraph, vyn.CommunityGraph, vyn.ToolkitGraph]
LARGEST = int(os.environ.get("VYN_DELETE_BENCH_MAX", 400_000))
SIZES = [n for n in (25_000, 50_000, 100_000, 200_000, 400_000) if n <= LARGEST]
RELATIONSHIPS = ("MATCH (a:N) WITH collect(a) AS ns UNWIND range(0, size(ns) - 1) AS i "
                 "WITH ns[i] AS a, ns[(i + $k) % size(ns)] AS b CREATE (a)-[:R]->(b)")


def timed_delete(cls, n, detach, repeat=3):
    best = None
    for _ in range(repeat):
        g = cls()
        g.execute("UNWIND range(1, $n) AS i CREATE (:N {i: i})", {"n": n})
        if detach:
            for k in (1, 7, 31, 101, 1009):
                g.execute(RELATIONSHIPS, {"k": k})
        start = time.perf_counter()
        g.execute("MATCH (n:N) DETACH DELETE n" if detach else "MATCH (n:N) DELETE n")
        elapsed = time.perf_counter() - start
        assert g.node_count() == 0
        best = elapsed if best is None else min(best, elapsed)
    return best


def main():
    for detach in (False, True):
        print("DETACH DELETE, five relationships a node" if detach else "DELETE")
        for cls in CLASSES:
            times = [timed_delete(cls, n, detach) for n in SIZES]
            steps = " ".join(f"{b / a:4.2f}" for a, b in zip(times, times[1:]))
            per_node = [t / n for t, n in zip(times, SIZES)]
            print(f"  {cls.__name__:15} {times[-1] * 1e3:8.1f} ms at {SIZES[-1]:7d}  "
                  f"{per_node[-1] * 1e9:6.0f} ns/node  steps x2 nodes: {steps}  "
                  f"per node, largest / smallest: {per_node[-1] / per_node[0]:4.2f}")


if __name__ == "__main__":
    main()
