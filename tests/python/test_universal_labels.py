"""A label every node of the store has is not tested on the nodes a walk
reaches, and a count of one hop reads the adjacency lists. Every query
must give the plain plan's rows, also when the store changes during the
statement so that the label stops (or starts) being on every node."""

import pytest

import plan_pairs

from plan_pairs import CLASSES

# Every node is a :P; only c is also an :R; c has a self loop of another type.
ALL_P = ("CREATE (a:P {u: 1})-[:K]->(b:P {u: 2}), (b)-[:K]->(c:P:R {u: 3}), (c)-[:K]->(a), (a)-[:K]->(c), "
         "(c)-[:J]->(c)")

QUERIES = [
    "MATCH (a:P)-[:K]->(b:P) RETURN count(*) AS n",
    "MATCH (a:P)-[:K]->(b:P) RETURN a.u AS a, b.u AS b",
    "MATCH (a:P)-[:K]->(b:P:R) RETURN a.u AS a, b.u AS b",
    "MATCH (a:P)<-[:K]-(b:P) RETURN a.u AS a, b.u AS b",
    "MATCH (a:P)-[]-(b:P) RETURN count(*) AS n",
    "MATCH (a)-[:K]->(b:P)-[:K]->(c:P) RETURN a.u AS a, b.u AS b, c.u AS c",
    "MATCH (a:P)-[:K|J]->(b:P:Nope) RETURN count(*) AS n",
    "MATCH (a:P) RETURN a.u AS a, size([(a)-[:K]->(b:P) | b.u]) AS n",
    "MATCH (a:P) WHERE EXISTS { (a)-[:J]->(:P:R) } RETURN a.u AS a",
    "MATCH (a:P)-[:K]->(b:P) WITH a, count(b) AS d RETURN a.u AS a, d",
    "MATCH (a:P)<-[r:K]-(b:P:R) RETURN count(r) AS n",
    "MATCH p = (a)-[:J]-(b) RETURN count(p) AS n",
    "MATCH (a)-[:K|J]-(b:R) RETURN count(*) AS n",
    "MATCH (a:P)-[:K]->(b {u: 2}) RETURN count(*) AS n",
    "MATCH (a:R)-[:K]->(b:P) RETURN count(*) AS n",
    "MATCH (a:P) MATCH (a)-[:K]->(b) RETURN count(*) AS n",
    "MATCH (a:P) MATCH (a)-[:K|J]-(b:R) RETURN count(*) AS n",
    "MATCH (a:R) MATCH (a)<-[:K]-(b:P) RETURN count(*) AS n",
    "MATCH (a:P) WHERE a.u > 1 MATCH (a)-[:K]->(b:P) RETURN count(*) AS n",
]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("setup", [[ALL_P], [ALL_P, "MATCH (c:R) CREATE (c)-[:K]->(:Z {u: 9})"]],
                         ids=["every node", "one node without"])
@pytest.mark.parametrize("query", QUERIES)
def test_walks_give_the_plain_rows(cls, setup, query):
    plan_pairs.same_rows(cls, setup, query, columns=True)


# Statements that change the store between the walks of one clause: the
# second row walks from a node the first row linked to a node without :P,
# or the label comes back on every node once that node is gone.
CHANGES = [
    ("UNWIND [1, 1] AS i MATCH (a:P {u: i}) CREATE (a)-[:K]->(:Z {n: size([(a)-[:K]->(b:P) | b])})",
     "MATCH (z:Z) RETURN z.n AS n ORDER BY n"),
    ("UNWIND [1, 1] AS i MATCH (a:P {u: i}) MERGE (a)-[:K]->(z:Z {n: size([(a)-[:K]->(b:P) | b])})",
     "MATCH (z:Z) RETURN z.n AS n ORDER BY n"),
    ("MATCH (a:P {u: 1}) FOREACH (i IN [1, 2] | CREATE (a)-[:K]->(:Z)) "
     "WITH a MATCH (a)-[:K]->(b:P) RETURN count(b) AS n",
     "MATCH (a:P {u: 1})-[:K]->(b:P) RETURN count(*) AS n"),
]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("query,state", CHANGES)
def test_changes_during_a_statement(cls, query, state):
    fast, plain = plan_pairs.both_plans_and_store(cls, [ALL_P], query, state)
    assert fast == plain


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
def test_the_label_is_tested_again_once_a_node_lacks_it(cls):
    fast, plain = plan_pairs.on_both_plans(cls, [ALL_P], lambda g: [
        g.execute("MATCH (a:P)-[:K]->(b:P) RETURN count(*) AS n"),
        g.execute("MATCH (c:R) CREATE (c)-[:K]->(:Z)"),
        g.execute("MATCH (a:P)-[:K]->(b:P) RETURN count(*) AS n"),
        g.execute("MATCH (z:Z) DETACH DELETE z"),
        g.execute("MATCH (a:P)-[:K]->(b:P) RETURN count(*) AS n"),
    ])
    assert fast == plain
    assert [r[0]["n"] for r in (fast[0], fast[2], fast[4])] == [4, 4, 4]
