"""Property and label writes over many rows: a graph directory's log gets one
entry per (node or relationship, key or label) a statement changed, however
many rows changed it, and replays to the store; property indexes follow every
write, also while several indexes share a key or after one was dropped."""

import json
from collections import Counter
from pathlib import Path

import pytest

import wal_workload
from plan_pairs import plain_plan
from vyn import Graph

# Every P node ends several K relationships, so a write to `b` comes from
# several rows.
SETUP = ("UNWIND range(0, 59) AS i CREATE (:P:Seen {u: i, old: i})",
         "MATCH (a:P), (b:P) WHERE b.u = (a.u * 7 + 3) % 60 OR b.u = a.u % 10 CREATE (a)-[:K {w: a.u}]->(b)")

# (write, the ids it targets, the log entries each target gets: (op, member, name)).
CASES = [
    ("MATCH (a:P)-[:K]->(b:P) WHERE a.u < 30 SET b.x = a.u, b:Done",
     "MATCH (a:P)-[:K]->(b:P) WHERE a.u < 30 RETURN DISTINCT id(b) AS id",
     [("SetNodeProperty", "key", "x"), ("AddLabel", "label", "Done")]),
    ("MATCH (a:P)-[r:K]->(b:P) SET r.w = r.w + b.u, r.v = 1",
     "MATCH ()-[r:K]->() RETURN id(r) AS id",
     [("SetEdgeProperty", "key", "w"), ("SetEdgeProperty", "key", "v")]),
    ("MATCH (a:P)-[:K]->(b:P) WHERE b.u < 40 SET b += {z: 1, u2: a.u}",
     "MATCH (b:P) WHERE b.u < 40 AND ()-[:K]->(b) RETURN id(b) AS id",
     [("SetNodeProperty", "key", "z"), ("SetNodeProperty", "key", "u2")]),
    ("MATCH (a:P)-[:K]->(b:P) WHERE a.u % 2 = 0 SET b = {y: a.u}",
     "MATCH (a:P)-[:K]->(b:P) WHERE a.u % 2 = 0 RETURN DISTINCT id(b) AS id",
     [("SetNodeProperty", "key", "y"), ("RemoveNodeProperty", "key", "u"), ("RemoveNodeProperty", "key", "old")]),
    ("MATCH (a:P)-[:K]->(b:P) WHERE a.u >= 30 REMOVE b.old, b:Seen",
     "MATCH (a:P)-[:K]->(b:P) WHERE a.u >= 30 RETURN DISTINCT id(b) AS id",
     [("RemoveNodeProperty", "key", "old"), ("RemoveLabel", "label", "Seen")]),
    ("MATCH (a:P)-[r:K]->(b:P) WHERE b.u % 3 = 0 REMOVE r.w",
     "MATCH ()-[r:K]->(b:P) WHERE b.u % 3 = 0 RETURN id(r) AS id",
     [("RemoveEdgeProperty", "key", "w")]),
]


@pytest.mark.parametrize("plain", [False, True], ids=["optimised", "plain"])
@pytest.mark.parametrize("write,targets,each", CASES, ids=[c[0][:60] for c in CASES])
def test_a_write_over_many_rows_logs_each_changed_pair_once_and_replays(tmp_path, plain, write, targets, each):
    g = Graph.open(str(tmp_path))
    for statement in SETUP:
        g.execute(statement)
    g.checkpoint()
    ids = [row["id"] for row in g.execute(targets)]
    assert ids
    with plain_plan(plain):
        g.execute(write)
    logged = Counter()
    for line in Path(tmp_path, "wal.ndjson").read_text().splitlines():
        e = json.loads(line)
        member = "key" if "key" in e["data"] else "label"
        logged[(e["op"], e["data"]["id"], e["data"][member])] += 1
    assert logged == Counter((op, i, name) for i in ids for op, _, name in each)
    assert wal_workload.reopened(tmp_path) == wal_workload.state(g)


def test_indexes_follow_property_writes_whichever_indexes_share_the_key():
    g = Graph()
    g.execute("UNWIND range(0, 19) AS i CREATE (:P:Q {u: i})")

    def seek(label, v):
        return [r["u"] for r in g.execute(f"MATCH (p:{label} {{k: $v}}) RETURN p.u AS u ORDER BY u", {"v": v})]

    steps = [
        ("CREATE INDEX ON :P(k)", None),
        ("MATCH (p:P) SET p.k = p.u * 2", [("P", 8, [4]), ("P", 9, [])]),
        ("CREATE INDEX ON :Q(k)", [("Q", 8, [4])]),
        # P's index goes; Q's still covers k and must follow the writes.
        ("DROP INDEX ON :P(k)", None),
        ("MATCH (p:P) SET p.k = p.u * 3", [("Q", 9, [3]), ("Q", 8, [])]),
        ("CREATE INDEX ON :P(k)", [("P", 9, [3])]),
        ("DROP INDEX ON :P(k)", None),
        ("DROP INDEX ON :Q(k)", None),
        ("MATCH (p:P) SET p.k = p.u + 100", None),
        ("CREATE INDEX ON :Q(k)", [("Q", 105, [5])]),
        ("MATCH (p:P) WHERE p.u < 10 REMOVE p.k", [("Q", 105, []), ("Q", 115, [15])]),
        ("MATCH (p:P) SET p += {k: 7}", [("Q", 7, list(range(20))), ("Q", 115, [])]),
        ("MATCH (p:P) WHERE p.u < 5 SET p = {u: p.u}", [("Q", 7, list(range(5, 20)))]),
    ]
    for statement, checks in steps:
        g.execute(statement)
        for label, v, expected in checks or []:
            assert seek(label, v) == expected, (statement, label, v)


def test_a_unique_constraint_still_refuses_a_set_after_an_index_on_its_key_is_dropped():
    g = Graph()
    g.execute("CREATE CONSTRAINT ON (c:C) ASSERT c.u IS UNIQUE")
    g.execute("CREATE INDEX ON :D(u)")
    g.execute("CREATE (:C {u: 1}), (:C {u: 2}), (:D {u: 1})")
    g.execute("DROP INDEX ON :D(u)")
    with pytest.raises(RuntimeError, match="(?i)constraint"):
        g.execute("MATCH (c:C {u: 2}) SET c.u = 1")
    g.execute("MATCH (c:D) SET c.u = 2")
    assert g.execute("MATCH (c:C) RETURN c.u AS u ORDER BY u") == [{"u": 1}, {"u": 2}]
