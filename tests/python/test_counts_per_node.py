"""A MATCH whose matches only a grouping by one of its nodes counts hands the
grouping one row per node, standing for all the matches through it: the
groups, their counts, their order and any failure must be the plain plan's,
on every kind of pattern, and the shapes whose rows must be read one by one
keep them."""

import pytest

from plan_pairs import CLASSES, PEOPLE, PEOPLE_CHANGED, plan_names, same_failure, same_outcome, same_rows, table

# PEOPLE_CHANGED and a pair joined only by L.
CHANGED = PEOPLE_CHANGED + ["CREATE (:P {u: 7})-[:L]->(:Q {u: 8})"]

# (query, whether the MATCH counts per node)
QUERIES = [
    # By the start of one chain: the walker counts each start's matches.
    ("MATCH (a:P)-[:K]->(b) WITH a, count(b) AS n RETURN a.u AS a, n", True),
    ("MATCH (a:P)-[:K]->(b) RETURN a.u AS u, count(*) AS n", True),
    ("MATCH (a:P)-[:K]->(b:P) WITH a, count(*) AS n WHERE n > 1 RETURN a.u AS u, n", True),
    ("MATCH (a:P)<-[:K]-(b:P) RETURN a.u AS u, count(b) AS n", True),
    ("MATCH (a)-[r]-(b) RETURN a.u AS u, count(r) AS n, count(*) AS m", True),
    ("MATCH (a)-[r:K|L]->(b) RETURN a.u AS u, count(r) AS n", True),
    ("MATCH (a:P)-[:L]->(b) RETURN a.u AS u, count(*) AS n", True),
    ("MATCH (a:P)-[:K]->(b:Q) RETURN a.u AS u, count(*) AS n", True),
    ("MATCH (a:Nope)-[:K]->(b) RETURN a.u AS u, count(*) AS n", True),
    ("MATCH (a:P)-[:K]->(b) RETURN a, count(a) AS n", True),
    ("MATCH (a:P)-[:K]->(b) RETURN a.city AS city, count(*) AS n", True),
    ("MATCH (a:P)-[:K]->(b) RETURN a.city AS city, a.age AS age, count(b) AS n", True),
    ("MATCH (a:P {city: 'x'})-[:K {w: 1}]->(b) RETURN a.u AS u, count(*) AS n", True),
    ("MATCH (a:P)-[:K]->(b {city: 'x'}) RETURN a.u AS u, count(*) AS n", True),
    ("MATCH (a:P)-[:K]->(b)-[:K]->(c) RETURN a.u AS u, count(c) AS n", True),
    ("MATCH (a)-[:K]-(b)-[:K]-(c) RETURN a.u AS u, count(*) AS n", True),
    ("MATCH (a)-[:K]->(b)-[:K]->(a) RETURN a.u AS u, count(*) AS n", True),
    ("MATCH (a:P)-[:K*1..2]->(b) RETURN a.u AS u, count(b) AS n", True),
    ("MATCH (a:P)-[:K*0..1]-(b) RETURN a.u AS u, count(*) AS n", True),
    # By the start, under a WHERE on the start alone: each start it keeps
    # counted (the WHERE asked only of starts with matches).
    ("MATCH (a:P)-[:K]->(b) WHERE a.age > 40 RETURN a.u AS u, count(*) AS n", True),
    ("MATCH (a:P)-[:K]->(b) WHERE a.age - 1 > 40 RETURN a.u AS u, count(*) AS n", True),
    ("MATCH (a)-[:K]-(b) WHERE a.city = 'x' OR a.age > 50 WITH a, count(b) AS n RETURN a.u AS u, n", True),
    ("MATCH (a:P)-[:K]->(b)-[:K]->(c) WHERE NOT a.u IN [2] RETURN a.city AS city, count(*) AS n", True),
    # By another node, or with a WHERE, a path or more parts: tallied.
    ("MATCH (a:P)-[:K]->(b) RETURN b.u AS u, count(*) AS n", True),
    ("MATCH (a:P)-[:K]->(b) RETURN b, count(a) AS n", True),
    ("MATCH (a)-[:K]-(b) RETURN b.city AS city, count(*) AS n", True),
    ("MATCH (a:P)-[:K]->(b)<-[:K]-(c) RETURN b.city AS city, count(*) AS n", True),
    ("MATCH (a)-[:K*1..2]->(b) RETURN b.u AS u, count(*) AS n", True),
    ("MATCH (a:P)-[:K]->(b) WHERE b.age > 40 RETURN a.u AS u, count(*) AS n", True),
    ("MATCH (a:P)-[:K]->(b:P) WHERE a.age > 40 RETURN b.u AS u, count(a) AS n ORDER BY n DESC, u LIMIT 2", True),
    ("MATCH p = (a:P)-[:K]->(b) RETURN a.u AS u, count(p) AS n", True),
    ("MATCH (a:P)-[:K]->(b), (c:Q) RETURN c.u AS u, count(*) AS n", True),
    ("MATCH (a:P)-[:K]->(b), (c:Q) RETURN a.u AS u, count(*) AS n", True),
    ("MATCH (a:P {u: 1}), p = shortestPath((a)-[:K*]->(b:P)) RETURN b.u AS u, count(p) AS n", True),
    # Ordered, limited and filtered groupings, and clauses after.
    ("MATCH (a:P)-[:K]->(b) WITH a, count(b) AS n ORDER BY n DESC, a.u LIMIT 2 RETURN a.u AS u, n", True),
    ("MATCH (a:P)-[:K]-(b) RETURN a.u AS u, count(*) AS n ORDER BY n DESC, u", True),
    ("MATCH (a:P)-[:K]-(b) RETURN b.u AS u, count(*) AS n ORDER BY n DESC, u SKIP 1 LIMIT 2", True),
    ("MATCH (a:P)-[:K]->(b) WITH a, count(b) AS n WHERE n > 1 RETURN count(*) AS c", True),
    ("MATCH (a:P)-[:K]->(b) WITH b, count(*) AS n MATCH (b)<-[:K]-(c) RETURN b.u AS u, n, c.u AS c", True),
    ("MATCH (a:P)-[:K]->(b) WITH a, count(b) AS n SET a.n = n RETURN a.u AS u, a.n AS n", True),
    # Shapes whose rows are read one by one.
    ("MATCH (a:P)-[:K]->(b) RETURN a.u AS u, count(*) * 2 AS n", False),
    ("MATCH (a:P)-[:K]->(b) RETURN a.u AS u, count(DISTINCT b) AS n", False),
    ("MATCH (a:P)-[:K]->(b) RETURN a.u AS u, count(b.city) AS n", False),
    ("MATCH (a:P)-[:K]->(b) RETURN a.u + 1 AS u, count(*) AS n", False),
    ("MATCH (a:P)-[:K]->(b) RETURN a.u AS a, b.u AS b, count(*) AS n", False),
    ("MATCH (a:P)-[r:K]->(b) RETURN r, count(*) AS n", False),
    ("MATCH (x:Q) MATCH (a:P)-[:K]->(b) RETURN a.u AS u, count(*) AS n", False),
    ("MATCH (a:P)-[:K]->(b) RETURN DISTINCT a.u AS u, count(*) AS n", False),
    ("MATCH (a:P)-[:K]->(b) WITH a, b, count(*) AS n RETURN a.u AS a, b.u AS b, n", False),
    ("MATCH (a:P) RETURN a.city AS city, count(*) AS n", False),
    ("OPTIONAL MATCH (a:P)-[:K]->(b) RETURN a.u AS u, count(b) AS n", False),
    # A SKIP, LIMIT, ORDER BY or WHERE of the grouping reading a variable of
    # the MATCH that it does not project finds the first match.
    ("MATCH (a:P)-[:K]->(b) WITH a, count(*) AS n LIMIT b.u RETURN a.u AS u, n", False),
    ("MATCH (a:P)-[:K]->(b) WITH a, count(*) AS n ORDER BY n SKIP b.u - 2 RETURN a.u AS u, n", False),
    ("MATCH (a:P)-[:K]->(b) WITH b, count(*) AS n ORDER BY a.u RETURN b.u AS u, n", False),
    ("MATCH (a:P)-[:K]->(b) WITH a.u AS u, count(*) AS n ORDER BY a.age RETURN u, n", False),
    ("MATCH (a:P)-[:K]->(b) WITH a, count(*) AS n WHERE b.u = 3 RETURN a.u AS u, n", False),
    ("MATCH (a:P)-[:K]->(b) WITH a, count(*) AS n ORDER BY n DESC, a.u SKIP 1 RETURN a.u AS u, n", True),
]
COUNTED = [q for q, _ in QUERIES]

test_counted_groups_give_the_plain_outcome = table(same_outcome, PEOPLE, COUNTED)
test_counted_groups_after_changes = table(same_rows, CHANGED, COUNTED)
# The starts a WHERE bounds on an indexed key come through the index, in the
# order of the scan.
test_counted_groups_of_indexed_starts = table(same_outcome, [PEOPLE, "CREATE INDEX ON :P(age)", "CREATE INDEX ON :P(u)"],
                                              [q for q in COUNTED if " WHERE a." in q])

# A WHERE failing on a match fails alike, whichever node the groups are by.
test_failures_while_counting = table(same_failure, PEOPLE, [
    "MATCH (a:P)-[:K]->(b) WHERE b.city - 1 > 0 RETURN b.u AS u, count(*) AS n",
    "MATCH (a:P)-[:K]->(b) WHERE a.city - 1 > 0 RETURN a.u AS u, count(*) AS n",
    "MATCH (a:P)-[:K]->(b) RETURN a.u AS u, count(*) AS n LIMIT b.u",
])


test_the_plan_says_where_matches_are_counted_per_node = plan_names("CountsPerNode", QUERIES)


@pytest.mark.parametrize("cls", CLASSES)
def test_nodes_of_many_matches_count_them_all(cls):
    # Lists long enough to be kept by one shared type, one that mixes two,
    # and more counted nodes than a small tally holds.
    setup = ["UNWIND range(1, 300) AS i CREATE (:H {u: i, m: i % 7})",
             "MATCH (a:H), (b:H) WHERE a.u <= 3 AND b.u > 3 CREATE (a)-[:K]->(b)",
             "MATCH (a:H), (b:H) WHERE b.u = a.u + 1 CREATE (a)-[:K]->(b)",
             "MATCH (a:H {u: 2}), (b:H {u: 40}) CREATE (a)-[:L]->(b)"]
    for query in ["MATCH (a:H)-[:K]->(b) RETURN a.u AS u, count(b) AS n",
                  "MATCH (a:H)-[:K]->(b) WITH a, count(*) AS n RETURN sum(n) AS total",
                  "MATCH (a:H)<-[]-(b) RETURN a.u AS u, count(*) AS n ORDER BY u",
                  "MATCH (a:H)-[:K]->(b) RETURN b.u AS u, count(*) AS n",
                  "MATCH (a:H)-[:K]->(b) RETURN b.m AS m, count(*) AS n",
                  "MATCH (a:H)-[:K]->(b)-[:K]->(c) RETURN c.u AS u, count(*) AS n"]:
        assert same_rows(cls, setup, query)[1]
