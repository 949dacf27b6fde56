"""WITH clauses folded into their neighbours: a WITH that passes pattern
variables on, and computes items, gives its WHERE to the MATCH before it
(a computed column read as its expression), and a WITH that only
renames entity reads (`WITH a.city AS city`) lets the next projection read
`a.city` itself; a sorted DISTINCT drops its repeats before the sort. Every query must give the plain plan's outcome: rows,
column names and order, and errors, including queries the rewrites must
leave alone because a name, a failure or a write would come out
differently."""

import pytest

import plan_pairs
import vyn

from plan_pairs import CLASSES, PEOPLE

QUERIES = [
    # a passing WITH's WHERE moved into the MATCH, with and without a WHERE there
    "MATCH (a:P) WITH a WHERE a.age > 40 RETURN a.u AS u ORDER BY u",
    "MATCH (a:P) WITH a WHERE a.age > 40 RETURN count(*) AS n",
    "MATCH (a:P)-[r:K]->(b) WITH a, r, b WHERE r.w > 1 AND b.city = 'x' RETURN a.u AS a, b.u AS b ORDER BY a, b",
    "MATCH (a:P) WHERE a.city = 'x' WITH a WHERE a.age > 20 RETURN a.u AS u ORDER BY u",
    "MATCH (a:P) WHERE a.nope > 1 WITH a WHERE a.age > 0 RETURN count(*) AS n",
    "MATCH (a:P) WHERE a.u > 1 WITH a WHERE NOT a.age < 50 OR a.city IS NULL RETURN a.u AS u ORDER BY u",
    "MATCH (a:P) WITH a WHERE a.age > $min RETURN a.u AS u ORDER BY u",
    "MATCH p = (a:P)-[:K]->(b) WITH p WHERE length(p) > 0 RETURN count(*) AS n",
    "MATCH (a:P) WITH a WHERE a.age > 40 WITH a WHERE a.age < 60 RETURN a.u AS u ORDER BY u",
    "MATCH (a:P) WHERE a.u > 100 WITH a WHERE a.city - 1 > 0 RETURN count(*) AS n",
    # a WHERE over computed columns moved into the MATCH, read as their expressions
    "MATCH (a:P) WITH a, a.u * 2 AS d WHERE d > 4 RETURN a.u AS u, d ORDER BY u",
    "MATCH (a:P)-[r:K]->(b) WITH a, b, b.u - a.u AS gap WHERE gap > 0 RETURN a.u AS a, b.u AS b, gap ORDER BY a, b",
    "MATCH (a:P)-[:K]->(b) WITH a, b AS c, a.u + b.u AS s WHERE s > 3 AND c.u > 1 RETURN a.u AS a, c.u AS c, s "
    "ORDER BY a, c",
    "MATCH (a:P) WHERE a.u > 1 WITH a, a.city AS c WHERE c = 'x' RETURN a.u AS u, c ORDER BY u",
    "MATCH (a:P) WITH a, a.u AS u, a.city + '!' AS t WHERE u IN [1, 3] RETURN u, t ORDER BY u",
    "MATCH (a:P) WITH a, a.u * 2 AS d, a.u AS d2 WHERE d + d2 > 6 RETURN d, d2 ORDER BY d",
    "MATCH (a:P) WITH a, a.u * 2 AS d WHERE d > $min / 10 WITH a, d + a.u AS e WHERE e % 3 = 0 RETURN a.u AS u, e "
    "ORDER BY u",
    # ... and left where it stays
    "MATCH (a:P) WHERE a.u > 1 WITH a, a.u * 2 AS d WHERE d > 4 RETURN a.u AS u ORDER BY u",
    "MATCH (a:P) WITH a, a.u AS u, a.u * 3 AS t WHERE u > 2 AND t > 0 RETURN u, t ORDER BY u",
    "MATCH (a:P) WITH a, rand() AS r WHERE r >= 0 RETURN count(*) AS n",
    "MATCH (a:P) WITH a, count(*) AS c WHERE c > 0 RETURN a.u AS u ORDER BY u",
    "MATCH (a:P) WITH a, 5 AS `a.u` WHERE a.u > 2 RETURN a.u AS u ORDER BY u",
    # renamed entity reads read by the projection after
    "MATCH (a:P) WITH a.city AS city, a.age AS age WHERE age > 40 RETURN city, age ORDER BY city, age",
    "MATCH (a:P) WITH a.city AS city, a.age AS age WHERE age > 40 RETURN city, count(*) AS n ORDER BY city",
    "MATCH (a:P) WITH a WHERE a.age > 10 WITH a.city AS city, a.age AS age WHERE age < 60 "
    "WITH city, count(*) AS c WHERE c > 0 RETURN city, c ORDER BY city",
    "MATCH (a:P) WITH a.u AS u, a.city AS c RETURN u, c, u + 1, toString(c) + '!' ORDER BY u",
    "MATCH (a:P) WITH a.city AS c RETURN DISTINCT c ORDER BY c",
    "MATCH (a:P) WITH a.city AS c, a.u AS u WITH c, collect(u) AS us, count(DISTINCT u) AS d WHERE size(us) > 1 "
    "RETURN c, us, d ORDER BY c",
    "MATCH (a:P) WITH a.city AS c, a.u AS u RETURN c, sum(u) AS s, max(u) AS m ORDER BY c",
    "MATCH (a:P) WITH a.u AS a RETURN a ORDER BY a",
    "MATCH (a:P)-[:K]->(b:P) WITH a.u AS b, b.u AS a RETURN a, b ORDER BY a, b",
    "MATCH (a:P)-[:K]->(b:P) WITH a.u AS x, b WHERE x < 3 RETURN x, b.u AS y ORDER BY x, y",
    "MATCH (a:P)-[r:K]->(b) WITH r.w AS w, b.u AS bu WHERE w > 1 RETURN bu, w ORDER BY bu, w",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) WHERE b.age > 40 WITH a.u AS u, b.u AS bu "
    "RETURN u, count(bu) AS n ORDER BY u",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) WITH a.u AS u, b.u AS bu WHERE bu IS NULL RETURN u ORDER BY u",
    "MATCH (a:P) WITH a.u AS u WHERE u > $min RETURN u ORDER BY u",
    "MATCH (a:P) WITH a.u AS u RETURN u ORDER BY u SKIP 1 LIMIT 2",
    "MATCH (a:P) WITH a.u AS u, a.age AS age RETURN u, age ORDER BY age, u",
    "MATCH (a:P) WITH a.city AS c WITH c RETURN c ORDER BY c",
    "MATCH (a:P) WITH a.u AS u, a.age AS age WITH u, age WHERE age > 40 RETURN u ORDER BY u",
    "MATCH (a:P) WITH a.u AS u RETURN u, [x IN [1, 2] | x + u] AS l ORDER BY u",
    "MATCH (a:P) WITH a.age AS age RETURN CASE WHEN age > 40 THEN 'old' ELSE 'young' END AS band, count(*) AS n "
    "ORDER BY band",
    "MATCH (a:P) WITH a RETURN a.u AS u ORDER BY u",
    "MATCH (a:P) WITH a RETURN a ORDER BY a.u",
    # renamed entity variables read by the projection after
    "MATCH (a:P) WITH a WHERE a.age > 30 WITH a AS x WHERE x.age < 60 WITH x.city AS c RETURN c, count(*) AS n "
    "ORDER BY c",
    "MATCH (a:P) WITH a AS x RETURN x, x.u AS u, count(*) AS n ORDER BY u",
    "MATCH (a:P)-[r:K]->(b:P) WITH a AS b, b AS a, r AS k WHERE k.w > 1 RETURN a.u AS a, b.u AS b, k.w ORDER BY a, b",
    "MATCH (a:P)-[:K]->(b:P) WITH a AS x, a AS y, b WHERE x.u < b.u RETURN x.u AS x, y.u AS y, b.u AS b "
    "ORDER BY x, b",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) WHERE b.age > 40 WITH a, b AS c RETURN a.u AS u, c.u AS cu, "
    "c IS NULL AS none ORDER BY u, cu",
    "MATCH (a:P) WITH a AS x WITH x AS y WHERE y.age > 40 RETURN y.u AS u, labels(y) AS l ORDER BY u",
    "MATCH (a:P) WITH a AS x, a.u AS u WHERE u > 1 RETURN x.city AS c, sum(u) AS s ORDER BY c",
    "MATCH (a:P) WITH a AS x WITH x.age AS age WHERE age > 30 RETURN count(*) AS n",
    "MATCH (a:P) WITH a AS x RETURN x.u AS u ORDER BY u SKIP 1 LIMIT 2",
    # the percentile's further argument is read from the clause's scope
    "MATCH (n:P) WITH n.u AS x, n.age AS p WITH percentileCont(x, 0.5) AS q RETURN q",
    # a sorted DISTINCT: repeats dropped before the sort
    "MATCH (a:P) RETURN DISTINCT a.city AS c ORDER BY c",
    "MATCH (a:P) RETURN DISTINCT a.city AS c, a.age AS g ORDER BY g DESC, c SKIP 1 LIMIT $lim",
    "MATCH (a:P) RETURN DISTINCT a.age AS g ORDER BY g",
    "MATCH (a:P) RETURN DISTINCT a.city AS c, count(*) AS n ORDER BY n, c",
    "MATCH (a:P) RETURN DISTINCT a.city AS c ORDER BY toString(c) DESC",
    "MATCH (a:P)-[:K]->(b) RETURN DISTINCT b AS n ORDER BY n.u",
    "MATCH (a:P)-[:K]->(b) RETURN DISTINCT a.city AS c, b ORDER BY c, b.u",
    "MATCH (a:P) WITH DISTINCT a.city AS c ORDER BY c LIMIT 2 WHERE c <> 'x' RETURN c",
    "MATCH (a:P) WITH a.city AS c RETURN DISTINCT c ORDER BY c",
    "UNWIND [3, 1, 2, 1, null, 'a', 2.0] AS x RETURN DISTINCT x ORDER BY x",
    "MATCH (a:P) RETURN DISTINCT a.city ORDER BY a.city",
    # shapes the rewrites leave alone
    "MATCH (a:P) WITH a, a.u AS u ORDER BY u LIMIT 2 RETURN a.u AS a",
    "MATCH (a:P) WITH DISTINCT a.city AS c RETURN c ORDER BY c",
    "MATCH (a:P) WITH a.u AS u WITH u AS v ORDER BY v DESC RETURN v",
    "MATCH (a:P) WITH *, a.u AS u RETURN u ORDER BY u",
    "MATCH (a:P) WITH a.u AS u RETURN u, EXISTS { MATCH (:Q) } AS q ORDER BY u",
    "UNWIND [1, 2] AS i MATCH (a:P {u: i}) WITH a.city AS c RETURN c ORDER BY c",
    "MATCH (a:P) WITH a.u AS u RETURN u UNION MATCH (b:Q) WITH b.u AS u RETURN u",
]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("query", QUERIES)
def test_folded_withs_give_the_plain_rows(cls, query):
    plan_pairs.same_rows(cls, [PEOPLE], query, {"min": 40, "lim": 2}, columns=True)


# Queries that fail, each in one place only: the rewrites must neither hide
# the failure nor move it.
ERRORS = [
    ("MATCH (a:P) WITH a, zz WHERE a.u > 100 RETURN count(*) AS n", "Variable not found: zz"),
    ("MATCH (a:P) WITH a.u AS u RETURN a", "Variable not found: a"),
    ("MATCH (a:P) WITH a AS x RETURN a.u AS u", "Variable not found: a"),
    ("MATCH (a:P) WITH a AS x WHERE x.city - 1 > 0 RETURN x.u AS u",
     "Type error: Cannot subtract INTEGER from STRING"),
    ("MATCH (a:P)-[:K]->(b) WITH a WITH a WHERE b.u > 1 RETURN a", "Variable not found: b"),
    ("MATCH (a:P)-[:K]->(b) WITH a RETURN b.u AS u", "Variable not found: b"),
    ("MATCH (a:P) WITH a WHERE a.city - 1 > 0 RETURN count(*) AS n", "Type error: Cannot subtract INTEGER from STRING"),
    ("MATCH (a:P) WITH a.u AS u, a.city - 1 AS bad WHERE u > 100 RETURN u",
     "Type error: Cannot subtract INTEGER from STRING"),
    ("MATCH (n:P) WITH n.u AS x, n.age AS p RETURN percentileCont(x, p) AS q", "Variable not found: p"),
    ("MATCH (a:P) WITH a, a.age * 2 AS d WHERE d > 1000 RETURN count(*) AS n",
     "Type error: Cannot multiply STRING and INTEGER"),
    ("MATCH (a:P) WITH a, a.age * 2 AS d, a.city - 1 AS bad WHERE d > 1000 RETURN count(*) AS n",
     "Type error: Cannot subtract INTEGER from STRING"),
    ("MATCH (a:P) WITH a, a.age * 2 AS d WHERE a.u > 100 AND d > 1 RETURN count(*) AS n",
     "Type error: Cannot multiply STRING and INTEGER"),
    ("MATCH (a:P) WITH a, zz + 1 AS d WHERE d > 1 RETURN count(*) AS n", "Variable not found: zz"),
    ("MATCH (a:P) WITH a, a.u AS u, u AS v WHERE v > 2 RETURN u", "Variable not found: u"),
    ("MATCH (a:P) RETURN DISTINCT a.city AS c ORDER BY c LIMIT -1",
     "Invalid argument: LIMIT: Cannot limit to a negative number of rows: -1"),
]


@pytest.mark.parametrize("query,text", ERRORS)
def test_failures_keep_their_texts(query, text):
    assert plan_pairs.same_failure(vyn.Graph, [PEOPLE], query) == "Query execution error: " + text


def test_not_an_entity_fails_alike():
    # `x.key` of a value that is no node, relationship or map fails on
    # every row, whether or not a later clause reads it.
    for query in ["UNWIND [1, 2] AS a WITH a.x AS x RETURN count(*) AS n",
                  "MATCH p = (a:P)-[:K]->() WITH p.x AS x RETURN count(*) AS n",
                  "MATCH (a:P)-[r:K*1..2]->() WITH r.w AS w RETURN count(*) AS n"]:
        fast, plain = plan_pairs.both_plans(vyn.Graph, [PEOPLE], query)
        assert fast == plain
        assert fast[0] == "error"


# Writes before or after the folded clauses: the reads see the store as
# the clause order says, and the store ends the same under both plans.
UPDATES = [
    "MATCH (a:P) SET a.age = 7 WITH a.age AS age RETURN age, count(*) AS n",
    "MATCH (a:P) WITH a.u AS u WITH u CREATE (:T {u: u}) RETURN count(*) AS n",
    "MATCH (a:P) WITH a WHERE a.age > 40 SET a.old = true RETURN count(*) AS n",
    "MATCH (a:P) DETACH DELETE a WITH a.u AS u RETURN count(*) AS n",
]


@pytest.mark.parametrize("query", UPDATES)
def test_writes_around_the_folded_clauses(query):
    fast, plain = plan_pairs.both_plans_and_store(vyn.Graph, [PEOPLE], query, "MATCH (n) RETURN n ORDER BY n.u")
    assert fast == plain


def test_folded_pipeline():
    g = vyn.Graph()
    g.execute(PEOPLE)
    rows = g.execute("MATCH (a:P) WITH a WHERE a.age > 10 WITH a.city AS city, a.age AS age WHERE age < 60 "
                     "WITH city, count(*) AS c WHERE c > 0 RETURN city, c ORDER BY city")
    assert rows == [{"city": "x", "c": 1}, {"city": "y", "c": 1}, {"city": None, "c": 1}]


# SKIP and LIMIT count distinct rows, also where the WITH's WHERE makes
# the plain plan project, filter and drop repeats in separate steps.
@pytest.mark.parametrize("query,rows", [
    ("UNWIND [1, 1, 2, 2, 3] AS x WITH DISTINCT x LIMIT 2 WHERE x > 0 RETURN x", [{"x": 1}, {"x": 2}]),
    ("UNWIND [1, 1, 2, 2, 3] AS x WITH DISTINCT x SKIP 1 WHERE x < 3 RETURN x", [{"x": 2}]),
    ("MATCH (a:P) WITH DISTINCT a.city AS c ORDER BY c LIMIT 2 WHERE c <> 'x' RETURN c", [{"c": "y"}]),
])
def test_distinct_rows_are_counted_before_limit(query, rows):
    fast, plain = plan_pairs.both_plans(vyn.Graph, [PEOPLE], query)
    assert fast == plain == ("rows", rows)
