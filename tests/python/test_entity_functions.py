"""id(), type() and labels() of pattern variables answered from store
records: every query must give the plain plan's rows and errors, over
relationships, nodes of several labels, Null bound by an OPTIONAL MATCH
without a match, and entities deleted before they are read."""

import pytest

import plan_pairs
import vyn

from plan_pairs import CLASSES, PEOPLE

SETUP = [PEOPLE, "MATCH (a:P {u: 3}) SET a:R", "MATCH (a:P {u: 1}), (b:Q) CREATE (a)-[:L {w: 9}]->(b)"]

QUERIES = [
    "MATCH (a:P)-[r]->(b) RETURN type(r) AS t, count(*) AS n ORDER BY t",
    "MATCH (a:P) RETURN labels(a) AS l, count(*) AS n ORDER BY n, l",
    "MATCH (a)-[r]->(b) RETURN id(a) AS i, id(r) AS j, id(b) AS k, type(r) AS t, labels(b) AS l ORDER BY j",
    "MATCH (a:P)-[r:K]->(b) WHERE type(r) = 'K' AND a.u < 3 RETURN a.u AS u, labels(b) AS l ORDER BY u, l",
    "MATCH (a:P)-[r]->(b) WHERE 'R' IN labels(b) RETURN a.u AS u, b.u AS v ORDER BY u, v",
    "MATCH (a:P)-[r]->(b) RETURN id(a) - id(b) AS d, size(labels(a)) + size(type(r)) AS s ORDER BY d, s",
    "MATCH (a:P)-[r]->(b) RETURN DISTINCT type(r) AS t ORDER BY t",
    "MATCH (a:P)-[r:K|L]->(b) RETURN type(r) AS t, count(*) AS n ORDER BY t",
    "MATCH (a:P)<-[r:L]-(b) RETURN type(r) AS t, count(*) AS n",
    "MATCH (a:P)-[r]->(b) RETURN type(r) AS t ORDER BY id(r) LIMIT 3",
    "MATCH (a:P)-[r]->(b) WITH a, r WHERE type(r) <> 'L' RETURN labels(a) AS l, count(r) AS n ORDER BY l",
    "MATCH (a:P)-[r]->(b) RETURN collect(DISTINCT type(r)) AS ts, min(id(a)) AS lo",
    "MATCH (a:P)-[r]->(b) RETURN type(r) AS t, r.w AS w ORDER BY t, w",
    "MATCH (a:P)-[r]->(b) RETURN type(r) AS t, r ORDER BY r.w LIMIT 2",
    "MATCH (a:P)-[r]->(b) RETURN a.u AS u ORDER BY id(r) DESC, u",
    "MATCH (a:P)-[r]->(b) WITH a, r ORDER BY type(r), id(r) RETURN a.u AS u, labels(a) AS l",
    "MATCH (a:P)-[r]->(b) WITH type(r) AS t, a RETURN t, a.u AS u ORDER BY t, u",
    "MATCH (a:P)-[r]->(b) WITH a, r, b MATCH (b)-[s]->(c) RETURN type(r) AS t, type(s) AS s, labels(c) AS l "
    "ORDER BY t, s, l",
    "MATCH (a:P) MATCH (a)-[r]->(b) RETURN labels(a) AS la, type(r) AS t ORDER BY t, la",
    "MATCH (a:P)-[r]->(b) RETURN [x IN [1] | type(r)] AS t, id(r) AS i ORDER BY i",
    "MATCH (a:P)-[r]->(b) RETURN type(r) AS r ORDER BY r",
    # Null bound by an OPTIONAL MATCH without a match
    "MATCH (a:P) OPTIONAL MATCH (a)-[r:L]->(b) RETURN a.u AS u, type(r) AS t, labels(b) AS l, id(b) AS i ORDER BY u",
    "MATCH (a:P) OPTIONAL MATCH (a)-[r]->(b:R) RETURN labels(b) AS l, count(*) AS n ORDER BY n",
    # entities deleted before they are read
    "MATCH (a:P)-[r:K]->(b) DELETE r RETURN type(r) AS t, id(a) AS i ORDER BY i",
    "MATCH (a:Q) DETACH DELETE a RETURN id(a) AS i",
    "MATCH (a:P)-[r:K]->(b) WITH a, r DELETE r RETURN type(r) AS t, count(*) AS n",
    # names in other cases, and the same function over other values
    "MATCH (a:P)-[r]->(b) RETURN TYPE(r) AS t, Labels(a) AS l, ID(b) AS i ORDER BY i, t, l",
    "MATCH (a:P) RETURN labels(a) AS l, id(null) AS n, type(null) AS t ORDER BY l",
]

ERRORS = [
    ("MATCH (a:P)-[r]->(b) RETURN type(a)", "type() requires a relationship"),
    ("MATCH (a:P)-[r]->(b) RETURN labels(r)", "labels() requires a node"),
    ("MATCH (a:P)-[r]->(b) WHERE type(b) = 'K' RETURN count(*)", "type() requires a relationship"),
    ("MATCH (a:P)-[r]->(b) RETURN id(a, b)", None),
    ("MATCH (a:Q) DETACH DELETE a RETURN labels(a) AS l", "Node not found"),
]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("query", QUERIES)
def test_entity_functions_give_the_plain_rows(cls, query):
    plan_pairs.same_rows(cls, SETUP, query, columns=True)


@pytest.mark.parametrize("query,text", ERRORS)
def test_entity_functions_fail_alike(query, text):
    error = plan_pairs.same_failure(vyn.Graph, SETUP, query)
    if text is not None:
        assert text in error


def test_answers():
    g = vyn.Graph()
    g.execute("CREATE (:A:B)-[:T]->(:C)")
    assert g.execute("MATCH (a)-[r]->(b) RETURN labels(a) AS la, type(r) AS t, labels(b) AS lb") == [
        {"la": ["A", "B"], "t": "T", "lb": ["C"]}]
    ids = g.execute("MATCH (a)-[r]->(b) RETURN id(a) AS a, id(b) AS b")[0]
    assert g.execute("MATCH (n) RETURN id(n) AS i ORDER BY i") == [{"i": ids["a"]}, {"i": ids["b"]}]
