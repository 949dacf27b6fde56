"""A broad workload of query shapes, on vyn and its columnar peers Kùzu and LadybugDB, side by side.

Run from the project root after `make build`, with the peers of ../shared/bench installed
(../shared/bench/install-peers puts them in /tmp/vyn-peers), pinned to two cores:

    taskset -c 6,7 tools/devenv env PYTHONPATH=build/python:/tmp/vyn-peers \\
        python3 bench/query_shapes.py [--scale 20] [--repeat 5] [--out bench/results/query_shapes.md]
    ... python3 bench/query_shapes.py --quick        # small graph, one timed pair: a smoke run
    ... python3 bench/query_shapes.py --group planning --peers ladybug   # one group, one peer

Data: the graph of ../shared/bench/peers.py (its generator is imported when the file is
there): `--scale` × 5 000 :Person nodes with a unique `uid` and one of 20 `city` values, and
`--scale` × 25 000 distinct :KNOWS relationships, targets skewed toward low uids. Every
:Person also gets `age` = 18 + (uid × 37 + 11) mod 63; 300 :Team nodes {tid, city} serve
a cartesian product of bounded size. vyn holds it in a `Graph` with the index on
:Person(uid); each peer in an in-memory database with `uid` as primary key, capped at
`--peer-threads` (2) threads.

Method: Kùzu and LadybugDB cannot share a process (their extension modules register the same
types), so each peer runs in a child process of its own beside a vyn holding the same graph,
one child after the other. Per shape, one untimed warm-up each, then `--repeat` pairs, vyn
first in even pairs and the peer first in odd ones; a shape whose runs add up to more than
`--budget` seconds keeps fewer pairs; one that grows the process by more than
`--max-memory-mb` is interrupted (as by Ctrl-C) and marked. The table gives vyn's median time
(over the runs of every child), each peer's median time and the median of its per-pair
ratios vyn ÷ peer (below 1: vyn faster), and the peak memory growth of one more vyn run over
the memory before it, measured in the first child (Linux: freed heap is handed back with
malloc_trim first, and the peak is reset through /proc/self/clear_refs). Every answer is
compared between vyn and each peer (rows sorted unless the query orders them; floats to 1e-9
relative); a mismatch is listed and marks the row. Where the peers' dialect differs (no
pattern comprehension, no `shortestPath`) they run an equivalent text. Updating shapes
either leave the graph as they found it (SET writes the same values every run, MERGE finds
what its first run made) or undo their changes untimed after every run (CREATE, the MERGE
that creates, DELETE, whose rows an untimed setup makes first).

Groups: `base`, the shapes measured since the table began, and `planning`, shapes chosen
before the query engine was rebuilt as a planned pipeline and written for by no rule: joins
of pattern parts on equalities and through shared nodes, an uncorrelated second MATCH,
cycles, undirected steps, OPTIONAL MATCH in a row, long WITH chains, UNWIND joined to MATCH,
anti-joins, ORDER BY computed keys after aggregation, and MERGE / SET / DELETE over many
rows; and `survey`, shapes a user writes on this graph that no one had tuned for, all chosen
before the first of them was measured: variable-length steps with a filter at the far end,
shortest paths from one given node to given others, path functions, string predicates and
string-built group keys, IN a long list, collect then UNWIND, list comprehension and reduce,
several DISTINCT aggregates at once, CASE and stDev / percentileCont in aggregates, deep
pagination, UNION and UNION ALL, a pattern counted in WHERE (COUNT { } on the peers), EXISTS
{ } in RETURN, OPTIONAL MATCH collected, WITH DISTINCT, top-k by degree, three
comma-separated parts and a step whose ends have no label. Their answers are the same under
openCypher's semantics and vyn's (README "Differences from openCypher"): where a pattern
could use one relationship twice, the query rules it out, and a variable-length step that
could (more than two hops; the graph has no self-loops) is counted only through its distinct
far ends.

A peer that does not import (e.g. under `make bench`) is skipped with a note; without any,
vyn runs alone and the ratio columns stay empty. No figure is compared against a threshold.
"""

from __future__ import annotations

import argparse
import ctypes
import gc
import importlib
import json
import math
import os
import random
import signal
import statistics
import subprocess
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


class KuzuLike:
    """Kùzu or LadybugDB (its fork): one Python API and one dialect, under several module names."""

    MODULES = {"kuzu": ("kuzu",), "ladybug": ("real_ladybug", "ladybug", "lbug")}
    TITLES = {"kuzu": "Kùzu", "ladybug": "LadybugDB"}
    SCHEMA = [
        f"CREATE NODE TABLE {LABEL}(uid INT64, city STRING, age INT64, score INT64, PRIMARY KEY (uid))",
        f"CREATE REL TABLE {REL}(FROM {LABEL} TO {LABEL})",
        f"CREATE REL TABLE LIKES(FROM {LABEL} TO {LABEL})",
        "CREATE NODE TABLE City(name STRING, PRIMARY KEY (name))",
        "CREATE NODE TABLE Tag(id INT64, PRIMARY KEY (id))",
        "CREATE NODE TABLE Team(tid INT64, city STRING, PRIMARY KEY (tid))",
    ]

    @classmethod
    def import_module(cls, name):
        errors = []
        for modname in cls.MODULES[name]:
            try:
                mod = importlib.import_module(modname)
            except Exception as e:  # noqa: BLE001
                errors.append(f"import {modname}: {type(e).__name__}: {e}")
                continue
            if hasattr(mod, "Database") and hasattr(mod, "Connection"):
                return mod
            errors.append(f"{modname} has no Database/Connection")
        raise ImportError("; ".join(errors))

    def __init__(self, name, data, threads, tmp):
        self.name = name
        mod = self.import_module(name)
        self.version = str(getattr(mod, "__version__", "?"))
        self.db = mod.Database(":memory:", max_num_threads=threads)
        self.conn = mod.Connection(self.db)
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
    label = v.get("_label", v.get("_LABEL")) if isinstance(v, dict) else None
    if label is not None:  # Kùzu spells its keys "_label", "_id"; LadybugDB "_LABEL", "_ID"
        props = {k: x for k, x in v.items() if not k.startswith("_") and x is not None}
        return ("node", (label,), tuple(sorted(props.items())))
    if isinstance(v, list):
        return tuple(entity_key(x) for x in v)
    return v


# ---- shapes ----------------------------------------------------------------------------------

@dataclass
class Shape:
    key: str
    text: str
    peer: str | None = None  # the peers' text, where their dialect differs
    params: dict = field(default_factory=dict)
    ordered: bool = False  # rows compared in order
    setup: tuple[str, str] | None = None  # untimed before every run: (vyn text, peer text)
    undo: tuple[str, str] | None = None  # untimed after every run
    group: str = "base"


def shapes(a, n):
    return base_shapes(a, n) + planning_shapes(n) + survey_shapes(a, n)


def base_shapes(a, n):
    rng = random.Random(a.seed + 7)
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
        Shape("index_top_k", f"MATCH (a{p}) WHERE a.uid >= $lo AND a.age > 40 RETURN a.uid AS uid, a.city AS city "
                             "ORDER BY uid DESC LIMIT 10", params={"lo": n // 2}, ordered=True),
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
        Shape("merge_unnamed", f"UNWIND range(1, {many}) AS i MERGE (:Tag {{id: i % 1000}})",
              undo=("MATCH (t:Tag) DETACH DELETE t", "MATCH (t:Tag) DELETE t")),
        Shape("merge_rels", f"MATCH (a{p})-[{k}]->(b{p}) WHERE a.uid < {min(2000, n)} MERGE (b)-[:LIKES]->(a) "
                            "RETURN count(*) AS c",
              undo=("MATCH ()-[r:LIKES]->() DELETE r", "MATCH ()-[r:LIKES]->() DELETE r")),
        Shape("create_nodes", f"UNWIND range(1, {many}) AS i CREATE (:Tag {{id: i}})",
              undo=("MATCH (t:Tag) DETACH DELETE t", "MATCH (t:Tag) DELETE t")),
        Shape("delete_nodes", "MATCH (t:Tag) DELETE t",
              setup=(f"UNWIND range(1, {many}) AS i CREATE (:Tag {{id: i}})",) * 2),
    ]


def planning_shapes(n):
    """Shapes chosen before the query engine became a planned pipeline, for which no planner
    rule was written: each has the same answer under openCypher's semantics and vyn's. Bounds
    are scaled to the graph where a fixed one would cover all of a small one."""
    p = f":{LABEL}"
    k = f":{REL}"
    mid, width = n // 2, max(1, min(2000, n // 50))
    some = max(1, min(5000, n // 20))
    likes = f"MATCH (a{p})-[{k}]->(b{p}) WHERE a.uid < {min(20000, n)} CREATE (b)-[:LIKES]->(a)"
    no_likes = "MATCH ()-[r:LIKES]->() DELETE r"
    return [Shape(key, text, group="planning", **kw) for key, text, kw in [
        # Pattern parts joined on equalities: a hash join, not a nested loop.
        ("join_eq_match", f"MATCH (a{p}) WHERE a.uid < 300 MATCH (b{p}) WHERE b.uid < 300 AND b.age = a.age "
                          "RETURN count(*) AS c", {}),
        ("join_eq_parts", f"MATCH (a{p}), (b{p}) WHERE a.uid < {width} AND b.uid >= {mid} AND "
                          f"b.uid < {mid + width} AND a.city = b.city AND a.age = b.age RETURN count(*) AS c", {}),
        ("join_eq_expands", f"MATCH (a{p})-[{k}]->(b{p}) WHERE a.uid < {max(1, width // 10)} MATCH (c{p})-[{k}]->(d{p}) "
                            f"WHERE c.uid >= {mid} AND c.uid < {mid + width} AND d.age = b.age AND d.city = b.city "
                            "RETURN count(*) AS c", {}),
        # Parts sharing a node, filtered at their far ends (the first filter matches no node).
        ("shared_far_end", f"MATCH (a{p})-[{k}]->(b{p}), (b)-[{k}]->(c{p}) WHERE a.uid < 3000 AND c.age > 80 "
                           "RETURN count(*) AS c", {}),
        ("shared_cocited", f"MATCH (a{p})-[{k}]->(b{p}), (c{p})-[{k}]->(b) WHERE a.uid < 1000 AND c.uid < 1000 "
                           "AND a <> c RETURN count(*) AS c", {}),
        # A second MATCH that reads nothing of the first: it runs once.
        ("uncorrelated_match", f"MATCH (a{p}) WHERE a.age = 30 MATCH (t:Team) WHERE t.tid < 100 "
                               "RETURN a.city = t.city AS same, count(*) AS c", {}),
        # Cycles: a step that closes on a bound node. The 4-cycle rules out a relationship used twice.
        ("cycle2", f"MATCH (a)-[{k}]->(b)-[{k}]->(a) RETURN count(*) AS c", {}),
        ("triangle", f"MATCH (a{p})-[{k}]->(b{p})-[{k}]->(c{p})-[{k}]->(a) RETURN count(*) AS c", {}),
        ("cycle4", f"MATCH (a{p})-[{k}]->(b{p})-[{k}]->(c{p})-[{k}]->(d{p})-[{k}]->(a) "
                   f"WHERE a.uid < {min(2000, n)} AND a <> c AND b <> d RETURN count(*) AS c", {}),
        # Undirected steps: both adjacency lists.
        ("undirected_distinct", f"MATCH (a{p})-[{k}]-(b{p}) WHERE a.uid % {max(1, n // some)} = 0 "
                                "RETURN count(*) AS c, count(DISTINCT b) AS d", {}),
        ("undirected_group", f"MATCH (a{p})-[{k}]-(b{p}) WHERE b.age = 40 RETURN a.city AS city, count(*) AS c", {}),
        # OPTIONAL MATCH in a row, each reading the one before.
        ("optional_chain", f"MATCH (a{p}) WHERE a.uid >= {mid} AND a.uid < {mid + some} "
                           f"OPTIONAL MATCH (a)-[{k}]->(b{p}) WHERE b.age > 60 "
                           f"OPTIONAL MATCH (a)<-[{k}]-(c{p}) WHERE c.city = 'city02' "
                           f"OPTIONAL MATCH (b)-[{k}]->(d{p}) WHERE d.uid < 1000 "
                           "RETURN count(*) AS rows, count(b) AS b, count(c) AS c, count(d) AS d", {}),
        # Long WITH chains: renames, filters and aggregations one after another.
        ("with_chain", f"MATCH (a{p})-[{k}]->(b{p}) WITH a, b WHERE a.age < b.age "
                       "WITH a, b, b.age - a.age AS gap WITH a.city AS city, gap WHERE gap > 10 "
                       "WITH city, gap % 5 AS bucket, count(*) AS c "
                       f"WITH city, bucket, c WHERE c > {max(1, n // 1000)} "
                       "WITH city, sum(c) AS total, count(bucket) AS buckets "
                       "RETURN count(*) AS cities, sum(total) AS total, max(buckets) AS buckets", {}),
        ("with_chain_nodes", f"MATCH (a{p}) WHERE a.uid < {min(20000, n)} WITH a ORDER BY a.age DESC, a.uid "
                             f"LIMIT {some} WITH a, a.age AS age WHERE age > 70 MATCH (a)-[{k}]->(b{p}) "
                             "WITH a, count(b) AS deg WITH deg, count(a) AS n RETURN sum(deg * n) AS s, "
                             "count(*) AS degrees, max(deg) AS top", {}),
        # A MATCH from the nodes the clause before kept, directly and through a WITH.
        ("expand_after_filter", f"MATCH (a{p}) WHERE a.age > 60 MATCH (a)-[{k}]->(b{p}) "
                                "RETURN b.city AS city, count(*) AS c", {}),
        ("expand_after_with", f"MATCH (a{p}) WHERE a.age > 60 WITH a MATCH (a)-[{k}]->(b{p}) "
                              "RETURN sum(b.age) AS s", {}),
        # A MATCH whose chain ends at a node the clause before bound: from the starts that reach it.
        ("expand_to_bound", f"MATCH (a{p}) WHERE a.uid < {min(2000, n)} MATCH (b{p})-[{k}]->(a) WHERE b.age < 50 "
                            "RETURN count(*) AS c", {}),
        ("two_hops_to_bound", f"MATCH (a{p}) WHERE a.uid < {min(2000, n)} MATCH (b{p})-[{k}]->(c{p})-[{k}]->(a) "
                              "WHERE b.age < 50 RETURN count(*) AS c", {}),
        ("count_filtered_starts", f"MATCH (a{p})-[{k}]->(b{p}) WHERE a.age > 60 RETURN count(*) AS c", {}),
        ("degree_filtered_starts", f"MATCH (a{p})-[{k}]->(b{p}) WHERE a.age > 60 WITH a, count(b) AS d "
                                   "RETURN max(d) AS m, count(*) AS n", {}),
        # UNWIND joined to MATCH: on a scanned property and on a computed indexed key.
        ("unwind_join", f"UNWIND range(18, 80) AS x MATCH (a{p}) WHERE a.age = x AND a.uid < {min(30000, n)} "
                        "RETURN x % 3 AS r, count(*) AS c", {}),
        ("unwind_seek_expr", f"UNWIND range(0, {some - 1}) AS i MATCH (a{p})-[{k}]->(b{p}) "
                             f"WHERE a.uid = i * {max(1, n // some)} RETURN count(*) AS c, count(DISTINCT b) AS d",
         {}),
        # Anti-joins.
        ("anti_exists", f"MATCH (a{p}) WHERE a.uid < {min(20000, n)} AND NOT EXISTS "
                        f"{{ MATCH (a)-[{k}]->(b{p}) WHERE b.age > 70 }} RETURN count(*) AS c", {}),
        ("anti_pattern_in", f"MATCH (a{p}) WHERE NOT (a)<-[{k}]-({p}) RETURN count(*) AS c", {}),
        ("anti_correlated", f"MATCH (a{p})-[{k}]->(b{p}) WHERE a.uid < {some} AND NOT EXISTS "
                            f"{{ MATCH (b)-[{k}]->(c{p}) WHERE c.city = a.city }} RETURN count(*) AS c", {}),
        # ORDER BY keys computed after an aggregation.
        ("order_upper", f"MATCH (a{p}) WITH a.city AS city, count(*) AS c RETURN city, c ORDER BY toUpper(city) DESC",
         {"ordered": True}),
        ("order_arith", f"MATCH (a{p})-[{k}]->(b{p}) WITH b.city AS city, b.age AS age, count(*) AS c "
                        "RETURN city, age, c ORDER BY c * 2 + age DESC, city, age LIMIT 20", {"ordered": True}),
        # Updating many rows: SET through a join (the same values every run), MERGE finding most
        # of what it asks for, DELETE of filtered relationships (made untimed before each run).
        ("set_join", f"MATCH (a{p})-[{k}]->(b{p}) WHERE a.uid < {min(20000, n)} SET b.score = b.age + 1 "
                     "RETURN count(*) AS c", {}),
        ("merge_repeat", f"UNWIND range(0, {4 * some - 1}) AS i MERGE (t:Tag {{id: i % {some}}}) "
                         "RETURN count(DISTINCT t.id) AS c",
         {"undo": ("MATCH (t:Tag) DETACH DELETE t", "MATCH (t:Tag) DELETE t")}),
        # An upsert: half the rows find their node, half create it.
        ("merge_upsert", f"UNWIND $rows AS r MERGE (u{p} {{uid: r.id}}) ON CREATE SET u.city = r.city, u.age = 0 "
                         "ON MATCH SET u.score = r.score RETURN count(*) AS c",
         {"params": {"rows": [{"id": n - some + i, "city": f"c{i % 7}", "score": i} for i in range(2 * some)]},
          "undo": (f"MATCH (u{p}) WHERE u.uid >= {n} DETACH DELETE u", f"MATCH (u{p}) WHERE u.uid >= {n} DELETE u")}),
        ("delete_rels", "MATCH (a:Person)-[r:LIKES]->(b:Person) WHERE a.age > 40 DELETE r RETURN count(*) AS c",
         {"setup": (likes, likes), "undo": (no_likes, no_likes)}),
    ]]


def survey_shapes(a, n):
    """Shapes a user writes without thinking of the planner, chosen before any of them was
    measured: paths and their functions, string and list predicates, subqueries, several
    aggregates at once, pagination, UNION. The peers, which have no list comprehension,
    `reduce`, `stDev`, `percentileCont` or `shortestPath`, run the same computation in their
    own words."""
    rng = random.Random(a.seed + 11)
    p = f":{LABEL}"
    k = f":{REL}"
    mid, some = n // 2, max(1, min(2000, n // 50))
    far_uids = sorted({int(rng.random() * n) for _ in range(2000)})
    start, hub = int(rng.random() * n), min(3, n - 1)
    targets = sorted({int(rng.random() * n) for _ in range(20)} - {start})
    percentile = ("WITH city, sd, l, (size(l) - 1) * 0.9 AS pos "
                  "WITH city, sd, l, pos, CAST(floor(pos) AS INT64) AS lo "
                  "RETURN city, sd, l[lo + 1] + (pos - lo) * (l[lo + 2] - l[lo + 1]) AS p90")
    return [Shape(key, text, group="survey", **kw) for key, text, kw in [
        # Variable-length steps with a filter at the far end: from one node, and the reach of many.
        ("var_far_one", f"MATCH (a{p} {{uid: $u}})-[{k}*1..3]->(b{p}) WHERE b.city = 'city03' "
                        "RETURN count(DISTINCT b) AS d", {"params": {"u": start}}),
        ("var_far_reach", f"MATCH (a{p})-[{k}*1..3]->(b{p}) WHERE a.uid >= {mid} AND a.uid < {mid + 100} "
                          "AND b.age > 75 WITH a, count(DISTINCT b) AS reach "
                          "RETURN count(*) AS n, sum(reach) AS s, max(reach) AS m", {}),
        # Shortest paths from a given node to given others (the peers, given pairs, search from
        # every source to every node), and the functions of short paths (the peers unwind
        # the nodes of a path: their list_transform over them reads wrong ages).
        ("shortest_targets", f"MATCH (a{p} {{uid: $s}}), (b{p}) WHERE b.uid IN $targets "
                             f"MATCH q = shortestPath((a)-[{k}*]->(b)) RETURN count(*) AS found, sum(length(q)) AS hops",
         {"params": {"s": start, "targets": targets},
          "peer": f"MATCH (a{p} {{uid: $s}})-[e{k}* SHORTEST 1..30]->(b{p}) WHERE b.uid IN $targets "
                  "RETURN count(*) AS found, sum(length(e)) AS hops"}),
        ("path_functions", f"MATCH q = (a{p})-[{k}*1..2]->(b{p}) WHERE a.uid < 300 "
                           "RETURN sum(length(q)) AS l, sum(size(relationships(q))) AS r, "
                           "sum(reduce(s = 0, x IN nodes(q) | s + x.age)) AS ages",
         {"peer": f"MATCH q = (a{p})-[{k}*1..2]->(b{p}) WHERE a.uid < 300 "
                  "WITH length(q) AS l, size(rels(q)) AS r, nodes(q) AS ns UNWIND range(1, size(ns)) AS i "
                  "WITH l, r, i, ns[i] AS x RETURN sum(CASE WHEN i = 1 THEN l ELSE 0 END) AS l, "
                  "sum(CASE WHEN i = 1 THEN r ELSE 0 END) AS r, sum(x.age) AS ages"}),
        # String predicates on a scanned property, and string building for a group key.
        ("string_suffix", f"MATCH (a{p}) WHERE a.city ENDS WITH '7' OR a.city CONTAINS 'y1' "
                          "RETURN a.city AS city, count(*) AS c", {}),
        ("string_regex", f"MATCH (a{p})-[{k}]->(b{p}) WHERE a.city =~ '^city1[0-4]$' AND b.age < 25 "
                         "RETURN count(*) AS c", {}),
        ("string_key", f"MATCH (a{p}) RETURN a.city + '/' + toString(a.age / 10) AS k, count(*) AS c",
         {"peer": f"MATCH (a{p}) RETURN a.city + '/' + to_string(a.age / 10) AS k, count(*) AS c"}),
        # IN a long list at the far end of a step.
        ("in_list_far", f"MATCH (a{p})-[{k}]->(b{p}) WHERE a.uid < 20000 AND b.uid IN $uids "
                        "RETURN count(*) AS c, count(DISTINCT a) AS d", {"params": {"uids": far_uids}}),
        # Lists: collect then UNWIND into a MATCH; comprehension and reduce over collected values.
        ("collect_unwind", f"MATCH (a{p}) WHERE a.age = 25 WITH a.city AS city, collect(a) AS people "
                           f"UNWIND people AS x MATCH (x)-[{k}]->(y{p}) RETURN city, count(y) AS c", {}),
        ("list_reduce", f"MATCH (a{p}) WITH a.city AS city, collect(a.age) AS ages "
                        "RETURN city, size([x IN ages WHERE x > 60]) AS old, reduce(s = 0, x IN ages | s + x) AS total",
         {"peer": f"MATCH (a{p}) WITH a.city AS city, collect(a.age) AS ages "
                  "RETURN city, size(list_filter(ages, x -> x > 60)) AS old, "
                  "list_reduce(ages, (s, x) -> s + x) AS total"}),
        # Several aggregates at once, DISTINCT on different keys; CASE inside aggregates; stDev
        # and a percentile.
        ("multi_distinct", f"MATCH (a{p})-[{k}]->(b{p}) WHERE a.uid < 20000 RETURN count(*) AS c, "
                           "count(DISTINCT a.city) AS cities, count(DISTINCT b) AS bs, count(DISTINCT b.age) AS ages, "
                           "sum(DISTINCT a.age) AS s", {}),
        ("case_aggregate", f"MATCH (a{p})-[{k}]->(b{p}) RETURN a.city AS city, "
                           "sum(CASE WHEN b.age > a.age THEN 1 ELSE 0 END) AS up, "
                           "count(CASE WHEN b.city = a.city THEN 1 END) AS same", {}),
        ("stdev_percentile", f"MATCH (a{p})-[{k}]->(b{p}) RETURN a.city AS city, stDev(b.age) AS sd, "
                             "percentileCont(b.age, 0.9) AS p90",
         {"peer": f"MATCH (a{p})-[{k}]->(b{p}) WITH a.city AS city, CAST(count(b.age) AS DOUBLE) AS n, "
                  "CAST(sum(b.age) AS DOUBLE) AS s, CAST(sum(b.age * b.age) AS DOUBLE) AS q, "
                  "list_sort(collect(b.age)) AS l WITH city, sqrt((q - s * s / n) / (n - 1)) AS sd, l "
                  + percentile}),
        # Deep pagination over the rows of a step.
        ("deep_page", f"MATCH (a{p})-[{k}]->(b{p}) RETURN a.uid AS au, b.uid AS bu ORDER BY bu, au "
                      f"SKIP {max(0, 25 * n // 10)} LIMIT 20", {"ordered": True}),
        # UNION ALL of a node's neighbours both ways; UNION of many rows.
        ("union_all_sides", f"MATCH (a{p} {{uid: $u}})-[{k}]->(b{p}) RETURN b.uid AS u, 'out' AS side UNION ALL "
                            f"MATCH (a{p} {{uid: $u}})<-[{k}]-(b{p}) RETURN b.uid AS u, 'in' AS side",
         {"params": {"u": hub}}),
        ("union_many", f"MATCH (a{p})-[{k}]->(b{p}) WHERE a.uid < 5000 RETURN b.uid AS u UNION "
                       f"MATCH (a{p})<-[{k}]-(b{p}) WHERE a.uid < 5000 RETURN b.uid AS u", {}),
        # Subqueries: a pattern counted in WHERE (vyn reads no COUNT { }: it counts the rows of
        # a pattern comprehension, the peers run COUNT { }), EXISTS { } in RETURN; OPTIONAL
        # MATCH collected.
        ("count_subquery", f"MATCH (a{p}) WHERE size([(a)<-[{k}]-({p}) | 1]) > 20 "
                           "RETURN count(*) AS c, sum(a.age) AS s",
         {"peer": f"MATCH (a{p}) WHERE COUNT {{ MATCH (a)<-[{k}]-({p}) }} > 20 RETURN count(*) AS c, sum(a.age) AS s"}),
        ("exists_return", f"MATCH (a{p}) WHERE a.uid < 20000 "
                          f"RETURN EXISTS {{ MATCH (a)-[{k}]->(b{p}) WHERE b.city = a.city }} AS local, count(*) AS c",
         {}),
        ("optional_collect", f"MATCH (a{p}) WHERE a.uid >= {mid} AND a.uid < {mid + some} "
                             f"OPTIONAL MATCH (a)<-[{k}]-(b{p}) WHERE b.age > 40 WITH a, collect(b.uid) AS fans "
                             "RETURN size(fans) AS n, count(*) AS c",
         {"peer": f"MATCH (a{p}) WHERE a.uid >= {mid} AND a.uid < {mid + some} "
                  f"OPTIONAL MATCH (a)<-[{k}]-(b{p}) WHERE b.age > 40 WITH a, collect(b.uid) AS fans "
                  "RETURN coalesce(size(fans), 0) AS n, count(*) AS c"}),
        # WITH DISTINCT before a second step; top-k by undirected degree.
        ("with_distinct", f"MATCH (a{p})-[{k}]->(b{p}) WHERE a.age < 30 WITH DISTINCT b "
                          f"MATCH (b)-[{k}]->(c{p}) RETURN count(*) AS c", {}),
        ("degree_topk", f"MATCH (a{p})-[{k}]-(b{p}) WITH a, count(*) AS deg ORDER BY deg DESC, a.uid LIMIT 20 "
                        "RETURN a.uid AS uid, a.city AS city, deg", {"ordered": True}),
        # A pattern in three comma-separated parts; a step whose ends have no label.
        ("three_parts", f"MATCH (a{p})-[{k}]->(b{p}), (c{p})-[{k}]->(b), (c)-[{k}]->(d{p}) "
                        "WHERE a.uid = $u AND c <> a AND d <> b AND d.city = a.city RETURN count(*) AS c",
         {"params": {"u": start}}),
        ("unlabelled_ends", f"MATCH (x)-[{k}]->(y) WHERE x.age = y.age RETURN count(*) AS c", {}),
    ]]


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


class QueryFailed(Exception):
    pass


def measure_guarded(shape, sut, peer, a, guard, memory):
    guard.tripped = False
    try:
        return measure(shape, sut, peer, a, memory)
    except KeyboardInterrupt:
        if not guard.tripped:
            raise
        gc.collect()
        return {"key": shape.key, "pairs": 0, "vyn_times": [], "check": f"stopped at +{a.max_memory_mb} MB"}
    except QueryFailed as e:
        gc.collect()
        return {"key": shape.key, "pairs": 0, "vyn_times": [], "check": "ERROR", "detail": str(e)}


def measure(shape, sut, peer, a, memory):
    side = [(sut, shape.text, 0), (peer, shape.peer or shape.text, 1)] if peer else [(sut, shape.text, 0)]

    def once(system, text, i):
        try:
            return timed(system, text, shape.params, shape.setup[i] if shape.setup else None,
                         shape.undo[i] if shape.undo else None)
        except Exception as e:  # noqa: BLE001  (a refused query is reported with the shape, the run goes on)
            raise QueryFailed(f"{system.name}: {type(e).__name__}: {str(e)[:300]}") from e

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
    vyn_rows = sut.rows(results[0])
    out = {"key": shape.key, "pairs": len(times[0]), "vyn_times": times[0], "rows": len(vyn_rows)}
    if peer:
        out["peer_times"] = times[1]
        out["ratio"] = statistics.median([x / y for x, y in zip(times[0], times[1], strict=True) if y > 0] or [math.inf])
        peer_rows = peer.rows(results[1])
        out["check"] = "ok" if same_rows(vyn_rows, peer_rows, shape.ordered) else "MISMATCH"
        if out["check"] != "ok":
            out["detail"] = f"vyn {vyn_rows[:3]} ... ({len(vyn_rows)} rows); {peer.name} {peer_rows[:3]} ... " \
                            f"({len(peer_rows)} rows)"
    if memory:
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


def fmt_ratio(x):
    return f"{x:.3g}" if x is not None else "-"


# ---- one child: vyn beside one peer ----------------------------------------------------------

def sizes(a):
    return max(2, round(5000 * a.scale)), max(1, round(25000 * a.scale))


def selected(a, n):
    wanted = set(filter(None, a.only.split(",")))
    groups = set(filter(None, a.group.split(",")))
    return [s for s in shapes(a, n) if (not wanted or s.key in wanted) and (not groups or s.group in groups)]


def run_child(a):
    """Runs every selected shape on vyn and on the peer `a.child` ('none': vyn alone), one JSON
    line per shape into `a.results`, after a first line naming the peer (or why it was skipped)."""
    n, m = sizes(a)
    out = open(a.results, "a", buffering=1)  # noqa: SIM115  (one line reaches the file per shape)

    def emit(obj):
        out.write(json.dumps(obj) + "\n")

    t0 = time.perf_counter()
    peer = None
    try:
        if a.child != "none":
            KuzuLike.import_module(a.child)  # before the graph is made: a peer that does not import is skipped
        data = load_generator()(n, m, a.seed, 20, 2.0)
        if a.child != "none":
            with tempfile.TemporaryDirectory() as tmp:
                peer = KuzuLike(a.child, data, a.peer_threads, tmp)
    except Exception as e:  # noqa: BLE001
        emit({"peer": a.child, "skip": f"{type(e).__name__}: {e}"})
        return 0
    sut = Vyn(data)
    emit({"peer": a.child, "version": peer.version if peer else None})
    print(f"[shapes] {a.child}: {n} nodes, {m} relationships loaded in {time.perf_counter() - t0:.1f} s",
          file=sys.stderr)
    guard = MemoryGuard(a.max_memory_mb)
    for shape in selected(a, n):
        r = measure_guarded(shape, sut, peer, a, guard, a.measure_memory)
        vyn_t = statistics.median(r["vyn_times"]) if r["vyn_times"] else None
        peer_t = statistics.median(r["peer_times"]) if r.get("peer_times") else None
        print(f"[shapes] {shape.key:<20} vyn {fmt_time(vyn_t):>10}  {a.child} {fmt_time(peer_t):>10}  "
              f"ratio {fmt_ratio(r.get('ratio')):>7}  {r.get('check', '')} {r.get('detail', '')}",
              file=sys.stderr, flush=True)
        emit(r)
    return 0


# ---- the table -------------------------------------------------------------------------------

def read_child(path):
    head, rows = None, {}
    with open(path) as f:
        for line in f:
            obj = json.loads(line)
            if "key" in obj:
                rows[obj["key"]] = obj
            else:
                head = obj
    return head, rows


def merge(shape_list, runs):
    """One result per shape from the children: vyn's times pooled, each peer's figures apart."""
    merged = []
    for shape in shape_list:
        per = {name: rows[shape.key] for name, rows in runs.items() if shape.key in rows}
        if not per:
            continue
        vyn_times = [t for r in per.values() for t in r["vyn_times"]]
        memory = next((r["memory"] for r in per.values() if r.get("memory") is not None), None)
        checks = {name: r.get("check") for name, r in per.items() if r.get("check")}
        merged.append({"key": shape.key, "vyn": statistics.median(vyn_times) if vyn_times else None,
                       "memory": memory, "per": per, "checks": checks})
    return merged


def check_text(checks):
    if not checks:
        return "vyn only"
    if all(c == "ok" for c in checks.values()):
        return "ok"
    return "; ".join(f"{name} {c}" for name, c in checks.items())


def table(results, shapes_by_key, peers):
    head = ["shape", "query", "vyn"] + [x for name in peers for x in (name, f"vyn ÷ {name}")] + \
           ["vyn peak memory", "check"]
    lines = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    for r in results:
        text = shapes_by_key[r["key"]].text.replace("|", "\\|")
        cells = [r["key"], f"`{text}`", fmt_time(r["vyn"])]
        for name in peers:
            pr = r["per"].get(name, {})
            times = pr.get("peer_times")
            cells += [fmt_time(statistics.median(times) if times else None), fmt_ratio(pr.get("ratio"))]
        cells += [f"+{r['memory']:.1f} MB" if r.get("memory") is not None else "-", check_text(r["checks"])]
        lines.append("| " + " | ".join(cells) + " |")
    for name in peers:
        ratios = [r["per"][name]["ratio"] for r in results if r["per"].get(name, {}).get("ratio") is not None]
        if ratios:
            lines.append("")
            lines.append(f"Shapes: {len(results)}; ratio vyn ÷ {name}: median {statistics.median(ratios):.3g}, "
                         f"geometric mean {math.exp(statistics.fmean(math.log(x) for x in ratios)):.3g}, "
                         f"worst {max(ratios):.3g}; within 2×: {sum(x <= 2 for x in ratios)}; "
                         f"faster than the peer: {sum(x < 1 for x in ratios)}.")
    return "\n".join(lines)


GROUP_TITLES = {
    "base": "Shapes measured since the table began",
    "planning": "Shapes chosen before the query engine became a planned pipeline (no planner rule written for them)",
    "survey": "Shapes a user writes that nobody tuned for, chosen before they were first measured",
}


def parse_args(argv=None):
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--scale", type=float, default=20.0, help="× 5 000 nodes and 25 000 relationships")
    p.add_argument("--repeat", type=int, default=5, help="timed pairs per shape")
    p.add_argument("--budget", type=float, default=30.0, help="seconds per shape before it keeps fewer pairs")
    p.add_argument("--unwind", type=int, default=2000, help="list length of the UNWIND × UNWIND shape")
    p.add_argument("--peer-threads", type=int, default=2)
    p.add_argument("--peers", default="kuzu,ladybug", help="comma list of peers (kuzu, ladybug)")
    p.add_argument("--seed", type=int, default=42)
    p.add_argument("--only", default="", help="comma list of shape keys")
    p.add_argument("--group", default="", help="comma list of shape groups (base, planning, survey)")
    p.add_argument("--max-memory-mb", type=int, default=6000,
                   help="a shape that grows the process beyond this over its size after loading is stopped")
    p.add_argument("--no-peer", action="store_true", help="vyn alone")
    p.add_argument("--quick", action="store_true", help="smoke run: scale 0.2, one pair, short UNWIND")
    p.add_argument("--out", default=None, help="also write the table (markdown) to this file")
    p.add_argument("--child", default=None, help=argparse.SUPPRESS)  # run as one child: this peer or 'none'
    p.add_argument("--results", default=None, help=argparse.SUPPRESS)
    p.add_argument("--measure-memory", action="store_true", help=argparse.SUPPRESS)
    a = p.parse_args(argv)
    if a.quick:
        a.scale, a.repeat, a.unwind = 0.2, 1, 200
    unknown = set(filter(None, a.peers.split(","))) - set(KuzuLike.MODULES)
    if unknown:
        p.error(f"unknown peers: {sorted(unknown)}")
    return a


def run_children(a, argv):
    """Each peer in a child process of its own (vyn alone in one when no peer imports)."""
    names = [] if a.no_peer else list(dict.fromkeys(filter(None, a.peers.split(","))))
    runs, versions, notes = {}, {}, []
    for name in names + ["none"]:
        if name == "none" and runs:
            break
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "results.jsonl")
            cmd = [sys.executable, str(Path(__file__).resolve()), *argv, "--child", name, "--results", path]
            if not runs:
                cmd.append("--measure-memory")
            code = subprocess.call(cmd)
            head, rows = read_child(path) if os.path.exists(path) else (None, {})
        title = KuzuLike.TITLES.get(name, "vyn alone")
        if head is None or "skip" in head:
            why = head["skip"] if head else f"the child ended with code {code} before loading"
            notes.append(f"{title} skipped: {why}")
            print(f"[shapes] {notes[-1]}", file=sys.stderr)
            continue
        if code != 0:
            notes.append(f"the {title} child ended with code {code} after {len(rows)} shapes")
        runs[name] = rows
        if name != "none":
            versions[name] = head["version"]
    return runs, versions, notes


def main(argv=None):
    argv = sys.argv[1:] if argv is None else list(argv)
    a = parse_args(argv)
    if a.child:
        return run_child(a)
    n, m = sizes(a)
    passed = [x for i, x in enumerate(argv) if x != "--out" and (i == 0 or argv[i - 1] != "--out")
              and not x.startswith("--out=")]
    runs, versions, notes = run_children(a, passed)
    peers = [name for name in runs if name != "none"]
    shape_list = selected(a, n)
    results = merge(shape_list, runs)
    by_key = {s.key: s for s in shape_list}
    against = " and ".join(f"{KuzuLike.TITLES[p]} {versions[p]}" for p in peers)
    head = (f"Query shapes on {n:,} :Person nodes and {m:,} :KNOWS relationships; vyn {vyn.__version__}"
            + (f" against {against} ({a.peer_threads} threads; each peer in a process of its own beside vyn)"
               if peers else "")
            + f"; medians of {a.repeat} pairs (fewer where listed below), ratio = median of per-pair ratios.")
    text = head + "".join("\n" + note + "." for note in notes) + "\n"
    for group in dict.fromkeys(s.group for s in shape_list):
        part = [r for r in results if by_key[r["key"]].group == group]
        if part:
            text += f"\n## {GROUP_TITLES.get(group, group)} (`{group}`)\n\n" + table(part, by_key, peers) + "\n"
    fewer = {name: {k: r["pairs"] for k, r in rows.items() if r["pairs"] < a.repeat} for name, rows in runs.items()}
    text += "".join(f"\nFewer pairs with {name} (budget or failure): {f}" for name, f in fewer.items() if f)
    bad = [(r["key"], name, pr) for r in results for name, pr in r["per"].items()
           if pr.get("check") not in (None, "ok")]
    for key, name, pr in bad:
        text += f"\n{pr['check']} {key} ({name}): `{by_key[key].text}`: {pr.get('detail', '')}"
    print(text)
    if a.out:
        Path(a.out).parent.mkdir(parents=True, exist_ok=True)
        Path(a.out).write_text(text + "\n")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
