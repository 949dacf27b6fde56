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
