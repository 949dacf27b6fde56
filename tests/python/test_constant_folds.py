"""Calls of pure functions over constants made once per statement, and IN
over a constant list answered from a set: every query must give the plain
plan's rows, and fail where and as it fails, also when no row reaches the
failing call."""

import pytest

import plan_pairs
import vyn

from plan_pairs import CLASSES, PEOPLE

PARAMS = {"list": [1, 2.0, None], "nums": [3, 45.0, float("nan")], "text": "xyz", "none": None,
          "nested": [[1, 2], [1, None], {"k": 1}], "strs": ["x", "ÿ", "y\u0301"], "step": 0, "lo": 2}

QUERIES = [
    # folded calls read by every row (WHERE over records, items, aggregates)
    "MATCH (a:P) WHERE a.u IN range(1, 3) RETURN a.u AS u ORDER BY u",
    "MATCH (a:P) WHERE a.u IN range($lo, 10, 2) RETURN a.u AS u ORDER BY u",
    "MATCH (a:P) RETURN a.u AS u, a.u IN range(1, 3) AS r, size(range(1, 5)) + a.u AS s ORDER BY u",
    "MATCH (a:P) RETURN a.u IN reverse(split('1,3,5', ',')) AS r, count(*) AS n ORDER BY r",
    "MATCH (a:P) WHERE toString(a.u) IN split('1,3,5', ',') RETURN count(*) AS n",
    "MATCH (a:P) WHERE a.city IN [toUpper('x'), toLower('Y')] RETURN a.u AS u ORDER BY u",
    "MATCH (a:P) RETURN a.u AS u, coalesce(null, abs(-2)) * a.u AS v ORDER BY u",
    "MATCH (a:P)-[r:K]->(b) WHERE r.w IN range(1, 3) AND b.u IN [1, 3] RETURN a.u AS a, b.u AS b ORDER BY a, b",
    "UNWIND range(1, 5) AS x WITH x WHERE x IN range(2, 4) RETURN collect(x) AS xs",
    "UNWIND [1, 1.0, 2.5, null, 'x', true, [1, 2]] AS x RETURN x IN [1.0, 'x', true, [1, 2]] AS r",
    "UNWIND [1, 2, null, 'x'] AS x RETURN x IN [2, null] AS r, x IN [] AS e",
    # IN against parameters: Null, NaN, 1 vs 1.0, nested lists and maps, strings by code point
    "UNWIND [1, 2, 3, null, 1.0, 2.5] AS x RETURN x, x IN $list AS r",
    "UNWIND [3, 3.0, 45, 0.0 / 0.0, 1] AS x RETURN x IN $nums AS r",
    "UNWIND [[1, 2], [1, null], [1, 3], {k: 1}, {k: 2}, 1] AS x RETURN x IN $nested AS r",
    "UNWIND ['x', 'ÿ', 'ÿ', 'y\u0301', 'X'] AS x RETURN x IN $strs AS r",
    "MATCH (a:P) WHERE a.age IN $nums RETURN a.u AS u ORDER BY u",
    "MATCH (a:P) WHERE a.u IN $list RETURN a.u AS u ORDER BY u",
    "MATCH (a:P) RETURN a.u AS u, a.city IN $text AS t, a.u IN $none AS n ORDER BY u",
    "MATCH (a:P) WHERE -0.0 IN [0] AND a.u IN [2.0, 3] RETURN a.u AS u ORDER BY u",
    "MATCH (a:P) RETURN a.u AS u, a.age IN [30, 45.0, '61', null] AS r ORDER BY u",
    "MATCH (a:P) RETURN a.u AS u, a.u IN [9007199254740993, 2] AS big ORDER BY u",
    "UNWIND [9007199254740992, 9007199254740993, 9007199254740992.0] AS x "
    "RETURN x IN [9007199254740993, 9007199254740992.0] AS r",
    # not folded: rand(), timestamp(), calls reading the row
    "MATCH (a:P) RETURN count(rand() < 2) AS n, count(timestamp() > 0) AS t",
    "MATCH (a:P) WHERE a.u IN range(1, a.u) RETURN count(*) AS n",
    # folded calls that fail, reached by no row
    "MATCH (a:P) WHERE a.u > 100 AND a.u IN range(1, 5, 0) RETURN count(*) AS n",
    "MATCH (a:Nope) RETURN range(1, 5, 0) AS r",
    "MATCH (a:P) WHERE false AND toInteger([1]) > 1 RETURN count(*) AS n",
    "UNWIND [] AS x RETURN x IN range(1, 2, 0) AS r",
    "MATCH (a:P) RETURN CASE WHEN a.u > 100 THEN sqrt('x') ELSE a.u END AS v ORDER BY v",
]

FAILURES = [
    # folded calls that fail where a row reaches them
    ("MATCH (a:P) WHERE a.u IN range(1, 5, 0) RETURN count(*) AS n", "range() step cannot be 0"),
    ("MATCH (a:P) WHERE a.u IN range(1, 5, $step) RETURN count(*) AS n", "range() step cannot be 0"),
    ("MATCH (a:P) RETURN a.u + range(1, 'x') AS r", None),
    ("MATCH (a:P) RETURN CASE WHEN a.u > 4 THEN sqrt('x') ELSE a.u END AS v", None),
    ("UNWIND range(1, 3) AS x RETURN x IN range(1, 2, 0) AS r", "range() step cannot be 0"),
    ("MATCH (a:P) WHERE a.u IN toUpper(1) RETURN count(*) AS n", None),
    ("MATCH (a:P) WHERE a.u IN [1, abs('x')] RETURN count(*) AS n", None),
    ("MATCH (a:P) WHERE a.u IN 5 RETURN count(*) AS n", "IN requires a list or string"),
]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("query", QUERIES)
def test_folds_give_the_plain_rows(cls, query):
    plan_pairs.same_rows(cls, [PEOPLE], query, PARAMS, columns=True)


@pytest.mark.parametrize("query,text", FAILURES)
def test_folded_failures_come_alike(query, text):
    error = plan_pairs.same_failure(vyn.Graph, [PEOPLE], query, PARAMS)
    if text is not None:
        assert text in error


def test_membership_answers():
    g = vyn.Graph()
    rows = g.execute("UNWIND [1, 1.0, 2, null, 'a', 0.0 / 0.0] AS x RETURN x IN [1, null, 'a', 0.0 / 0.0] AS r")
    got = [row["r"] for row in rows]
    assert got == [True, True, None, None, True, None]
    rows = g.execute("UNWIND $xs AS x RETURN x IN [1.0, 'a'] AS r", {"xs": [1, 2, float("nan"), "A"]})
    assert [row["r"] for row in rows] == [True, False, False, False]


def test_over_the_index():
    setup = [PEOPLE, "CREATE INDEX ON :P(u)"]
    for query in ["MATCH (a:P) WHERE a.u IN range(2, 4) RETURN a.u AS u ORDER BY u",
                  "MATCH (a:P) WHERE a.u IN range(2, 4) AND a.age > 40 RETURN a.u AS u ORDER BY u",
                  "MATCH (a:P) WHERE a.u IN [x IN range(1, 3) | x] RETURN a.u AS u ORDER BY u"]:
        fast = plan_pairs.same_rows(vyn.Graph, setup, query)
        assert fast[1]
    assert plan_pairs.same_failure(vyn.Graph, setup, "MATCH (a:P) WHERE a.u IN range(2, 4, 0) RETURN a.u AS u")


def test_zero_rows_never_fail():
    g = vyn.Graph()
    assert g.execute("MATCH (a:P) WHERE a.u IN range(1, 5, 0) RETURN count(*) AS n") == [{"n": 0}]
    assert g.execute("UNWIND [] AS x RETURN sqrt('x') AS r") == []
