"""Rows a projection holds to its end: the rows an ORDER BY sorts and the
groups of a grouped projection. Enough rows or groups that their storage
runs over several blocks, keys of every kind, ties, SKIP and LIMIT; every
query gives the same outcome under the optimised and the plain plan."""

import pytest

import plan_pairs
import vyn
from plan_pairs import both_plans

CLASSES = [vyn.Graph, vyn.NetworKitGraph]

MIXED = "[3, 'a', null, 1.0, 1, [1], true, 'b', null, 2, false, {k: 1}, -0.5, [0, 'x']]"

# Sorted rows: mixed kinds, nulls, ties kept in input order, NaN, block
# boundaries (thousands of rows), top-k pruning, SKIP and LIMIT.
SORTED = [
    f"UNWIND {MIXED} AS x RETURN x ORDER BY x",
    f"UNWIND {MIXED} AS x RETURN x ORDER BY x DESC",
    f"UNWIND {MIXED} AS x WITH x, toString(x) AS s ORDER BY x IS NULL, s DESC RETURN x, s",
    "UNWIND [1.0, 0.0 / 0.0, -1.0, null, 2, 0.0 / 0.0] AS x RETURN toString(x) AS s ORDER BY x",
    "UNWIND range(1, 10000) AS i RETURN i ORDER BY i % 7 DESC SKIP 4090 LIMIT 20",
    "UNWIND range(1, 10000) AS i WITH i ORDER BY i % 1000 DESC, i RETURN collect(i)[4090..4110] AS c, count(*) AS n",
    "UNWIND range(1, 20000) AS i RETURN i, i % 13 AS m ORDER BY m DESC, i SKIP 3000 LIMIT 2000",
    "UNWIND range(1, 20000) AS i RETURN i % 10 AS m, i ORDER BY m LIMIT 7",
    "UNWIND range(1, 9000) AS i RETURN i ORDER BY i % 3 LIMIT 0",
    "UNWIND range(1, 9000) AS i RETURN i ORDER BY i % 3 SKIP 8990",
    "UNWIND range(1, 9000) AS i RETURN i ORDER BY i % 3 SKIP 9001 LIMIT 3",
    "UNWIND range(1, 9000) AS i RETURN i, CASE WHEN i % 3 = 0 THEN 'x' ELSE i END AS k ORDER BY k LIMIT 5",
    "UNWIND range(1, 5000) AS i WITH i, i % 5 AS m ORDER BY m, i DESC LIMIT 4 WHERE i > 2 RETURN i, m",
    "UNWIND range(1, 5000) AS i WITH DISTINCT i % 50 AS m ORDER BY m DESC RETURN m",
    "UNWIND [2, 1, 2, 3, 1] AS x RETURN DISTINCT x ORDER BY x DESC SKIP 1",
    "UNWIND range(1, 10) AS i RETURN i ORDER BY i SKIP -1",
    "UNWIND range(1, 10) AS i RETURN i ORDER BY i LIMIT 1.5",
    "UNWIND range(1, 10) AS i RETURN i, 10 / (i - 5) AS q ORDER BY i",
    "UNWIND [] AS i RETURN i ORDER BY i LIMIT 3",
]

# Groups: many of them (several blocks), each kind of aggregate with and
# without DISTINCT, first-seen order, SKIP and LIMIT, no rows at all.
GROUPS = [
    "UNWIND range(1, 10000) AS i WITH i % 5000 AS g, count(*) AS c, sum(i) AS s, min(i) AS lo, max(i) AS hi, "
    "avg(i) AS a RETURN count(*) AS n, sum(c) AS c, sum(s) AS s, sum(lo) AS lo, sum(hi) AS hi, sum(a) AS a",
    "UNWIND range(1, 9000) AS i RETURN i % 4500 AS g, count(*) AS c SKIP 4090 LIMIT 10",
    "UNWIND range(1, 9000) AS i RETURN i % 4500 AS g, count(*) AS c ORDER BY c DESC, g DESC LIMIT 5",
    "UNWIND range(1, 9000) AS i RETURN DISTINCT i % 3 AS g, count(*) AS c",
    "UNWIND range(1, 9000) AS i RETURN i % 7 AS g, count(*) AS c SKIP 2 LIMIT 3",
    "UNWIND range(1, 9000) AS i RETURN i % 7 AS g, count(*) AS c LIMIT 0",
    "UNWIND range(1, 9000) AS i RETURN i % 7 AS g, count(*) AS c SKIP 7",
    "UNWIND [1, 1.0, 2, 1, null, 2.0, 'x', 'x'] AS x UNWIND [1, 2] AS g "
    "RETURN g, count(DISTINCT x) AS c, collect(DISTINCT x) AS l, count(x) AS n",
    "UNWIND [1, 1.0, 2, 1, 2.5] AS x UNWIND range(1, 3000) AS g "
    "WITH g % 1500 AS g, sum(DISTINCT x) AS s, avg(DISTINCT x) AS a, min(DISTINCT x) AS lo "
    "RETURN count(*) AS n, collect(DISTINCT [s, a, lo]) AS v",
    "UNWIND range(1, 6000) AS i WITH i % 2000 AS g, percentileCont(i, 0.5) AS p, percentileDisc(i, $q) AS d, "
    "stdev(i) AS s, stdevp(i) AS sp, collect(i) AS l RETURN sum(p) AS p, sum(d) AS d, sum(s) AS s, sum(sp) AS sp, "
    "sum(size(l)) AS n",
    "UNWIND [9223372036854775807, 9223372036854775807, -9223372036854775807] AS x UNWIND [1, 2] AS g "
    "RETURN g, sum(x) AS s",
    "UNWIND [1, 2, 1.5, 3] AS x UNWIND [1, 2] AS g RETURN g, sum(x) AS s, avg(x) AS a",
    f"UNWIND {MIXED} AS x UNWIND [1, 2] AS g RETURN g, min(x) AS lo, max(x) AS hi, count(x) AS c",
    "UNWIND [] AS x RETURN count(*) AS c, max(x) AS m, collect(x) AS l, sum(x) AS s, avg(x) AS a",
    "UNWIND [] AS x RETURN x, count(*) AS c",
    "UNWIND [1, 'a', 2] AS x UNWIND [1, 2] AS g RETURN g, sum(x) AS s",
    "UNWIND range(1, 3000) AS i WITH i % 1000 AS g, count(*) AS c WHERE c = 3 RETURN count(*) AS n",
    "UNWIND range(1, 3000) AS i WITH i % 1000 AS g, i % 2 AS h, max(i) AS m RETURN count(*) AS n, sum(m) AS s",
    "UNWIND range(1, 3000) AS i WITH [i % 700, toString(i % 3)] AS g, count(*) AS c RETURN g, c SKIP 2090 LIMIT 4",
]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("query", SORTED + GROUPS)
def test_held_rows_agree_with_the_plain_plan(cls, query):
    fast, plain = both_plans(cls, [], query, {"q": 0.25}, columns=True)
    assert fast == plain


GRAPH = ("UNWIND range(1, 6000) AS i CREATE (:P {uid: i, g: i % 2500, x: CASE WHEN i % 11 = 0 THEN null "
         "ELSE i % 97 END, s: toString(i % 5)})")

# The same over store records: thin variables, stored keys and counts of
# distinct records.
GRAPH_QUERIES = [
    "MATCH (a:P) RETURN a.g AS g, count(*) AS c, max(a.x) AS m SKIP 2400",
    "MATCH (a:P) RETURN a.g AS g, count(DISTINCT a) AS c, collect(DISTINCT a.s) AS l ORDER BY g DESC LIMIT 3",
    "MATCH (a:P) RETURN a.uid AS u ORDER BY a.x DESC, a.s, a.uid SKIP 4000 LIMIT 10",
    "MATCH (a:P) RETURN a ORDER BY a.x, a.uid DESC LIMIT 3",
    "MATCH (a:P) WITH a ORDER BY a.x DESC, a.uid RETURN a.uid AS u LIMIT 5",
    "MATCH (a:P) WITH a.s AS s, a.g % 3 AS r, avg(a.x) AS m RETURN s, r, m ORDER BY s, r",
]


@pytest.mark.parametrize("query", GRAPH_QUERIES)
def test_held_store_rows_agree_with_the_plain_plan(query):
    plan_pairs.same_rows(vyn.Graph, GRAPH, query, columns=True)


def test_held_rows_values():
    g = vyn.Graph()
    # Ties keep their input order through blocks of rows.
    rows = g.execute("UNWIND range(1, 10000) AS i RETURN i ORDER BY i % 2 SKIP 4998 LIMIT 4")
    assert [r["i"] for r in rows] == [9998, 10000, 1, 3]
    # Groups come out in first-seen order, past the first block.
    rows = g.execute("UNWIND range(1, 12000) AS i RETURN (12000 - i) % 6000 AS k, count(*) AS c, "
                     "sum(i) AS s SKIP 5998")
    assert rows == [{"k": 1, "c": 2, "s": 17998}, {"k": 0, "c": 2, "s": 18000}]
    # An exact integer sum past 2^53 per group, and one that overflows.
    rows = g.execute("UNWIND [9007199254740993, 0, 9223372036854775807, 9223372036854775807] AS x "
                     "WITH x, x > 9007199254740993 AS big RETURN big, sum(x) AS s ORDER BY big")
    assert rows == [{"big": False, "s": 9007199254740993}, {"big": True, "s": 9223372036854775807}]
