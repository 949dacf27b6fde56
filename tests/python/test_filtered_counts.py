"""A final RETURN of counts after a MATCH whose WHERE reads the pattern's new
start alone counts the matches of each start the WHERE keeps, without making
them. The counts, and any failure, must be the plain plan's: the WHERE is
asked only of starts that have matches, as the matches themselves would ask
it, and a WHERE the rows could answer otherwise keeps every match."""

from plan_pairs import PEOPLE, PEOPLE_CHANGED, plan_names, same_failure, same_outcome, table

# PEOPLE_CHANGED and a K from a new person to a new node of another label.
CHANGED = PEOPLE_CHANGED + ["CREATE (:P {u: 7, age: 70})-[:K]->(:Q {u: 8})"]
INDEXED = [PEOPLE, "CREATE INDEX ON :P(u)", "CREATE INDEX ON :P(age)"]

# (query, whether the MATCH counts start by start)
QUERIES = [
    ("MATCH (a:P)-[:K]->(b) WHERE a.u < 3 RETURN count(*) AS n", True),
    ("MATCH (a:P)-[:K]->(b) WHERE a.age > 40 RETURN count(*) AS n", True),
    ("MATCH (a:P)-[r:K]->(b:P) WHERE a.city = 'x' RETURN count(r) AS r, count(b) AS b, count(*) AS n", True),
    ("MATCH (a)<-[:K]-(b) WHERE a.u IN [1, 3, 5] RETURN count(*) AS n", True),
    ("MATCH (a)-[:K]-(b) WHERE a.city STARTS WITH 'x' OR a.age IS NULL RETURN count(*) AS n", True),
    ("MATCH (a:P)-[:K]->(b) WHERE NOT a.age > 40 RETURN count(*) AS n", True),
    ("MATCH (a:P)-[:K]->(b) WHERE a:Q RETURN count(*) AS n", True),
    ("MATCH (a:P)-[:K]->(b) WHERE a.age - 1 > 40 RETURN count(*) AS n", True),
    ("MATCH (a:P)-[:K]->(b) WHERE toString(a.age) STARTS WITH '4' RETURN count(*) AS n", True),
    ("MATCH (a:P)-[:K]->(b) WHERE a.missing = 1 RETURN count(*) AS n", True),
    ("MATCH (a:P)-[:K]->(b) WHERE null RETURN count(*) AS n", True),
    ("MATCH (a:P)-[:K]->(b) WHERE 1 = 1 RETURN count(*) AS n", True),
    ("MATCH (a:P)-[:K]->(b)-[:K]->(c) WHERE a.u <> 2 RETURN count(*) AS n, count(c) AS c", True),
    ("MATCH (a:P)-[:K]->(b)-[:K]->(a) WHERE a.u < 3 RETURN count(*) AS n", True),
    ("MATCH (a:P {city: 'x'})-[:K {w: 2}]->(b) WHERE a.u >= 1 RETURN count(*) AS n", True),
    ("MATCH (a:Nope)-[:K]->(b) WHERE a.u = 1 RETURN count(*) AS n", True),
    ("UNWIND [1, 2] AS x MATCH (a:P)-[:K]->(b) WHERE a.u > 1 RETURN count(*) AS n", True),
    # The WHERE reads more than the start, may answer otherwise each time, or
    # the pattern is not one chain of single hops from a new start.
    ("MATCH (a:P)-[:K]->(b) WHERE b.u > 1 RETURN count(*) AS n", False),
    ("MATCH (a:P)-[:K]->(b) WHERE a.u < b.u RETURN count(*) AS n", False),
    ("MATCH (a:P)-[:K]->(b) WHERE rand() < 2 RETURN count(*) AS n", False),
    ("MATCH (a:P)-[:K]->(b) WHERE exists((a)-[:K]->()) RETURN count(*) AS n", False),
    ("MATCH (a:P)-[:K]->(b) WHERE any(x IN [a.u] WHERE x > 1) RETURN count(*) AS n", False),
    ("MATCH (a:P)-[:K*1..2]->(b) WHERE a.u < 3 RETURN count(*) AS n", False),
    ("MATCH p = (a:P)-[:K]->(b) WHERE a.u < 3 RETURN count(*) AS n", False),
    ("MATCH (a:P)-[:K]->(b), (c:Q) WHERE a.u < 3 RETURN count(*) AS n", False),
    ("MATCH (a:P) WITH a MATCH (a)-[:K]->(b) WHERE a.u > 1 RETURN count(*) AS n", False),
    ("MATCH (x:P {u: 1}) MATCH (a:P)-[:K]->(x) WHERE a.u > 1 RETURN count(*) AS n", False),
    # A binding named "a.u" answers the read a.u.
    ("MATCH (a:P)-[`a.u`:K]->(b) WHERE a.u = 1 RETURN count(*) AS n", False),
    ("WITH 5 AS `a.u` MATCH (a:P)-[:K]->(b) WHERE a.u = 5 RETURN count(*) AS n", False),
]
COUNTED = [q for q, _ in QUERIES]

test_filtered_counts = table(same_outcome, PEOPLE, COUNTED)
test_filtered_counts_indexed = table(same_outcome, INDEXED, COUNTED)
test_filtered_counts_after_changes = table(same_outcome, CHANGED, COUNTED)
test_filtered_counts_with_parameters = table(same_outcome, INDEXED, [
    "MATCH (a:P)-[:K]->(b) WHERE a.u > $low AND a.age < $high RETURN count(*) AS n",
    "MATCH (a:P)-[:K]-(b) WHERE a.u IN $some RETURN count(*) AS n",
], params={"low": 1, "high": 60, "some": [1, 2, 5]})

# A start the WHERE fails on fails the query only where it has matches.
LINKED_OLD = [PEOPLE, "MATCH (x:P {u: 4}), (y:P {u: 1}) CREATE (x)-[:K]->(y)"]
test_a_start_that_fails_the_where_with_matches = table(same_failure, LINKED_OLD, [
    "MATCH (a:P)-[:K]->(b) WHERE a.age - 1 > 40 RETURN count(*) AS n",
    "MATCH (a:P)-[:K]->(b) WHERE a.age > 40 AND a.age - 1 > 0 RETURN count(*) AS n",
])

test_the_plan_says_where_filtered_matches_are_counted = plan_names("CountMatches", QUERIES)
