"""Pattern comprehensions asked row after row check their variables' Null
bindings by their places in the row, and find their start in the row's
records by the slot the row's plan fixed for it: the lists and sizes must be the
plain plan's over rows that bind a variable to Null and rows that do not,
with several comprehensions in a row, nested, and after clauses that change
the row's records."""

from plan_pairs import PEOPLE_CHANGED, same_rows, table

# PEOPLE_CHANGED and a pair joined only by L.
CHANGED = PEOPLE_CHANGED + ["CREATE (:P {u: 7})-[:L {w: 4}]->(:Q {u: 8})"]

# Comprehensions over variables some rows bind to Null and others do not,
# several in one row, nested, and after their start's clause changed.
COMPREHENSIONS = [
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(m:Q) RETURN a.u AS u, size([(m)-[:K]->(b) | b]) AS n, "
    "[(m)-[:K]->(b) | b.u] AS l",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(m) WHERE m.u > 2 RETURN a.u AS u, size([(m)-[:K]->(b) | b]) AS n, "
    "[(m)-[:K]->(b) WHERE b.u > 1 | b.u] AS l, size([(m)-->(b) | b.city]) AS c",
    "MATCH (a:P) OPTIONAL MATCH (a)-[r:K]->() WHERE r.w > 1 RETURN a.u AS u, size([(a)-[r]->(b) | b]) AS n",
    "UNWIND [1, null, 3, null] AS x OPTIONAL MATCH (a:P {u: x}) RETURN x, size([(a)-[:K]->(b) | b]) AS n, "
    "[(a)<-[:K]-(b) | b.u] AS l",
    "MATCH (a:P) RETURN a.u AS u, size([(a)-->(b) | b]) AS o, size([(a)<--(b) | b]) AS i, "
    "[(a)-->(b) | size([(b)-->(c) | c])] AS nested",
    "MATCH (a:P) WITH a, size([(a)-->(b) | b]) AS n MATCH (a)-->(c) RETURN a.u AS u, n, "
    "size([(c)-->(d) | d]) AS m, [(c)-->(d) WHERE d.age > 40 | d.u] AS l",
]

test_comprehensions_over_null_bindings = table(same_rows, CHANGED, COMPREHENSIONS)
