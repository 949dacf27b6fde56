"""A MATCH whose matches are only counted (alone, or grouped by what the
rows bound before it), of a chain from a new start to a node the rows
bind, is walked from the bound node: the counts, the order of the groups
and the failures must be the plain plan's, and the shapes where the
reverse could match otherwise (the end bound to something else than a
node, paths, variable-length steps) or show the order of the matches
(rows read for more than their number, groups keyed by the chain) keep the
written direction."""

from plan_pairs import CLASSES, PEOPLE, PEOPLE_CHANGED, plan_names, same_failure, same_outcome, table

# 30 people on a ring with chords, a pair joined twice by :K and once by
# :L, then one person gone with their relationships.
DENSE = [
    "UNWIND range(1, 30) AS i CREATE (:P {u: i, age: 18 + i % 40, city: ['x', 'y', 'z'][i % 3]})",
    "MATCH (a:P), (b:P) WHERE b.u = a.u % 30 + 1 OR b.u = (a.u * 7) % 30 + 1 CREATE (a)-[:K {w: a.u % 4}]->(b)",
    "MATCH (a:P {u: 3}), (b:P {u: 9}) CREATE (a)-[:K {w: 9}]->(b), (a)-[:L]->(b)",
    "MATCH (n:P {u: 17}) DETACH DELETE n",
]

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

test_counts_from_the_bound_end = table(same_outcome, PEOPLE, TURNED)
test_counts_from_the_bound_end_after_changes = table(same_outcome, PEOPLE_CHANGED, TURNED)
test_counts_from_the_bound_end_dense = table(same_outcome, DENSE, TURNED, classes=CLASSES[:2])

# A WHERE that fails on a match fails either way (the subtraction fails
# alike on every match, so the text is the same whichever comes first).
test_failures_from_the_bound_end = table(same_failure, DENSE, [
    "MATCH (a:P) MATCH (b)-[:K]->(c)-[:K]->(a) WHERE b.u - true > 1 RETURN count(*) AS n",
    "MATCH (a:P) MATCH (b)-[:K]->(a) WITH count(*) AS n RETURN nosuch AS x",
])

test_the_plan_says_where_counts_start_from_the_end = plan_names("CountFromBoundEnd", [
    (TURNED[0], True), (TURNED[1], True), (TURNED[5], True), (TURNED[9], True), (TURNED[11], True),
    (TURNED[14], False), (TURNED[15], False), (TURNED[16], False), (TURNED[17], False), (TURNED[18], False),
    (TURNED[19], True), (TURNED[20], False), (TURNED[21], False), (TURNED[22], False), (TURNED[23], False),
    (TURNED[24], True), (TURNED[26], False), (TURNED[27], False),
    (TURNED[28], True), (TURNED[29], True), (TURNED[30], True), (TURNED[31], True),
    (TURNED[32], False), (TURNED[33], False), (TURNED[34], False), (TURNED[35], False), (TURNED[36], False),
])
