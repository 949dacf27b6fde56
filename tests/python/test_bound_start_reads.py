"""A MATCH that walks from a node the rows already bind (a clause before bound
it) keeps its own new variables as store records, as a MATCH of a new start
does. Rows, their order and failures must be the plain plan's, whether the
rows carry the start as a record or as a value, bound to Null or to
something that is no node."""

from plan_pairs import PEOPLE, PEOPLE_CHANGED, same_failure, same_outcome, table

# PEOPLE_CHANGED and a pair joined only by L.
CHANGED = PEOPLE_CHANGED + ["CREATE (:P {u: 7})-[:L {w: 4}]->(:Q {u: 8})"]

FROM_BOUND_STARTS = [
    # The start carried as a record from the MATCH before.
    "MATCH (a:P) WHERE a.age > 40 MATCH (a)-[:K]->(b) RETURN a.u AS a, b.u AS b, b.city AS city",
    "MATCH (a:P) WHERE a.u < 4 MATCH (a)-[r:K]->(b:P) RETURN sum(b.u) AS s, count(r) AS n, collect(r.w) AS ws",
    "MATCH (a:P) MATCH (a)-[:K]->(b) RETURN b.city AS city, count(*) AS n",
    "MATCH (a:P) MATCH (a)-[:K]->(b) RETURN b ORDER BY b.u DESC LIMIT 2",
    "MATCH (a:P) WHERE a.u > 1 MATCH (a)-[:K]->(b) WHERE b.age > a.age RETURN a.u AS a, b.u AS b",
    "MATCH (a:P) MATCH (a)-[r:K {w: 1}]->(b {city: 'y'}) RETURN r.w AS w, b.u AS u",
    "MATCH (a:P) MATCH (a)-[:K|L]-(b)-[:K]->(c) RETURN a.u AS a, b.u AS b, c.age AS age",
    "MATCH (a:P) MATCH (a)-[:K]->(a) RETURN a.u AS u",
    # The start a value of the rows: through a WITH, an UNWIND, a DISTINCT.
    "MATCH (a:P) WITH a WHERE a.city = 'x' MATCH (a)-[:K]->(b)-[:K]->(c) RETURN a.u AS a, b.u AS b, c.u AS c",
    "MATCH (a:P) WITH a, a.u AS u MATCH (a)<-[:K]-(b) RETURN u, b.age AS age",
    "MATCH (a:P) WITH a ORDER BY a.u DESC MATCH (a)-[:K]->(b) RETURN a.u AS a, b.u AS b",
    "MATCH (a:P) WITH a MATCH (a)-[:K]->(b) WITH b, count(*) AS n RETURN b.u AS u, n",
    "UNWIND [1, 3, 5, 9] AS k MATCH (a:P {u: k}) MATCH (a)-[:K]-(b) RETURN k, b.u AS b",
    "MATCH (x:P)-[:K]->(m) WITH DISTINCT m AS a MATCH (a)-[:K]->(b) RETURN a.u AS a, b.city AS city",
    "MATCH (a:P) WITH collect(a) AS all UNWIND all AS a MATCH (a)-[:K]->(b) RETURN a.u AS a, b.u AS b",
    # Bound to Null, or to no node: no match, or the plain plan's error.
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(m:Q) WITH m AS a MATCH (a)-[:K]->(b) RETURN count(*) AS n",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(m) WHERE m.u > 2 WITH m AS a MATCH (a)-[:K]->(b) RETURN a.u AS a, b.u AS b",
    "WITH 1 AS a MATCH (a)-[:K]->(b) RETURN b.u AS u",
    "MATCH ()-[r:K]->() WITH r AS a MATCH (a)-[:K]->(b) RETURN b.u AS u",
]

test_matches_from_bound_starts = table(same_outcome, PEOPLE, FROM_BOUND_STARTS)
test_matches_from_bound_starts_after_changes = table(same_outcome, CHANGED, FROM_BOUND_STARTS)

test_failures_from_bound_starts = table(same_failure, PEOPLE, [
    "MATCH (a:P) MATCH (a)-[:K]->(b) WHERE b.city - 1 > 0 RETURN b.u AS u",
    "MATCH (a:P) WITH a MATCH (a)-[:K]->(b) RETURN b.u AS u, b.city - 1 AS c",
])
