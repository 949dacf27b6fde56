"""Speed of save and load against Python's json module, in one run.

    python bench/dump_bench.py [--nodes N] [--relationships M] [--dir DIR]

Builds a Graph of N nodes and M relationships with a few properties each
(defaults 1 000 000 and 5 000 000; pass smaller sizes for a quick run), then
times:
  save   Graph.save                      vs  json.dump of the same document as
                                             Python objects (indent=2, the dump's layout)
  load   Graph.load                      vs  json.load of the same file, then
                                             bulk_create_nodes / bulk_create_relationships
and prints MB/s for each and the ratios, plus the memory that save needed on
top of the graph (peak resident size while saving minus before).
"""

import argparse
import gc
import json
import os
import tempfile
import time

from vyn import Graph


# Peak memory of json.load and the baseline's graph building, per byte of file.
BASELINE_BYTES_PER_FILE_BYTE = 12


def rss_kib_of(path, field):
    with open(path) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def rss_kib(field):
    return rss_kib_of("/proc/self/status", field)


def reset_peak():
    try:
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
        return True
    except OSError:
        return False


def build_graph(n_nodes, n_rels):
    g = Graph()
    batch = 200_000
    for start in range(0, n_nodes, batch):
        g.bulk_create_nodes(
            [(["Person"], {"name": f"person {i}", "age": i % 90, "score": i * 0.25, "active": i % 2 == 0})
             for i in range(start, min(n_nodes, start + batch))])
    for start in range(0, n_rels, batch):
        g.bulk_create_relationships(
            [(1 + (i * 7919) % n_nodes, 1 + (i * 104729 + 1) % n_nodes, "KNOWS", {"since": 1990 + i % 30, "w": 0.5})
             for i in range(start, min(n_rels, start + batch))])
    return g


def plain(value):
    """A property value of the file as the Python value it stands for."""
    if value == "Null":
        return None
    ((kind, payload),) = value.items()
    if kind == "List":
        return [plain(v) for v in payload]
    if kind == "Map":
        return {k: plain(v) for k, v in payload.items()}
    return payload


def baseline_load(path):
    with open(path) as f:
        doc = json.load(f)
    g = Graph()
    nodes = sorted(doc["nodes"], key=lambda n: n["id"])
    ids = {}
    new_ids = g.bulk_create_nodes([(n["labels"], {k: plain(v) for k, v in n["properties"].items()}) for n in nodes])
    for n, new in zip(nodes, new_ids):
        ids[n["id"]] = new
    g.bulk_create_relationships(
        [(ids[e["start_id"]], ids[e["end_id"]], e["edge"]["rel_type"],
          {k: plain(v) for k, v in e["edge"]["properties"].items()}) for e in doc["edges"]])
    return g, doc


def timed(fn):
    gc.collect()
    start = time.perf_counter()
    out = fn()
    return time.perf_counter() - start, out


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--nodes", type=int, default=1_000_000)
    parser.add_argument("--relationships", type=int, default=5_000_000)
    parser.add_argument("--dir", default=None, help="where the dump files go (default: a temporary directory)")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(dir=args.dir) as tmp:
        path = os.path.join(tmp, "vyn.json")
        base_path = os.path.join(tmp, "json.json")
        build_s, g = timed(lambda: build_graph(args.nodes, args.relationships))
        print(f"graph: {g.node_count()} nodes, {g.edge_count()} relationships (built in {build_s:.1f} s)")

        before = rss_kib("VmRSS")
        peak_known = reset_peak()
        save_s, _ = timed(lambda: g.save(path))
        save_peak = rss_kib("VmHWM") - before
        size_mb = os.path.getsize(path) / 1e6
        load_s, h = timed(lambda: Graph.load(path))
        assert (h.node_count(), h.edge_count()) == (g.node_count(), g.edge_count())
        del h

        # The json module holds the whole document as Python objects: about
        # BASELINE_BYTES_PER_FILE_BYTE times the file. Skip it rather than
        # exhaust the machine.
        need_mb = size_mb * BASELINE_BYTES_PER_FILE_BYTE
        available_mb = rss_kib_of("/proc/meminfo", "MemAvailable") / 1024
        if need_mb > available_mb * 0.8:
            print(f"baseline skipped: json.load needs about {need_mb / 1e3:.1f} GB, "
                  f"{available_mb / 1e3:.1f} GB available")
            base_load_s = base_save_s = None
        else:
            base_load_s, (b, doc) = timed(lambda: baseline_load(path))
            assert (b.node_count(), b.edge_count()) == (g.node_count(), g.edge_count())
            del b

            def dump():
                with open(base_path, "w") as f:
                    json.dump(doc, f, indent=2)

            base_save_s, _ = timed(dump)

    print(f"dump file: {size_mb:.1f} MB")
    for name, ours, base_name, base in (("save", save_s, "json.dump", base_save_s),
                                        ("load", load_s, "json.load+bulk", base_load_s)):
        line = f"{name}  vyn {ours:7.2f} s {size_mb / ours:8.1f} MB/s"
        if base is not None:
            line += f" | {base_name} {base:7.2f} s {size_mb / base:8.1f} MB/s | ratio {base / ours:5.1f}x"
        print(line)
    if peak_known:
        print(f"save memory on top of the graph: {save_peak / 1024:.1f} MB "
              f"({save_peak / 1024 / size_mb:.2f}x the file size)")


if __name__ == "__main__":
    main()
