"""A walk along a relationship type whose every relationship has its far node
on a label does not test that label (the store counts, per type, the labels
at either end). Each query of the table must give the plain plan's rows in
each state of a graph where that holds at first and then stops holding, by
a relationship that ends elsewhere, a label taken off an end, statements
that fail after their changes, and comes back again. The same counts
answer a counted hop without a walk where the labels allow."""

import pytest

from plan_pairs import CLASSES, outcome, plain_plan

# Every K joins two P nodes, every L a P to a Q; P is not on every node.
BASE = ("CREATE (a:P {u: 1})-[:K]->(b:P {u: 2}), (a)-[:K]->(c:P {u: 3}), (b)-[:K]->(c), (c)-[:K]->(a), "
        "(d:P {u: 4})-[:K]->(d), (a)-[:L]->(:Q {u: 5}), (c)-[:L]->(:Q {u: 6}), (:Q {u: 7})")

STATES = {
    "as made": [],
    "a K ending on a Q": ["MATCH (a:P {u: 1}), (q:Q {u: 7}) CREATE (a)-[:K]->(q)"],
    "a K starting at a Q": ["MATCH (a:P {u: 2}), (q:Q {u: 7}) CREATE (q)-[:K]->(a)"],
    "a K looping on a Q": ["MATCH (q:Q {u: 7}) CREATE (q)-[:K]->(q)"],
    "an end without P": ["MATCH (b:P {u: 2}) REMOVE b:P"],
    "a loop without P": ["MATCH (d:P {u: 4}) REMOVE d:P"],
    "P taken off and put back": ["MATCH (b:P {u: 2}) REMOVE b:P", "MATCH (b {u: 2}) SET b:P"],
    "the odd K deleted": ["MATCH (a:P {u: 1}), (q:Q {u: 7}) CREATE (a)-[:K]->(q)",
                          "MATCH (:P)-[r:K]->(:Q) DELETE r"],
    "the odd end deleted": ["MATCH (b:P {u: 2}) REMOVE b:P", "MATCH (b {u: 2}) DETACH DELETE b"],
    "every Q made a P": ["MATCH (a:P {u: 1}), (q:Q {u: 7}) CREATE (a)-[:K]->(q)", "MATCH (q:Q) SET q:P"],
    # Changes made by statements that then fail.
    "a failed removal": ["MATCH (b:P {u: 2}) REMOVE b:P WITH b RETURN b.u - true AS x"],
    "a failed K to a Q": ["MATCH (a:P {u: 1}), (q:Q {u: 7}) CREATE (a)-[:K]->(q) WITH a RETURN a.u - true AS x"],
    "a script failing after a K to a Q": ["MATCH (a:P {u: 1}), (q:Q {u: 7}) CREATE (a)-[:K]->(q); RETURN 1 - true AS x"],
}

QUERIES = [
    "MATCH (a:P)-[:K]->(b:P) RETURN count(*) AS n",
    "MATCH (a)-[:K]->(b:P) RETURN count(*) AS n",
    "MATCH (a)<-[:K]-(b:P) RETURN count(*) AS n",
    "MATCH (a)-[:K]-(b:P) RETURN count(*) AS n",
    "MATCH (a:P)-[:K|L]->(b:P) RETURN count(*) AS n",
    "MATCH (a:P)-[:L]->(b:Q) RETURN count(*) AS n",
    "MATCH (a:Q)<-[:L]-(b:P) RETURN a.u AS a, b.u AS b ORDER BY a, b",
    "MATCH (a:P)-[:K]->(b:P) RETURN a.u AS a, b.u AS b ORDER BY a, b",
    "MATCH (a)-[:K]->(b:P)-[:K]->(c:P) RETURN a.u AS a, b.u AS b, c.u AS c ORDER BY a, b, c",
    "MATCH (a:P) RETURN a.u AS a, size([(a)-[:K]->(b:P) | b]) AS n ORDER BY a",
    "MATCH (a) WHERE EXISTS { MATCH (a)<-[:K]-(:P) } RETURN a.u AS a ORDER BY a",
    "MATCH (a) WHERE EXISTS { MATCH (a)-[:K]->(b:P) WHERE b.u > 1 } RETURN a.u AS a ORDER BY a",
    "MATCH (a:P)-[:K]->(b:P) RETURN b.u AS b, count(*) AS n ORDER BY b",
    # Counts read off the store's counts by type where the labels allow.
    "MATCH (a:P)-[r:K]->(b) RETURN count(r) AS n",
    "MATCH (a:Q)-[:K]->(b) RETURN count(*) AS n",
    "MATCH (a:P)<-[:K]-(b:P) RETURN count(*) AS n",
    "MATCH ()-[:K|K|L]->() RETURN count(*) AS n",
    "MATCH (a:P)-[:K]->(b:Nope) RETURN count(*) AS n",
    "MATCH (a:P)-[:NOPE|K]->(b) RETURN count(*) AS n",
    "MATCH p = (a:P)-[:K]->(b:P) RETURN count(p) AS n",
    "MATCH (a:P:Q)-[:K]->(b) RETURN count(*) AS n",
    "MATCH (a:P)-[:K]->(b:P:Q) RETURN count(*) AS n",
    "MATCH (a:P)-[:K]->(a) RETURN count(*) AS n",
    "UNWIND [1, 2] AS i MATCH (a:P)-[:K]->(b:P) RETURN count(*) AS n",
    # Counts per start node.
    "MATCH (a:P)-[:K]->(b:P) WITH a, count(b) AS n RETURN a.u AS a, n",
    "MATCH (a)<-[:K]-(b:P) RETURN a.u AS a, count(*) AS n",
]


def state_outcome(cls, changes, query):
    g = cls()
    g.execute(BASE)
    for statement in changes:
        try:
            g.execute(statement)
        except RuntimeError:
            pass  # the failing statements of the table: rolled back
    return outcome(g, query)


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize("state", list(STATES))
@pytest.mark.parametrize("query", QUERIES)
def test_far_label_tests_skipped_only_where_every_end_has_the_label(cls, state, query):
    changes = STATES[state]
    fast = state_outcome(cls, changes, query)
    with plain_plan():
        plain = state_outcome(cls, changes, query)
    assert fast == plain, f"{state}: {query}"
