"""A MATCH of one node followed by a MATCH whose chain starts at that node
is matched as one MATCH: rows, their order, column names and errors must be
the plain plan's, and the shapes where asking a WHERE, a path or the rows of
an earlier clause that binds a variable of the chain would come out
differently keep the two clauses."""

import pytest

from plan_pairs import CLASSES, PEOPLE, plain_plan, same_failure, same_outcome, table
from vyn import _vyn

MERGED = [
    "MATCH (a:P) MATCH (a)-[:K]->(b) RETURN a.u AS a, b.u AS b",
    "MATCH (a:P) MATCH (a)-[:K]->(b) RETURN count(*) AS n",
    "MATCH (a) MATCH (a)-[r]-(b) RETURN a.u AS a, type(r) AS t, r.w AS w, b.u AS b",
    "MATCH (a:P {city: 'x'}) MATCH (a)<-[:K]-(b:P) RETURN a.u AS a, b.u AS b",
    "MATCH (a:P {u: $u}) MATCH (a)-[:K*1..3]->(b) RETURN a.u AS a, b.u AS b",
    "MATCH (a:P) MATCH (a)-[:K*0..1]-(b) RETURN a.u AS a, b.u AS b",
    "MATCH (a:P) MATCH p = (a)-[:K]->(b)-[:K]->(c) RETURN a.u AS a, length(p) AS l, c.u AS c",
    "MATCH (a:P) MATCH (a)-[:K]->(b)-[:K]->(a) RETURN a.u AS a, b.u AS b",
    "MATCH (a:P) MATCH (a)-[:K]->(a) RETURN a.u AS a",
    "MATCH (a:P) MATCH (a)-[r:K]->(b) WHERE r.w > 1 AND b.age > a.age RETURN a.u AS a, b.u AS b",
    "MATCH (a:P) MATCH (a)-[r:K]->(b) RETURN *",
    "MATCH (a:P) MATCH (a)-[:K]->(b) WITH a, count(b) AS n RETURN a.u AS a, n ORDER BY n DESC, a",
    "MATCH (a:P) MATCH (a)-[:K]->(b) RETURN b.city AS city, count(*) AS n",
    "MATCH (a:P) MATCH (a)-[:K]->(b) RETURN a.u AS a, b.u AS b LIMIT 3",
    "MATCH (a:P) MATCH (a)-[:K]->(b) MATCH (b)-[:K]->(c) RETURN a.u AS a, c.u AS c",
    "MATCH (a:P) MATCH (a)-[:K]->(b) OPTIONAL MATCH (b)-[:K]->(c:Q) RETURN a.u AS a, c.u AS c",
    "MATCH (a:Nope) MATCH (a)-[:K]->(b) RETURN count(*) AS n",
    # After other clauses that bind none of the chain's variables.
    "UNWIND [1, 2, 3] AS i MATCH (a:P {u: i}) MATCH (a)-[:K]->(b) RETURN i, b.u AS b",
    "MATCH (x:Q) MATCH (a:P) MATCH (a)-[r:K]->(b) RETURN x.u AS x, a.u AS a, r.w AS w, b.u AS b",
    "WITH 2 AS two MATCH (a:P) MATCH (a)-[:K]->(b) WHERE b.u > two RETURN a.u AS a, b.u AS b",
    # Shapes left as two clauses.
    "MATCH (a:P) WHERE a.age > 40 MATCH (a)-[:K]->(b) RETURN a.u AS a, b.u AS b",
    "MATCH (a:P) MATCH (a:Q)-[:K]->(b) RETURN a.u AS a, b.u AS b",
    "MATCH (a:P) MATCH (a {city: 'x'})-[:K]->(b) RETURN a.u AS a, b.u AS b",
    "MATCH p = (a:P) MATCH (a)-[:K]->(b) RETURN length(p) AS l, b.u AS b",
    "MATCH (a:P) MATCH (b)-[:K]->(a) RETURN a.u AS a, b.u AS b",
    "MATCH (a:P) MATCH (a)-[:K]->(b), (b)-[:K]->(c) RETURN a.u AS a, c.u AS c",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:Q) RETURN a.u AS a, b.u AS b",
    "MATCH (a:P) MATCH shortestPath((a)-[:K*]->(b:P {u: 3})) RETURN a.u AS a, b.u AS b",
    "MATCH (b:P {u: 3}) MATCH (a:P) MATCH (a)-[:K]->(b) RETURN a.u AS a",
    "UNWIND [1, 2] AS b MATCH (a:P) MATCH (a)-[:K]->(b) RETURN a.u AS a",
    "MATCH (a:P {u: 1}) WITH a MATCH (a:P) MATCH (a)-[:K]->(b) RETURN b.u AS b",
    # Writes after the merged MATCH.
    "MATCH (a:P) MATCH (a)-[:K]->(b) SET b.seen = coalesce(b.seen, 0) + 1 RETURN a.u AS a, b.seen AS s",
    "MATCH (a:P) MATCH (a)-[:K]->(b) CREATE (b)-[:L]->(a) RETURN count(*) AS n",
]

test_merged_matches_give_the_plain_outcome = table(same_outcome, PEOPLE, MERGED, params={"u": 1})
test_columns_of_a_merged_match = table(
    lambda cls, setup, query, params: same_outcome(cls, setup, query, params, columns=True), PEOPLE,
    ["MATCH (a:P) MATCH (a)-[r:K]->(b) RETURN *", "MATCH (a:P) MATCH p = (a)-[:K]->(b) RETURN *"])

# The second MATCH's WHERE fails on a match: the same error either way; and
# not at all where the first MATCH finds nodes without matches.
test_failures_of_a_merged_match = table(same_failure, PEOPLE, [
    "MATCH (a:P) MATCH (a)-[:K]->(b) WHERE b.city - 1 > 0 RETURN count(*) AS n",
    "MATCH (a:P) MATCH (a)-[:K]->(b) RETURN nosuch + 1 AS x",
])
test_no_match_no_failure = table(same_outcome, PEOPLE, [
    "MATCH (a:Q) MATCH (a)-[:K]->(b) WHERE b.city - 1 > 0 RETURN count(*) AS n",
])


@pytest.mark.parametrize("query, merged", [
    (MERGED[0], True), (MERGED[4], True), (MERGED[14], True), (MERGED[17], True), (MERGED[18], True),
    (MERGED[31], True),
    (MERGED[20], False), (MERGED[21], False), (MERGED[23], False), (MERGED[24], False), (MERGED[28], False),
    (MERGED[29], False), (MERGED[30], False),
])
def test_the_plan_says_where_the_matches_merge(query, merged):
    with plain_plan(False):
        text = _vyn._explain(query)
    assert ("NodeIntoMatch" in text) == merged
    if merged:
        matches = [line for line in text.splitlines() if line.lstrip().startswith("Match (")]
        assert len(matches) == query.count("MATCH") - 1
