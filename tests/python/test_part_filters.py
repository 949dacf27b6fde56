"""Conjuncts of a MATCH's WHERE that read one pattern part only, checked on
that part's matches before the parts are joined: every query must give the
plain plan's rows, and its errors, also where a conjunct before or after
could fail or reads several parts."""

import pytest

import plan_pairs
import vyn

from plan_pairs import CLASSES, PEOPLE

QUERIES = [
    "MATCH (a:P), (b:P) WHERE a.u < 3 AND b.u > 3 RETURN a.u AS a, b.u AS b ORDER BY a, b",
    "MATCH (a:P), (b:P) WHERE a.u < 3 AND b.u > 3 RETURN count(*) AS n",
    "MATCH (a:P), (b:P) WHERE a.u < b.u AND a.age > 40 RETURN a.u AS a, b.u AS b ORDER BY a, b",
    "MATCH (a:P), (b:P) WHERE a.age > 40 AND a.u < b.u AND b.city = 'x' RETURN a.u AS a, b.u AS b ORDER BY a, b",
    "MATCH (a:P), (b:P) WHERE a.age > 40 OR b.age > 40 RETURN count(*) AS n",
    "MATCH (a:P), (b:P) WHERE (a.u = 1 OR a.u = 2) AND NOT b.u >= 3 RETURN a.u AS a, b.u AS b ORDER BY a, b",
    "MATCH (a:P), (b:P) WHERE a.city IS NULL AND b.city IN ['x', null] RETURN a.u AS a, b.u AS b ORDER BY a, b",
    "MATCH (a:P), (b:P) WHERE a.u > 100 AND b.age - 1 > 3 RETURN count(*) AS n",
    "MATCH (a:P), (b:P) WHERE b.u > 100 AND a.age - 1 > 3 RETURN count(*) AS n",
    "MATCH (a:P)-[r:K]->(b), (c:P) WHERE r.w > 1 AND c.u = 5 RETURN a.u AS a, b.u AS b, c.u AS c ORDER BY a, b",
    "MATCH (a:P)-[:K]->(b), (b)-[:K]->(c) WHERE a.u < 3 AND c.u > 1 RETURN a.u AS a, b.u AS b, c.u AS c "
    "ORDER BY a, b, c",
    "MATCH (a:P), (b:P), (c:Q) WHERE a.u = 1 AND b.u = 2 AND c.city = 'x' RETURN a.u, b.u, c.u",
    "MATCH (a:P) WITH a WHERE a.u < 3 MATCH (a), (b:P) WHERE a.age > 20 AND b.u = 4 RETURN a.u AS a, b.u AS b "
    "ORDER BY a",
    "MATCH (a:P), (b:P) WHERE a.u = $u AND b.u IN $us RETURN a.u AS a, b.u AS b ORDER BY b",
    "MATCH (a:P), (b:P) WHERE a.u < 3 AND b.nope = 1 RETURN count(*) AS n",
    "MATCH (a:P) OPTIONAL MATCH (b:P), (c:Q) WHERE b.u = a.u AND c.u = 6 RETURN a.u AS a, b.u AS b, c.u AS c "
    "ORDER BY a",
    "MATCH (a:P), (b:Nope) WHERE a.u < 3 RETURN count(*) AS n",
    "MATCH (a:P), (b:P) WHERE b.u > 100 AND a.age - 1 > 3 AND a.u = 'x' + 1 RETURN count(*) AS n",
]

ERRORS = [
    ("MATCH (a:P), (b:P) WHERE a.age - 1 > 3 AND b.u > 100 RETURN count(*) AS n", "Cannot subtract"),
    ("MATCH (a:P), (b:P) WHERE a.u < 3 AND b.u > 3 AND a.u / b.city > 1 RETURN count(*) AS n", None),
]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("query", QUERIES)
def test_part_filters_give_the_plain_rows(cls, query):
    plan_pairs.same_rows(cls, [PEOPLE], query, {"u": 1, "us": [2, 3, 9]}, columns=True)


@pytest.mark.parametrize("query,text", ERRORS)
def test_part_filters_keep_failures(query, text):
    error = plan_pairs.same_failure(vyn.Graph, [PEOPLE], query)
    if text is not None:
        assert text in error


def test_pairs_of_large_parts():
    g = vyn.Graph()
    g.execute("UNWIND range(1, 3000) AS i CREATE (:N {i: i})")
    rows = g.execute("MATCH (a:N), (b:N) WHERE a.i <= 20 AND b.i <= 30 AND a.i < b.i RETURN count(*) AS n")
    assert rows == [{"n": sum(30 - i for i in range(1, 21))}]
