"""A pattern comprehension asked on many rows of a statement that changes
nothing keeps what its walker learns of the store between rows: the verdict
of the WHERE on a last node, and the nodes of a step that pass the WHERE's
tests on that node alone. Its lists and sizes must be the plain plan's on
rows enough for both to be kept (thousands of last nodes tested, a step
reached more often than an eighth of its label), with a WHERE that reads the
outer row, one that fails on some nodes, and in statements that change the
store between the rows, where nothing may be kept."""

import pytest
from plan_pairs import CLASSES, both_plans_and_store, plan_names, same_outcome, same_rows, table

# 300 :P nodes, a third with c = 'x', a few with a string s; each node has
# 20 :K relationships to others: a statement over every node tests 6 000
# last nodes.
GRAPH = [
    "UNWIND range(0, 299) AS i CREATE (:P {k: i, c: CASE WHEN i % 3 = 0 THEN 'x' ELSE 'y' END, "
    "s: CASE WHEN i % 50 = 7 THEN 'str' ELSE i END})",
    "MATCH (a:P), (b:P) WHERE (b.k - a.k * 7 + 3000) % 300 < 20 CREATE (a)-[:K]->(b)",
]

READS = [
    "MATCH (a:P) RETURN a.k AS k, size([(a)-->(b:P) WHERE b.c = 'x' | b]) AS n",
    "MATCH (a:P) RETURN a.k AS k, [(a)-[:K]->(b:P) WHERE b.c = 'x' AND b.k > 100 | b.k] AS l",
    "MATCH (a:P) RETURN sum(size([(a)-[:K]->(b) WHERE b.k % 4 = 1 | b.s])) AS n",
    "MATCH (a:P) WHERE a.c = 'y' RETURN a.k AS k, size([(a)-->(m)-->(b:P) WHERE m.c = 'x' AND b.c = 'y' | b]) AS n",
    # The WHERE reads the outer row: nothing may be kept across rows.
    "UNWIND [0, 150, 290] AS x MATCH (a:P) RETURN x, sum(size([(a)-->(b:P) WHERE b.k > x | b])) AS n",
    "MATCH (a:P) RETURN a.k AS k, size([(a)-->(b:P) WHERE b.k > a.k | b]) AS n",
    "UNWIND ['x', 'y'] AS c MATCH (a:P) RETURN c, sum(size([(a)-->(b:P) WHERE b.c = c | b])) AS n",
    # Two comprehensions, one inside the other.
    "MATCH (a:P) WHERE a.k < 60 RETURN a.k AS k, [(a)-->(b:P) WHERE b.c = 'x' | size([(b)-->(d) WHERE d.c = 'y' | d])] AS l",
]

test_reads_keep_what_they_learn = table(same_rows, GRAPH, READS)

# The WHERE fails on the nodes with a string s: the same failure, or none,
# as the plain plan.
FAILING = [
    "MATCH (a:P) RETURN a.k AS k, size([(a)-->(b:P) WHERE b.s * 2 > 10 | b]) AS n",
    "MATCH (a:P) RETURN a.k AS k, size([(a)-->(b:P) WHERE b.c = 'x' AND b.s * 2 > 10 | b]) AS n",
]

test_failing_wheres = table(same_outcome, GRAPH, FAILING)

# Statements that change what the comprehension's WHERE reads between its
# rows: each row must see the store as the plain plan's row does.
UPDATES = [
    "MATCH (a:P) SET a.n = size([(a)-->(b:P) WHERE b.c = 'x' | b]), a.c = 'x' RETURN sum(a.n) AS n",
    "MATCH (a:P) SET a.c = CASE WHEN size([(a)-->(b:P) WHERE b.c = 'x' | b]) > 6 THEN 'x' ELSE 'y' END "
    "RETURN count(*) AS n",
    "MATCH (a:P) WITH collect(a) AS ps "
    "FOREACH (p IN ps | SET p.n = size([(p)-->(b:P) WHERE b.c = 'x' | b]), p.c = 'x') RETURN size(ps) AS n",
    "MATCH (a:P) WHERE a.k % 2 = 0 MERGE (a)-[:M]->(:Q {n: size([(a)-->(b:P) WHERE b.c = 'x' | b])}) "
    "SET a.c = 'x' RETURN count(*) AS n",
]


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize("query", UPDATES)
def test_updates_between_rows(cls, query):
    fast, plain = both_plans_and_store(cls, GRAPH, query,
                                       "MATCH (a:P) RETURN a.k AS k, a.n AS n, a.c AS c ORDER BY k")
    assert fast == plain


# _explain says where the walk keeps its verdicts: a WHERE on the walk's
# nodes in a statement that changes nothing.
test_explain_names_the_kept_verdicts = plan_names("the WHERE's verdicts on the nodes kept from row to row", [
    (READS[0], True),
    (READS[1], True),
    ("MATCH (a:P) RETURN size([(a)-->(b:P) | b]) AS n", False),
    (UPDATES[0], False),
    (UPDATES[2], False),
])
