"""Comparisons of an indexed property (a.x < 5, 'b' <= a.name, ...) find their
start nodes by a range seek on the index, equalities and IN lists by an
equality seek: the rows, and their order, must be those of the scan the plain
plan makes, whatever the stored values' kinds and whatever changed the graph
between two queries."""

import pytest

import vyn

from plan_pairs import outcome, plain_plan

BIG = 2**53

# Values of every kind a comparison meets: integers and floats side by side,
# -0.0, NaN, integers past 2^53 (which many floats equal), strings, a
# boolean, a list, a missing value, and a node of another label.
SETUP = [
    "UNWIND range(0, 39) AS i CREATE (:P {i: i, x: CASE i % 4 WHEN 0 THEN i WHEN 1 THEN i + 0.5 "
    "WHEN 2 THEN toString(i) ELSE i * 1.0 END})",
    "CREATE (:P {i: 100, x: -0.0}), (:P {i: 101, x: 0.0 / 0.0}), (:P {i: 102, x: $big}), "
    "(:P {i: 103, x: $big + 1}), (:P {i: 104, x: toFloat($big)}), (:P {i: 105, x: -$big - 1}), "
    "(:P {i: 106, x: true}), (:P {i: 107, x: [1, 2]}), (:P {i: 108}), (:P:Q {i: 109, x: 7}), "
    "(:Q {i: 110, x: 8}), (:P {i: 111, x: ''}), (:P {i: 112, x: 'zz'})",
    # Many more nodes past 1000: the ranges below it are narrow enough to seek.
    "UNWIND range(1, 400) AS i CREATE (:P {i: 1000 + i, x: 1000 + i})",
    # Many nodes to a value, some of them taken out of the label and put
    # back, so the label's order is not the order the nodes were made in.
    "UNWIND range(0, 59) AS i CREATE (:P {i: 2000 + i, x: i % 3})",
    "MATCH (a:P) WHERE a.i >= 2000 AND a.i % 7 = 0 REMOVE a:P",
    "MATCH (a) WHERE a.i >= 2000 AND a.i % 7 = 0 AND NOT a:P SET a:P",
]

QUERIES = [
    "MATCH (a:P) WHERE a.x < 10 RETURN a.i",
    "MATCH (a:P) WHERE a.x <= 10 RETURN a.i",
    "MATCH (a:P) WHERE a.x > 30 AND a.x < 1000 RETURN a.i",
    "MATCH (a:P) WHERE a.x >= 30.5 AND 1002 >= a.x RETURN a.i",
    "MATCH (a:P) WHERE a.x > 30 RETURN a.i",
    "MATCH (a:P) WHERE 10 > a.x RETURN a.i",
    "MATCH (a:P) WHERE 10 <= a.x AND a.x < 20 RETURN a.i",
    "MATCH (a:P) WHERE a.x > 5 AND a.x > 15 AND a.x <= 25 AND a.x < 30 RETURN a.i",
    "MATCH (a:P) WHERE a.x > 20 AND a.x < 10 RETURN a.i",
    "MATCH (a:P) WHERE a.x >= 0 AND a.x <= 0 RETURN a.i",
    "MATCH (a:P) WHERE a.x > -1 AND a.x < 1 RETURN a.i",
    "MATCH (a:P) WHERE a.x >= $big RETURN a.i",
    "MATCH (a:P) WHERE a.x > $big RETURN a.i",
    "MATCH (a:P) WHERE a.x < -$big RETURN a.i",
    "MATCH (a:P) WHERE a.x < $big + 1 AND a.x > 38 RETURN a.i",
    "MATCH (a:P) WHERE a.x >= toFloat($big) RETURN a.i",
    "MATCH (a:P) WHERE a.x < 0.0 / 0.0 RETURN a.i",
    "MATCH (a:P) WHERE a.x > null RETURN a.i",
    "MATCH (a:P) WHERE a.x >= '2' AND a.x < '3' RETURN a.i",
    "MATCH (a:P) WHERE a.x > '' RETURN a.i",
    "MATCH (a:P) WHERE a.x <= 'zz' RETURN a.i",
    "MATCH (a:P) WHERE a.x > 5 AND a.x < 'z' RETURN a.i",
    "MATCH (a:P) WHERE a.x < 'z' AND a.x > 5 RETURN a.i",
    "MATCH (a:P) WHERE a.x >= false RETURN a.i",
    "MATCH (a:P) WHERE a.x < [3] RETURN a.i",
    "MATCH (a:P:Q) WHERE a.x > 1 RETURN a.i",
    "MATCH (a:Q:P) WHERE a.x > 1 RETURN a.i",
    "MATCH (a:P) WHERE a.x < $lim RETURN a.i",
    "WITH 12 AS lim MATCH (a:P) WHERE a.x < lim RETURN a.i",
    "UNWIND [3, 20, 'a'] AS lim MATCH (a:P) WHERE a.x < lim RETURN lim, a.i",
    "MATCH (a:P) WHERE a.x < 10 AND a.i % 2 = 0 RETURN a.i",
    "MATCH (a:P) WHERE a.x < 10 OR a.i = 33 RETURN a.i",
    "MATCH (a:P) WHERE a.x < 10 AND a.x IN [1, 4, 8, 100] RETURN a.i",
    "MATCH (a:P) WHERE a.x < 30 AND a.x = 12 RETURN a.i",
    "MATCH (a:P) WHERE a.x < 10 RETURN count(*) AS c, collect(a.i) AS l",
    "MATCH (a:P) WHERE a.x < 6 MATCH (b:P) WHERE b.x > 36 AND b.i > a.i RETURN a.i, b.i",
    "MATCH (a:P) WHERE a.x < 6 RETURN a.i ORDER BY a.x DESC LIMIT 3",
    "OPTIONAL MATCH (a:P) WHERE a.x > 5000 RETURN a.i",
    # Equality seeks.
    "MATCH (a:P) WHERE a.x = 1 RETURN a.i",
    "MATCH (a:P {x: 2}) RETURN a.i",
    "MATCH (a:P) WHERE a.x IN [2, 1, 2.0, 1] RETURN a.i",
    "MATCH (a:P) WHERE a.x IN [null, 0] RETURN a.i",
    "MATCH (a:P) WHERE a.x IN [] RETURN a.i",
    "UNWIND [2, 0, 1] AS v MATCH (a:P {x: v}) RETURN v, a.i",
    "MATCH (a:P:Q) WHERE a.x = 7 RETURN a.i",
]

PARAMS = {"big": BIG, "lim": 7.5}


def rows(g, query):
    return outcome(g, query, PARAMS)


def graph(indexed, setup=SETUP, key="x", cls=vyn.Graph):
    g = cls()
    for s in setup:
        g.execute(s, PARAMS)
    if indexed:
        g.execute(f"CREATE INDEX ON :P({key})")
        g.execute(f"CREATE INDEX ON :Q({key})")
    return g


@pytest.mark.parametrize("query", QUERIES)
def test_range_seek_agrees_with_the_scan(query):
    with plain_plan():
        expected = rows(graph(indexed=False), query)
    g = graph(indexed=True)
    # The first queries scan; a later one makes the index's sorted view.
    for _ in range(4):
        assert rows(g, query) == expected


# Changes between two queries: each must drop what the seek knew.
CHANGES = [
    "CREATE (:P {i: 200, x: 3})",
    "MATCH (a:P {i: 4}) SET a.x = 35",
    "MATCH (a:P {i: 5}) SET a.x = 'q'",
    "MATCH (a:P {i: 8}) REMOVE a.x",
    "MATCH (a:P {i: 1}) DELETE a",
    "MATCH (a:P {i: 0}) REMOVE a:P",
    "MATCH (a:Q {i: 110}) SET a:P",
    "MATCH (a:P {i: 9}) SET a = {i: 9, x: 2.25}",
    "DROP INDEX ON :P(x)",
]


@pytest.mark.parametrize("change", CHANGES)
def test_range_seek_sees_every_change(change):
    query = "MATCH (a:P) WHERE a.x < 10 OR a.x >= '35' RETURN a.i"
    probes = ["MATCH (a:P) WHERE a.x < 10 RETURN a.i", "MATCH (a:P) WHERE a.x >= 30 RETURN a.i",
              "MATCH (a:P) WHERE a.x >= 'q' RETURN a.i", "MATCH (a:P) WHERE a.x IN [2, 3, 35] RETURN a.i", query]
    with plain_plan():
        plain = graph(indexed=False)
        plain.execute(change)
        expected = [rows(plain, q) for q in probes]
    g = graph(indexed=True)
    for _ in range(4):
        for q in probes:
            rows(g, q)
    g.execute(change)
    for _ in range(3):
        assert [rows(g, q) for q in probes] == expected


def test_range_seek_on_each_store_class_agrees():
    # The other store classes keep no indexes: the same queries scan there.
    for cls in (vyn.NetworKitGraph, vyn.CommunityGraph, vyn.ToolkitGraph):
        g = cls()
        for s in SETUP:
            g.execute(s, PARAMS)
        g.execute("CREATE INDEX ON :P(x)")
        for query in QUERIES[:6]:
            assert rows(g, query) == rows(graph(indexed=True), query), (cls.__name__, query)


# ORDER BY an indexed property under a LIMIT, after a range on it: the scan
# walks the index in the sort's order and stops at the limit. Values tie
# across kinds (3 and 3.0, 0 and -0.0) and many nodes share a value, in a
# label order the removed and restored labels shuffled, so a LIMIT cuts
# through ties; no integer is too wide for the sorted view.
ORDERED_SETUP = [
    "UNWIND range(0, 199) AS i CREATE (:P {i: i, y: CASE i % 5 WHEN 0 THEN i % 23 WHEN 1 THEN toFloat(i % 23) "
    "WHEN 2 THEN toString(i % 23) WHEN 3 THEN i % 23 + 0.5 ELSE (i * 7) % 23 END})",
    "CREATE (:P {i: 300, y: -0.0}), (:P {i: 301, y: 0.0 / 0.0}), (:P {i: 302, y: true}), "
    "(:P {i: 303, y: [4]}), (:P {i: 304}), (:P:Q {i: 305, y: 7}), (:Q {i: 306, y: 30})",
    "MATCH (a:P) WHERE a.i % 6 = 0 REMOVE a:P",
    "MATCH (a) WHERE a.i % 6 = 0 AND a.i < 300 SET a:P",
]

ORDERED = [
    "MATCH (a:P) WHERE a.y >= 10 RETURN a.i AS i ORDER BY a.y DESC LIMIT 7",
    "MATCH (a:P) WHERE a.y >= 10 RETURN a.i AS i, a.y AS y ORDER BY y LIMIT 7",
    "MATCH (a:P) WHERE a.y > 2 AND a.y <= 15 RETURN a.i ORDER BY a.y SKIP 4 LIMIT 9",
    "MATCH (a:P) WHERE a.y < 3 RETURN a ORDER BY a.y DESC LIMIT 12",
    "MATCH (a:P) WHERE a.y < 1 RETURN a.i ORDER BY a.y LIMIT 20",
    "MATCH (a:P) WHERE a.y > -1 AND a.y < 4 RETURN a.i ORDER BY a.y DESC LIMIT 9",
    "MATCH (a:P) WHERE a.y >= 0 AND a.i % 3 = 1 RETURN a.i ORDER BY a.y DESC LIMIT 5",
    "MATCH (a:P) WHERE a.y >= '1' RETURN a.i, a.y ORDER BY a.y DESC LIMIT 6",
    "MATCH (a:P) WHERE a.y < '2' RETURN a.y AS y, a.i ORDER BY y LIMIT 6",
    "MATCH (a:P:Q) WHERE a.y > 1 RETURN a.i ORDER BY a.y LIMIT 3",
    "MATCH (a:Q:P) WHERE a.y > 1 RETURN a.i ORDER BY a.y DESC LIMIT 3",
    "MATCH (a:P) WHERE a.y > 100 RETURN a.i ORDER BY a.y LIMIT 3",
    "MATCH (a:P) WHERE a.y > 5 RETURN a.i ORDER BY a.y LIMIT 0",
    "MATCH (a:P) WHERE a.y > 5 RETURN a.i ORDER BY a.y DESC LIMIT 1000",
    "MATCH (a:P) WHERE a.y > $lo RETURN a.i ORDER BY a.y DESC LIMIT $k",
    "MATCH (a:P) WHERE a.y >= 4 WITH a ORDER BY a.y LIMIT 4 RETURN a.i, a.y",
    "MATCH (a:P) WHERE a.y >= 4 WITH a.i AS i, a.y AS y ORDER BY y DESC LIMIT 4 MATCH (b:P {i: i + 1}) "
    "RETURN i, b.i",
    # Not walked in order, and the same rows all the same.
    "MATCH (a:P) WHERE a.y > 5 RETURN a.i ORDER BY a.y, a.i DESC LIMIT 4",
    "MATCH (a:P) WHERE a.y > 5 RETURN a.i ORDER BY a.i LIMIT 4",
    "MATCH (a:P) WHERE a.y > 5 RETURN a.i ORDER BY a.y",
    "MATCH (a:P) WHERE a.y > 5 RETURN DISTINCT a.y ORDER BY a.y LIMIT 4",
    "MATCH (a:P) WHERE a.y > 5 RETURN a.i AS a ORDER BY a.y LIMIT 4",
    "MATCH (a:P) WHERE a.y > 5 RETURN a.i AS `a.y`, a.y AS y ORDER BY a.y LIMIT 4",
    "MATCH (a:P) WHERE a.y > 5 RETURN a.y, a.i ORDER BY a.y DESC LIMIT 4",
    "MATCH (a:P) WHERE a.y > 5 RETURN a.i, 60 / (a.i - 66) AS d ORDER BY a.y DESC LIMIT 2",
    "MATCH (a:P) WHERE a.y > 5 AND 60 / (a.i - 66) > 0 RETURN a.i ORDER BY a.y DESC LIMIT 2",
    "MATCH (a:P) WHERE a.y > 5 OR a.i = 3 RETURN a.i ORDER BY a.y DESC LIMIT 4",
    "MATCH (a:P)-[]->(b) WHERE a.y > 5 RETURN a.i ORDER BY a.y LIMIT 4",
    "MATCH (a:P) WHERE a.y > 5 RETURN count(*) AS c ORDER BY c LIMIT 4",
]

ORDERED_PARAMS = {"lo": 8.5, "k": 5}


def ordered_graph(cls, indexed):
    return graph(indexed, ORDERED_SETUP, "y", cls)


@pytest.mark.parametrize("query", ORDERED)
def test_ordered_walk_agrees_with_the_sort(query):
    with plain_plan():
        expected = outcome(ordered_graph(vyn.Graph, indexed=False), query, ORDERED_PARAMS)
    g = ordered_graph(vyn.Graph, indexed=True)
    # The first queries scan and sort; a later one walks the sorted view.
    for _ in range(4):
        assert outcome(g, query, ORDERED_PARAMS) == expected


def test_ordered_walk_on_each_store_class_agrees():
    for cls in (vyn.NetworKitGraph, vyn.CommunityGraph, vyn.ToolkitGraph):
        g = ordered_graph(cls, indexed=True)
        for query in ORDERED[:8]:
            assert outcome(g, query, ORDERED_PARAMS) == outcome(ordered_graph(vyn.Graph, True), query,
                                                                ORDERED_PARAMS), (cls.__name__, query)


def test_ordered_walk_sees_every_change():
    query = "MATCH (a:P) WHERE a.y >= 3 RETURN a.i ORDER BY a.y DESC LIMIT 5"
    g = ordered_graph(vyn.Graph, indexed=True)
    with plain_plan():
        plain = ordered_graph(vyn.Graph, indexed=False)
    for change in ["CREATE (:P {i: 400, y: 22.0})", "MATCH (a:P {i: 400}) SET a.y = 99",
                   "MATCH (a:P) WHERE a.y = 22 DELETE a", "MATCH (a:P {i: 400}) REMOVE a:P",
                   "CREATE (:P {i: 401, y: $big})", "DROP INDEX ON :P(y)"]:
        for _ in range(3):
            g.execute(query)
        g.execute(change, {"big": BIG})
        plain.execute(change, {"big": BIG})
        with plain_plan():
            expected = outcome(plain, query)
        assert outcome(g, query) == expected, change
