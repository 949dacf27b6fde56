"""A MATCH whose matches are only counted (alone, or grouped by what the
rows bound before it), of a chain from a new start to a node the rows
bind, is walked from the bound node: the counts, the order of the groups
and the failures must be the plain plan's, and the shapes where the
reverse could match otherwise (the end bound to something else than a
node, paths, variable-length steps) or show the order of the matches
(rows read for more than their number, groups keyed by the chain) keep the
written direction."""

import pytest

from plan_pairs import CLASSES, PEOPLE, PEOPLE_CHANGED, plan_names, same_failure, same_outcome, table

# 30 people on a ring with chords, a pair joined twice by :K and once by
# :L, then one person gone with their relationships.
DENSE = [
    "UNWIND range(1, 30) AS i CREATE (:P {u: i, age: 18 + i % 40, city: ['x', 'y', 'z'][i % 3]})",
    "MATCH (a:P), (b:P) WHERE b.u = a.u % 30 + 1 OR b.u = (a.u * 7) % 30 + 1 CREATE (a)-[:K {w: a.u % 4}]->(b)",
    "MATCH (a:P {u: 3}), (b:P {u: 9}) CREATE (a)-[:K {w: 9}]->(b), (a)-[:L]->(b)",
    "MATCH (n:P {u: 17}) DETACH DELETE n",
]
FIXTURES = {"people": (PEOPLE, CLASSES), "changed": (PEOPLE_CHANGED, CLASSES), "dense": (DENSE, CLASSES[:2])}


def on_fixtures(queries):
    """A test of every query of `queries` under both plans on each fixture."""

    @pytest.mark.parametrize("fixture, cls", [(f, c) for f, (_, classes) in FIXTURES.items() for c in classes])
    @pytest.mark.parametrize("query", queries)
    def test(fixture, cls, query):
        same_outcome(cls, FIXTURES[fixture][0], query)

    return test


def says(rule, queries, turned, kept):
    """A test that the plan of queries[i] names `rule` for each i of
    `turned`, and not for those of `kept`."""
    return plan_names(rule, [(queries[i], True) for i in turned] + [(queries[i], False) for i in kept])

TURNED = [
    "MATCH (a:P) MATCH (b)-[:K]->(a) RETURN count(*) AS n",
    "MATCH (a:P) WHERE a.u < 12 MATCH (b:P)-[:K]->(c:P)-[:K]->(a) WHERE b.age < 40 RETURN count(*) AS n",
    "MATCH (a:P) MATCH (b)-[:K]-(c)-[:K]-(a) RETURN count(*) AS n",
    "MATCH (a:P) MATCH (b)-[r:K]->(c)-[s:K]->(a) WHERE r.w < s.w RETURN count(*) AS n, count(DISTINCT b) AS d",
    "MATCH (a:P) MATCH (b:P)<-[:K]-(c)-[:K|L]->(a) RETURN count(c) AS n, count(DISTINCT c.city) AS c",
    "MATCH (a:P) MATCH (b)-[:K]->(a) WITH count(*) AS n RETURN n + 1 AS m",
    "MATCH (a:P) MATCH (b)-[:K]->(c)-[:K]->(b)-[:K]->(a) RETURN count(*) AS n",
    "MATCH (a:P) MATCH (b)-[:K]->(a)-[:K]->(a) RETURN count(*) AS n",
    "MATCH (a:P {city: 'x'}) MATCH (b:P {city: 'y'})-[:K {w: 1}]->(c)-[:K]->(a) RETURN count(*) AS n",
    "MATCH (a:P) WITH a MATCH (b)-[:K]->(a) WHERE b.u > a.u RETURN count(*) AS n",
    "MATCH (a:P), (x:P) WHERE x.u < 4 MATCH (b)-[:K]->(c)-[:K]->(a) RETURN count(*) AS n",
    "MATCH (a:P)-[:K]->(m) MATCH (b)-[:K]->(a) RETURN count(*) AS n",
    "MATCH (a:P) MATCH (b)-[:K]->(a) WITH count(*) AS n WHERE n > 1 RETURN n",
    "MATCH (a:P) MATCH (b)-[:K]->(c)-[:K]->(a) RETURN count(*) AS n ORDER BY n LIMIT 1",
    # The plan keeps the written direction.
    "UNWIND [1, 2] AS a MATCH (b)-[:K]->(a) RETURN count(*) AS n",
    "MATCH (x:P) OPTIONAL MATCH (x)-[:L]->(a) MATCH (b)-[:K]->(a) RETURN count(*) AS n",
    "MATCH (a:P) MATCH p = (b)-[:K]->(a) RETURN count(*) AS n",
    "MATCH (a:P) MATCH (b)-[:K*1..2]->(a) RETURN count(*) AS n",
    "MATCH (a:P) MATCH (b)-[:K]->(a) RETURN count(*) AS n, collect(b.u) AS l",
    "MATCH (a:P) MATCH (b)-[:K]->(a) RETURN a.u AS a, count(*) AS n",
    "MATCH (a:P) SET a.seen = 1 WITH a MATCH (b)-[:K]->(a) RETURN count(*) AS n",
    "MATCH (a:P), (b:P) MATCH (b)-[:K]->(a) RETURN count(*) AS n",
    "MATCH (a:P) OPTIONAL MATCH (b)-[:K]->(a) RETURN count(*) AS n",
    "MATCH (a:P) MATCH (b {u: a.u + 1})-[:K]->(a) RETURN count(*) AS n",
    "MATCH (a:P) MATCH (b)-[:K]->(a) MATCH (c)-[:K]->(b) RETURN count(*) AS n",
    "MATCH (x:P)-[a:K]->() WITH x MATCH (b)-[:K]->(a) RETURN count(*) AS n",
    "MATCH (a:P) WITH a.u AS a MATCH (b)-[:K]->(a) RETURN count(*) AS n",
    "MATCH ()-[a:K]->() MATCH (b)-[:K]->(c)-[:K]->(a) RETURN count(*) AS n",
    # Counts grouped by what the rows bound before: the groups come in the rows' order.
    "MATCH (a:P) MATCH (b)-[:K]->(c)-[:K]->(a) RETURN a.city AS city, count(*) AS n",
    "MATCH (a:P) MATCH (b)-[:K]->(a) WITH a, count(b) AS n RETURN a.u AS u, n",
    "MATCH (a:P), (x:P) WHERE x.u < 3 MATCH (b)-[:K]-(a) RETURN x.u AS x, a.age % 2 AS odd, count(DISTINCT b) AS n",
    "MATCH (a:P) MATCH (b)-[:K]->(a) RETURN DISTINCT a.city AS city, count(*) AS n ORDER BY n LIMIT 2",
    # ... not by what the chain binds, by a random key, or without a count.
    "MATCH (a:P) MATCH (b)-[:K]->(a) RETURN b.city AS city, count(*) AS n",
    "MATCH (a:P) MATCH (b)-[:K]->(a) RETURN a.u + toInteger(rand()) AS u, count(*) AS n",
    "MATCH (a:P) MATCH (b)-[:K]->(a) RETURN a.u AS u",
    "MATCH (a:P) MATCH (b)-[:K]->(a) RETURN a.u AS u, [x IN [1] | x + b.u] AS l, count(*) AS n",
    "MATCH (a:P) MATCH (b)-[:K]-(c)-[:K]-(a) RETURN b.u AS u, count(*) AS n",
]

test_counts_from_the_bound_end = on_fixtures(TURNED)

# A WHERE that fails on a match fails either way (the subtraction fails
# alike on every match, so the text is the same whichever comes first).
test_failures_from_the_bound_end = table(same_failure, DENSE, [
    "MATCH (a:P) MATCH (b)-[:K]->(c)-[:K]->(a) WHERE b.u - true > 1 RETURN count(*) AS n",
    "MATCH (a:P) MATCH (b)-[:K]->(a) WITH count(*) AS n RETURN nosuch AS x",
])

test_the_plan_says_where_counts_start_from_the_end = says(
    "CountFromBoundEnd", TURNED, [0, 1, 5, 9, 11, 19, 24, 28, 29, 30, 31],
    [14, 15, 16, 17, 18, 20, 21, 22, 23, 26, 27, 32, 33, 34, 35, 36])

# An EXISTS subquery or pattern predicate whose chain ends at a node the
# row binds asks its chain from that node: whether a match exists must be
# the plain plan's, and the shapes where the reverse could match otherwise
# keep the written direction.
EXISTING = [
    "MATCH (a:P) WHERE EXISTS { MATCH (b)-[:K]->(c)-[:K]->(a) } RETURN a.u AS a",
    "MATCH (a:P) WHERE EXISTS { MATCH (b:P)-[:K]->(c)-[:K]->(a) WHERE b.age > 40 } RETURN a.u AS a",
    "MATCH (a:P) WHERE NOT EXISTS { MATCH (b)-[r:K]->(a) WHERE r.w > 1 } RETURN a.u AS a",
    "MATCH (a:P) WHERE a.u > 1 AND EXISTS { (b:P {city: 'x'})-[:K]-(a) } RETURN a.u AS a",
    "MATCH (a:P) WHERE (:P)-[:K]->()-[:K]->(a) OR a.u = 4 RETURN a.u AS a",
    "MATCH (a:P) WHERE NOT (:P {city: 'y'})-[:K]->(a) RETURN a.u AS a",
    "MATCH (a:P)-[:K]->(m) WHERE EXISTS { MATCH (b)-[:K]->(m) WHERE b.u <> a.u RETURN 1 } RETURN a.u AS a, m.u AS m",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(m) WHERE EXISTS { MATCH (b)-[:K]->(c)-[:K]->(m) } RETURN a.u AS a, m.u AS m",
    "MATCH (a:P) WITH a MATCH (x:P) WHERE x.u < 3 AND EXISTS { MATCH (b)-[:K]->(a) WHERE b.u = x.u } "
    "RETURN a.u AS a, x.u AS x",
    "MATCH (a:P) WHERE EXISTS { MATCH (b)-[:K]->(a)-[:K]->(a) } RETURN a.u AS a",
    # The written direction kept.
    "UNWIND [1, 2] AS a MATCH (x:P) WHERE EXISTS { MATCH (b)-[:K]->(a) } RETURN a, x.u AS x",
    "MATCH (a:P) WHERE EXISTS { MATCH (b)-[:K*1..2]->(a) } RETURN a.u AS a",
    "MATCH (a:P) WHERE EXISTS { MATCH p = (b)-[:K]->(a) } RETURN a.u AS a",
    "MATCH (a:P) WHERE EXISTS { MATCH (b)-[:K]->(a) RETURN b.u AS u } RETURN a.u AS a",
    "MATCH (a:P) WHERE EXISTS { MATCH (b)-[:K]->(a) WITH b WHERE b.u > 1 RETURN b } RETURN a.u AS a",
    "MATCH (a:P), (b:P) WHERE EXISTS { MATCH (b)-[:K]->(c)-[:K]->(a) } RETURN a.u AS a, b.u AS b",
    "MATCH (a:P) WHERE EXISTS { MATCH (b {u: a.u + 1})-[:K]->(a) } RETURN a.u AS a",
    "MATCH ()-[a:K]->() WITH a MATCH (x:P) WHERE EXISTS { MATCH (b)-[:K]->(a) } RETURN count(*) AS n",
    "MATCH (a:P) RETURN a.u AS a, EXISTS { MATCH (b)-[:K]->(a) } AS e",
    "MATCH (a:P) WHERE [x IN [1] WHERE EXISTS { MATCH (b)-[:K]->(a) }] <> [] RETURN a.u AS a",
]

test_exists_from_the_bound_end = on_fixtures(EXISTING)

# A WHERE of the subquery that fails: every match is asked either way.
test_exists_failures_from_the_bound_end = table(same_failure, DENSE, [
    "MATCH (a:P) WHERE EXISTS { MATCH (b)-[:K]->(c)-[:K]->(a) WHERE b.u - true > 1 } RETURN a.u AS a",
    "MATCH (a:P) WHERE EXISTS { MATCH (b)-[:K]->(a) WHERE b.city * 2 > 1 } RETURN a.u AS a",
])

test_the_plan_says_where_tests_start_from_the_end = says(
    "ExistsFromBoundEnd", EXISTING, [0, 1, 2, 3, 4, 5, 6, 7, 8], [10, 11, 12, 13, 14, 15, 16, 17, 18, 19])
