"""Grouping and sorting: every query gives the same rows, in the same order,
and the same errors under the plain plan and the optimised one, for nodes
grouped straight after their MATCH, aggregates without grouping keys,
groups over no rows and ORDER BY over ties, nulls and many rows."""

import pytest

import plan_pairs
import vyn
from plan_pairs import both_plans

CLASSES = [vyn.Graph, vyn.NetworKitGraph, vyn.CommunityGraph, vyn.ToolkitGraph]


BIG = 9223372036854775807

PEOPLE = [f"CREATE (a:P {{u: 1, age: 30, n: 'a'}}), (b:P {{u: 2, age: 40.5}}), (c:P {{u: 3}}), "
          f"(d:P {{u: 4, age: 'x'}}), (e:P {{u: 5, age: {BIG}}}), (f:P {{u: 6, age: 2}}), "
          "(a)-[:K]->(b), (a)-[:K]->(c), (b)-[:K]->(c), (c)-[:K]->(a), (d)-[:K]->(a), (e)-[:K]->(a), "
          "(a)-[:K]->(a), (f)-[:K]->(b)"]

# Node variables grouped straight after the MATCH that binds them: read by
# property after the grouping, returned whole, matched and updated later.
GROUPED_NODES = [
    "MATCH (a:P)-[:K]->(b:P) WITH a, count(b) AS deg RETURN a.u AS u, deg ORDER BY u",
    "MATCH (a:P)-[:K]->(b:P) WITH a, count(b) AS deg WHERE deg > 1 RETURN count(*) AS c",
    "MATCH (a:P)-[:K]->(b:P) RETURN a, count(*) AS c",
    "MATCH (a:P)-[:K]->(b:P) RETURN a, b, count(*) AS c",
    "MATCH (a:P)-[:K]->(b:P) RETURN b AS x, count(*) AS c",
    "MATCH (a:P)-[:K]->(b:P) WITH a, b, count(*) AS c RETURN a.u AS x, b.u AS y, c ORDER BY x, y",
    "MATCH (a:P)-[:K]->(b:P) WITH b, collect(a.u) AS us, count(a) AS n RETURN b.u AS u, us, n",
    "MATCH (a:P)-[:K]->(b:P) WITH b, sum(a.age) AS s RETURN b.u AS u, s",
    "MATCH (a:P)-[:K]->(b:P) WITH a, count(b) AS deg ORDER BY deg DESC, a.u RETURN a.u AS u, deg",
    "MATCH (a:P)-[:K]->(b:P) WITH a, a.u AS k, count(*) AS c RETURN a.age AS g, k, c ORDER BY k",
    "MATCH (a:P)-[:K]->(b:P) WITH a, a.u * 10 + count(*) AS s RETURN a.u AS u, s ORDER BY u",
    "MATCH (a:P)-[:K]->(b:P) WITH a, count(b) AS deg MATCH (a)-[:K]->(c) RETURN a.u AS u, deg, c.u AS v "
    "ORDER BY u, v",
    "MATCH (a:P)-[:K]->(b:P) WITH a, b WITH a, count(b) AS deg RETURN a.u AS u, deg ORDER BY u",
    "MATCH (a:P)-[:K]->(b:P) WITH DISTINCT a, count(*) AS c RETURN count(*) AS n, sum(c) AS s",
    "MATCH (a:P)-[:K]->(b:P) WITH a, count(*) AS c RETURN a = a AS same, labels(a) AS l, c",
    "MATCH (a:P)-[:K]->(b:P) WITH a, count(*) AS c, collect(b) AS bs RETURN a.u AS u, size(bs) AS n, c "
    "ORDER BY u",
    "MATCH (a:P)-[:K]->(b:P) WITH a, count(*) AS c RETURN a ORDER BY c DESC, a.u LIMIT 2",
    "MATCH (a:P)-[:K]->(b:P) WITH a, count(*) AS c RETURN * ORDER BY c, a.u",
    # The grouped node read later, or not at all.
    "MATCH (a:P)-[:K]->(b:P) WITH a, count(b) AS deg WITH deg WHERE deg > 0 RETURN collect(deg) AS l",
    "MATCH (a:P)-[:K]->(b:P) WITH a, count(b) AS deg WHERE deg > 0 AND a.u > 1 RETURN count(*) AS c",
    "MATCH (a:P)-[:K]->(b:P) WITH a, count(b) AS deg WITH a, deg RETURN a.u AS u, deg ORDER BY u",
    "MATCH (a:P)-[:K]->(b:P) WITH a, count(b) AS deg ORDER BY a.u DESC LIMIT 3 RETURN deg",
    "MATCH (a:P)-[:K]->(b:P) WITH a, count(b) AS deg RETURN deg, EXISTS { MATCH (a)-[:K]->(:P {u: 3}) } AS e "
    "ORDER BY deg, e",
    "MATCH (a:P)-[:K]->(b:P) WITH a AS x, count(b) AS deg RETURN x.u AS u, deg ORDER BY u",
    "MATCH (a:P)-[:K]->(b:P) WITH a, count(b) AS deg MATCH (c:P {u: 1}) RETURN c.u AS u, sum(deg) AS s",
    # Nulls as group keys: missing properties and OPTIONAL MATCH.
    "MATCH (a:P) RETURN a.age AS g, count(*) AS c ORDER BY c, g",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P {u: 3}) WITH b, count(a) AS c RETURN b.u AS u, c ORDER BY u",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P {u: 3}) RETURN b, count(*) AS c, collect(a.u) AS us",
    "OPTIONAL MATCH (x:Nope) WITH x, count(*) AS c RETURN x, c",
    # Counts of variables an OPTIONAL MATCH may leave Null, folded from
    # the records where there are some.
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) RETURN count(b) AS c, count(DISTINCT b) AS d, sum(b.age) AS s",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) WITH a, count(DISTINCT b) AS d, count(b) AS c "
    "RETURN a.u AS u, d, c ORDER BY u",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) WITH b, count(DISTINCT a) AS d RETURN b.u AS u, d ORDER BY u",
]

# Aggregates alone: one group, arguments read from the store records.
GLOBAL = [
    "MATCH (a:P) RETURN count(*) AS c, sum(a.u) AS s, avg(a.u) AS m, min(a.u) AS lo, max(a.u) AS hi",
    "MATCH (a:P) WHERE a.u < 4 RETURN sum(a.age) AS s, avg(a.age) AS m, min(a.age) AS lo, max(a.age) AS hi, "
    "count(a.age) AS n",
    "MATCH (a:P) WHERE a.u IN [1, 6] RETURN sum(a.age) AS s, avg(a.age) AS m, min(a.age) AS lo, max(a.age) AS hi",
    "MATCH (a:P) WHERE a.u IN [2, 6] RETURN sum(a.age) AS s, min(a.age) AS lo, max(a.age) AS hi",
    "MATCH (a:P) RETURN sum(a.age) AS s",
    "MATCH (a:P) RETURN avg(a.age) AS s",
    "MATCH (a:P) WHERE a.u >= 4 RETURN min(a.age) AS lo, max(a.age) AS hi, collect(a.age) AS l",
    "MATCH (a:P) WHERE a.u IN [1, 5] RETURN sum(a.age) AS s, avg(a.age) AS m, max(a.age) AS hi",
    "MATCH (a:P) WHERE a.u IN [5, 6] RETURN sum(a.age) + 1 AS s",
    "MATCH (a:P) WHERE a.u > 100 RETURN count(*) AS c, sum(a.u) AS s, avg(a.u) AS m, min(a.u) AS lo, "
    "collect(a.u) AS l",
    "MATCH (a:P) WHERE a.u > 100 RETURN a.u AS u, count(*) AS c",
    "MATCH (a:P) WHERE a.u > 100 WITH a, count(*) AS c RETURN c",
    "MATCH (a:P) WHERE a.u > 100 RETURN count(*) AS c",
    "MATCH (a:P) RETURN count(DISTINCT a.age) AS d, sum(DISTINCT a.u % 2) AS s, min(DISTINCT a.u) AS lo",
    "MATCH (a:P) RETURN count(a.age) * 2 + count(*) AS x, avg(a.u) / 2 AS h, max(a.u) - min(a.u) AS w",
    "MATCH (a:P) RETURN min(a.n) AS lo, max(a.u) + 0 AS hi, percentileDisc(a.u, 0.5) AS p, stdev(a.u) AS d",
    "MATCH (a:P)-[:K]->(b:P) RETURN count(b) AS n, sum(b.u) AS s, max(a.u) AS hi",
    "UNWIND [1, 2.5, null, 3] AS x RETURN sum(x) AS s, avg(x) AS m, min(x) AS lo, max(x) AS hi",
    f"UNWIND [{BIG}, 1, -5] AS x RETURN sum(x) AS s",
    f"UNWIND [{BIG}, 1, 0.5] AS x RETURN sum(x) AS s",
    "UNWIND [1, 'a'] AS x RETURN sum(x) AS s",
    "UNWIND [] AS x RETURN count(*) AS c, sum(x) AS s, max(x) AS m",
]

# ORDER BY without LIMIT: ties keep the input order, nulls sort last.
ORDERED = [
    "MATCH (a:P) RETURN a.u AS u ORDER BY a.age, u",
    "MATCH (a:P) RETURN a.u AS u, a.age AS g ORDER BY g DESC",
    "MATCH (a:P) RETURN a.n AS n, a.u AS u ORDER BY n",
    "MATCH (a:P)-[:K]->(b:P) RETURN a.u AS x, b.u AS y ORDER BY x DESC",
    "MATCH (a:P) WITH a ORDER BY a.age RETURN collect(a.u) AS us",
    "UNWIND [3, null, 1, 2.0, 'b', 2, null, [1], 1.0] AS x RETURN x ORDER BY x",
    "UNWIND [3, null, 1, 2.0, 'b', 2, null, [1], 1.0] AS x WITH x ORDER BY x DESC RETURN collect(x) AS l",
]

# DISTINCT rows: the identity of grouping (1 and 1.0 differ, 0.0 and -0.0
# differ, NaNs are one, maps in another order differ), the first of equal
# rows kept in first-seen order, over nodes, lists and Nulls, then read
# further, limited, or failing on a row.
DISTINCT = [
    "UNWIND [1, 1.0, 0.0, -0.0, 1, null, 'a', null, [1, 2], [1, 2], [1, 2.0]] AS x RETURN DISTINCT x",
    "UNWIND [0.0 / 0.0, 1, 0.0 / 0.0] AS x WITH DISTINCT x RETURN count(*) AS c, collect(x = 1) AS ones",
    "UNWIND [{a: 1, b: 2}, {b: 2, a: 1}, {a: 1, b: 2}] AS m RETURN DISTINCT m",
    "UNWIND range(1, 20) AS i RETURN DISTINCT i % 3 AS r, i % 2 AS q",
    "UNWIND range(1, 20) AS i RETURN DISTINCT i % 3 AS r SKIP 1 LIMIT 1",
    "UNWIND range(1, 20) AS i WITH DISTINCT i % 4 AS r RETURN collect(r) AS rs",
    "UNWIND range(1, 20) AS i WITH DISTINCT i % 4 AS r, 'k' AS k RETURN r, k",
    "UNWIND [] AS i RETURN DISTINCT i",
    "UNWIND [1, 2, 0, 3, 'x'] AS i RETURN DISTINCT -i AS q",
    "UNWIND [1, 2] AS i RETURN DISTINCT i AS a, i AS b",
    "MATCH (a:P) RETURN DISTINCT a.age AS g",
    "MATCH (a:P)-[:K]->(b:P) RETURN DISTINCT b",
    "MATCH (a:P)-[:K]->(b:P) RETURN DISTINCT b.u AS u, a.age IS NULL AS n",
    "MATCH (a:P)-[:K]->(b:P) WITH DISTINCT b RETURN b.u AS u",
    "MATCH (a:P)-[:K]->(b:P) WITH DISTINCT b.u AS u MATCH (c:P {u: u}) RETURN c.u AS u, c.age AS g",
    "MATCH (a:P)-[:K]->(b:P) RETURN DISTINCT labels(b) AS l, b.u % 2 AS odd",
    "MATCH (a:P) RETURN DISTINCT a.u % 2 AS odd ORDER BY odd DESC",
    "MATCH (a:P) WITH DISTINCT a.u % 3 AS r WHERE r > 0 RETURN r",
]

# ORDER BY keys of grouped rows that are no column: over the grouped node,
# over columns and calls, failing on some rows (a Null key), naming a
# grouping item's expression inside a larger key, or a variable the
# projection renamed, with and without LIMIT.
SORTED_GROUPS = [
    "MATCH (a:P)-[:K]->(b:P) WITH a, count(*) AS c ORDER BY c DESC, a.age, a.u RETURN a.u AS u, c",
    "MATCH (a:P)-[:K]->(b:P) WITH a, count(*) AS c ORDER BY toString(a.u) DESC LIMIT 3 RETURN a.u AS u, c",
    "MATCH (a:P)-[:K]->(b:P) WITH a, count(*) AS c ORDER BY c * 10 - a.u RETURN a.u AS u, c",
    "MATCH (a:P)-[:K]->(b:P) WITH a, count(*) AS c ORDER BY a.age * 2 DESC, a.u LIMIT 4 RETURN a.u AS u",
    "MATCH (a:P)-[:K]->(b:P) WITH a, collect(b.u) AS us ORDER BY size(us) + a.u, a.u RETURN a.u AS u, us",
    "MATCH (a:P)-[:K]->(b:P) WITH a.age AS g, count(*) AS c ORDER BY a.age + 1, c RETURN g, c",
    "MATCH (a:P)-[:K]->(b:P) WITH a AS x, count(*) AS c ORDER BY x.u DESC RETURN x.u AS u, c",
    "MATCH (a:P)-[:K]->(b:P) RETURN a.u AS u, count(*) AS c ORDER BY count(*) DESC, u",
    "MATCH (a:P)-[:K]->(b:P) RETURN a.u AS u, count(*) AS c ORDER BY a.u % 2, c DESC, u LIMIT 3",
    "MATCH (a:P)-[:K]->(b:P) RETURN a, count(*) AS c ORDER BY labels(a)[0], a.n, a.u DESC",
    "MATCH (a:P)-[:K]->(b:P) RETURN DISTINCT a.u AS u, b.u AS v ORDER BY u * 10 + v DESC",
]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("query", GROUPED_NODES + GLOBAL + ORDERED + DISTINCT + SORTED_GROUPS)
def test_plans_agree(cls, query):
    fast, plain = both_plans(cls, PEOPLE, query)
    assert fast == plain


# Outcomes that do not depend on the plan, checked under both.
EXPECTED = [
    ("MATCH (a:P) WHERE a.u > 100 RETURN count(*) AS c, sum(a.u) AS s, min(a.u) AS lo",
     ("rows", [{"c": 0, "s": 0, "lo": None}])),
    ("MATCH (a:P) WHERE a.u > 100 RETURN a.u AS u, count(*) AS c", ("rows", [])),
    ("MATCH (a:P) WHERE a.u > 100 WITH a, count(*) AS c RETURN c", ("rows", [])),
    ("MATCH (a:P) WHERE a.u IN [1, 6] RETURN sum(a.age) AS s, min(a.age) AS lo, max(a.age) AS hi",
     ("rows", [{"s": 32, "lo": 2, "hi": 30}])),
    ("MATCH (a:P) WHERE a.u IN [1, 2] RETURN sum(a.age) AS s, avg(a.age) AS m", ("rows", [{"s": 70.5, "m": 35.25}])),
    ("MATCH (a:P) RETURN sum(a.age) AS s",
     ("error", "Query execution error: Type error: sum() requires numeric values, got STRING")),
    ("MATCH (a:P) WHERE a.u IN [5, 6] RETURN sum(a.age) AS s", ("rows", [{"s": BIG}])),
    ("MATCH (a:P)-[:K]->(b:P) WITH a, count(b) AS deg WHERE deg > 1 RETURN count(*) AS c", ("rows", [{"c": 1}])),
    ("UNWIND [2, 1, 2.0, 1, 0.0, -0.0, 2] AS x RETURN DISTINCT x",
     ("rows", [{"x": 2}, {"x": 1}, {"x": 2.0}, {"x": 0.0}, {"x": -0.0}])),
    ("UNWIND [1, 2, 0, 3] AS i RETURN DISTINCT 6 / i AS q", ("rows", [{"q": 6}, {"q": 3}, {"q": None}, {"q": 2}])),
    ("UNWIND [1, 1, 'x', 2] AS i RETURN DISTINCT -i AS q",
     ("error", "Query execution error: Type error: Cannot negate STRING")),
    ("MATCH (a:P)-[:K]->(b:P) WITH a, count(b) AS deg RETURN a.u AS u, deg ORDER BY u",
     ("rows", [{"u": 1, "deg": 3}, {"u": 2, "deg": 1}, {"u": 3, "deg": 1}, {"u": 4, "deg": 1},
               {"u": 5, "deg": 1}, {"u": 6, "deg": 1}])),
    ("MATCH (a:P)-[:K]->(b:P) WITH a, count(b) AS deg SET a.deg = deg RETURN a.u AS u, a.deg AS d ORDER BY d DESC, u "
     "LIMIT 2", ("rows", [{"u": 1, "d": 3}, {"u": 2, "d": 1}])),
    # The body of a comprehension, a quantifier or REDUCE over an aggregate
    # reads the grouping keys' variables, as an item beside it does.
    ("MATCH (a:P)-[:K]->(b:P) WHERE a.u < 3 RETURN a.u AS u, size([x IN collect(b.u) WHERE x > a.u]) AS l, "
     "any(x IN collect(b.u) WHERE x = a.u) AS self, reduce(s = a.u, x IN collect(b.u) | s + x) AS r ORDER BY u",
     ("rows", [{"u": 1, "l": 2, "self": True, "r": 7}, {"u": 2, "l": 1, "self": False, "r": 5}])),
]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("query,expected", EXPECTED)
def test_known_outcomes(cls, query, expected):
    assert both_plans(cls, PEOPLE, query) == [expected, expected]


MANY = ["UNWIND range(0, 4999) AS i CREATE (a:Q {uid: i, k: CASE WHEN i % 13 = 0 THEN null "
        "WHEN i % 11 = 0 THEN 'w' WHEN i % 7 = 0 THEN toFloat(i % 5) ELSE i % 5 END, g: i % 37}) "
        "WITH a, i UNWIND range(1, i % 4) AS j CREATE (a)-[:K]->(:R {uid: i * 10 + j})"]

# Enough rows and groups that sorting moves rows along long cycles and
# groups are let go of one after another.
LARGE = [
    "MATCH (a:Q) RETURN a.uid AS u, a.k AS k ORDER BY a.k DESC",
    "MATCH (a:Q) RETURN a.uid AS u ORDER BY a.g, a.k",
    "MATCH (a:Q) WITH a ORDER BY a.k, a.g DESC RETURN collect(a.uid) AS us",
    "MATCH (a:Q) RETURN a.g AS g, a.k AS k, count(*) AS c, collect(a.uid) AS us, count(DISTINCT a.uid % 4) AS d",
    "MATCH (a:Q) WITH a.g AS g, collect(a) AS l RETURN g, size(l) AS n ORDER BY n, g",
    "MATCH (a:Q) RETURN a, count(*) AS c ORDER BY a.k, a.uid",
    "MATCH (a:Q)-[:K]->(b:R) WITH a, count(b) AS n, sum(b.uid) AS s RETURN a.uid AS u, n, s",
    "MATCH (a:Q)-[:K]->(b:R) WITH a, count(b) AS n WHERE n > 2 RETURN count(*) AS c, sum(a.uid) AS s",
    "MATCH (a:Q) RETURN count(*) AS c, sum(a.uid) AS s, avg(a.g) AS m, min(a.k) AS lo, max(a.k) AS hi",
    "UNWIND range(1, 6000) AS i RETURN i % 7 AS r, i ORDER BY r DESC",
]


@pytest.mark.parametrize("cls", [vyn.Graph, vyn.NetworKitGraph], ids=lambda c: c.__name__)
@pytest.mark.parametrize("query", LARGE)
def test_plans_agree_over_many_rows(cls, query):
    plan_pairs.same_rows(cls, MANY, query)


# Grouping items computed from stored properties: rows whose stored values
# are equal share a group without evaluating the items again, so values
# that group apart but read alike (1 and 1.0, 0.0 and -0.0, a missing
# property and Null) and items that fail must still come out as evaluated.
MIXED = ["UNWIND [1, 1.0, 2, 0.0, -0.0, null, 1, 2.0, 0.0] AS v CREATE (:M {v: v, w: 3})",
         "CREATE (:M {w: 3}), (:M {v: 0, w: 0}), (:M {v: 1, w: 0}), (:M {v: 5, w: 1, s: 'x'})"]

COMPUTED_KEYS = [
    "MATCH (m:M) RETURN m.v / 2 AS h, count(*) AS c",
    "MATCH (m:M) RETURN m.v * 1 AS h, count(*) AS c, collect(m.w) AS ws",
    "MATCH (m:M) WHERE m.w > 0 RETURN m.v + 0 AS h, m.w - 1 AS k, count(*) AS c",
    "MATCH (m:M) RETURN CASE WHEN m.v IS NULL THEN 'none' WHEN m.v < 1 THEN 'low' ELSE 'high' END AS b, count(*) AS c",
    "MATCH (m:M) RETURN m.v = 1 AS one, m.v IN [1, 2] AS small, count(*) AS c",
    "MATCH (m:M) RETURN m.v + $p AS h, count(*) AS c",
    "MATCH (m:M) RETURN [m.v, m.w] AS l, {v: m.v} AS mv, count(*) AS c",
    "MATCH (m:M) RETURN m.w % (m.v + 1) AS r, count(*) AS c",
    "MATCH (m:M) RETURN m.v / m.w AS r, count(*) AS c",
    "MATCH (m:M) WHERE m.w > 0 RETURN -m.v AS r, m.s + '!' AS t, count(*) AS c",
    "MATCH (m:M) RETURN m.s * 2 AS r, count(*) AS c",
    "MATCH (a:M), (b:M) WHERE a.w = 0 RETURN a.v + b.w AS s, count(*) AS c",
    "MATCH (m:M) WITH m.v % 2 AS r, count(*) AS c RETURN r, c ORDER BY c DESC",
]




# Grouping by stored Strings: equal texts stored apart (another statement,
# a SET, a list element), texts in many groups, Strings mixed with other
# kinds and missing values, and keys of several items where a String sits
# beside another String, 1 and 1.0, 0.0 and -0.0, or Null (the pairs of a
# MATCH matched once and of comma parts).
TEXTS = ["UNWIND range(0, 299) AS i CREATE (:T {s: 'k' + toString(i % 70), i: i})",
         "CREATE (:T {s: 'k1'}), (:T {s: 'k1 '}), (:T {s: 1}), (:T {s: ['k1']}), (:T {i: 5})",
         "MATCH (t:T) WHERE t.i % 7 = 0 SET t.s = 'k' + toString(t.i % 5)"]
TEXT_KEYS = [
    "MATCH (t:T) RETURN t.s AS s, count(*) AS c",
    "MATCH (t:T) RETURN t.s AS s, count(*) AS c, sum(t.i) AS i ORDER BY c DESC, s",
    "MATCH (t:T) WITH t.s AS s, collect(t.i) AS is RETURN s, size(is) AS n",
    "MATCH (t:T) WHERE t.i < 100 RETURN DISTINCT t.s AS s",
    "MATCH (a:T), (b:T) WHERE a.i < 40 AND b.i < 60 RETURN a.s AS x, b.s AS y, count(*) AS c",
    "MATCH (a:T) WHERE a.i < 50 MATCH (b:T) RETURN a.s = b.s AS same, b.s AS s, count(*) AS c",
    "MATCH (a:T) WHERE a.i < 50 MATCH (b:T) WHERE b.i < 90 RETURN b.s AS s, a.s AS t, a.i % 3 AS r, count(*) AS c",
]
MIXED_TEXT_KEYS = [
    "MATCH (m:M) MATCH (t:T) WHERE t.i < 30 RETURN t.s AS s, m.v AS v, count(*) AS c",
    "MATCH (t:T) WHERE t.i < 30 MATCH (m:M) RETURN m.v AS v, t.s AS s, m.s AS ms, count(*) AS c",
]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("setup,query", [(MIXED, q) for q in COMPUTED_KEYS] + [(TEXTS, q) for q in TEXT_KEYS] +
                         [(MIXED + TEXTS, q) for q in MIXED_TEXT_KEYS])
def test_computed_and_text_keys_agree(cls, setup, query):
    fast, plain = both_plans(cls, setup, query, {"p": 0.5})
    assert fast == plain


# Grouping straight by stored values of every plain kind, on nodes and on
# relationships, one key or two: NaNs of either sign are one group, 1 and
# 1.0 and 0.0 and -0.0 are apart, a missing key is the Null group, equal
# texts stored by other statements are one, a list goes its own way, and
# groups come out in first-seen order.
STORED = ["UNWIND [0.0 / 0.0, 1, 1.0, 0.0, -0.0, -(0.0 / 0.0), 'a', 1, null, 0.0 / 0.0, 1.0, -0.0, [1], 'a '] "
          "AS v CREATE (:N {v: v, s: 'a'})-[:R {v: v}]->(:N {s: 'b'})",
          "CREATE (:N {v: 'a', s: 'a'})-[:R {v: 'a'}]->(:N {v: [1], s: 'b'})"]
STORED_GROUPS = [
    ("MATCH (m:N) WHERE m.s = 'a' RETURN m.v AS v, count(*) AS c",
     "[{'v': nan, 'c': 3}, {'v': 1, 'c': 2}, {'v': 1.0, 'c': 2}, {'v': 0.0, 'c': 1}, {'v': -0.0, 'c': 2}, "
     "{'v': 'a', 'c': 2}, {'v': None, 'c': 1}, {'v': [1], 'c': 1}, {'v': 'a ', 'c': 1}]"),
    ("MATCH ()-[r:R]->() RETURN r.v AS v, count(*) AS c",
     "[{'v': nan, 'c': 3}, {'v': 1, 'c': 2}, {'v': 1.0, 'c': 2}, {'v': 0.0, 'c': 1}, {'v': -0.0, 'c': 2}, "
     "{'v': 'a', 'c': 2}, {'v': None, 'c': 1}, {'v': [1], 'c': 1}, {'v': 'a ', 'c': 1}]"),
    ("MATCH (m:N)-[r:R]->(n) RETURN m.v AS v, n.s AS s, count(*) AS c, count(DISTINCT r.v) AS d", None),
    ("MATCH (m:N), (n:N) WHERE n.s = 'b' RETURN n.v AS v, m.v AS w, count(*) AS c", None),
    ("MATCH (m:N) RETURN m.s AS s, m.v AS v, count(*) AS c", None),
    # Rows handed to the grouping straight from the scan, beside rows of an
    # earlier clause and calls reading them.
    ("MATCH (m:N) RETURN m.v AS v, count(*) AS c, collect(m.s) AS l, max(m.v) AS hi", None),
    ("UNWIND [1, 2] AS x MATCH (m:N) RETURN m.v AS v, count(*) AS c", None),
    ("UNWIND [1, 2] AS x MATCH (m:N) RETURN m.v AS v, count(*) AS c, collect(x) AS l", None),
]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("query,expected", STORED_GROUPS)
def test_stored_keys_group_by_kind(cls, query, expected):
    fast, plain = both_plans(cls, STORED, query)
    assert fast[0] == "rows"
    # By text: NaN equals itself there, and 1 and 1.0 differ.
    assert repr(fast) == repr(plain)
    assert expected is None or repr(fast[1]) == expected


@pytest.mark.parametrize("cls", [vyn.Graph, vyn.ToolkitGraph], ids=lambda c: c.__name__)
def test_computed_keys_over_many_combinations(cls):
    # Far more combinations of stored values than groups: the table of
    # combinations is let go of, and the rows still group right.
    rows = plan_pairs.same_rows(cls, MANY, "MATCH (a:Q) RETURN a.uid % 3 AS r, a.g % 2 AS s, count(*) AS c")[1]
    assert sorted((r["r"], r["s"], r["c"]) for r in rows) == [
        (r, s, sum(1 for i in range(5000) if i % 3 == r and (i % 37) % 2 == s)) for r in range(3) for s in range(2)]


# Aggregates alone over a label scan, every call a count, sum, avg, min or
# max of stored properties: each key is read once per row for all its
# calls and min and max keep Integers in place, so Integers after floats,
# strings and NaN, ties of 1 and 1.0, Integer totals beyond 64 bits,
# missing keys and variables an OPTIONAL MATCH leaves Null must fold as the
# values would.
SCANNED = [f"CREATE (:S {{i: 1, x: 5, f: 1.5, s: 'b'}}), (:S {{i: 2, x: {BIG}, f: 0.0 / 0.0}}), "
           f"(:S {{i: 3, x: {BIG}, s: 'a', f: -1}}), (:S {{i: 4, x: 5.0, f: 2}}), (:S {{i: 5, x: 'z', f: 2.5}}), "
           f"(:S {{i: 6, x: -{BIG} - 1}}), (:S {{i: 7, x: null}}), (:S {{i: 8, x: 3}})",
           "MATCH (a:S {i: 1}), (b:S {i: 4}) CREATE (a)-[:R]->(b), (b)-[:R]->(a)"]

SCAN_FOLDS = [
    "MATCH (a:S) WHERE a.i IN [1, 8] RETURN count(*) AS c, sum(a.x) AS s, avg(a.x) AS m, min(a.x) AS lo, "
    "max(a.x) AS hi, count(a.x) AS n",
    "MATCH (a:S) WHERE a.i IN [2, 3] RETURN sum(a.x) AS s, avg(a.x) AS m, max(a.x) AS hi",
    "MATCH (a:S) WHERE a.i IN [2, 3, 6, 6] RETURN sum(a.x) AS s, min(a.x) AS lo, max(a.x) AS hi",
    "MATCH (a:S) WHERE a.i IN [2, 6] RETURN sum(a.x) AS s, min(a.x) AS lo",
    "MATCH (a:S) WHERE a.i < 5 RETURN min(a.x) AS lo, max(a.x) AS hi, sum(a.x) AS s, avg(a.x) AS m",
    "MATCH (a:S) WHERE a.i IN [1, 4, 8] RETURN min(a.x) AS lo, max(a.x) AS hi, count(a.x) AS n",
    "MATCH (a:S) WHERE a.i IN [4, 1] RETURN min(a.x) AS lo, max(a.x) AS hi",
    "MATCH (a:S) RETURN min(a.x) AS lo, max(a.x) AS hi, count(a.x) AS n, count(*) AS c",
    "MATCH (a:S) RETURN sum(a.x) AS s",
    "MATCH (a:S) WHERE a.i > 3 RETURN max(a.x) AS hi, avg(a.x) AS m",
    "MATCH (a:S) RETURN sum(a.f) AS s, avg(a.f) AS m, min(a.f) AS lo, max(a.f) AS hi, count(a.f) AS n",
    "MATCH (a:S) WHERE a.i >= 3 RETURN min(a.f) AS lo, max(a.f) AS hi, min(a.i) AS i0, max(a.i) AS i1",
    "MATCH (a:S) RETURN min(a.s) AS lo, max(a.s) AS hi, count(a.s) AS n, min(a.nope) AS z, sum(a.nope) AS t, "
    "avg(a.nope) AS m, count(a.nope) AS k",
    "MATCH (a:S) RETURN count(a) AS n, max(a.i) AS hi, sum(a.i) AS s, min(a.i) + max(a.i) AS w",
    "MATCH (a:Nope) RETURN count(*) AS c, sum(a.x) AS s, avg(a.x) AS m, min(a.x) AS lo, max(a.x) AS hi",
    "MATCH (a:S) OPTIONAL MATCH (a)-[:R]->(b:S) RETURN count(b) AS n, sum(b.i) AS s, min(b.x) AS lo, "
    "max(b.i) AS hi, count(*) AS c",
    "MATCH (a:S) OPTIONAL MATCH (a)-[:R]->(b:S) RETURN max(a.i) AS hi, min(a.i) AS lo, count(b) AS n",
    "MATCH (a:S)-[:R]->(b:S) RETURN sum(a.i) AS s, max(b.i) AS hi, min(a.x) AS lo, count(b) AS n",
    "MATCH (a:S) RETURN sum(DISTINCT a.i % 3) AS s, min(a.i) AS lo, collect(a.i) AS l, max(a.i) AS hi",
    # The rows after the first handed to the projection directly, or not:
    # a WHERE the filters do not decide, LIMIT, a WITH, a second label.
    "MATCH (a:S) WHERE toString(a.i) <> '3' RETURN max(a.x) AS hi, sum(a.i) AS s, count(*) AS c",
    "MATCH (a:S) WHERE a.i > 1 AND toString(a.i) <> '3' RETURN min(a.x) AS lo, avg(a.i) AS m",
    "MATCH (a:S) WHERE a.i <> 4 RETURN max(a.x) AS hi, min(a.f) AS lo LIMIT 1",
    "MATCH (a:S) WITH max(a.i) AS hi, min(a.x) AS lo RETURN hi, lo",
    "MATCH (a:S:T) RETURN count(*) AS c, max(a.i) AS hi",
    "MATCH (a) RETURN count(*) AS c, max(a.i) AS hi, sum(a.i) AS s",
    # Arguments computed from the records: CASE, functions, arithmetic
    # that fails on one node (an overflow, a String), keys beside them.
    "MATCH (a:S) RETURN sum(CASE WHEN a.i = 2 OR a.i = 5 THEN 1 ELSE 0 END) AS c, sum(size(a.s)) AS n",
    "MATCH (a:S) WHERE a.i <> 2 RETURN sum(a.i * 2) AS s, collect(a.f + 1) AS l, count(DISTINCT a.i % 3) AS d",
    "MATCH (a:S) RETURN sum(a.x + 1) AS s",
    "MATCH (a:S) WHERE a.i < 5 RETURN max(a.x * 2) AS hi",
    "MATCH (a:S) RETURN a.s AS s, sum(a.i + 1) AS t, min(-a.i) AS lo",
    "MATCH (a:S) RETURN avg(toFloat(a.i)) AS m, max(a.s + '!') AS hi, count(a.nope + 1) AS n",
]




@pytest.mark.parametrize("query,expected", [
    ("MATCH (a:S) WHERE a.i IN [1, 4, 8] RETURN min(a.x) AS lo, max(a.x) AS hi, sum(a.x) AS s",
     {"lo": 3, "hi": 5, "s": 13.0}),
    ("MATCH (a:S) WHERE a.i IN [2, 3] RETURN sum(a.x) AS s, avg(a.x) AS m", {"s": BIG, "m": float(BIG)}),
    ("MATCH (a:S) RETURN count(a.x) AS n, max(a.i) AS hi, min(a.s) AS lo", {"n": 7, "hi": 8, "lo": "a"}),
    # min and max over Integers, then other kinds: an equal Float after
    # the best Integer leaves it, a String or NaN takes over.
    ("MATCH (a:S) WHERE a.i IN [4, 1, 8] RETURN min(a.x) AS lo, max(a.x) AS hi", {"lo": 3, "hi": 5}),
    ("MATCH (a:S) WHERE a.i > 3 RETURN min(a.x) AS lo, max(a.x) AS hi, min(a.i) AS il, max(a.i) AS ih",
     {"lo": "z", "hi": 5.0, "il": 4, "ih": 8}),
    ("MATCH (a:S) RETURN min(a.f) AS lo, max(a.f) AS hi, min(a.x) AS xl, max(a.x) AS xh",
     {"lo": -1, "hi": float("nan"), "xl": "z", "xh": BIG}),
])
def test_scan_folds_known(query, expected):
    assert repr(both_plans(vyn.Graph, SCANNED, query)) == repr([("rows", [expected])] * 2)


# Aggregates read through a comprehension or a quantifier, grouped rows
# with "*" (no one layout) handed on unsorted, and a DISTINCT over rows
# whose columns came in different orders: known rows under both plans.
FOLDED = "UNWIND range(1, 4) AS i CREATE (:N {v: i, k: i % 2})"


@pytest.mark.parametrize("query,expected", [
    ("MATCH (n:N) RETURN n.k AS k, [x IN collect(n.v) WHERE x > 1 | x * 10] AS xs ORDER BY k",
     [{"k": 0, "xs": [20, 40]}, {"k": 1, "xs": [30]}]),
    ("MATCH (n:N) RETURN [x IN collect(n) | x.v] AS vs", [{"vs": [1, 2, 3, 4]}]),
    ("MATCH (n:N) RETURN n.k AS k, all(x IN collect(n.v) WHERE x > 1) AS a, single(x IN collect(n.v) WHERE x > 2) AS s,"
     " none(x IN collect(n.v) WHERE x > 3) AS no, any(x IN collect(n.v) WHERE x = 1) AS an ORDER BY k",
     [{"k": 0, "a": True, "s": True, "no": False, "an": False}, {"k": 1, "a": False, "s": True, "no": True, "an": True}]),
    ("MATCH (n:N) RETURN [x IN count(*) | x] AS bad",
     "error: Query execution error: Type error: Expected list in comprehension, got INTEGER"),
    ("MATCH (n:N) WITH n.k AS k, n.v AS v WITH *, count(*) AS c RETURN k, v, c",
     [{"k": 1, "v": 1, "c": 1}, {"k": 0, "v": 2, "c": 1}, {"k": 1, "v": 3, "c": 1}, {"k": 0, "v": 4, "c": 1}]),
    ("UNWIND [1, 2, 1, 9] AS x OPTIONAL MATCH (m:N {v: x}) WITH DISTINCT * RETURN x, m.v AS v",
     [{"x": 1, "v": 1}, {"x": 2, "v": 2}, {"x": 9, "v": None}]),
    # min and max of evaluated values: ties keep the first, kinds mixed
    # in any order, DISTINCT, no value at all, grouped.
    ("UNWIND [3, 1.5, 2, null, 7] AS x RETURN min(x) AS lo, max(x) AS hi", [{"lo": 1.5, "hi": 7}]),
    ("UNWIND [2, 2.0, 1, 1.0] AS x RETURN min(x) AS lo, max(x) AS hi", [{"lo": 1, "hi": 2}]),
    ("UNWIND [2.0, 2, 1.0, 1] AS x RETURN min(x) AS lo, max(x) AS hi", [{"lo": 1.0, "hi": 2.0}]),
    ("UNWIND [1, 'a', 0, [2], 5] AS x RETURN min(x) AS lo, max(x) AS hi", [{"lo": [2], "hi": 5}]),
    ("UNWIND ['b', 4, 'a', -1] AS x RETURN min(x) AS lo, max(x) AS hi", [{"lo": "a", "hi": 4}]),
    (f"UNWIND [5, {BIG}, -{BIG} - 1, 5] AS x RETURN min(DISTINCT x) AS lo, max(DISTINCT x) AS hi",
     [{"lo": -BIG - 1, "hi": BIG}]),
    ("UNWIND [null, null] AS x RETURN min(x) AS lo, max(x) AS hi", [{"lo": None, "hi": None}]),
    ("UNWIND [1, 2, 3, 4, 5, 6] AS x WITH x % 3 AS k, CASE x WHEN 4 THEN 0.5 ELSE x END AS v "
     "RETURN k, min(v) AS lo, max(v) AS hi ORDER BY k",
     [{"k": 0, "lo": 3, "hi": 6}, {"k": 1, "lo": 0.5, "hi": 1}, {"k": 2, "lo": 2, "hi": 5}]),
    ("UNWIND [1, 2, 3] AS x RETURN sum(x) + 0.5 AS s, avg(x) AS m, min(x) * 2 AS lo, max(x) - min(x) AS w",
     [{"s": 6.5, "m": 2.0, "lo": 2, "w": 2}]),
])
def test_folded_values_known(query, expected):
    got = both_plans(vyn.Graph, FOLDED, query)
    want = ("rows", expected) if isinstance(expected, list) else ("error", expected.removeprefix("error: "))
    assert got == [want, want]


# Grouping over the pairs of two MATCHes that share no variable (the second
# matched once and paired with every row), and after OPTIONAL MATCH, UNWIND
# and WITH: keys computed from both sides, properties of either, several
# keys, keys that are Null (a missing property, an OPTIONAL MATCH that found
# nothing) or of mixed kinds (1 and 1.0, a string), DISTINCT aggregates.
PAIRED = ["UNWIND range(0, 23) AS i CREATE (:A {u: i, age: i % 4, city: CASE WHEN i % 7 = 0 THEN null "
          "ELSE 'c' + toString(i % 3) END, k: CASE i % 5 WHEN 0 THEN 1.0 WHEN 1 THEN '1' ELSE i % 2 END})",
          "UNWIND range(0, 9) AS i CREATE (:T {t: i, city: CASE WHEN i = 4 THEN null ELSE 'c' + toString(i % 4) END, "
          "k: i % 3})",
          "MATCH (a:A), (t:T) WHERE a.u % 6 = t.t CREATE (a)-[:IN]->(t)"]
PAIRED_GROUPS = [
    "MATCH (a:A) WHERE a.age = 1 MATCH (t:T) WHERE t.t < 8 RETURN a.city = t.city AS same, count(*) AS c",
    "MATCH (a:A) WHERE a.age = 1 MATCH (t:T) RETURN a.city AS x, t.city AS y, count(*) AS c",
    "MATCH (a:A) MATCH (t:T) WHERE t.t > 2 RETURN a.k = t.k AS same, a.k AS k, count(*) AS c, sum(t.t) AS s",
    "MATCH (a:A) MATCH (t:T) RETURN a.k AS k, count(DISTINCT t.city) AS d, count(DISTINCT t) AS n",
    "MATCH (a:A) WHERE a.u < 9 MATCH (t:T) RETURN (a.u + t.t) % 4 AS r, collect(DISTINCT t.k) AS ks, count(*) AS c",
    "MATCH (a:A) MATCH (t:T) WHERE t.city IS NULL RETURN a.city AS city, t.city AS tc, count(*) AS c",
    "MATCH (a:A) MATCH (t:T) RETURN a.city + t.city AS both, min(a.u) AS lo, max(t.t) AS hi",
    "MATCH (a:A) WHERE a.age < 2 MATCH (t:T) WITH a, t, a.u - t.t AS gap WHERE gap > 0 "
    "RETURN a.city AS city, gap % 3 AS b, count(*) AS c",
    "MATCH (a:A) OPTIONAL MATCH (a)-[:IN]->(t:T) WHERE t.t > 3 RETURN t.city = a.city AS same, t.k AS k, "
    "count(*) AS c, count(t) AS n",
    "UNWIND [1, 1.0, null, '1', 2] AS x MATCH (t:T) RETURN x = t.k AS same, x AS x, count(*) AS c",
    "MATCH (a:A) UNWIND [a.k, a.city] AS v MATCH (t:T) WHERE t.t < 3 RETURN v = t.city AS same, v AS v, "
    "count(*) AS c",
    "MATCH (a:A) MATCH (t:T) RETURN DISTINCT a.city = t.city AS same, t.k AS k",
]


# Grouping keys of stored reads beside items computed from the row (a
# column of a WITH or UNWIND): the rows find their group by the stored
# values and the items' values, so items whose values group apart but
# compare equal (1 and 1.0, 0.0 and -0.0, NaN), Null and Booleans, items
# that turn to Strings or lists midway, thin nodes, and items that fail
# must come out as the plain grouping makes them.
MIXED_KEYS = [
    "MATCH (m:M) UNWIND [1, 1.0, 0.0, -0.0, null, 0.0 / 0.0, true, false] AS x "
    "RETURN m.v AS v, x AS x, count(*) AS c",
    "MATCH (m:M) WITH m, m.w - 1 AS k RETURN m.v AS v, k % 2 AS r, count(*) AS c",
    "MATCH (m:M) WITH m, m.w * 2 AS d RETURN d, m.v AS v, sum(m.w) AS s, collect(m.s) AS ss",
    "MATCH (m:M) UNWIND [m.w, m.v, 'a', 2, [1]] AS x RETURN m.w AS w, x AS x, count(*) AS c",
    "MATCH (m:M) WITH m, m.w + 0 AS w RETURN m.v AS v, w > 1 AS big, m.v * 2 AS dv, count(*) AS c",
    "MATCH (m:M) UNWIND [m.w, m.v] AS x RETURN DISTINCT m.v AS v, x % 2 AS r",
    "MATCH (m:M) WITH m, m.w + 0 AS w RETURN m.v AS v, 10 / (w - 1) AS r, count(*) AS c",
    "MATCH (m:M) WITH m, m.w + 0 AS w RETURN m.v AS v, 10 / (w - 1) AS r, m.s + 1 AS t, count(*) AS c",
    "MATCH (m:M) MATCH (n:M) WHERE n.w = 1 WITH m, n, m.w AS w RETURN m.v AS v, n AS n, w, count(*) AS c",
    "MATCH (m:M) WITH m, m.v * 1 AS v RETURN m.w AS w, v AS v, count(*) AS c",
]
PAIRED_CHAIN = [
    "MATCH (a:A)-[:IN]->(t:T) WITH a, t WHERE a.u > t.t WITH a, t, a.u - t.t AS gap "
    "WITH a.city AS city, gap WHERE gap > 2 WITH city, gap % 3 AS bucket, count(*) AS c "
    "WITH city, bucket, c WHERE c > 0 WITH city, sum(c) AS total, count(bucket) AS buckets "
    "RETURN city, total, buckets",
    "MATCH (a:A), (t:T) WITH a, t, a.u % 5 AS r WITH a.city AS city, t.k AS k, r WHERE r < 4 "
    "RETURN city, k, r % 2 AS h, count(*) AS c",
]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("setup,query", [(MIXED, q) for q in MIXED_KEYS] + [(PAIRED, q) for q in PAIRED_CHAIN])
def test_mixed_keys_agree(cls, setup, query):
    fast, plain = both_plans(cls, setup, query)
    # By text: NaN equals itself there, and 1 and 1.0 differ.
    assert repr(fast) == repr(plain)


def test_mixed_key_items_are_evaluated_once_a_row():
    # A random item beside a stored read: each row folds into the group
    # of the value it drew, whichever way its group is found.
    g = vyn.Graph()
    for statement in MANY:
        g.execute(statement)
    rows = g.execute("MATCH (a:Q) WITH a, toInteger(rand() * 4) AS r RETURN a.k AS k, r, collect(r) AS rs, "
                     "count(*) AS c")
    assert all(set(row["rs"]) == {row["r"]} for row in rows)
    assert sum(row["c"] for row in rows) == 5000
    assert len({(repr(row["k"]), row["r"]) for row in rows}) == len(rows)


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
# `kind`: the outcome's kind, where known (a sum may overflow).
@pytest.mark.parametrize("setup, query, kind", [(SCANNED, q, None) for q in SCAN_FOLDS] +
                         [(PAIRED, q, "rows") for q in PAIRED_GROUPS])
def test_folds_and_groups_agree(cls, setup, query, kind):
    fast, plain = both_plans(cls, setup, query)
    assert kind is None or fast[0] == kind
    # By text: NaN equals itself there, and 5 and 5.0 (1 and 1.0 as keys)
    # differ.
    assert repr(fast) == repr(plain)
