"""A broad workload of query shapes, on vyn and the columnar peer Kùzu, side by side.

Run from the project root after `make build`, with the peers of ../shared/bench installed
(../shared/bench/install-peers puts them in /tmp/vyn-peers), pinned to two cores:

    taskset -c 6,7 tools/devenv env PYTHONPATH=build/python:/tmp/vyn-peers \\
        python3 bench/query_shapes.py [--scale 20] [--repeat 5] [--out bench/results/query_shapes.md]
    ... python3 bench/query_shapes.py --quick        # small graph, one timed pair: a smoke run

Data: the graph of ../shared/bench/peers.py (its generator is imported when the file is
there): `--scale` × 5 000 :Person nodes with a unique `uid` and one of 20 `city` values, and
`--scale` × 25 000 distinct :KNOWS relationships, targets skewed toward low uids. Every
:Person also gets `age` = 18 + (uid × 37 + 11) mod 63; 300 :Team nodes {tid, city} serve
a cartesian product of bounded size. vyn holds it in a `Graph` with the index on
:Person(uid); Kùzu in an in-memory database with `uid` as primary key, capped at
`--peer-threads` (2) threads.

Method: both systems run in this process. Per shape, one untimed warm-up each, then
`--repeat` pairs, vyn first in even pairs and Kùzu first in odd ones; a shape whose runs add
up to more than `--budget` seconds keeps fewer pairs; one that grows the process by more
than `--max-memory-mb` is interrupted (as by Ctrl-C) and marked. The table gives each
system's median time, the median of the per-pair ratios vyn ÷ Kùzu (below 1: vyn faster),
and the peak memory growth of one more vyn run over the memory before it (Linux: freed heap
is handed back with malloc_trim first, and the peak is reset through /proc/self/clear_refs).
Every answer is compared between the two systems (rows sorted unless the query orders them;
floats to 1e-9 relative); a mismatch is listed and marks the row. Where Kùzu's dialect differs (no pattern comprehension, no
`shortestPath`) the peer runs an equivalent text. Updating shapes either leave the graph as
they found it (SET writes the same values every run, MERGE finds what its first run made) or
undo their changes untimed after every run (CREATE, the MERGE that creates, DELETE).

Without Kùzu (e.g. under `make bench`) vyn runs alone and the ratio columns stay empty.
No figure is compared against a threshold.
"""

from __future__ import annotations

import argparse
import ctypes
import gc
import math
import os
import random
import signal
import statistics
import sys
import tempfile
import threading
import time
from dataclasses import dataclass, field
from pathlib import Path

import vyn
from dump_bench import reset_peak, rss_kib
from query_workloads import Data

LABEL, REL = "Person", "KNOWS"
SHARED_BENCH = Path(__file__).resolve().parents[2] / "shared" / "bench"


# ---- data ------------------------------------------------------------------------------------

def load_generator():
    """peers.GraphData when ../shared/bench is there, else the same generator of query_workloads.py."""
    if (SHARED_BENCH / "peers.py").exists():
        sys.path.insert(0, str(SHARED_BENCH))
        try:
            import peers  # noqa: PLC0415

            return peers.GraphData
        except Exception as e:  # noqa: BLE001
            print(f"[shapes] importing peers.py failed ({e}); using the local generator", file=sys.stderr)
        finally:
            sys.path.pop(0)
    return Data


def age_of(uid):
    return 18 + (uid * 37 + 11) % 63


# A small second label, for a cartesian product of bounded size.
TEAMS = "UNWIND $rows AS r CREATE (:Team {tid: r.tid, city: r.city})"


def team_rows(data):
    return [{"tid": i, "city": data.cities[i % len(data.cities)]} for i in range(300)]


# ---- systems ---------------------------------------------------------------------------------

class Vyn:
    name = "vyn"

    def __init__(self, data):
        g = vyn.Graph()
        ids = g.bulk_create_nodes(
            [([LABEL], {"uid": i, "city": c, "age": age_of(i)}) for i, c in enumerate(data.city)])
        g.bulk_create_relationships([(ids[s], ids[d], REL, {}) for s, d in data.edges])
        g.execute(f"CREATE INDEX ON :{LABEL}(uid)")
        g.execute(TEAMS, {"rows": team_rows(data)})
        self.g = g

    def run(self, text, params):
        return self.g.execute(text, params or None)

    @staticmethod
    def rows(raw):
        return [tuple(entity_key(v) for v in row.values()) for row in raw]


class Kuzu:
    name = "kuzu"
    SCHEMA = [
        f"CREATE NODE TABLE {LABEL}(uid INT64, city STRING, age INT64, score INT64, PRIMARY KEY (uid))",
        f"CREATE REL TABLE {REL}(FROM {LABEL} TO {LABEL})",
        f"CREATE REL TABLE LIKES(FROM {LABEL} TO {LABEL})",
        "CREATE NODE TABLE City(name STRING, PRIMARY KEY (name))",
        "CREATE NODE TABLE Tag(id INT64, PRIMARY KEY (id))",
        "CREATE NODE TABLE Team(tid INT64, city STRING, PRIMARY KEY (tid))",
    ]

    def __init__(self, data, threads, tmp):
        import kuzu  # noqa: PLC0415

        self.version = kuzu.__version__
        self.db = kuzu.Database(":memory:", max_num_threads=threads)
        self.conn = kuzu.Connection(self.db)
        for stmt in self.SCHEMA:
            self.conn.execute(stmt)
        nodes, edges = os.path.join(tmp, "nodes.csv"), os.path.join(tmp, "edges.csv")
        with open(nodes, "w") as f:
            f.write("uid,city,age,score\n")
            f.writelines(f"{i},{c},{age_of(i)},\n" for i, c in enumerate(data.city))
        with open(edges, "w") as f:
            f.write("from,to\n")
            f.writelines(f"{s},{d}\n" for s, d in data.edges)
        self.conn.execute(f"COPY {LABEL} FROM '{nodes}' (HEADER=true)")
        self.conn.execute(f"COPY {REL} FROM '{edges}' (HEADER=true)")
        self.conn.execute(TEAMS, {"rows": team_rows(data)})

    def run(self, text, params):
        res = self.conn.execute(text, params) if params else self.conn.execute(text)
        if isinstance(res, list):
            res = res[-1]
        return res.get_all()

    @staticmethod
    def rows(raw):
        return [tuple(entity_key(v) for v in row) for row in raw]


def entity_key(v):
    """A node, from either system, as ('node', label, sorted non-null properties)."""
    if isinstance(v, dict) and "labels" in v and "properties" in v:  # vyn
        props = {k: x for k, x in v["properties"].items() if x is not None}
        return ("node", tuple(v["labels"]), tuple(sorted(props.items())))
    if isinstance(v, dict) and "_label" in v:  # Kùzu
        props = {k: x for k, x in v.items() if not k.startswith("_") and x is not None}
        return ("node", (v["_label"],), tuple(sorted(props.items())))
    if isinstance(v, list):
        return tuple(entity_key(x) for x in v)
    return v


# ---- shapes ----------------------------------------------------------------------------------

@dataclass
class Shape:
    key: str
    text: str
    peer: str | None = None  # Kùzu's text, where its dialect differs
    params: dict = field(default_factory=dict)
    ordered: bool = False  # rows compared in order
    setup: tuple[str, str] | None = None  # untimed before every run: (vyn text, Kùzu text)
    undo: tuple[str, str] | None = None  # untimed after every run


def shapes(a, data):
    rng = random.Random(a.seed + 7)
    n = data.n
    big = a.unwind
    lookups = [int(rng.random() * n) for _ in range(1000)]
    pair = (int(rng.random() * n), 0)
    many = max(1, min(n, 5000))
    p = f":{LABEL}"
    k = f":{REL}"
    return [
        # The six shapes of the issue.
        Shape("unwind_pairs", f"UNWIND range(1, {big}) AS a UNWIND range(1, {big}) AS b "
                              "WITH a, b WHERE (a + b) % 7 = 0 RETURN count(*) AS c"),
        Shape("with_degree", f"MATCH (a{p})-[{k}]->(b{p}) WITH a, count(b) AS deg WHERE deg > 5 "
                             "RETURN count(*) AS c"),
        Shape("hop2_distinct", f"MATCH (a{p})-[{k}]->({p})-[{k}]->(c{p}) WHERE a.uid < {min(2000, n)} "
                               "RETURN count(DISTINCT c) AS c"),
        Shape("optional_match", f"MATCH (a{p}) OPTIONAL MATCH (a)-[{k}]->(b{p}) WHERE b.city = 'city01' "
                                "RETURN count(b) AS c"),
        Shape("entity_topk", f"MATCH (a{p}) WHERE a.age = 30 RETURN a ORDER BY a.uid LIMIT 100", ordered=True),
        Shape("order_skip", f"MATCH (a{p}) RETURN a.uid AS uid ORDER BY a.age DESC, a.uid SKIP 1000 LIMIT 10",
              ordered=True),
        # Reading, one operator or clause after another.
        Shape("return1", "RETURN 1 AS one"),
        Shape("point_lookup", f"MATCH (a{p} {{uid: $uid}}) RETURN a.city AS city, a.age AS age",
              params={"uid": lookups[0]}),
        Shape("unwind_lookups", f"UNWIND $uids AS u MATCH (a{p} {{uid: u}}) RETURN count(*) AS c, sum(a.age) AS s",
              params={"uids": lookups}),
        Shape("label_count", f"MATCH (a{p}) RETURN count(*) AS c"),
        Shape("filter_string", f"MATCH (a{p}) WHERE a.city STARTS WITH 'city0' AND a.age >= 50 "
                               "RETURN count(*) AS c"),
        Shape("agg_global", f"MATCH (a{p}) RETURN count(*) AS c, sum(a.age) AS s, avg(a.age) AS m, "
                            "min(a.uid) AS lo, max(a.uid) AS hi"),
        Shape("agg_grouped", f"MATCH (a{p}) RETURN a.city AS city, a.age % 10 AS d, count(*) AS c, "
                             "max(a.age) AS m"),
        Shape("case_group", f"MATCH (a{p}) RETURN CASE WHEN a.age < 30 THEN 'young' WHEN a.age < 60 "
                            "THEN 'mid' ELSE 'old' END AS band, count(*) AS c"),
        Shape("with_rename", f"MATCH (a{p}) WITH a.city AS city, a.age AS age WHERE age > 60 "
                             "RETURN city, count(*) AS c"),
        Shape("distinct_sorted", f"MATCH (a{p}) RETURN DISTINCT a.city AS city ORDER BY city", ordered=True),
        Shape("limit_with", f"MATCH (a{p}) WITH a LIMIT 1000 RETURN count(*) AS c"),
        Shape("match_count", f"MATCH (a{p}) MATCH (a)-[{k}]->(b) RETURN count(*) AS c"),
        Shape("with_pipeline", f"MATCH (a{p}) WITH a WHERE a.age > 40 WITH a.city AS city, a.age AS age "
                               "WHERE age < 60 WITH city, count(*) AS c WHERE c > 0 RETURN city, c"),
        Shape("distinct_rows", f"MATCH (a{p})-[{k}]->(b{p}) WHERE a.city = 'city01' "
                               "RETURN DISTINCT b.city AS city, b.age % 5 AS r"),
        Shape("collect_group", f"MATCH (a{p}) WITH a.city AS city, collect(a.uid) AS uids "
                               "RETURN city, size(uids) AS n"),
        Shape("expand_count", f"MATCH (a{p})-[{k}]->(b{p}) RETURN count(*) AS c"),
        Shape("expand_filter", f"MATCH (a{p})-[{k}]->(b{p}) WHERE a.age > b.age + 40 RETURN count(*) AS c"),
        Shape("indegree_topk", f"MATCH (a{p})-[{k}]->(b{p}) RETURN b.uid AS uid, count(*) AS d "
                               "ORDER BY d DESC, uid LIMIT 10", ordered=True),
        Shape("hop1_starts", f"UNWIND $uids AS u MATCH (a{p} {{uid: u}})-[{k}]->(b{p}) RETURN count(*) AS c",
              params={"uids": lookups}),
        Shape("var_length", f"MATCH (a{p})-[{k}*1..2]->(b{p}) WHERE a.uid < {min(500, n)} "
                            "RETURN count(*) AS c, count(DISTINCT b) AS d"),
        Shape("pattern_parts", f"MATCH (a{p} {{uid: $u}})-[{k}]->(m{p}), (m)-[{k}]->(c{p}) RETURN count(*) AS c",
              params={"u": lookups[1]}),
        Shape("cartesian_join", "MATCH (s:Team), (t:Team) WHERE s.city = t.city AND s.tid < t.tid "
                                "RETURN count(*) AS c"),
        Shape("exists_sub", f"MATCH (a{p}) WHERE a.uid < {min(20000, n)} AND "
                            f"EXISTS {{ MATCH (a)-[{k}]->(b{p}) WHERE b.age > 75 }} RETURN count(*) AS c"),
        Shape("pattern_comp", f"MATCH (a{p}) WHERE a.uid < {min(20000, n)} "
                              f"RETURN sum(size([(a)-[{k}]->(b{p}) WHERE b.city = 'city01' | b.uid])) AS c",
              peer=f"MATCH (a{p})-[{k}]->(b{p}) WHERE a.uid < {min(20000, n)} AND b.city = 'city01' "
                   "RETURN count(b.uid) AS c"),
        Shape("not_pattern", f"MATCH (a{p})-[{k}]->(b{p}) WHERE a.uid < {min(20000, n)} AND NOT (b)-[{k}]->(a) "
                             "RETURN count(*) AS c",
              peer=f"MATCH (a{p})-[{k}]->(b{p}) WHERE a.uid < {min(20000, n)} AND "
                   f"NOT EXISTS {{ MATCH (b)-[{k}]->(a) }} RETURN count(*) AS c"),
        Shape("comp_size", f"MATCH (a{p}) WHERE a.uid < {min(20000, n)} RETURN sum(size([(a)-[{k}]->(b) | b])) AS c",
              peer=f"MATCH (a{p})-[{k}]->(b{p}) WHERE a.uid < {min(20000, n)} RETURN count(b) AS c"),
        Shape("union", f"MATCH (a{p}) WHERE a.age = 20 RETURN a.city AS city UNION "
                       f"MATCH (a{p}) WHERE a.age = 70 RETURN a.city AS city"),
        Shape("union_all", f"MATCH (a{p}) WHERE a.uid < 1000 RETURN a.uid AS u UNION ALL "
                           f"MATCH (a{p})-[{k}]->(b{p}) WHERE a.uid < 1000 RETURN b.uid AS u"),
        Shape("shortest_path", f"MATCH (a{p} {{uid: $s}}), (b{p} {{uid: $t}}) "
                               f"MATCH q = shortestPath((a)-[{k}*]->(b)) RETURN length(q) AS hops",
              peer=f"MATCH (a{p} {{uid: $s}})-[e{k}* SHORTEST 1..30]->(b{p} {{uid: $t}}) RETURN length(e) AS hops",
              params={"s": pair[0], "t": pair[1]}),
        # Shapes that were far slower than their near neighbours: an item named like a pattern
        # variable, count(v) of a relationship or a path, DISTINCT, IN over an indexed key, and a
        # property map on a scanned label.
        Shape("expand_sum", f"MATCH (a{p})-[{k}]->(c{p}) RETURN sum(c.age) AS c"),
        Shape("count_rels", f"MATCH (a{p})-[r{k}]->(b{p}) RETURN count(r) AS n"),
        Shape("count_paths", f"MATCH q = (a{p})-[{k}]->(b{p}) RETURN count(q) AS n",
              peer=f"MATCH (a{p})-[{k}]->(b{p}) RETURN count(*) AS n"),
        Shape("distinct_city", f"MATCH (a{p}) RETURN DISTINCT a.city AS city"),
        Shape("in_seek", f"MATCH (a{p}) WHERE a.uid IN $uids RETURN count(*) AS c, sum(a.age) AS s",
              params={"uids": lookups[:100]}),
        Shape("map_scan", f"MATCH (a{p} {{city: 'city01'}}) RETURN count(*) AS c, max(a.age) AS m"),
        # Updating.
        Shape("set_many", f"MATCH (a{p}) WHERE a.city = 'city01' SET a.score = a.age * 2 RETURN count(*) AS c"),
        Shape("merge_existing", f"MATCH (a{p}) WHERE a.uid < {many} MERGE (c:City {{name: a.city}}) "
                                "RETURN count(*) AS c"),
        Shape("merge_create", f"UNWIND range(1, {many}) AS i MERGE (t:Tag {{id: i}}) RETURN count(*) AS c",
              undo=("MATCH (t:Tag) DETACH DELETE t", "MATCH (t:Tag) DELETE t")),
        Shape("merge_rels", f"MATCH (a{p})-[{k}]->(b{p}) WHERE a.uid < {min(2000, n)} MERGE (b)-[:LIKES]->(a) "
                            "RETURN count(*) AS c",
              undo=("MATCH ()-[r:LIKES]->() DELETE r", "MATCH ()-[r:LIKES]->() DELETE r")),
        Shape("create_nodes", f"UNWIND range(1, {many}) AS i CREATE (:Tag {{id: i}})",
              undo=("MATCH (t:Tag) DETACH DELETE t", "MATCH (t:Tag) DELETE t")),
        Shape("delete_nodes", "MATCH (t:Tag) DELETE t",
              setup=(f"UNWIND range(1, {many}) AS i CREATE (:Tag {{id: i}})",) * 2),
    ]


# ---- measurement -----------------------------------------------------------------------------

class MemoryGuard:
    """Interrupts the running query (as Ctrl-C does) when the process grows beyond `cap_mb`
    over its size at start, so that one shape cannot take the machine's memory; a query that
    goes on growing (the peer does not stop on Ctrl-C) ends the process 2 GB later."""

    def __init__(self, cap_mb):
        self.limit_kb = (rss_kib("VmRSS") or 0) + cap_mb * 1024
        self.tripped = False
        threading.Thread(target=self._watch, daemon=True).start()

    def _watch(self):
        while True:
            rss = rss_kib("VmRSS")
            if rss is not None and rss > self.limit_kb + 2048 * 1024:
                print(f"[shapes] still growing after the interrupt ({rss // 1024} MB): stopping", file=sys.stderr,
                      flush=True)
                os._exit(3)
            if rss is not None and rss > self.limit_kb and not self.tripped:
                self.tripped = True
                os.kill(os.getpid(), signal.SIGINT)
            time.sleep(0.02)


def timed(system, text, params, setup, undo):
    if setup:
        system.run(setup, None)
    gc.collect()
    t0 = time.perf_counter()
    raw = system.run(text, params)
    elapsed = time.perf_counter() - t0
    if undo:
        system.run(undo, None)
    return elapsed, raw


def release_free_memory():
    """Hands the heap that earlier runs freed back to the system (glibc), so that the next
    peak is measured from what is really in use."""
    gc.collect()
    try:
        ctypes.CDLL("libc.so.6").malloc_trim(0)
    except (OSError, AttributeError):
        pass


def peak_growth_mb(system, text, params, setup, undo):
    if setup:
        system.run(setup, None)
    release_free_memory()
    before = rss_kib("VmRSS")
    if before is None or not reset_peak():
        return None
    system.run(text, params)
    peak = rss_kib("VmHWM")
    if undo:
        system.run(undo, None)
    return max(0, peak - before) / 1024


def same_rows(got, want, ordered):
    if not ordered:
        got, want = sorted(got, key=repr), sorted(want, key=repr)
    if len(got) != len(want):
        return False
    return all(same_value(x, y) for x, y in zip(got, want, strict=True))


def same_value(x, y):
    if isinstance(x, float) or isinstance(y, float):
        return isinstance(x, (int, float)) and isinstance(y, (int, float)) and math.isclose(x, y, rel_tol=1e-9)
    if isinstance(x, tuple) and isinstance(y, tuple):
        return len(x) == len(y) and all(same_value(a, b) for a, b in zip(x, y, strict=True))
    return x == y


def measure_guarded(shape, sut, peer, a, guard):
    guard.tripped = False
    try:
        return measure(shape, sut, peer, a)
    except KeyboardInterrupt:
        if not guard.tripped:
            raise
        gc.collect()
        return {"key": shape.key, "pairs": 0, "vyn": None, "check": f"stopped at +{a.max_memory_mb} MB"}


def measure(shape, sut, peer, a):
    side = [(sut, shape.text, 0), (peer, shape.peer or shape.text, 1)] if peer else [(sut, shape.text, 0)]

    def once(system, text, i):
        return timed(system, text, shape.params, shape.setup[i] if shape.setup else None,
                     shape.undo[i] if shape.undo else None)

    results = [once(s, t, i)[1] for s, t, i in side]  # warm-up, and the answers compared
    times = [[] for _ in side]
    spent = 0.0
    for r in range(a.repeat):
        order = side if r % 2 == 0 else side[::-1]
        for s, t, i in order:
            el, _ = once(s, t, i)
            times[i].append(el)
            spent += el
        if spent > a.budget:
            break
    out = {"key": shape.key, "pairs": len(times[0]), "vyn": statistics.median(times[0])}
    vyn_rows = sut.rows(results[0])
    out["rows"] = len(vyn_rows)
    if peer:
        out["peer"] = statistics.median(times[1])
        out["ratio"] = statistics.median([x / y for x, y in zip(times[0], times[1], strict=True) if y > 0])
        peer_rows = peer.rows(results[1])
        out["check"] = "ok" if same_rows(vyn_rows, peer_rows, shape.ordered) else "MISMATCH"
        if out["check"] != "ok":
            out["detail"] = f"vyn {vyn_rows[:3]} ... ({len(vyn_rows)} rows); kuzu {peer_rows[:3]} ... " \
                            f"({len(peer_rows)} rows)"
    out["memory"] = peak_growth_mb(sut, shape.text, shape.params, shape.setup[0] if shape.setup else None,
                                   shape.undo[0] if shape.undo else None)
    return out


def fmt_time(s):
    if s is None:
        return "-"
    if s < 1e-3:
        return f"{s * 1e6:.1f} µs"
    if s < 1:
        return f"{s * 1e3:.2f} ms"
    return f"{s:.2f} s"


def table(results, shapes_by_key, peer_name):
    lines = [f"| shape | query | vyn | {peer_name} | vyn ÷ {peer_name} | vyn peak memory | check |",
             "|---|---|---|---|---|---|---|"]
    for r in results:
        text = shapes_by_key[r["key"]].text.replace("|", "\\|")
        ratio = f"{r['ratio']:.3g}" if r.get("ratio") is not None else "-"
        mem = f"+{r['memory']:.1f} MB" if r.get("memory") is not None else "-"
        lines.append(f"| {r['key']} | `{text}` | {fmt_time(r['vyn'])} | {fmt_time(r.get('peer'))} | {ratio} | "
                     f"{mem} | {r.get('check', 'vyn only')} |")
    ratios = [r["ratio"] for r in results if r.get("ratio")]
    if ratios:
        lines.append("")
        lines.append(f"Shapes: {len(results)}; ratio vyn ÷ {peer_name}: median {statistics.median(ratios):.3g}, "
                     f"geometric mean {math.exp(statistics.fmean(math.log(x) for x in ratios)):.3g}, "
                     f"worst {max(ratios):.3g}; within 2×: {sum(x <= 2 for x in ratios)}; "
                     f"faster than the peer: {sum(x < 1 for x in ratios)}.")
    return "\n".join(lines)


def parse_args(argv=None):
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--scale", type=float, default=20.0, help="× 5 000 nodes and 25 000 relationships")
    p.add_argument("--repeat", type=int, default=5, help="timed pairs per shape")
    p.add_argument("--budget", type=float, default=30.0, help="seconds per shape before it keeps fewer pairs")
    p.add_argument("--unwind", type=int, default=2000, help="list length of the UNWIND × UNWIND shape")
    p.add_argument("--peer-threads", type=int, default=2)
    p.add_argument("--seed", type=int, default=42)
    p.add_argument("--only", default="", help="comma list of shape keys")
    p.add_argument("--max-memory-mb", type=int, default=6000,
                   help="a shape that grows the process beyond this over its size after loading is stopped")
    p.add_argument("--no-peer", action="store_true", help="vyn alone")
    p.add_argument("--quick", action="store_true", help="smoke run: scale 0.2, one pair, short UNWIND")
    p.add_argument("--out", default=None, help="also write the table (markdown) to this file")
    a = p.parse_args(argv)
    if a.quick:
        a.scale, a.repeat, a.unwind = 0.2, 1, 200
    return a


def main(argv=None):
    a = parse_args(argv)
    n, m = max(2, round(5000 * a.scale)), max(1, round(25000 * a.scale))
    t0 = time.perf_counter()
    data = load_generator()(n, m, a.seed, 20, 2.0)
    sut = Vyn(data)
    peer, note = None, ""
    if not a.no_peer:
        try:
            with tempfile.TemporaryDirectory() as tmp:
                peer = Kuzu(data, a.peer_threads, tmp)
        except Exception as e:  # noqa: BLE001
            note = f"Kùzu unavailable ({type(e).__name__}: {e}); vyn alone."
            print(f"[shapes] {note}", file=sys.stderr)
    print(f"[shapes] {n} nodes, {m} relationships loaded in {time.perf_counter() - t0:.1f} s", file=sys.stderr)
    guard = MemoryGuard(a.max_memory_mb)
    all_shapes = shapes(a, data)
    wanted = set(filter(None, a.only.split(",")))
    results = []
    for shape in all_shapes:
        if wanted and shape.key not in wanted:
            continue
        r = measure_guarded(shape, sut, peer, a, guard)
        print(f"[shapes] {shape.key:<16} vyn {fmt_time(r['vyn']):>10}  peer {fmt_time(r.get('peer')):>10}  "
              f"ratio {r.get('ratio') or 0:8.3g}  memory {r.get('memory') or 0:8.1f} MB  {r.get('check', '')} "
              f"{r.get('detail', '')}", file=sys.stderr, flush=True)
        results.append(r)
    head = (f"Query shapes on {n:,} :Person nodes and {m:,} :KNOWS relationships; vyn {vyn.__version__}"
            + (f" against Kùzu {peer.version} ({a.peer_threads} threads)" if peer else "")
            + f"; medians of {a.repeat} pairs (fewer where marked by the pair count), ratio = median of "
              "per-pair ratios.")
    body = table(results, {s.key: s for s in all_shapes}, "kuzu" if peer else "peer")
    pairs = {r["key"]: r["pairs"] for r in results if r["pairs"] < a.repeat}
    tail = f"\nFewer pairs (budget): {pairs}" if pairs else ""
    text = head + ("\n" + note if note else "") + "\n\n" + body + tail + "\n"
    mismatches = [r for r in results if r.get("check") == "MISMATCH"]
    for r in mismatches:
        text += f"\nMISMATCH {r['key']}: {r['detail']}"
    print(text)
    if a.out:
        Path(a.out).parent.mkdir(parents=True, exist_ok=True)
        Path(a.out).write_text(text)
    return 1 if mismatches else 0


if __name__ == "__main__":
    sys.exit(main())
