"""A MATCH whose WHERE keeps some matches gives the same rows as the MATCH
without the WHERE filtered afterwards, on all four classes: the WHERE of
one match never changes which later matches of the same input row are
found (variable-length steps, zero-length steps, OPTIONAL MATCH)."""

from collections import Counter

import pytest

import vyn

CLASSES = [vyn.Graph, vyn.NetworKitGraph, vyn.CommunityGraph, vyn.ToolkitGraph]

BRANCH = "CREATE (s {u:0})-[:R]->(a {u:1})-[:R]->(b {u:2}), (a)-[:R]->(c {u:3})"
LINE = "CREATE ({u:1})-[:R]->({u:2})-[:R]->({u:3})"
FORK = "CREATE (s {u:0}), (s)-[:R]->(:X {u:1})-[:T]->({u:3}), (s)-[:R]->(:X {u:2})-[:T]->({u:4})"

# (setup, query with a WHERE, the rows it must give)
CASES = [
    (BRANCH, "MATCH (n)-[*1..1]->(m) WHERE true RETURN n.u AS n, m.u AS m",
     [{"n": 0, "m": 1}, {"n": 1, "m": 2}, {"n": 1, "m": 3}]),
    (BRANCH, "MATCH (n)-[*1..2]->(m) WHERE n.u >= 0 RETURN count(*) AS c", [{"c": 5}]),
    (BRANCH, "MATCH (n)-[r*1..2]->(m) WHERE size(r) = 2 RETURN n.u AS n, m.u AS m",
     [{"n": 0, "m": 2}, {"n": 0, "m": 3}]),
    (LINE, "MATCH (n)-[*0..1]->(m) WHERE true RETURN n.u AS n, m.u AS m",
     [{"n": 1, "m": 1}, {"n": 1, "m": 2}, {"n": 2, "m": 2}, {"n": 2, "m": 3}, {"n": 3, "m": 3}]),
    (FORK, "MATCH (s {u: 0}) OPTIONAL MATCH (s)-->(n)-[*1..1]->(m) WHERE true RETURN n.u AS n, m.u AS m",
     [{"n": 1, "m": 3}, {"n": 2, "m": 4}]),
    (FORK, "MATCH (s {u: 0}) OPTIONAL MATCH (s)-->(n)-[*1..1]->(m) WHERE m.u = 4 RETURN n.u AS n, m.u AS m",
     [{"n": 2, "m": 4}]),
    (FORK, "MATCH (s {u: 0}) MATCH (s)-->(n)-[*1..2]->(m) WHERE m.u > 0 RETURN n.u AS n, m.u AS m",
     [{"n": 1, "m": 3}, {"n": 2, "m": 4}]),
    # Every match of the first part is joined with every match of the second.
    (BRANCH, "MATCH (n)-[*1]->(m), (x)-[*1]->(y) WHERE true RETURN count(*) AS c", [{"c": 9}]),
]


def _multiset(rows):
    return Counter(tuple(sorted(r.items())) for r in rows)


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("setup,query,expected", CASES)
def test_where_keeps_every_match(cls, setup, query, expected):
    g = cls()
    g.execute(setup)
    assert _multiset(g.execute(query)) == _multiset(expected)
    # The same rows with the WHERE behind the MATCH.
    moved = query.replace(" WHERE ", " WITH * WHERE ", 1)
    assert _multiset(g.execute(moved)) == _multiset(expected)
