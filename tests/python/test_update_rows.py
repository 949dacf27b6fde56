"""Updating clauses over many rows: MERGE, SET and REMOVE give the same rows,
the same store and the same errors under the optimised plan and the plain
one, whether the rows after them are read, only counted, or dropped."""

import math

import pytest

import vyn
from plan_pairs import outcome, plain_plan

CLASSES = [vyn.Graph, vyn.NetworKitGraph, vyn.CommunityGraph, vyn.ToolkitGraph]

PEOPLE = ("UNWIND range(0, 11) AS i CREATE (:P {u: i, city: ['x', 'y', 'z'][i % 3], n: [1, 1.0, 2][i % 3]})",
          "MATCH (a:P), (b:P) WHERE b.u = (a.u * 5 + 1) % 12 CREATE (a)-[:K]->(b)")

# Self-loops on some nodes, and the K relationships doubled on others.
LOOPS = PEOPLE + ("MATCH (a:P) WHERE a.u % 4 = 0 CREATE (a)-[:L]->(a), (a)-[:M]->(a), (a)-[:L]->(a)",
                  "MATCH (a:P)-[:K]->(b) WHERE a.u % 3 = 0 CREATE (a)-[:K]->(b)")

# Every query runs with each of these ends: rows read whole, rows only
# counted, and no RETURN at all.
ENDS = [" RETURN count(*) AS c", "", " RETURN {VARS} ORDER BY {VARS}"]

# (setup statements, updating query, variables its rows bind, for the read end).
CASES = [
    # Keys repeat; a node made by one row is found by the later rows.
    ((), "UNWIND [1, 2, 1, 2, 3, 1] AS i MERGE (t:Tag {id: i})", "i, id(t), t.id, __last_node__.id"),
    (PEOPLE, "MATCH (a:P) MERGE (c:City {name: a.city})", "a.u, id(c), c.name"),
    (PEOPLE + ("CREATE (:City {name: 'y'})",), "MATCH (a:P) MERGE (c:City {name: a.city})", "a.u, id(c)"),
    # Integer and Float keys (1 and 1.0 are equal), NaN (never equal), lists.
    (PEOPLE, "MATCH (a:P) MERGE (c:City {name: a.n})", "a.u, id(c), c.name"),
    ((), "UNWIND [0.0 / 0.0, 1, 0.0 / 0.0, 1.0, 2.0, 2] AS i MERGE (t:Tag {id: i})", "id(t)"),
    ((), "UNWIND [[1], [1], [1.0], 'a', 'a'] AS i MERGE (t:Tag {id: i})", "id(t)"),
    # Several nodes hold the key already: each row matches all of them.
    (("CREATE (:Tag {id: 2}), (:Tag {id: 2}), (:Tag {id: 2.0}), (:Tag:Big {id: 3})",),
     "UNWIND [2, 3, 3, 4] AS i MERGE (t:Tag {id: i})", "i, id(t)"),
    # Two keys, a parameter, a variable, a second label.
    ((), "UNWIND [[1, 'a'], [1, 'b'], [1, 'a']] AS p WITH p[0] AS x, p[1] AS y "
         "MERGE (t:Tag:Big {id: x, name: y, k: $k})", "x, y, id(t)"),
    # ON CREATE and ON MATCH apply per row, reading what earlier rows set.
    ((), "UNWIND [1, 2, 1, 1, 2] AS i MERGE (t:Tag {id: i}) ON CREATE SET t.n = 1 ON MATCH SET t.n = t.n + 1",
     "i, id(t), t.n"),
    # Upserts: items that set other properties keep the table; Integers,
    # Floats and Strings as keys (2 = 2.0), a Null set, two keys.
    ((), "UNWIND [{id: 1, n: 'a'}, {id: 2, n: 'b'}, {id: 1, n: 'c'}, {id: 2.0, n: 'd'}, {id: 'x', n: 'e'}, "
         "{id: 'x'}, {id: 1}] AS r MERGE (p:Tag {id: r.id}) ON CREATE SET p.name = r.n "
         "ON MATCH SET p.seen = coalesce(p.seen, 0) + 1, p.name = r.n", "r.n, id(p), p.name, p.seen"),
    (PEOPLE, "MATCH (a:P) MERGE (c:City {name: a.city, n: a.u % 2}) ON CREATE SET a.first = true, c.by = a.u "
             "ON MATCH SET c.count = coalesce(c.count, 0) + 1", "a.u, id(c), c.count, a.first"),
    # A property index on the key of a label much larger than the rows.
    (("CREATE INDEX ON :Tag(id)", "UNWIND range(1, 40) AS i CREATE (:Tag {id: i % 20})"),
     "UNWIND [3, 50, 3, 50, 2.0] AS i MERGE (t:Tag {id: i}) ON MATCH SET t.hit = i", "i, id(t), t.hit"),
    # Items that change what a table would hold: a keyed property (of the
    # merged node or another), a label, a whole map.
    ((), "UNWIND [1, 2, 1, 10, 3] AS i MERGE (t:Tag {id: i}) ON CREATE SET t.id = i * 10", "i, id(t), t.id"),
    ((), "UNWIND [1, 2, 1, 2] AS i MERGE (t:Tag {id: i}) ON MATCH SET t.id = t.id + 1", "i, id(t), t.id"),
    ((), "UNWIND [1, 2, 1, 2] AS i MERGE (t:Tag {id: i}) ON MATCH SET t:Gone REMOVE t:Tag", "i, id(t)"),
    (("CREATE (:Tag {id: 5})",), "MATCH (a:Tag) UNWIND [1, 2, 1, 5, 6] AS i MERGE (t:Tag {id: i}) "
                                 "ON CREATE SET a.id = i ON MATCH SET t.n = i", "i, id(t), a.id"),
    ((), "UNWIND [1, 2, 1, 3] AS i MERGE (t:Tag {id: i}) ON MATCH SET t += {id: 3}", "i, id(t), t.id"),
    ((), "UNWIND [1, 2, 1, 3] AS i MERGE (t:Tag {id: i}) ON MATCH SET t = {id: 2, v: i}", "i, id(t), t.id"),
    # A later clause reads the merged node.
    (PEOPLE, "MATCH (a:P) MERGE (c:City {name: a.city}) SET c.seen = coalesce(c.seen, 0) + 1 WITH a, c",
     "a.u, c.seen"),
    (PEOPLE, "MATCH (a:P) MERGE (c:City {name: a.city}) MERGE (a)-[:IN]->(c)", "a.u, id(c)"),
    # Relationships between bound nodes, made then found.
    (PEOPLE, "MATCH (a:P)-[:K]->(b:P) MERGE (b)-[:L]->(a) MERGE (a)-[:L]->(b)", "a.u, b.u"),
    (PEOPLE, "MATCH (a:P)-[:K]->(b:P) MERGE (b)-[r:L {w: a.u % 2}]->(a) ON MATCH SET r.again = true",
     "a.u, b.u, r.w, r.again"),
    # Between bound nodes in either direction, without a type, with self-loops
    # and with a type no relationship has.
    (LOOPS, "MATCH (a:P)-[:K]->(b:P) MERGE (a)-[:L]-(b)", "a.u, b.u"),
    (LOOPS, "MATCH (a:P)-[:K]->(b:P) MERGE (b)-[:L|M]-(b)", "a.u, b.u"),
    (LOOPS, "MATCH (a:P)-[:K]->(b:P) MERGE (b)-[:L]->(b)", "a.u, b.u"),
    (LOOPS, "MATCH (a:P)-[:K]->(b:P) MERGE (a)<-[:K]-(b)", "a.u, b.u"),
    (LOOPS, "MATCH (a:P)-[:K]->(b:P) MERGE (b)<-[:K]-(a)", "a.u, b.u"),
    (LOOPS, "MATCH (a:P)-[:K]->(b:P) MERGE (b)<--(a)", "a.u, b.u"),
    (LOOPS, "MATCH (a:P)-[:K]->(b:P) MERGE (a)-[:Z]->(b)", "a.u, b.u"),
    (PEOPLE, "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) WHERE b.u > 6 MERGE (a)-[:N]->(b)", "a.u, b.u"),
    # A bound start variable, and a path variable.
    (PEOPLE, "MATCH (a:P) WHERE a.u < 4 MERGE (a:P {city: a.city})", "a.u"),
    ((), "UNWIND [1, 2, 1] AS i MERGE p = (t:Tag {id: i})", "i, length(p), id(nodes(p)[0])"),
    # SET and REMOVE over many rows, the node read back or not.
    (PEOPLE, "MATCH (a:P) WHERE a.city = 'x' SET a.score = a.u * 2, a:Seen", "a.u, a.score, labels(a)"),
    (PEOPLE, "MATCH (a:P)-[r:K]->(b) SET r.w = a.u, b.from = a.u", "a.u, r.w, b.from"),
    (PEOPLE, "MATCH (a:P) WHERE a.u > 6 REMOVE a.city, a:P", "a.u, a.city, labels(a)"),
    # SET of a MATCH's own variables, whose rows go nowhere else: several
    # rows setting one node (the last wins), items reading what an earlier
    # item of the row set (the row's value, not the new one), relationships,
    # maps and labels, and a variable bound before the MATCH read after it.
    (PEOPLE, "MATCH (a:P)-[:K]->(b:P) WHERE a.u < 8 SET b.score = b.u + a.u", "a.u, b.score"),
    (PEOPLE, "MATCH (a:P)-[:K]->(b:P) SET b.last = a.u, b.was = b.last", "a.u, b.last, b.was"),
    (PEOPLE, "MATCH (a:P)-[r:K]->(b) SET r.w = a.u + b.u, r = {x: r.w}", "a.u, r.w, r.x"),
    (PEOPLE, "MATCH (a:P) WHERE a.u > 3 SET a:Seen, a += {v: a.u, c: a.city}, a.u = a.u * 10", "a.u, a.v"),
    (PEOPLE, "MATCH (c:P) WHERE c.u = 1 WITH c MATCH (a:P)-[:K]->(b:P) WHERE b.u = c.u SET b.t = a.u", "c.t, b.t"),
    (PEOPLE, "UNWIND [1, 2, 2] AS i MATCH (a:P) WHERE a.u = i SET a.hits = i", "i, a.hits"),
    # A value that cannot be stored on an early row, then a WHERE failing on
    # a later one: the MATCH's failure is the one reported.
    (PEOPLE, "MATCH (a:P)-[:K]->(b:P) WHERE a.u <> 9 OR -b.city > 0 "
             "SET b.v = CASE WHEN a.u = 2 THEN {m: 1} ELSE a.u END", "a.u"),
    (PEOPLE, "MATCH (a:P)-[:K]->(b:P) SET b.v = CASE WHEN a.u = 7 THEN [a] ELSE a.u END", "a.u"),
    # Failures in the middle of the rows: what the rows before made stays.
    ((), "UNWIND [1, 2, null, 3] AS i MERGE (t:Tag {id: i})", "i"),
    ((), "UNWIND [1, 2, 0, 3] AS i MERGE (t:Tag {id: 6 / i})", "i"),
    ((), "UNWIND [1, 2, 'x', 3] AS i MERGE (t:Tag {id: i}) ON CREATE SET t.v = i + 1", "i"),
    ((), "UNWIND [1, 2, 1] AS i MERGE (t:Tag {id: i}) ON MATCH SET t.v = {a: 1}", "i"),
    # Booleans as keys, beside the Integers and Floats they never equal.
    ((), "UNWIND [true, false, 1, true, 1.0, false, 0] AS i MERGE (t:Tag {id: i, n: i = 1})", "i"),
    # A node without a variable, found again by later rows.
    ((), "UNWIND [1, 2, 1, 3, 2] AS i MERGE (:Tag {id: i})", "i"),
    ((), "UNWIND [1, 2, 1, 'x', 1.0, 2, 'x'] AS i MERGE (:Tag {id: i})", "i"),
    (PEOPLE, "MATCH (a:P) MERGE (:City {name: a.city, n: a.n})", "a.u"),
    (PEOPLE, "MATCH (a:P) MERGE (c:City {name: a.city, n: a.n / (a.u - 5)})", "a.u"),
    (PEOPLE, "MATCH (a:P) SET a.v = 10 / (a.u - 5)", "a.u"),
]

STORE = ["MATCH (n) RETURN id(n) AS id, labels(n) AS labels, properties(n) AS props ORDER BY id",
         "MATCH (a)-[r]->(b) RETURN id(r) AS id, type(r) AS t, id(a) AS a, id(b) AS b, properties(r) AS props "
         "ORDER BY id"]


def comparable(v):
    """`v` with NaN spelled out, so that equal outcomes compare equal."""
    if isinstance(v, float) and math.isnan(v):
        return "NaN"
    if isinstance(v, (list, tuple)):
        return [comparable(x) for x in v]
    if isinstance(v, dict):
        return {k: comparable(x) for k, x in v.items()}
    return v


def run_case(cls, setup, query, plain):
    with plain_plan(plain):
        g = cls()
        for statement in setup:
            g.execute(statement)
        got = outcome(g, query, {"k": 7})
        return comparable([got, [g.execute(q) for q in STORE]])


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("end", ENDS, ids=["counted", "dropped", "read"])
@pytest.mark.parametrize("setup,query,variables", CASES)
def test_plans_agree_on_rows_store_and_errors(cls, end, setup, query, variables):
    full = query + end.replace("{VARS}", variables)
    assert run_case(cls, setup, full, False) == run_case(cls, setup, full, True)


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
def test_merge_over_repeated_keys(cls):
    g = cls()
    for statement in PEOPLE:
        g.execute(statement)
    q = "MATCH (a:P) MERGE (c:City {name: a.city}) RETURN count(*) AS c"
    assert g.execute(q) == [{"c": 12}]
    assert g.execute(q) == [{"c": 12}]
    assert g.execute("MATCH (c:City) RETURN c.name AS n ORDER BY n") == [{"n": "x"}, {"n": "y"}, {"n": "z"}]
    # 1 and 1.0 are one key; the first row's value is the one stored.
    assert g.execute("MATCH (a:P) MERGE (c:N {v: a.n}) RETURN count(*) AS c") == [{"c": 12}]
    assert g.execute("MATCH (c:N) RETURN c.v AS v ORDER BY v") == [{"v": 1}, {"v": 2}]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
def test_merge_over_boolean_keys(cls):
    for plain in (False, True):
        with plain_plan(plain):
            g = cls()
            g.execute("CREATE (:F {on: true}), (:F {on: 1})")
            got = g.execute("UNWIND [true, false, 1, false, true, 0] AS v MERGE (f:F {on: v}) RETURN id(f) AS id")
            ids = [row["id"] for row in got]
            assert ids[0] == ids[4] and ids[1] == ids[3] and len(set(ids)) == 4
            assert g.execute("MATCH (f:F) RETURN f.on AS on ORDER BY id(f)") == [
                {"on": True}, {"on": 1}, {"on": False}, {"on": 0}]
            # A membership test as the key: two nodes, however many rows.
            got = g.execute("UNWIND range(1, 200) AS i MERGE (q:Q {k: i IN $ids}) RETURN count(DISTINCT q) AS n",
                            {"ids": list(range(0, 400, 3))})
            assert got == [{"n": 2}]
            # The same without a variable.
            g.execute("UNWIND range(1, 200) AS i MERGE (:R {k: i IN $ids})", {"ids": list(range(0, 400, 3))})
            assert g.execute("MATCH (r:R) RETURN r.k AS k ORDER BY k") == [{"k": False}, {"k": True}]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
def test_failing_merge_keeps_the_rows_before_it(cls):
    for plain in (False, True):
        with plain_plan(plain):
            g = cls()
            with pytest.raises(RuntimeError, match="Cannot merge node with null property value for key 'id'"):
                g.execute("UNWIND [1, 2, 1, null, 3] AS i MERGE (t:Tag {id: i}) RETURN count(*) AS c")
            assert g.execute("MATCH (t:Tag) RETURN t.id AS id ORDER BY id") == [{"id": 1}, {"id": 2}]
            # A script whose later statement fails takes back what the earlier ones made.
            with pytest.raises(RuntimeError, match="null property value"):
                g.execute("UNWIND [5, 6] AS i MERGE (t:Tag {id: i}); UNWIND [7, null] AS i MERGE (t:Tag {id: i})")
            assert g.execute("MATCH (t:Tag) RETURN t.id AS id ORDER BY id") == [{"id": 1}, {"id": 2}, {"id": 7}]
