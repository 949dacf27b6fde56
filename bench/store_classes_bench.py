"""The four graph classes side by side on the same workloads.

Graph, NetworKitGraph, CommunityGraph and ToolkitGraph each run: RETURN 1,
direct creation of nodes, UNWIND ... CREATE, and 1-hop and 2-hop counts on a
generated graph of 100 000 :P nodes (unique uid) and 500 000 :K
relationships (seeded). Each line gives the best of a few runs per class and
the ratio class / Graph (above 1: slower than Graph).

Then the memory of each store: every class builds the same graph in a fresh
subprocess (create_node and create_relationship, one call each),
and the resident-set growth gives bytes per node and per relationship.

Last, the memory of a bulk load: Graph through bulk_create_nodes and
bulk_create_relationships, NetworKitGraph through create_node and
create_relationship (it has no bulk calls), each in a fresh subprocess, on
the bench graph of ../shared/bench (1 000 000 :Person {uid, city} nodes, 20
cities, 5 000 000 :KNOWS relationships without properties): the
resident-set growth per node plus relationship, with the returned id lists
freed first, the growth of the C heap in use (glibc's mallinfo2: the bytes
malloc handed out and not yet freed, so freed temporaries and the
allocator's free lists are left out) and the load time. `--bulk-memory`
runs only this part.

Run by `make bench`, or directly with the package on PYTHONPATH;
VYN_STORE_BENCH_NODES / _EDGES shrink the graph, VYN_BULK_NODES / _EDGES
the bulk-load graph.
"""

import ctypes
import gc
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
BULK_NODES = int(os.environ.get("VYN_BULK_NODES", 1_000_000))
BULK_EDGES = int(os.environ.get("VYN_BULK_EDGES", 5_000_000))
BULK_CLASSES = ["Graph", "NetworKitGraph"]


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


class _MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in
                ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks", "fordblks",
                 "keepcost")]


def heap_in_use():
    """Bytes of the C heap handed out and not freed (small blocks plus mapped ones); 0 without glibc."""
    try:
        libc = ctypes.CDLL(None)
        libc.mallinfo2.restype = _MallInfo2
    except (OSError, AttributeError):
        return 0
    info = libc.mallinfo2()
    return info.uordblks + info.hblkhd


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


def measure_bulk_memory(class_name):
    """In this (fresh) process: load the bench graph, print total bytes and seconds."""
    from query_shapes import load_generator  # noqa: PLC0415  (the generator of ../shared/bench)

    data = load_generator()(BULK_NODES, BULK_EDGES, 42, 20, 2.0)
    cls = getattr(vyn, class_name)
    nodes = [(["Person"], {"uid": i, "city": c}) for i, c in enumerate(data.city)]
    empty = {}
    rels = [(s + 1, d + 1, "KNOWS", empty) for s, d in data.edges]  # a new store numbers nodes 1, 2, ...
    g = cls()
    gc.collect()
    gc.disable()
    base = rss_bytes()
    heap_base = heap_in_use()
    start = time.perf_counter()
    if hasattr(g, "bulk_create_nodes"):
        ids = g.bulk_create_nodes(nodes)
        assert ids[0] == 1 and ids[-1] == BULK_NODES
        rel_ids = g.bulk_create_relationships(rels)
    else:
        ids = [g.create_node(labels, props) for labels, props in nodes]
        rel_ids = [g.create_relationship(s, d, t, p) for s, d, t, p in rels]
    elapsed = time.perf_counter() - start
    del ids, rel_ids
    gc.enable()
    gc.collect()
    grown = rss_bytes() - base
    heap_grown = heap_in_use() - heap_base
    assert g.node_count() == BULK_NODES and g.edge_count() == BULK_EDGES
    print(grown, elapsed, heap_grown)


def bulk_memory_table():
    print(f"\nbulk load of {BULK_NODES} :Person {{uid, city}} nodes and {BULK_EDGES} :KNOWS relationships "
          "(RSS growth, id lists freed)")
    print(f"{'class':<16}{'MiB':>10}{'bytes/entity':>14}{'heap/entity':>13}{'load s':>10}")
    for name in BULK_CLASSES:
        out = subprocess.run([sys.executable, __file__, "--bulk-memory-of", name], capture_output=True, text=True,
                             check=True).stdout.split()
        grown, elapsed, heap = float(out[0]), float(out[1]), float(out[2])
        entities = BULK_NODES + BULK_EDGES
        print(f"{name:<16}{grown / 2**20:10.0f}{grown / entities:14.1f}{heap / entities:13.1f}{elapsed:10.2f}")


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
    elif len(sys.argv) == 3 and sys.argv[1] == "--bulk-memory-of":
        measure_bulk_memory(sys.argv[2])
    elif len(sys.argv) == 2 and sys.argv[1] == "--bulk-memory":
        bulk_memory_table()
    else:
        main()
        memory_table()
        bulk_memory_table()
