"""Relationship properties read and set over many matches: the matcher loads
relationship records ahead of the rows that read them, and SET loads the
records of the changes ahead of the one it applies. Every store class gives
the same rows, the same store and the same errors under the optimised plan
and the plain one, also where a relationship is set twice in a statement,
loses a key, is deleted before it is read, or a statement fails."""

import pytest

from plan_pairs import CLASSES, both_plans_and_store, outcome

# 40 nodes, 160 K relationships in no order of their slots (more than the
# changes SET looks ahead), w an Integer on most, a Float on some, missing
# on every seventh; every eleventh carries 30 keys (a block with an index).
SETUP = (
    "UNWIND range(0, 39) AS i CREATE (:P {u: i})",
    "UNWIND range(0, 159) AS i MATCH (a:P {u: (i * 17) % 40}), (b:P {u: (i * 13 + 5) % 40}) "
    "CREATE (a)-[:K {i: i}]->(b)",
    "MATCH ()-[r:K]->() WHERE r.i % 7 <> 0 SET r.w = CASE WHEN r.i % 5 = 0 THEN r.i + 0.5 ELSE r.i END",
    "MATCH ()-[r:K]->() WHERE r.i % 11 = 0 UNWIND range(1, 30) AS k "
    "WITH r, collect(k) AS ks SET r += {k1: 1, k2: 2, k3: 3, k4: 4, k5: 5, k6: 6, k7: 7, k8: 8, k9: 9, k10: 10, "
    "k11: 11, k12: 12, k13: 13, k14: 14, k15: 15, k16: 16, k17: 17, k18: 18, k19: 19, k20: 20, k21: 21, "
    "k22: 22, k23: 23, k24: 24, k25: 25, k26: 26, k27: 27, k28: 28, k29: 29, k30: size(ks)}",
)

STORE = "MATCH (a)-[r]->(b) RETURN id(r) AS id, a.u AS a, b.u AS b, properties(r) AS p ORDER BY id"

CASES = [
    # Reads folded, filtered, sorted and grouped.
    "MATCH ()-[r:K]->() RETURN count(r.w) AS c, sum(r.w) AS s, avg(r.w) AS a, min(r.w) AS lo, max(r.w) AS hi",
    "MATCH ()-[r:K]->() WHERE r.w > 100 RETURN count(*) AS c",
    "MATCH ()-[r:K]->() RETURN r.w AS w ORDER BY r.w DESC LIMIT 5",
    "MATCH (a:P)-[r:K]->(b:P) WHERE a.u < 10 RETURN a.u AS u, sum(r.w) AS s, count(r.k30) AS k ORDER BY u",
    "MATCH ()<-[r:K]-() RETURN count(r.k17) AS c, sum(r.k30) AS s",
    # Set twice in one statement: each item reads the value the row came with.
    "MATCH ()-[r:K]->() SET r.w = r.i + 1, r.w = r.i * 10 RETURN sum(r.w) AS s",
    "MATCH ()-[r:K]->() SET r.w = r.i + 1 SET r.w = r.w * 10 RETURN sum(r.w) AS s",
    "MATCH ()-[r:K]->() SET r.w = coalesce(r.w, 0) + 1 WITH r MATCH ()-[q:K]->() WHERE q.i = r.i "
    "SET q.w = q.w * 2 RETURN sum(q.w) AS s",
    # One relationship in many rows: every row reads the old value.
    "MATCH ()-[r:K]->(), (c:P) WHERE c.u < 3 SET r.n = coalesce(r.n, 0) + c.u + 1",
    # A key of a block with an index, and a key no relationship has yet.
    "MATCH ()-[r:K]->() SET r.k17 = r.i, r.fresh = r.i % 3 RETURN count(r.k17) AS c",
    # A key removed, then read in the same statement.
    "MATCH ()-[r:K]->() WHERE r.i % 2 = 0 REMOVE r.w WITH r RETURN count(r.w) AS c, count(*) AS n",
    "MATCH ()-[r:K]->() REMOVE r.k5 SET r.k6 = r.k5 RETURN count(r.k6) AS c",
    # Deleted, then read or set in the same statement.
    "MATCH ()-[r:K]->() WHERE r.i = 3 DELETE r RETURN r.w AS w",
    "MATCH ()-[r:K]->() WHERE r.i < 50 DELETE r SET r.w = 0",
    "MATCH ()-[r:K]->() WHERE r.i >= 150 DELETE r WITH r RETURN count(*) AS c",
    # Failing part way: a value that cannot be stored (nothing is set), and
    # a division by zero on one row of many.
    "MATCH ()-[r:K]->() SET r.w = CASE WHEN r.i = 90 THEN {m: 1} ELSE 1 END",
    "MATCH ()-[r:K]->() SET r.w = 100 / (r.i - 90)",
]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("query", CASES)
def test_plans_agree_on_relationship_property_reads_and_writes(cls, query):
    fast, plain = both_plans_and_store(cls, SETUP, query, STORE)
    assert fast == plain


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
def test_relationship_property_reads_and_a_set_over_every_relationship(cls):
    g = cls()
    for statement in SETUP:
        g.execute(statement)
    ws = [r.get("w") for r in (row["p"] for row in g.execute(STORE))]
    present = [w for w in ws if w is not None]
    assert g.execute("MATCH ()-[r:K]->() RETURN count(r.w) AS c, sum(r.w) AS s") == [
        {"c": len(present), "s": sum(present)}]
    g.execute("MATCH ()-[r:K]->() SET r.w = r.i * 2, r.w = r.w + 1")
    assert [row["p"].get("w") for row in g.execute(STORE)] == [w + 1 if w is not None else None for w in ws]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
def test_statements_failing_after_a_relationship_set(cls):
    g = cls()
    for statement in SETUP:
        g.execute(statement)
    before = g.execute(STORE)
    # A value that cannot be stored fails before anything is set.
    assert outcome(g, "MATCH ()-[r:K]->() SET r.w = CASE WHEN r.i = 90 THEN {m: 1} ELSE 0 END")[0] == "error"
    assert g.execute(STORE) == before
    # A later statement of the script fails: the relationship the first one
    # made is gone again, the SET of the second stays.
    script = ("MATCH (a:P {u: 0}), (b:P {u: 1}) CREATE (a)-[:K {i: 1000, w: 1}]->(b); "
              "MATCH ()-[r:K]->() SET r.w = r.i; RETURN nosuch(1) AS x")
    assert outcome(g, script)[0] == "error"
    assert g.execute(STORE) == [{**row, "p": {**row["p"], "w": row["p"]["i"]}} for row in before]
