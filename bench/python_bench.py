"""Per-operation costs of vyn's Python interface.

Run by `make bench` (or directly with the package on PYTHONPATH). Each case
prints the best of a few repetitions as time per operation. Cases that need
query execution are skipped while the module has no `execute`.
"""

import time

import vyn
from vyn import _vyn


def best_of(fn, repeat=5):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return min(times)


def report(name, seconds, ops):
    per_op = seconds / ops
    unit, scale = ("us", 1e6) if per_op < 1e-3 else ("ms", 1e3)
    print(f"{name:<48} {per_op * scale:10.3f} {unit}/op  ({ops} ops, {seconds * 1e3:.1f} ms)")


def bench_conversions():
    row = {"name": "Alice", "age": 30, "score": 1.5, "tags": ["a", "b"], "nested": {"k": [1, 2, 3]}}
    n = 20_000

    def run():
        for _ in range(n):
            _vyn._roundtrip(row)

    report("roundtrip of a 5-entry dict (to engine and back)", best_of(run), n)


def bench_direct_creation():
    n = 100_000
    items = [(["N"], {"i": i}) for i in range(n)]

    def bulk():
        vyn.Graph().bulk_create_nodes(items)

    report("bulk_create_nodes, 100 000 nodes (per node)", best_of(bulk, 3), n)

    def single():
        g = vyn.Graph()
        for i in range(n):
            g.create_node(["N"], {"i": i})

    report("create_node, 100 000 calls (per node)", best_of(single, 3), n)

    g = vyn.Graph()
    g.bulk_create_nodes([([], {})] * 1_000)
    rels = [(1 + i % 1_000, 1 + (i * 7) % 1_000, "R", {}) for i in range(n)]

    def bulk_rels():
        g.bulk_create_relationships(rels)

    report("bulk_create_relationships, 100 000 (per rel)", best_of(bulk_rels, 3), n)


def bench_queries():
    if not hasattr(vyn, "execute"):
        print("query cases skipped: execute is not available yet")
        return
    g = vyn.Graph()
    n = 20_000

    def trivial():
        for _ in range(n):
            g.execute("RETURN 1")

    report("Graph.execute('RETURN 1') round trip", best_of(trivial), n)

    def unwind_create():
        vyn.Graph().execute("UNWIND range(1, 100000) AS i CREATE (:N {i: i})")

    report("UNWIND range(1,100000) CREATE (:N {i: i}) (per node)", best_of(unwind_create, 1), 100_000)

    g = vyn.Graph()
    g.bulk_create_nodes([(["P"], {"i": i}) for i in range(2_000)])
    g.bulk_create_relationships([(1 + i % 2_000, 1 + (i * 31 + 7) % 2_000, "K", {}) for i in range(10_000)])

    def two_hop():
        g.execute("MATCH (a:P)-[:K]->(b)-[:K]->(c) RETURN count(*) AS n")

    try:
        two_hop()
    except RuntimeError as e:
        print(f"2-hop MATCH skipped: {e}")
        return
    report("2-hop MATCH count, 2 000 nodes / 10 000 rels", best_of(two_hop, 3), 1)


if __name__ == "__main__":
    print(f"vyn {vyn.__version__}")
    bench_conversions()
    bench_direct_creation()
    bench_queries()
