"""Whole-graph hop counts on a large generated graph, with memory.

Builds 500 000 :Person nodes (unique uid) and 1 000 000 :KNOWS
relationships (seeded, uniform ends) through the bulk calls (one call per
entity on the classes without them), then times `count(*)` over every
1-hop and 2-hop match of the whole graph and over the per-start hops from
random uids. For each query it prints the best and the
median time of a few runs and the resident memory the query added above
the loaded graph (peak RSS growth, read from /proc). Also the bulk load
time and the RSS the graph itself takes.

Run directly with the package on PYTHONPATH; VYN_HOPS_NODES / _EDGES /
_CLASS (Graph, NetworKitGraph, CommunityGraph, ToolkitGraph) change the run;
VYN_HOPS_INDEX=0 leaves Graph without its uid index (the per-start hops
then scan the label, as on the classes without indexes).
"""

import os
import random
import resource
import statistics
import time

import vyn

NODES = int(os.environ.get("VYN_HOPS_NODES", 500_000))
EDGES = int(os.environ.get("VYN_HOPS_EDGES", 1_000_000))
CLASS = getattr(vyn, os.environ.get("VYN_HOPS_CLASS", "Graph"))
RUNS = int(os.environ.get("VYN_HOPS_RUNS", 5))
INDEX = os.environ.get("VYN_HOPS_INDEX", "1") != "0"


def rss_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * resource.getpagesize()


def reset_peak():
    # Writing 5 to clear_refs resets the peak RSS (VmHWM) of this process.
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")


def peak_bytes():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    return 0


def timed(fn):
    times = []
    for _ in range(RUNS):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return min(times), statistics.median(times)


def load_nodes(g, nodes):
    """The bulk call where the class has one, else one create_node per node."""
    if hasattr(g, "bulk_create_nodes"):
        return g.bulk_create_nodes(nodes)
    return [g.create_node(labels, props) for labels, props in nodes]


def load_relationships(g, rels):
    if hasattr(g, "bulk_create_relationships"):
        g.bulk_create_relationships(rels)
        return
    for start, end, rel_type, props in rels:
        g.create_relationship(start, end, rel_type, props)


def main():
    rng = random.Random(11)
    nodes = [(["Person"], {"uid": i}) for i in range(NODES)]
    base = rss_bytes()
    g = CLASS()
    if CLASS is vyn.Graph and INDEX:
        g.execute("CREATE INDEX ON :Person(uid)")
    pairs = [(rng.randrange(NODES), rng.randrange(NODES)) for _ in range(EDGES)]
    start = time.perf_counter()
    ids = load_nodes(g, nodes)
    node_load = time.perf_counter() - start
    rels = [(ids[a], ids[b], "KNOWS", {}) for a, b in pairs]
    start = time.perf_counter()
    load_relationships(g, rels)
    rel_load = time.perf_counter() - start
    del nodes, rels, pairs
    graph = rss_bytes() - base
    print(f"{CLASS.__name__}: {NODES} nodes, {EDGES} relationships; bulk load {node_load:.2f} s + {rel_load:.2f} s, "
          f"graph RSS {graph / 2**20:.0f} MB")
    uids = [rng.randrange(NODES) for _ in range(1000)]
    whole = [
        ("1-hop count, whole graph", "MATCH (a)-[]->(b) RETURN count(*) AS c"),
        ("2-hop count, whole graph", "MATCH (a)-[]->()-[]->(c) RETURN count(*) AS c"),
        ("2-hop count, :Person ends", "MATCH (a:Person)-[:KNOWS]->(:Person)-[:KNOWS]->(c:Person) RETURN count(*) AS c"),
    ]
    for name, query in whole:
        before = rss_bytes()
        reset_peak()
        best, median = timed(lambda: g.execute(query))
        above = max(0, peak_bytes() - before)
        count = g.execute(query)[0]["c"]
        print(f"{name:<30} {best * 1e3:9.1f} ms best {median * 1e3:9.1f} ms median "
              f"{above / 2**20:7.1f} MB above the graph  ({count} rows)")
    per_start = [
        ("1-hop per start", "MATCH (a:Person {uid: $uid})-[:KNOWS]->(b:Person) RETURN count(*) AS c"),
        ("2-hop per start",
         "MATCH (a:Person {uid: $uid})-[:KNOWS]->(:Person)-[:KNOWS]->(c:Person) RETURN count(*) AS c"),
    ]
    for name, query in per_start:
        def run():
            for u in uids:
                g.execute(query, {"uid": u})
        best, median = timed(run)
        print(f"{name:<30} {best / len(uids) * 1e6:9.1f} us best {median / len(uids) * 1e6:9.1f} us median")


if __name__ == "__main__":
    main()
