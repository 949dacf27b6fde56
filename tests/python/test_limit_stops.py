"""LIMIT without ORDER BY stops the clauses before it once it has its rows,
where nothing those clauses or the projection would do with the rest can
fail. Every query must give the plain plan's outcome (which reads every
row): the same rows in the same order, and the same errors where a row
past the limit would fail."""

import pytest

import plan_pairs
import vyn
from vyn import _vyn

from plan_pairs import CLASSES, PEOPLE

QUERIES = [
    "MATCH (a:P) RETURN a.u AS u LIMIT 2",
    "MATCH (a:P) RETURN a LIMIT 1",
    "MATCH (a:P) RETURN a.u AS u SKIP 2 LIMIT 2",
    "MATCH (a:P) RETURN a.u AS u LIMIT 0",
    "MATCH (a:P) RETURN a.u AS u SKIP 10 LIMIT 3",
    "MATCH (a:P) RETURN a.u AS u LIMIT $n",
    "MATCH (a:P) WHERE a.age > -1 AND a.u <> -0.5 RETURN a.u AS u LIMIT 2",
    "MATCH (a:P) WHERE a:Q OR a.city:P OR a.u > 2 RETURN a.u AS u LIMIT 2",
    "MATCH (a:P) WHERE a.age > 40 OR a.city IS NULL RETURN a.u AS u, a.age >= 50 AS old LIMIT 2",
    "MATCH (a:P {city: 'x'}) RETURN a.u AS u LIMIT 1",
    "MATCH (a:P)-[r:K]->(b) RETURN a.u AS a, r.w AS w, b.u AS b LIMIT 3",
    "MATCH (a:P)-[r:K]->(b) RETURN r, b LIMIT 2",
    "MATCH p = (a:P)-[:K]->() RETURN p LIMIT 2",
    "MATCH (a:P)-[:K*1..2]->(b) RETURN b.u AS b LIMIT 3",
    "MATCH (a:P), (b:Q) RETURN a.u AS a, b.u AS b LIMIT 3",
    "UNWIND range(1, 100) AS i RETURN i LIMIT 3",
    "UNWIND range(10, 1, -3) AS i RETURN i LIMIT 2",
    "UNWIND [1, 2, 3] AS i UNWIND range(1, 5) AS j RETURN i, j LIMIT 4",
    "UNWIND [1, null, 'x'] AS i RETURN i, i = 1 AS one LIMIT 2",
    "MATCH (a:P) WITH a LIMIT 2 MATCH (a)-[:K]->(b) RETURN a.u AS a, b.u AS b",
    "MATCH (a:P) WITH a.u AS u LIMIT 3 RETURN u",
    "MATCH (a:P) WITH a, a.city AS c WHERE c IS NOT NULL RETURN a.u AS u, c LIMIT 3",
    "MATCH (a:P) WITH a LIMIT 3 RETURN a.u AS u LIMIT 1",
    "MATCH (a:P) WITH a SKIP 1 LIMIT 3 RETURN count(*) AS n",
    "MATCH (a:P) MATCH (a)-[:K]->(b) RETURN a.u AS a, b.u AS b LIMIT 2",
    "MATCH (a:P) RETURN a.u AS u LIMIT 2 UNION ALL MATCH (b:P) RETURN b.u AS u LIMIT 1",
    "MATCH (a:P) WITH a, a.city AS `a.u` RETURN a.u AS x LIMIT 2",
    "MATCH (a:P) WITH a, a.u RETURN a.u LIMIT 2",
    # a WITH that passes a window of its rows on, read after it
    "MATCH (a:P) WITH a SKIP 2 LIMIT 2 RETURN a.u AS u, a.city AS c",
    "MATCH (a:P) WITH a LIMIT 3 RETURN a",
    "MATCH (a:P)-[r:K]->(b) WITH a, r, b SKIP 1 LIMIT 2 RETURN a.u AS a, r.w AS w, b.u AS b",
    "MATCH (a:P)-[r:K]->(b) WITH b, a LIMIT 3 RETURN b.u AS b, count(a) AS n",
    "MATCH (a:P) WITH a LIMIT 4 WITH a LIMIT 2 RETURN a.u AS u",
    "MATCH (a:P) WITH a LIMIT $n RETURN collect(a.u) AS us",
    "MATCH (a:P) WITH a SKIP 10 LIMIT 2 RETURN count(*) AS n",
    "MATCH (a:P) WITH a LIMIT 0 RETURN count(*) AS n",
    "MATCH (a:P) WITH a LIMIT 3 RETURN a.u AS u ORDER BY u DESC",
    "MATCH (a:P) WITH a LIMIT 3 WITH percentileCont(a.u, a.u / 10.0) AS q RETURN q",
    "MATCH (a:P) WITH a LIMIT 3 WHERE a.u > 1 RETURN a.u AS u",
    "MATCH (a:P) WITH a LIMIT 2 RETURN a.u AS u, [(a)-[:K]->(b) | b.u] AS bs",
    # not stopped: the rest is still read, with the same rows
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b) RETURN a.u AS a, b.u AS b LIMIT 3",
    "MATCH (a:P) RETURN DISTINCT a.city AS c LIMIT 2",
    "MATCH (a:P) RETURN a.u + 1 AS v LIMIT 2",
    "MATCH (a:P) CREATE (:T) RETURN a.u AS u LIMIT 2",
]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("query", QUERIES)
def test_limited_rows_are_the_plain_rows(cls, query):
    plan_pairs.same_rows(cls, [PEOPLE], query, {"n": 2}, columns=True)


def test_a_limit_takes_the_first_rows():
    g = vyn.Graph()
    g.execute(PEOPLE)
    assert g.execute("UNWIND range(1, 30000000) AS i RETURN i LIMIT 3") == [{"i": 1}, {"i": 2}, {"i": 3}]
    assert g.execute("MATCH (a:P) WITH a.u AS u LIMIT 3 RETURN collect(u) AS us") == [{"us": [1, 2, 3]}]


# A row past the limit fails: the limit must not hide it.
ERRORS = [
    ("MATCH (a:P) RETURN a.age - 1 AS x LIMIT 1", "Type error: Cannot subtract INTEGER from STRING"),
    ("MATCH (a:P) WITH a, a.age - 1 AS x RETURN a.u AS u LIMIT 1", "Type error: Cannot subtract INTEGER from STRING"),
    ("MATCH (a:P) WHERE a.age - 1 > 0 RETURN a.u AS u LIMIT 1", "Type error: Cannot subtract INTEGER from STRING"),
    ("UNWIND [1, 2, 'x'] AS v RETURN v - 1 AS w LIMIT 1", "Type error: Cannot subtract INTEGER from STRING"),
    ("UNWIND range(1, 40000000) AS i RETURN i LIMIT 1",
     "Invalid argument: range() would produce more than 33554432 elements"),
    ("MATCH (a:P) RETURN a.u AS u, zz LIMIT 1", "Variable not found: zz"),
    ("MATCH (a:P) RETURN a.u AS u LIMIT -1", "Invalid argument: LIMIT: Cannot limit to a negative number of rows: -1"),
    ("MATCH (a:P) WITH a LIMIT -1 RETURN a.u AS u",
     "Invalid argument: LIMIT: Cannot limit to a negative number of rows: -1"),
    ("MATCH (a:P) WITH a LIMIT 5 RETURN a.age - 1 AS x", "Type error: Cannot subtract INTEGER from STRING"),
    ("MATCH (a:P) WHERE a.u > - -9223372036854775808 RETURN a.u AS u LIMIT 1", "Integer overflow"),
    ("MATCH (a:P) WHERE (a.age - 1 > 0) = true RETURN a.u AS u LIMIT 1",
     "Type error: Cannot subtract INTEGER from STRING"),
    ("MATCH (a:P) RETURN (a.u IS NULL) = ((a.age - 1) IS NULL) AS x LIMIT 1",
     "Type error: Cannot subtract INTEGER from STRING"),
]


@pytest.mark.parametrize("query,text", ERRORS)
def test_failures_past_the_limit_are_reported(query, text):
    fast, plain = plan_pairs.both_plans(vyn.Graph, [PEOPLE], query)
    assert fast == plain
    assert fast[0] == "error" and fast[1].startswith("Query execution error: " + text)


# One plan serves every run of a text: the counts of a WITH passing a window
# of records on are the run's own.
WINDOWS = [{"s": 1, "n": 2}, {"s": 0, "n": 0}, {"s": 0, "n": None}, {"s": None, "n": 2}, {"s": 0, "n": -1},
           {"s": -1, "n": 2}, {"s": 0, "n": "x"}, {"s": 0, "n": 2.5}]


@pytest.mark.parametrize("params", WINDOWS)
def test_a_window_takes_its_counts_from_each_run(params):
    query = "MATCH (a:P) WITH a SKIP $s LIMIT $n RETURN a.u AS u, a.city AS c"
    fast, plain = plan_pairs.both_plans(vyn.Graph, [PEOPLE], query, params)
    assert fast == plain


# A signed number, a label test and a comparison of comparisons cannot
# fail (the least Integer negated can: ERRORS), however deep.
DEEP = "(" * 300 + "a.u > -1" + ") = true" * 300


@pytest.mark.parametrize("where", ["a.u > -1", "a.u >= -0.5 AND a.u > -9223372036854775808", "a:Q OR a.u:Q",
                                   "(a.u = 1) = (a.age > 3)", "(a.city IS NULL) <> (a:Q) XOR NOT (a.u:Q)", DEEP])
def test_signs_and_label_tests_let_the_limit_stop(where):
    query = f"MATCH (a:P) WHERE {where} RETURN a.u AS u LIMIT 1"
    with plan_pairs.plain_plan(False):
        assert "stops its input at the limit" in _vyn._explain(query)
    plan_pairs.same_rows(vyn.Graph, [PEOPLE], query)
