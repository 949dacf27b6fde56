"""What a row still holds after DELETE took its node or relationship away.

The row keeps the deleted entity's value: returning it, passing it on
through WITH, and the functions that read only the value (keys, properties,
type, id, label checks) give its last state. Reading a property or labels()
asks the store and fails with "Node not found" / "Relationship not found",
and so does a later clause that changes or deletes it again. Every class
behaves alike; ids are left out of the comparison (NetworKitGraph counts
relationship ids from 0).
"""

import pytest

import vyn

CLASSES = [vyn.Graph, vyn.NetworKitGraph, vyn.CommunityGraph, vyn.ToolkitGraph]

ID_KEYS = {"id", "start_node_id", "end_node_id"}


def without_ids(value):
    if isinstance(value, dict):
        return {k: without_ids(v) for k, v in value.items() if k not in ID_KEYS}
    if isinstance(value, list):
        return [without_ids(v) for v in value]
    return value


A = {"labels": ["L"], "properties": {"x": 1}}

# query -> the rows (ids removed), or the start of the error text.
CASES = {
    "CREATE (n:L {x: 1}) DELETE n RETURN n": [{"n": A}],
    "CREATE (n:L {x: 1}) DELETE n RETURN keys(n) AS k, properties(n) AS p, n:L AS l, id(n) > -1 AS i": [
        {"k": ["x"], "p": {"x": 1}, "l": True, "i": True}
    ],
    "CREATE (n {x: 1}) DELETE n RETURN n.x": "Node not found: ",
    "CREATE (n:L) DELETE n RETURN labels(n)": "Node not found: ",
    "CREATE (n {x: 1}) DELETE n RETURN n ORDER BY n.x": [{"n": {"labels": [], "properties": {"x": 1}}}],
    "CREATE ()-[r:T {w: 2}]->() DELETE r RETURN r, type(r) AS t, keys(r) AS k, properties(r) AS p": [
        {"r": {"type": "T", "properties": {"w": 2}}, "t": "T", "k": ["w"], "p": {"w": 2}}
    ],
    "CREATE ()-[r:T {w: 2}]->() DELETE r RETURN r.w": "Relationship not found: ",
    # DETACH DELETE takes the relationship along; its end that is left is
    # still read from the store, the deleted one gives null.
    "CREATE (a:L {x: 1})-[r:T]->(b:B) DETACH DELETE a RETURN a, type(r) AS t, startNode(r) AS s, "
    "labels(endNode(r)) AS e": [{"a": A, "t": "T", "s": None, "e": ["B"]}],
    "CREATE (a)-[r:T {w: 2}]->(b) DETACH DELETE a RETURN r.w": "Relationship not found: ",
    # The same over an aggregate's value: startNode, endNode and labels ask
    # the store as they do of a variable.
    "CREATE (a:A {x: 1})-[r:T]->(b:B) RETURN startNode(collect(r)[0]) AS s, labels(endNode(head(collect(r)))) AS e": [
        {"s": {"labels": ["A"], "properties": {"x": 1}}, "e": ["B"]}
    ],
    "CREATE (a:L {x: 1})-[r:T]->(b:B) DETACH DELETE a RETURN startNode(collect(r)[0]) AS s, "
    "labels(endNode(head(collect(r)))) AS e": [{"s": None, "e": ["B"]}],
    "CREATE (n:L) DELETE n RETURN labels(head(collect(n))) AS l": "Node not found: ",
    "CREATE (n:L {x: 1}) WITH n DELETE n WITH n AS m RETURN m, keys(m) AS k": [{"m": A, "k": ["x"]}],
    # One node in several rows and under two names is deleted once.
    "UNWIND [1, 2, 2] AS i MERGE (n:L {x: i}) WITH n, n AS m DELETE n, m RETURN count(*) AS c": [{"c": 3}],
    "CREATE (n) WITH n DELETE n WITH n DELETE n": "Node not found: ",
    "CREATE (n {x: 1}) DELETE n SET n.x = 2": "Node not found: ",
    "CREATE (n {x: 1}) DELETE n REMOVE n.x": "Node not found: ",
    "CREATE (a:L {x: 1})-[:T]->(b:L {x: 1}) WITH a MATCH p = (a)-->() DELETE p "
    "RETURN length(p) AS l, [x IN nodes(p) | x.x] AS xs": "Node not found: ",
    "CREATE (a:L {x: 1})-[:T]->(b:L {x: 1}) WITH a MATCH p = (a)-->() DELETE p "
    "RETURN length(p) AS l, [x IN nodes(p) | properties(x)] AS ps": [{"l": 1, "ps": [{"x": 1}, {"x": 1}]}],
}


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("query", CASES)
def test_rows_keep_deleted_entities(cls, query):
    expected = CASES[query]
    g = cls()
    if isinstance(expected, str):
        with pytest.raises(RuntimeError) as failure:
            g.execute(query)
        assert str(failure.value).startswith("Query execution error: " + expected), str(failure.value)
    else:
        assert without_ids(g.execute(query)) == expected
        # Every node labelled L was deleted in the store all the same.
        assert g.execute("MATCH (n:L) RETURN count(n) AS c") == [{"c": 0}]
