"""A MATCH keeps its start test and chain walker from one input row to the
next: each row's matches must still read that row's values (in the start's
map, a step's map, the WHERE) and the store as that row finds it, under the
default plan as under the plain one."""

import pytest

import vyn
from plan_pairs import both_plans, both_plans_and_store

# A ring of :K over 40 people, an index on u.
SETUP = [
    "CREATE INDEX ON :P(u)",
    "UNWIND range(1, 40) AS i CREATE (:P {u: i, k: i % 4})",
    "MATCH (a:P), (b:P) WHERE b.u = a.u % 40 + 1 CREATE (a)-[:K {w: a.u % 3}]->(b)",
]

CASES = [
    # The start's map reads the row; a start no node passes between two that do.
    "UNWIND [5, 99, 6, 5] AS u MATCH (a:P {u: u})-[:K]->(b) RETURN count(*) AS n",
    "UNWIND [5, 99, 6, 5] AS u MATCH (a:P {u: u})-[:K]->(b)-[:K]->(c) RETURN u, c.u AS c",
    # A step's map reads the row.
    "UNWIND [0, 1, 2, 0] AS k MATCH (a:P {u: 7})-[:K]->(b)-[:K]->(c {k: k}) RETURN k, count(*) AS n",
    "UNWIND [0, 1, 2] AS w MATCH (a:P)-[:K {w: w}]->(b) RETURN w, count(*) AS n",
    # The WHERE reads the row and the last node.
    "UNWIND [1, 2, 1] AS k MATCH (a:P)-[:K]->(b)-[:K]->(c) WHERE c.k = k RETURN k, count(*) AS n",
    # A start bound by the row.
    "MATCH (a:P) WHERE a.u < 6 WITH a ORDER BY a.u MATCH (a)-[:K]->(b {k: a.k + 1}) RETURN a.u AS a, b.u AS b",
    # A label and a type no node had before the statement.
    "UNWIND [1, 2] AS i OPTIONAL MATCH (a:P {u: i})-[:NEW]->(b:Fresh) RETURN i, count(b) AS n",
]


@pytest.mark.parametrize("query", CASES)
def test_each_row_matches_with_its_own_values(query):
    default, plain = both_plans(vyn.Graph, SETUP, query)
    assert default[0] == "rows" and default[1]
    assert default == plain


UPDATING = [
    # Each row adds to what the next row's walk may reach, under a label and
    # a type the store did not know.
    "UNWIND [1, 2, 3] AS i MATCH (a:P {u: i}) CREATE (a)-[:NEW]->(:Fresh {i: i}) "
    "WITH i MATCH (b:P {u: i})-[:NEW]->(f:Fresh) RETURN i, count(f) AS n",
    "UNWIND [1, 2, 1] AS i MATCH (a:P {u: i})-[:K]->(b) SET b.k = b.k + 10 "
    "WITH i MATCH (c:P {u: i})-[:K]->(d) WHERE d.k > 9 RETURN i, d.k AS k",
    "UNWIND [2, 3, 2] AS i MATCH (a:P {u: i})-[r:K]->(b) DELETE r "
    "WITH i OPTIONAL MATCH (c:P {u: i})-[:K]->(d) RETURN i, count(d) AS n",
]


@pytest.mark.parametrize("query", UPDATING)
def test_each_row_matches_the_store_as_the_rows_before_left_it(query):
    state = "MATCH (n) OPTIONAL MATCH (n)-[r]->() RETURN count(DISTINCT n) AS nodes, count(r) AS rels, sum(n.k) AS k"
    default, plain = both_plans_and_store(vyn.Graph, SETUP, query, state)
    assert default[0][0] == "rows" and default[0][1]
    assert default == plain
