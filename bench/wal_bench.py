"""Speed of a persistent Graph (Graph.open), in one run.

    python bench/wal_bench.py [--create N] [--snapshot-nodes M] [--log-entries K] [--dir DIR]

Times:
  logging   UNWIND range(1, N) AS i CREATE (:N {i: i}) on an opened graph
            against the same query on Graph() (the ratio is the overhead of
            writing N log lines; target at most 2x)
  open      Graph.open of a directory holding a snapshot of M nodes and a
            log of K entries (defaults 1 000 000 and 10 000)
  checkpoint  Graph.checkpoint of that graph, per node
Prints the sizes it ran with.
"""

import argparse
import os
import tempfile
import time

from vyn import Graph


def best_of(runs, fn):
    best = float("inf")
    for _ in range(runs):
        t = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t)
    return best


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--create", type=int, default=100_000)
    ap.add_argument("--snapshot-nodes", type=int, default=1_000_000)
    ap.add_argument("--log-entries", type=int, default=10_000)
    ap.add_argument("--dir", default=None)
    args = ap.parse_args()
    base = args.dir or tempfile.mkdtemp(prefix="vyn-wal-bench-")
    query = f"UNWIND range(1, {args.create}) AS i CREATE (:N {{i: i}})"

    def in_memory():
        Graph().execute(query)

    counter = iter(range(1_000_000))

    def opened():
        d = os.path.join(base, f"log-{next(counter)}")
        Graph.open(d).execute(query)

    t_mem = best_of(3, in_memory)
    t_log = best_of(3, opened)
    print(f"logging: {args.create} created nodes; Graph() {t_mem * 1e3:.1f} ms, Graph.open {t_log * 1e3:.1f} ms, "
          f"ratio {t_log / t_mem:.2f}x (target <= 2x)")

    d = os.path.join(base, "big")
    g = Graph.open(d)
    batch = 200_000
    for start in range(0, args.snapshot_nodes, batch):
        g.bulk_create_nodes([(["Person"], {"name": f"p{i}", "age": i % 90})
                             for i in range(start, min(args.snapshot_nodes, start + batch))])
    t = time.perf_counter()
    counts = g.checkpoint()
    t_ckpt = time.perf_counter() - t
    print(f"checkpoint: {counts[0]} nodes in {t_ckpt * 1e3:.0f} ms, {t_ckpt / max(counts[0], 1) * 1e9:.0f} ns per node, "
          f"snapshot {os.path.getsize(os.path.join(d, 'snapshot.json')) / 1e6:.1f} MB")
    del g
    # The log is written by hand: through queries it would be checkpointed
    # when it reaches 10 000 entries.
    first = counts[0] + 1
    with open(os.path.join(d, "wal.ndjson"), "w") as f:
        for i in range(args.log_entries):
            f.write('{"lsn":%d,"ts":"2026-01-01T00:00:00.000Z","op":"CreateNode","data":{"id":%d,"labels":["L"],'
                    '"properties":{"i":{"Integer":%d}}}}\n' % (i + 1, first + i, i))
    t = time.perf_counter()
    h = Graph.open(d)
    t_open = time.perf_counter() - t
    print(f"open: snapshot of {args.snapshot_nodes} nodes + log of {args.log_entries} entries in {t_open * 1e3:.0f} ms "
          f"({h.node_count()} nodes)")


if __name__ == "__main__":
    main()
