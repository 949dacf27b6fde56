"""The same queries on all four graph classes give the same results.

Ids may differ between the classes (NetworKitGraph counts relationship ids
from 0), and so may the order of unordered matches, so rows are compared as
sorted lists and no case returns ids except where the difference is tested.
"""

import pytest

import vyn

CLASSES = [vyn.Graph, vyn.NetworKitGraph, vyn.CommunityGraph, vyn.ToolkitGraph]
OTHERS = CLASSES[1:]

SETUP = (
    "CREATE (a:Person {name: 'a', age: 30}), (b:Person {name: 'b', age: 40}), "
    "(c:City {name: 'c'}), (d:Person {name: 'd', age: 50}), "
    "(a)-[:KNOWS {since: 2000}]->(b), (b)-[:LIVES_IN]->(c), (a)-[:LIVES_IN]->(c), "
    "(a)-[:KNOWS]->(d), (d)-[:KNOWS]->(c)"
)

# name -> statements run in order after SETUP; every statement's outcome is
# compared.
CASES = {
    "count": ["MATCH (n) RETURN count(n) AS n", "MATCH ()-[r]->() RETURN count(r) AS r"],
    "pattern": ["MATCH (a:Person)-[:KNOWS]->(b) RETURN a.name AS a, b.name AS b"],
    "variable length": [
        "MATCH ({name: 'a'})-[*1..3]->(x) RETURN x.name AS x",
        "MATCH ({name: 'a'})-[:KNOWS*2]->(x) RETURN x.name AS x",
        "MATCH (x)<-[*]-({name: 'a'}) RETURN DISTINCT x.name AS x",
    ],
    "shortest path": [
        "MATCH p = shortestPath(({name: 'a'})-[*]->({name: 'c'})) RETURN length(p) AS l",
        "MATCH p = shortestPath(({name: 'c'})-[*]->({name: 'a'})) RETURN length(p) AS l",
        "MATCH p = shortestPath(({name: 'a'})-[*]-({name: 'd'})) RETURN [n IN nodes(p) | n.name] AS names",
    ],
    # From one node to several, one unreachable, over the slot of a deleted
    # node used again: every class finds the same path to each.
    "shortest paths over a reused slot": [
        "UNWIND range(1, 30) AS i CREATE (:S {i: i})",
        "MATCH (a:S), (b:S) WHERE b.i = a.i * 2 OR b.i = a.i + 3 OR (a.i = b.i AND a.i % 5 = 0) CREATE (a)-[:R]->(b)",
        "MATCH (n:S {i: 4}) DETACH DELETE n",
        "MATCH (a:S {i: 28}) CREATE (a)-[:R]->(:S {i: 31})",
        "MATCH (a:S {i: 1}), (b:S) WHERE b.i IN [1, 2, 3, 13, 16, 19, 29, 31] "
        "MATCH p = shortestPath((a)-[*]->(b)) RETURN b.i AS t, [n IN nodes(p) | n.i] AS via",
    ],
    "all shortest paths": [
        "MATCH (b {name: 'b'}), (d {name: 'd'}) CREATE (e:End), (b)-[:TO]->(e), (d)-[:TO]->(e)",
        "MATCH p = allShortestPaths(({name: 'a'})-[*]->(:End)) RETURN [n IN nodes(p) | n.name] AS names",
    ],
    "aggregation": [
        "MATCH (p:Person) RETURN count(*) AS c, sum(p.age) AS s, avg(p.age) AS a, min(p.age) AS lo, max(p.age) AS hi",
        "MATCH (p:Person)-[:KNOWS]->(q) RETURN p.name AS p, count(q) AS n",
        "MATCH (p:Person) WITH p ORDER BY p.name DESC RETURN collect(p.name) AS names",
        "MATCH (p:Person) RETURN p.name AS n ORDER BY p.age DESC LIMIT 2",
    ],
    "set and remove": [
        "MATCH (p {name: 'a'}) SET p.age = 31, p:Admin, p.new = [1, 2]",
        "MATCH (p:Admin) RETURN p.name AS n, p.age AS age, p.new AS new, labels(p) AS l",
        "MATCH (p {name: 'a'}) REMOVE p.age, p:Admin",
        "MATCH (p {name: 'a'}) RETURN p.age AS age, labels(p) AS l, keys(p) AS k",
        "MATCH (p:Admin) RETURN count(p) AS c",
    ],
    "set whole map": [
        "MATCH (p {name: 'a'}) SET p = {name: 'z', k: 1} RETURN p.name AS n, keys(p) AS k",
        "MATCH (p:Person) WHERE p.name = 'z' RETURN p.k AS k, keys(p) AS ks",
        "MATCH (p {name: 'z'}) SET p += {m: 2} SET p:Extra",
        "MATCH (p:Extra) RETURN p.name AS n, p.k AS k, p.m AS m",
        "MATCH ()-[r:KNOWS {since: 2000}]->() SET r = {w: 5} RETURN r.w AS w",
        "MATCH ()-[r:KNOWS]->() WHERE r.w = 5 SET r.w = 6 RETURN r.w AS w, keys(r) AS k",
    ],
    "delete": [
        "MATCH (n {name: 'b'}) DETACH DELETE n",
        "MATCH (n) RETURN n.name AS n",
        "MATCH ()-[r:KNOWS]->() DELETE r",
        "MATCH ()-[r]->() RETURN type(r) AS t",
        "MATCH (n:City) DETACH DELETE n",
        "MATCH (n) DELETE n",
        "MATCH (n) RETURN count(n) AS n",
    ],
    "merge": [
        "MERGE (p:Person {name: 'a'}) RETURN p.age AS age",
        "MERGE (p:Person {name: 'q'}) ON CREATE SET p.age = 1 RETURN p.age AS age",
        "MATCH (a {name: 'a'}), (q {name: 'q'}) MERGE (a)-[r:KNOWS]->(q) RETURN type(r) AS t",
        "MATCH (a {name: 'a'}), (q {name: 'q'}) MERGE (a)-[r:KNOWS]->(q) RETURN type(r) AS t",
        "MATCH (p:Person) RETURN count(p) AS c",
        "MATCH ()-[r:KNOWS]->() RETURN count(r) AS c",
    ],
    "unwind and create": [
        "UNWIND range(1, 100) AS i CREATE (:N {i: i})",
        "MATCH (n:N) WHERE n.i % 7 = 0 RETURN sum(n.i) AS s, count(n) AS c",
        "UNWIND range(1, 99) AS i MATCH (a:N {i: i}), (b:N {i: i + 1}) CREATE (a)-[:NEXT]->(b)",
        "MATCH p = shortestPath((:N {i: 1})-[*]->(:N {i: 100})) RETURN length(p) AS l",
    ],
    "optional match and union": [
        "MATCH (c:City) OPTIONAL MATCH (c)-[r]->(x) RETURN c.name AS c, x AS x",
        "MATCH (p:Person) RETURN p.name AS n UNION MATCH (c:City) RETURN c.name AS n",
    ],
    "errors": [
        "RETURN nope",
        "MATCH (n RETURN n",
        "MATCH (n) RETURN n.name + ",
        "CREATE (a)-[:T]->(b) RETURN a.x.y",
        "UNWIND [1, 0] AS x RETURN 10 % x AS m",
    ],
    "index commands": [
        "CREATE INDEX ON :Person(name)",
        "MATCH (p:Person {name: 'b'}) RETURN p.age AS age",
        "DROP INDEX ON :Person(name)",
    ],
    "parameters": [("MATCH (p:Person) WHERE p.age > $min RETURN p.name AS n", {"min": 35})],
}


def outcome(graph, statement):
    query, params = statement if isinstance(statement, tuple) else (statement, None)
    try:
        rows = graph.execute(query, params)
    except RuntimeError as e:
        return ("error", str(e))
    return sorted(repr(sorted(row.items())) for row in rows)


def run_case(cls, statements):
    g = cls()
    g.execute(SETUP)
    return [outcome(g, s) for s in statements], (g.node_count(), g.edge_count())


@pytest.mark.parametrize("name", CASES)
def test_same_results_on_every_class(name):
    expected = run_case(vyn.Graph, CASES[name])
    for cls in OTHERS:
        assert run_case(cls, CASES[name]) == expected, cls.__name__


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
def test_ids_and_repr(cls):
    g = cls()
    a = g.create_node(["A"], {"x": 1})
    b = g.create_node([], None)
    first_rel = 0 if cls is vyn.NetworKitGraph else 1
    assert (a, b) == (1, 2)
    assert g.create_relationship(a, b, "T") == first_rel
    assert g.execute("MATCH ()-[r]->() RETURN id(r) AS r") == [{"r": first_rel}]
    assert repr(g) == f"{cls.__name__}(nodes=2, relationships=1)"
    assert g.metrics() == {}
    assert g.on_execute(None) is None
    # Deleted ids are not handed out again.
    g.execute("MATCH (n) DETACH DELETE n")
    assert g.create_node([], None) == 3
    with pytest.raises(RuntimeError, match="Node not found: 99"):
        g.create_relationship(99, 3, "T")


@pytest.mark.parametrize(
    ("cls", "message"),
    [
        (vyn.Graph, "Constraint violation: Cannot delete node 1 because it still has relationships. "
         "Use DETACH DELETE to remove relationships."),
        (vyn.CommunityGraph, "Constraint violation: Cannot delete node 1 because it still has relationships. "
         "Use DETACH DELETE to remove relationships."),
        (vyn.ToolkitGraph, "Constraint violation: Cannot delete node 1 because it still has relationships. "
         "Use DETACH DELETE to remove relationships."),
        (vyn.NetworKitGraph, "Delete error: Cannot delete node 1 because it still has relationships. "
         "Use DETACH DELETE."),
    ],
    ids=lambda v: v.__name__ if isinstance(v, type) else "",
)
def test_deleting_a_connected_node_is_refused(cls, message):
    g = cls()
    g.execute("CREATE (a {n: 1})-[:T]->(b {n: 2})")
    with pytest.raises(RuntimeError) as e:
        g.execute("MATCH (n {n: 1}) DELETE n")
    assert str(e.value) == "Query execution error: " + message
    assert (g.node_count(), g.edge_count()) == (2, 1)


@pytest.mark.parametrize("cls", OTHERS, ids=lambda c: c.__name__)
def test_constraints_are_refused(cls):
    g = cls()
    with pytest.raises(RuntimeError, match="Constraint not supported"):
        g.execute("CREATE CONSTRAINT ON (p:Person) ASSERT p.name IS UNIQUE")


@pytest.mark.parametrize("source", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("target", CLASSES, ids=lambda c: c.__name__)
def test_dumps_load_into_every_class(source, target, tmp_path):
    g = source()
    g.execute(SETUP)
    path = str(tmp_path / "g.json")
    g.save(path)
    loaded = target.load(path)
    assert type(loaded) is target
    assert (loaded.node_count(), loaded.edge_count()) == (4, 5)
    query = "MATCH (a)-[r]->(b) RETURN a.name AS a, type(r) AS t, r.since AS s, b.name AS b, labels(a) AS l"
    assert outcome(loaded, query) == outcome(g, query)
    first_rel = 0 if target is vyn.NetworKitGraph else 1
    assert loaded.execute("MATCH ()-[r]->() RETURN min(id(r)) AS r") == [{"r": first_rel}]


# Algorithm methods: (method, arguments). The graph has no "weight"
# properties, so every relationship weighs 1.0 on every class, and a deleted
# node leaves a reused slot or index behind.
ALGORITHMS = [
    ("degree_centrality", ()),
    ("betweenness_centrality", ()),
    ("closeness_centrality", (False,)),
    ("pagerank", (0.85, 50)),
    ("bfs_path", (1, 8)),
    ("bfs_path", (1, 99)),
    ("dijkstra_path", (1, 8)),
    ("astar_path", (1, 8)),
    ("bellman_ford_distances", (1,)),
    ("floyd_warshall_distances", ()),
    ("all_pairs_distances", ()),
    ("max_flow", (1, 8)),
    ("min_cut_capacity", (1, 8)),
    ("topological_sort", ()),
    ("is_dag", ()),
    ("dag_longest_path", ()),
    ("transitive_closure", ()),
    ("connected_components", ()),
    ("strongly_connected_components", ()),
    ("chromatic_number", ()),
    ("minimum_spanning_tree", ()),
]


def comparable(result):
    """Results as values whose order does not depend on the store."""
    if isinstance(result, dict):
        return sorted((k, comparable(v)) for k, v in result.items())
    if isinstance(result, list):
        return sorted(comparable(v) for v in result)
    if isinstance(result, float):
        return round(result, 9)
    return result


def algorithm_graph(cls):
    g = cls()
    g.execute("UNWIND range(1, 8) AS i CREATE (:N {i: i})")
    g.execute("MATCH (a:N), (b:N) WHERE b.i = a.i + 1 OR b.i = a.i + 3 CREATE (a)-[:T]->(b)")
    g.execute("MATCH (n:N {i: 5}) DETACH DELETE n")
    g.execute("CREATE (:N {i: 9})")
    return g


@pytest.mark.parametrize(("method", "args"), ALGORITHMS, ids=[f"{m}{a}" for m, a in ALGORITHMS])
def test_algorithms_agree_on_every_class(method, args):
    expected = comparable(getattr(algorithm_graph(vyn.Graph), method)(*args))
    for cls in OTHERS:
        assert comparable(getattr(algorithm_graph(cls), method)(*args)) == expected, cls.__name__


def test_networkit_graph_ignores_weights():
    costs = {}
    for cls in CLASSES:
        g = cls()
        g.execute("CREATE (a {n: 1})-[:T {weight: 2.5}]->(b {n: 2})-[:T {weight: 2}]->(c {n: 3})")
        costs[cls] = g.dijkstra_path(1, 3)
    assert costs[vyn.Graph] == costs[vyn.CommunityGraph] == costs[vyn.ToolkitGraph] == (4.5, [1, 2, 3])
    assert costs[vyn.NetworKitGraph] == (2.0, [1, 2, 3])


# Reads of every adjacency direction, with self-loops, parallel relationships
# and labels in the middle of a chain.
ADJACENCY_READS = [
    "MATCH (a)-[r]->(b) RETURN a.n AS a, type(r) AS t, b.n AS b",
    "MATCH (a)<-[r]-(b) RETURN a.n AS a, type(r) AS t, b.n AS b",
    "MATCH (a)-[r]-(b) RETURN a.n AS a, type(r) AS t, b.n AS b",
    "MATCH (a)-->(:L)-[:T]-(c) RETURN a.n AS a, c.n AS c",
    "MATCH (a)-[]->()-[]->(c) RETURN count(*) AS c",
]
# A failing statement rolls back what the statements before it created
# (relationships, a self-loop, parallel ones, new nodes with theirs).
FAILING_QUERIES = [
    "MATCH (a {n: 1}), (b {n: 2}) CREATE (a)-[:T]->(b), (b)-[:U]->(b), (a)-[:T]->(b); MATCH (x) DELETE x",
    "MATCH (a {n: 1}) CREATE (a)-[:U]->(a); CREATE (:L {n: 5})-[:T]->(:L {n: 6}); "
    "MATCH (d {n: 4}), (e {n: 5}) CREATE (d)-[:T]->(e), (e)-[:T]->(d); MATCH (x {n: 2}) DELETE x",
    "MATCH (a)-->(b) CREATE (b)-[:T]->(a); MATCH (x {n: 3}) DELETE x",
]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
def test_a_failed_statement_leaves_the_adjacency_as_it_was(cls):
    g = cls()
    g.execute("CREATE (a:L {n: 1}), (b:L {n: 2}), (c {n: 3}), (d:L {n: 4}) "
              "CREATE (a)-[:T]->(b), (a)-[:T]->(b), (b)-[:U]->(a), (b)-[:T]->(b), (c)-[:T]->(a), (d)-[:U]->(c), "
              "(a)-[:T]->(d), (d)-[:T]->(d)")
    before = [g.execute(q) for q in ADJACENCY_READS]
    for query in FAILING_QUERIES:
        with pytest.raises(RuntimeError):
            g.execute(query)
        assert [g.execute(q) for q in ADJACENCY_READS] == before, query
    assert (g.node_count(), g.edge_count()) == (4, 8)
