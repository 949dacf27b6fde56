"""WHERE conjuncts checked on store records before a match is built (start
filters, arithmetic filters, filters on a chain's far nodes, on the walks of
EXISTS and of pattern comprehensions) give the rows and the error texts of
the plain plan, over properties of mixed kinds and missing keys."""

import pytest

import vyn

from plan_pairs import PEOPLE, both_plans

# `age` is a String on one node and missing on another; `city` is missing
# on one.
CASES = [
    # Comparisons with constants: Integers, Strings, kinds that never compare.
    ("MATCH (a:P) WHERE a.age >= 45 RETURN a.u AS u ORDER BY u", "rows"),
    ("MATCH (a:P) WHERE 45 > a.age RETURN a.u AS u ORDER BY u", "rows"),
    ("MATCH (a:P) WHERE a.city = 'x' RETURN a.u AS u ORDER BY u", "rows"),
    ("MATCH (a:P) WHERE a.city <> 'x' RETURN a.u AS u ORDER BY u", "rows"),
    ("MATCH (a:P) WHERE a.age = 'old' RETURN a.u AS u ORDER BY u", "rows"),
    ("MATCH (a:P) WHERE a.city < 'y' AND a.age > 1 RETURN a.u AS u ORDER BY u", "rows"),
    ("MATCH (a:P) WHERE NOT a.city = 'x' RETURN a.u AS u ORDER BY u", "rows"),
    # String predicates, membership, nullness.
    ("MATCH (a:P) WHERE a.city STARTS WITH 'x' RETURN a.u AS u ORDER BY u", "rows"),
    ("MATCH (a:P) WHERE 'xy' STARTS WITH a.city RETURN a.u AS u ORDER BY u", "rows"),
    ("MATCH (a:P) WHERE a.age ENDS WITH 'd' RETURN a.u AS u ORDER BY u", "rows"),
    ("MATCH (a:P) WHERE a.city CONTAINS '' RETURN a.u AS u ORDER BY u", "rows"),
    ("MATCH (a:P) WHERE a.age IN [30, 'old', null] RETURN a.u AS u ORDER BY u", "rows"),
    ("MATCH (a:P) WHERE a.city IN $s RETURN a.u AS u ORDER BY u", "rows"),
    ("MATCH (a:P) WHERE a.city IN null RETURN a.u AS u ORDER BY u", "rows"),
    ("MATCH (a:P) WHERE a.city IS NULL RETURN a.u AS u ORDER BY u", "rows"),
    ("MATCH (a:P) WHERE a.city IS NOT NULL AND a.age < 50 RETURN a.u AS u ORDER BY u", "rows"),
    # Each test of a stored value against a constant, read on either side,
    # over values of the constant's kind, of another kind, and missing.
    ("MATCH (a:P) WHERE 'x' = a.city AND 45 <= a.age RETURN a.u AS u ORDER BY u", "rows"),
    ("MATCH (a:P) WHERE a.age <> 30 AND a.city <> 'y' RETURN a.u AS u ORDER BY u", "rows"),
    ("MATCH (a:P) WHERE a.age < 44.5 AND a.city ENDS WITH 'y' RETURN a.u AS u ORDER BY u", "rows"),
    ("MATCH (a:P) WHERE a.nokey IS NULL AND a.city CONTAINS 'x' RETURN a.u AS u ORDER BY u", "rows"),
    ("MATCH (a:P) WHERE a.age > 40 AND a.age STARTS WITH 'o' RETURN a.u AS u ORDER BY u", "rows"),
    # A regular expression: a String age matches, an Integer one fails
    # unless an earlier conjunct is false or no match reaches the WHERE.
    ("MATCH (a:P) WHERE a.city =~ '[xy]' RETURN a.u AS u ORDER BY u", "rows"),
    ("MATCH (a:P) WHERE a.age =~ 'o.*' RETURN a.u AS u ORDER BY u", "error"),
    ("MATCH (a:P) WHERE toString(a.age) = a.age AND a.age =~ 'o.*' RETURN a.u AS u ORDER BY u", "rows"),
    ("MATCH (a:P) WHERE a.u = 4 AND a.age =~ 'o.*' RETURN a.u AS u ORDER BY u", "rows"),
    ("MATCH (a:P)-[:K]->(b:P) WHERE a.age =~ 'o.*' AND b.u > 1 RETURN count(*) AS n", "error"),
    ("MATCH (a:P)-[:K]->(b:Q) WHERE a.age =~ 'o.*' RETURN count(*) AS n", "rows"),
    ("MATCH (a:P)-[:K]->(b:P) WHERE a.city =~ 'x' AND b.age < 50 RETURN a.u AS a, b.u AS b ORDER BY a, b", "rows"),
    ("MATCH (a:P)-[:K]->(b:P) WHERE b.age =~ '4.' RETURN count(*) AS n", "error"),
    ("MATCH (a:P) WHERE a.city =~ '(' RETURN a.u AS u", "error"),
    ("MATCH (a:P) WHERE a.city =~ $s RETURN a.u AS u ORDER BY u", "rows"),
    # Arithmetic over stored values: a String age concatenates, multiplies
    # into a failure the WHERE reports unless an earlier conjunct is false.
    ("MATCH (a:P) WHERE a.age + 1 > 40 RETURN a.u AS u ORDER BY u", "rows"),
    ("MATCH (a:P) WHERE a.age * 2 > 60 RETURN a.u AS u ORDER BY u", "error"),
    ("MATCH (a:P) WHERE a.u <> 4 AND a.age * 2 > 60 RETURN a.u AS u ORDER BY u", "rows"),
    ("MATCH (a:P) WHERE a.age * 2 > 60 AND a.u <> 4 RETURN a.u AS u ORDER BY u", "error"),
    ("MATCH (a:P) WHERE a.u % 0 = 1 RETURN a.u AS u ORDER BY u", "rows"),
    ("MATCH (a:P) WHERE -a.u < -2 AND a.u ^ 2 > 3 RETURN a.u AS u ORDER BY u", "rows"),
    ("MATCH (a:P) WHERE a.city > 1 RETURN a.u AS u ORDER BY u", "rows"),
    # Filters over two ends of a hop, and on the far end only.
    ("MATCH (a:P)-[:K]->(b) WHERE a.age < b.age - 10 RETURN a.u AS a, b.u AS b ORDER BY a, b", "rows"),
    ("MATCH (a:P)-[r:K]->(b) WHERE r.w + a.u = b.u RETURN a.u AS a, b.u AS b ORDER BY a, b", "rows"),
    ("MATCH (a:P)-[:K]->(b)-[:K]->(c) WHERE c.city = 'x' RETURN count(*) AS n", "rows"),
    ("MATCH (a:P)-[:K]-(b:P) WHERE b.age * 1 > 40 RETURN count(*) AS n", "rows"),
    ("MATCH (a:P)-[:K]-(b:P) WHERE b.city * 1 > 40 RETURN count(*) AS n", "error"),
    ("MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b) WHERE b.age > 40 RETURN a.u AS a, b.u AS b ORDER BY a, b", "rows"),
    # Values of the row as operands.
    ("UNWIND [30, 'old', null] AS x MATCH (a:P) WHERE a.age = x RETURN x, a.u AS u ORDER BY u", "rows"),
    ("UNWIND [1, 2] AS x MATCH (a:P)-[:K]->(b) WHERE b.u = a.u + x RETURN x, b.u AS u ORDER BY x, u", "rows"),
    ("MATCH (a:P) WHERE EXISTS { MATCH (a)-[:K]->(b) WHERE b.city = a.city } RETURN a.u AS u ORDER BY u", "rows"),
    ("MATCH (a:P) WHERE EXISTS { MATCH (a)-[:K]->(b) WHERE b.age > a.age } RETURN a.u AS u ORDER BY u", "rows"),
    ("MATCH (a:P) WHERE EXISTS { MATCH (a)-[:K]->(b) WHERE b.city STARTS WITH a.city AND b.age <> a.age } "
     "RETURN a.u AS u ORDER BY u", "rows"),
    ("UNWIND [45, 45.0, 'x', null] AS x MATCH (a:P) WHERE x > a.age RETURN toString(x) AS x, a.u AS u ORDER BY x, u",
     "rows"),
    ("MATCH (a:P) RETURN a.u AS u, [(a)-[:K]->(b) WHERE b.age >= 45 | b.u] AS l ORDER BY u", "rows"),
    ("MATCH (a:P) RETURN a.u AS u, [(a)-[:K]->(b) WHERE b.age / 0 > 1 | b.u] AS l ORDER BY u", "rows"),
    ("MATCH (a:P) RETURN a.u AS u, [(a)-[:K]->(b) WHERE b.city * 2 > 1 | b.u] AS l ORDER BY u", "error"),
]


@pytest.mark.parametrize("query, kind", CASES)
def test_filters_on_records_agree_with_the_plain_plan(query, kind):
    optimised, plain = both_plans(vyn.Graph, PEOPLE, query, {"s": "xy"})
    assert optimised == plain
    assert optimised[0] == kind


# Two stored values compared with each other: every kind against every
# other (Integers equal to Floats, -0.0 and 0.0, a NaN, Strings that are
# prefixes of each other, a Boolean, a List, a missing key), on the two
# ends of a hop, on one record, and on a relationship's property.
MIXED = ["UNWIND [[1, 1], [2, 2], [3, 2], [4, 2.0], [5, 1.5], [6, -0.0], [7, 0.0], [8, 'ab'], [9, 'abc'], "
         "[10, 'b'], [11, ''], [12, true], [13, [1, 2]], [14, null]] AS p "
         "CREATE (:M {n: p[0], x: p[1], y: CASE WHEN p[0] % 3 = 0 THEN 'ab' ELSE p[0] % 4 END})",
         "CREATE (:M {n: 15, x: 0.0 / 0.0, y: 0.0 / 0.0})",
         "MATCH (a:M), (b:M) CREATE (a)-[:R {w: b.y}]->(b)"]

COMPARED = ["=", "<>", "<", "<=", ">", ">=", "STARTS WITH", "ENDS WITH", "CONTAINS"]
STORED_PAIRS = [
    "MATCH (a:M)-[:R]->(b:M) WHERE a.x {op} b.x RETURN a.n AS a, b.n AS b ORDER BY a, b",
    "MATCH (a:M)-[:R]->(b:M) WITH a, b WHERE b.y {op} a.x RETURN a.n AS a, b.n AS b ORDER BY a, b",
    "MATCH (a:M)-[r:R]->(b:M) WHERE r.w {op} a.x RETURN a.n AS a, b.n AS b ORDER BY a, b",
    "MATCH (a:M) WHERE a.x {op} a.y RETURN a.n AS a ORDER BY a",
    "MATCH (a:M)-[:R]->(b:M) WHERE a.x {op} b.nokey RETURN count(*) AS c",
    "MATCH (a:M)-[:R]->(b:M) WHERE a.x {op} b.x AND a.n < b.n RETURN a.n AS a, b.n AS b ORDER BY a, b",
]


@pytest.mark.parametrize("op", COMPARED)
@pytest.mark.parametrize("template", STORED_PAIRS)
def test_two_stored_values_compared_agree_with_the_plain_plan(template, op):
    optimised, plain = both_plans(vyn.Graph, MIXED, template.format(op=op))
    assert optimised == plain
    assert optimised[0] == "rows"


# A stored value against a constant, a parameter or a value of the row, of
# each kind the records hold (Strings ordered, Floats, a NaN).
AGAINST = ["'ab'", "1.5", "-0.0", "2", "0.0 / 0.0", "$p"]
AGAINST_TEMPLATES = [
    "MATCH (a:M) WHERE a.x {op} {c} RETURN a.n AS a ORDER BY a",
    "MATCH (a:M) WHERE {c} {op} a.x RETURN a.n AS a ORDER BY a",
    "UNWIND [{c}] AS c MATCH (a:M) WHERE a.x {op} c RETURN a.n AS a ORDER BY a",
]


@pytest.mark.parametrize("op", COMPARED)
@pytest.mark.parametrize("c", AGAINST)
@pytest.mark.parametrize("template", AGAINST_TEMPLATES)
def test_a_stored_value_against_a_constant_agrees_with_the_plain_plan(template, c, op):
    optimised, plain = both_plans(vyn.Graph, MIXED, template.format(op=op, c=c), {"p": "abc"})
    assert optimised == plain


# Integer arithmetic over stored values (a flat program reading records)
# where some values are no Integers: the general way answers those rows.
STORED_ARITHMETIC = [
    "MATCH (a:M)-[:R]->(b:M) WHERE a.n <= 7 AND b.n <= 7 RETURN a.n AS a, b.n AS b, b.x - a.x AS d, "
    "a.x + b.x AS s, b.x - a.x > 0 AS up ORDER BY a, b",
    "MATCH (a:M)-[r:R]->(b:M) WHERE a.n <= 7 AND b.n <= 7 AND r.w + a.x > b.x - 1 "
    "RETURN a.n AS a, b.n AS b ORDER BY a, b",
    "MATCH (a:M)-[:R]->(b:M) WHERE a.n <= 7 AND b.n <= 7 WITH a, b, b.x - a.x AS gap WHERE gap > 0 "
    "RETURN a.n % 2 AS k, gap % 2 AS g, count(*) AS c ORDER BY k, g",
]


@pytest.mark.parametrize("query", STORED_ARITHMETIC)
def test_arithmetic_over_stored_values_agrees_with_the_plain_plan(query):
    optimised, plain = both_plans(vyn.Graph, MIXED, query)
    assert optimised == plain
    assert optimised[0] == "rows" and optimised[1]


# `v.key = c1 OR v.key = c2 ...` answers as membership in the literals (a
# direct test of records where they are all Integers or all Strings), over
# stored values of every kind, on nodes, relationships and maps, in a
# WHERE, a projection and an OPTIONAL MATCH.
EQUALITIES = [("1", "2"), ("'ab'", "'b'"), ("2", "1.5"), ("1", "null"), ("true", "'ab'"), ("0.0", "2"),
              ("1", "1")]
EQUALITY_TEMPLATES = [
    "MATCH (a:M) WHERE a.x = {a} OR a.x = {b} RETURN a.n AS a ORDER BY a",
    "MATCH (a:M) WHERE (a.x = {a} OR ({b} = a.x)) AND a.n > 1 RETURN a.n AS a ORDER BY a",
    "MATCH (a:M) WHERE NOT (a.x = {a} OR a.x = {b} OR a.x = 'abc') RETURN a.n AS a ORDER BY a",
    "MATCH (a:M) RETURN a.n AS a, a.x = {a} OR a.x = {b} AS t ORDER BY a",
    "MATCH (a:M) WITH {{x: a.x}} AS m, a.n AS n WHERE m.x = {a} OR m.x = {b} RETURN n ORDER BY n",
    "MATCH (a:M)-[r:R]->(b:M) WHERE a.n < 4 AND (r.w = {a} OR r.w = {b}) RETURN a.n AS a, b.n AS b ORDER BY a, b",
    "MATCH (a:M) WHERE a.n < 5 OPTIONAL MATCH (a)-[:R]->(b:M) WHERE b.x = {a} OR b.x = {b} "
    "RETURN a.n AS a, count(b) AS c ORDER BY a",
    "UNWIND [{{x: {a}}}, null, 7] AS m RETURN m.x = {a} OR m.x = {b} AS t",
]


@pytest.mark.parametrize("pair", EQUALITIES)
@pytest.mark.parametrize("template", EQUALITY_TEMPLATES)
def test_equalities_of_one_read_agree_with_the_plain_plan(template, pair):
    optimised, plain = both_plans(vyn.Graph, MIXED, template.format(a=pair[0], b=pair[1]))
    assert optimised == plain
