"""Checkpoint, reopen, save and load against the disk itself, in one run.

    python bench/checkpoint_bench.py [--nodes N] [--relationships M] [--runs R] [--dir DIR]

Builds a Graph in a directory (Graph.open) holding N nodes with two
properties (uid, city) and M relationships without properties (defaults
100 000 and 500 000: a snapshot of about 100 MB), then times, best of R:
  checkpoint  Graph.checkpoint (a snapshot of the whole graph)
  reopen      Graph.open of that directory
  save        Graph.save of the graph to a file beside it
  load        Graph.load of that file
against the disk doing the least these must: writing the snapshot's bytes
from memory to a new file, flushed and renamed over the old one (for
checkpoint and save), and reading them back into memory (for reopen and
load). The ratios say how far each is from disk speed.
"""

import argparse
import os
import random
import shutil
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


def build(g, n, m):
    cities = [f"city {i}" for i in range(50)]
    ids = g.bulk_create_nodes([(["Person"], {"uid": i, "city": cities[i % 50]}) for i in range(n)])
    rng = random.Random(1)
    edges = set()
    while len(edges) < m:
        s, t = rng.randrange(n), int(n * rng.random() ** 2)
        if s != t:
            edges.add((s, t))
    g.bulk_create_relationships([(ids[s], ids[t], "KNOWS", {}) for s, t in sorted(edges)])


def write_bytes(path, data):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
        f.flush()
        os.fsync(f.fileno())
    os.replace(tmp, path)


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--nodes", type=int, default=100_000)
    ap.add_argument("--relationships", type=int, default=500_000)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--dir", default=None)
    args = ap.parse_args()
    base = args.dir or tempfile.mkdtemp(prefix="vyn-checkpoint-bench-")
    directory = os.path.join(base, "graph")
    dump = os.path.join(base, "dump.json")
    try:
        g = Graph.open(directory)
        build(g, args.nodes, args.relationships)
        g.checkpoint()
        snapshot = os.path.join(directory, "snapshot.json")
        data = read_bytes(snapshot)
        size_mb = len(data) / 1e6
        floor_path = os.path.join(base, "floor.json")

        times = {
            "write floor": best_of(args.runs, lambda: write_bytes(floor_path, data)),
            "checkpoint": best_of(args.runs, g.checkpoint),
            "save": best_of(args.runs, lambda: g.save(dump)),
        }
        del g
        times["read floor"] = best_of(args.runs, lambda: read_bytes(snapshot))
        times["reopen"] = best_of(args.runs, lambda: Graph.open(directory))
        times["load"] = best_of(args.runs, lambda: Graph.load(dump))

        print(f"{args.nodes} nodes, {args.relationships} relationships: snapshot {size_mb:.1f} MB")
        for name, t in times.items():
            print(f"  {name:<12} {t * 1000:8.1f} ms  {size_mb / t:8.0f} MB/s")
        for name, floor in (("checkpoint", "write floor"), ("save", "write floor"),
                            ("reopen", "read floor"), ("load", "read floor")):
            print(f"  {name} / {floor}: {times[name] / times[floor]:.2f}x")
    finally:
        if args.dir is None:
            shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    main()
