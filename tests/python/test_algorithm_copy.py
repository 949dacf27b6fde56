"""The slot-store classes keep the algorithms' copy of their graph between calls: every change,
also one made by a query that then failed and one undone by a rollback, is seen by the next call."""

import pytest

import vyn

SLOT_CLASSES = [vyn.Graph, vyn.CommunityGraph, vyn.ToolkitGraph]


def _triangle(cls):
    g = cls()
    a, b, c = (g.create_node([]) for _ in range(3))
    g.create_relationship(a, b, "R", {"weight": 1.0})
    g.create_relationship(b, c, "R", {"weight": 1.0})
    g.create_relationship(a, c, "R", {"weight": 5.0})
    return g, a, b, c


CHANGES = [
    # (name, change, dijkstra_path(a, c) after it)
    ("set weight", lambda g, a, b, c: g.execute("MATCH ()-[r]->() WHERE r.weight = 5.0 SET r.weight = 0.5"),
     lambda a, b, c: (0.5, [a, c])),
    ("remove weight", lambda g, a, b, c: g.execute("MATCH ()-[r]->() WHERE r.weight = 5.0 REMOVE r.weight"),
     lambda a, b, c: (1.0, [a, c])),
    ("delete", lambda g, a, b, c: g.execute("MATCH (n) WHERE id(n) = $b DETACH DELETE n", {"b": b}),
     lambda a, b, c: (5.0, [a, c])),
    ("create", lambda g, a, b, c: g.create_relationship(a, c, "R", {"weight": 0.25}),
     lambda a, b, c: (0.25, [a, c])),
]


def _failing(query):
    def change(g, a, b, c):
        with pytest.raises(RuntimeError):
            g.execute(query)
    return change


CHANGES += [
    # The SET before the failure stays; the next call must see it.
    ("failed query", _failing("MATCH ()-[r]->() WHERE r.weight = 5.0 SET r.weight = 0.5 "
                              "WITH r RETURN nosuch(r) AS x"),
     lambda a, b, c: (0.5, [a, c])),
    # The relationship made by the first statement is rolled back: the answer is the old one.
    ("rollback", _failing("MATCH (a), (c) WHERE id(a) = 1 AND id(c) = 3 CREATE (a)-[:R {weight: 0.1}]->(c); "
                          "RETURN nosuch(1) AS x"),
     lambda a, b, c: (2.0, [a, b, c])),
]


@pytest.mark.parametrize("cls", SLOT_CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("name, change, after", CHANGES, ids=[c[0] for c in CHANGES])
def test_every_change_reaches_the_next_algorithm_call(cls, name, change, after):
    g, a, b, c = _triangle(cls)
    assert g.dijkstra_path(a, c) == (2.0, [a, b, c])
    assert g.dijkstra_path(a, c) == (2.0, [a, b, c])  # from the kept copy
    change(g, a, b, c)
    assert g.dijkstra_path(a, c) == after(a, b, c)


@pytest.mark.parametrize("cls", SLOT_CLASSES, ids=lambda c: c.__name__)
def test_a_kept_copy_answers_as_a_fresh_one(cls, tmp_path):
    g, a, b, c = _triangle(cls)
    for i in range(20):
        g.create_node([])
        g.create_relationship(a, c + 1 + i, "R", {"weight": float(i % 3)})
    first = (g.pagerank(), g.betweenness_centrality(), g.louvain_communities(), g.connected_components())
    again = (g.pagerank(), g.betweenness_centrality(), g.louvain_communities(), g.connected_components())
    assert again == first
    path = tmp_path / "g.json"
    g.save(str(path))
    fresh = cls.load(str(path))
    assert (fresh.pagerank(), fresh.betweenness_centrality(), fresh.louvain_communities(),
            fresh.connected_components()) == first


STRUCTURE_CHANGES = [
    ("create relationship", lambda g, a, b, c: g.create_relationship(c, a, "R")),
    ("create node", lambda g, a, b, c: g.create_node([])),
    ("delete relationship", lambda g, a, b, c: g.execute("MATCH (x)-[r]->(y) WHERE id(x) = $a AND id(y) = $c DELETE r",
                                                         {"a": a, "c": c})),
    ("delete node", lambda g, a, b, c: g.execute("MATCH (n) WHERE id(n) = $b DETACH DELETE n", {"b": b})),
]


@pytest.mark.parametrize("cls", SLOT_CLASSES + [vyn.NetworKitGraph], ids=lambda c: c.__name__)
@pytest.mark.parametrize("name, change", STRUCTURE_CHANGES, ids=[c[0] for c in STRUCTURE_CHANGES])
def test_pagerank_after_a_change_answers_as_on_a_fresh_graph(cls, name, change, tmp_path):
    # PageRank keeps its in-lists with the graph between calls; a change must drop them.
    g = cls()
    a, b, c = (g.create_node([]) for _ in range(3))
    for x, y in [(a, b), (b, c), (a, c), (c, b)]:
        g.create_relationship(x, y, "R")
    before = g.pagerank()
    assert g.pagerank() == before
    change(g, a, b, c)
    after = g.pagerank()
    path = tmp_path / "g.json"
    g.save(str(path))
    fresh = cls.load(str(path)).pagerank()  # ids may be new, in the same order

    def by_order(scores):
        return [score for _, score in sorted(scores.items())]
    assert by_order(fresh) == by_order(after)
    assert after != before
