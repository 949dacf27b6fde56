"""The four graph classes side by side on the same workloads.

Graph, NetworKitGraph, CommunityGraph and ToolkitGraph each run: RETURN 1,
direct creation of nodes, UNWIND ... CREATE, and 1-hop and 2-hop counts on a
generated graph of 100 000 :P nodes (unique uid) and 500 000 :K
relationships (seeded). Each line gives the best of a few runs per class and
the ratio class / Graph (above 1: slower than Graph).

Then the memory of each store: every class builds the same graph in a fresh
subprocess (create_node and create_relationship, one call each),
and the resident-set growth gives bytes per node and per relationship.

Run by `make bench`, or directly with the package on PYTHONPATH;
VYN_STORE_BENCH_NODES / _EDGES shrink the graph.
"""

import os
import random
import resource
import subprocess
import sys
import time

import vyn

CLASSES = [vyn.Graph, vyn.NetworKitGraph, vyn.CommunityGraph, vyn.ToolkitGraph]
NODES = int(os.environ.get("VYN_STORE_BENCH_NODES", 100_000))
EDGES = int(os.environ.get("VYN_STORE_BENCH_EDGES", 500_000))


def best_of(fn, repeat=3):
    best = None
    for _ in range(repeat):
        start = time.perf_counter()
        fn()
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def generated(cls, edges):
    g = cls()
    g.execute("UNWIND range(1, $n) AS i CREATE (:P {uid: i})", {"n": NODES})
    for a, b in edges:
        g.create_relationship(a, b, "K")
    return g


def rss_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * resource.getpagesize()


def measure_memory(class_name):
    """In this (fresh) process: RSS growth per node and per relationship."""
    cls = getattr(vyn, class_name)
    rng = random.Random(7)
    edges = [(rng.randint(1, NODES), rng.randint(1, NODES)) for _ in range(EDGES)]
    g = cls()
    base = rss_bytes()
    for i in range(1, NODES + 1):
        g.create_node(["P"], {"uid": i})
    with_nodes = rss_bytes()
    for a, b in edges:
        g.create_relationship(a, b, "K")
    with_edges = rss_bytes()
    print((with_nodes - base) / NODES, (with_edges - with_nodes) / EDGES)


def memory_table():
    print(f"\nmemory per entity ({NODES} nodes with one property, {EDGES} relationships; RSS growth)")
    print(f"{'class':<16}{'bytes/node':>12}{'bytes/rel':>12}")
    for cls in CLASSES:
        out = subprocess.run([sys.executable, __file__, "--memory", cls.__name__], capture_output=True, text=True,
                             check=True).stdout.split()
        print(f"{cls.__name__:<16}{float(out[0]):12.0f}{float(out[1]):12.0f}")


def main():
    rng = random.Random(7)
    edges = [(rng.randint(1, NODES), rng.randint(1, NODES)) for _ in range(EDGES)]
    graphs = {cls: generated(cls, edges) for cls in CLASSES}
    workloads = [
        ("RETURN 1 x 1000", lambda cls: (lambda g=cls(): [g.execute("RETURN 1") for _ in range(1000)])),
        (f"create_node x {NODES}", lambda cls: (lambda: [cls().create_node(["P"], {"uid": i})
                                                                for i in range(NODES)])),
        (f"UNWIND ... CREATE {NODES} nodes",
         lambda cls: (lambda: cls().execute("UNWIND range(1, $n) AS i CREATE (:P {uid: i})", {"n": NODES}))),
        ("1-hop count from one uid",
         lambda cls: (lambda: graphs[cls].execute("MATCH (a:P {uid: 17})-[:K]->(b) RETURN count(*) AS c"))),
        ("2-hop count from one uid",
         lambda cls: (lambda: graphs[cls].execute("MATCH (a:P {uid: 17})-[:K]->()-[:K]->(c) RETURN count(*) AS c"))),
        ("1-hop count over the whole graph",
         lambda cls: (lambda: graphs[cls].execute("MATCH (a:P)-[:K]->(b) RETURN count(*) AS c"))),
    ]
    print(f"{'workload':<36}" + "".join(f"{cls.__name__:>24}" for cls in CLASSES))
    for name, make in workloads:
        times = {cls: best_of(make(cls)) for cls in CLASSES}
        base = times[vyn.Graph]
        cells = "".join(f"{times[cls] * 1e3:13.1f} ms {times[cls] / base:5.2f}x" for cls in CLASSES)
        print(f"{name:<36}{cells}")


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--memory":
        measure_memory(sys.argv[2])
    else:
        main()
        memory_table()
