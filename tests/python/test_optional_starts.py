"""A first MATCH whose node the MATCH and OPTIONAL MATCH clauses after it
start from: the node may stay a store record through them, read by
property where the query asks for a property and built whole wherever the
query reads it whole. Every query must give the plain plan's outcome,
rows, column order and errors alike."""

import pytest

import plan_pairs
import vyn
from plan_pairs import plain_plan

CLASSES = [vyn.Graph, vyn.NetworKitGraph, vyn.CommunityGraph, vyn.ToolkitGraph]

# Nodes without relationships, a self loop, a node two ways round, mixed
# property kinds and a relationship of another type.
PEOPLE = ("CREATE (a:P {u: 1, city: 'x', tags: ['t']})-[:K {w: 1}]->(b:P {u: 2, city: 'y', age: 40}), "
          "(a)-[:K {w: 2}]->(c:P {u: 3, city: 'x', age: 20}), (b)-[:K {w: 3}]->(c), (c)-[:K]->(a), "
          "(:P:Q {u: 4, city: 'x'}), (d:P {u: 5, age: 'old'})-[:K]->(d), (b)-[:L]->(:R {u: 6})")

QUERIES = [
    # no match anywhere, and a WHERE that drops every match
    "MATCH (a:P) OPTIONAL MATCH (a)-[:NONE]->(b) RETURN a.u AS a, b ORDER BY a",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) WHERE b.city = 'nowhere' RETURN a.u AS a, b.u AS b ORDER BY a",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) WHERE b.city = 'x' RETURN count(b) AS c, count(*) AS n",
    # the start read by property, in the items, the WHERE and ORDER BY
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) RETURN a.u AS a, a.city AS city, b.u AS b ORDER BY a, b",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) WHERE b.u > a.u RETURN a.u AS a, b.u AS b ORDER BY a, b",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) WHERE a.city = 'x' RETURN a.u AS a, b.u AS b ORDER BY a, b",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) WHERE b.city = $city RETURN a.u AS a, b.u AS b ORDER BY a.u DESC, b",
    "MATCH (a:P) WHERE a.u < 4 OPTIONAL MATCH (a)-[:K]->(b:P) RETURN a.u AS a, count(b) AS n ORDER BY a",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) RETURN a.u AS a, b.u AS b ORDER BY a, b SKIP 1 LIMIT 3",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) RETURN DISTINCT a.city AS city ORDER BY city",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b) RETURN a.city AS city, sum(a.u) AS s, count(DISTINCT a) AS n, "
    "count(a) AS m ORDER BY city",
    # the start read whole, after or beside the matches
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) RETURN a, b.u AS b ORDER BY a.u, b",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) RETURN a.u AS u, collect(a) AS all ORDER BY u",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) RETURN labels(a) AS l, properties(a) AS p, keys(a) AS k, "
    "id(a) AS i ORDER BY i",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) RETURN {n: a} AS m, b = a AS same ORDER BY m.n.u, same",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) WHERE b <> a RETURN a.u AS a, b.u AS b ORDER BY a, b",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) RETURN a.u AS a, EXISTS { (a)-[:L]->() } AS l ORDER BY a",
    # through a WITH
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) WITH a, count(b) AS n RETURN a, n ORDER BY a.u",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) WITH a, count(b) AS n WHERE n > 0 RETURN a.u AS a, n ORDER BY a",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) WITH a, b RETURN a.u AS a, b.u AS b ORDER BY a, b",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) WITH a.u AS u, b WHERE b IS NULL RETURN u ORDER BY u",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) WITH a ORDER BY a.u LIMIT 2 RETURN a",
    # several matches from the start, and on from a node they bind
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) OPTIONAL MATCH (a)<-[:K]-(c:P) "
    "RETURN a.u AS a, b.u AS b, c.u AS c ORDER BY a, b, c",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) WHERE b.city = 'x' OPTIONAL MATCH (a)-[r:K]-(c:P) WHERE r.w > 1 "
    "RETURN a.u AS a, count(b) AS b, collect(c.u) AS cs ORDER BY a",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) OPTIONAL MATCH (b)-[:K]->(c:P) "
    "RETURN a.u AS a, b.u AS b, c.u AS c ORDER BY a, b, c",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) OPTIONAL MATCH (a)-[:L]->(c) RETURN a, b, c ORDER BY a.u, b.u",
    "MATCH (a:P) MATCH (a)-[:K]->(b:P) RETURN a.u AS a, b.u AS b ORDER BY a, b",
    "MATCH (a:P) MATCH (a)-[:K]->(b:P) WHERE b.age > 30 RETURN a.u AS a, b AS b ORDER BY a",
    "MATCH (a:P) MATCH (a)-[:K]->(b:P) RETURN count(*) AS n",
    # the later MATCH only counted: walked from the records, nothing built
    "MATCH (a:P) MATCH (a)-[:K]->(b) RETURN count(b) AS n",
    "MATCH (a:P) MATCH (a)-[r:K {w: 2}]-(b:P) RETURN count(*) AS n",
    "MATCH (a:P) MATCH (a)-[:K]->(b)-[:K]->(c)<-[:K]-(d) RETURN count(*) AS n",
    "MATCH (a:P) MATCH (a)-[:K|L]-(b) RETURN count(*) AS n",
    "MATCH (a:P) WHERE a.city = 'x' MATCH (a)<-[:K]-(b) RETURN count(*) AS n",
    "MATCH (a:P) MATCH (a)-[:K]->(b) WHERE b.age > 30 RETURN count(*) AS n",
    "MATCH (a:P), (b:R) MATCH (a)-[:K]->(c) RETURN count(*) AS n",
    "MATCH (a:P) MATCH (a)-[:K]->(b) MATCH (b)-[:K]->(c) RETURN count(*) AS n",
    "MATCH (a:P)-[:K]->(m) MATCH (m)-[:K]->(b) RETURN count(*) AS n",
    "MATCH (a:P) MATCH (a)-[:K]->(b) MATCH (b)-[:K]->(c) RETURN a.u AS a, c.u AS c ORDER BY a, c",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) MATCH (a)-[:K]->(c:P) RETURN a.u AS a, b.u AS b, c.u AS c "
    "ORDER BY a, b, c",
    # a first MATCH of a chain: its relationship and end go on as records too
    "MATCH (a:P)-[r:K]->(m:P) OPTIONAL MATCH (m)-[:K]->(b:P) RETURN a.u AS a, r.w AS w, m.u AS m, count(b) AS n "
    "ORDER BY a, m",
    "MATCH (a:P)-[r:K]->(m:P) OPTIONAL MATCH (a)-[:K]->(b:P) RETURN r, count(b) AS n ORDER BY r.w",
    # shapes the records do not go through: the start as it is matched now
    "MATCH (a:P) OPTIONAL MATCH (a:Q)-[:K]->(b) RETURN a.u AS a, b.u AS b ORDER BY a",
    "MATCH (a:P) OPTIONAL MATCH (b)-[:K]->(a) RETURN a.u AS a, b.u AS b ORDER BY a, b",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K*1..2]->(b) RETURN a.u AS a, count(b) AS n ORDER BY a",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b {city: $city}) RETURN a.u AS a, b.u AS b ORDER BY a, b",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b), (b)-[:K]->(c) RETURN a.u AS a, c.u AS c ORDER BY a, c",
    "MATCH (a:P) OPTIONAL MATCH p = (a)-[:K]->(b) RETURN a.u AS a, length(p) AS l ORDER BY a, l",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(a) RETURN a.u AS a ORDER BY a",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b) RETURN *",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b) WITH * RETURN a.u AS a, b.u AS b ORDER BY a, b",
    "MATCH (a:P)-[r:K]->(m) OPTIONAL MATCH (r)-[:K]->(b) RETURN a.u AS a, b ORDER BY a",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b) UNWIND [1, 2] AS k RETURN a.u AS a, b.u AS b, k ORDER BY a, b, k",
    "UNWIND [1, 4] AS k MATCH (a:P {u: k}) OPTIONAL MATCH (a)-[:K]->(b) RETURN k, b.u AS b ORDER BY k, b",
]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("query", QUERIES)
def test_starts_as_records_give_the_plain_rows(cls, query):
    plan_pairs.same_rows(cls, [PEOPLE], query, {"city": "x"}, columns=True)


# An OPTIONAL MATCH of several parts: a match binds every part, and its
# WHERE reads the variables of all of them; a row without a surviving match
# comes once, with every new variable Null, whichever part found nothing.
CHAIN = "CREATE (:P {u: 1})-[:R {w: 1}]->(q:Q {u: 10})-[:R]->(:B {u: 20, x: 1}), (:P {u: 2})"
WHOLE_MATCHES = [
    # the first part finds nothing, the second does; the WHERE reads each
    ("CREATE (:B)", "MATCH (a:B) OPTIONAL MATCH (a)<--(b), (c:B) WHERE b.u = 1 RETURN b, c", [(None, None)]),
    ("CREATE (:X)<-[:T]-(:Y)", "MATCH (a:X) OPTIONAL MATCH (a)<--(b), (c:B) WHERE c.x = 1 OR b.u = 1 RETURN b, c",
     [(None, None)]),
    (CHAIN, "MATCH (p:P) OPTIONAL MATCH (p)-->(q), (c:B) RETURN p.u AS p, q.u AS q, c.u AS c ORDER BY p",
     [(1, 10, 20), (2, None, None)]),
    (CHAIN, "MATCH (p:P) OPTIONAL MATCH (p)-->(q), (c:B) WHERE q.u = 10 AND c.x = 1 "
     "RETURN p.u AS p, q.u AS q, c.u AS c ORDER BY p", [(1, 10, 20), (2, None, None)]),
    # behind a WITH: the row without a match keeps no other row's binding
    (CHAIN, "MATCH (p:P) OPTIONAL MATCH (p)-->(q), (p) WITH p, q RETURN p.u AS p, q.u AS q ORDER BY p",
     [(1, 10), (2, None)]),
    # variable-length parts
    (CHAIN, "MATCH (p:P) OPTIONAL MATCH (p)-->(q), (p)-[*2]->(c:B) WHERE c.x = 1 OR q.u < 0 "
     "RETURN p.u AS p, q.u AS q, c.u AS c ORDER BY p", [(1, 10, 20), (2, None, None)]),
    (CHAIN, "MATCH (p:P) OPTIONAL MATCH (p)-[r]->(q), (q)<-[:R*2..3]-(c:B) WHERE r.w = 1 OR c.x = 1 "
     "RETURN p.u AS p, r, q, c ORDER BY p", [(1, None, None, None), (2, None, None, None)]),
    (CHAIN, "MATCH (p:P) OPTIONAL MATCH (p)-[r]->(q), (q)-[*1..2]->(c) WHERE r.w = 2 OR c.x = 2 "
     "RETURN p.u AS p, r, c ORDER BY p", [(1, None, None), (2, None, None)]),
    (CHAIN, "MATCH (p:P) OPTIONAL MATCH (p)-->(q), (q)-->(c) RETURN count(q) AS q, count(c) AS c, count(*) AS n",
     [(1, 1, 2)]),
    # a part whose start the row binds to Null
    (CHAIN, "MATCH (p:P) OPTIONAL MATCH (x:Nope) OPTIONAL MATCH (p)-->(q), (x)-->(c) "
     "RETURN p.u AS p, q.u AS q, c ORDER BY p", [(1, None, None), (2, None, None)]),
    # an index serves the WHERE's equality on a part
    ([CHAIN, "CREATE INDEX ON :B(x)"], "MATCH (p:P) OPTIONAL MATCH (p)-->(q), (c:B) WHERE c.x = 1 "
     "RETURN p.u AS p, q.u AS q, c.u AS c ORDER BY p", [(1, 10, 20), (2, None, None)]),
    ([CHAIN, "CREATE INDEX ON :B(x)"], "MATCH (p:P) OPTIONAL MATCH (p)-->(q), (c:B) WHERE c.x = 2 "
     "RETURN p.u AS p, q.u AS q, c.u AS c ORDER BY p", [(1, None, None), (2, None, None)]),
]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("setup,query,expected", WHOLE_MATCHES)
def test_optional_parts_match_whole(cls, setup, query, expected):
    _, rows = plan_pairs.same_rows(cls, setup if isinstance(setup, list) else [setup], query)
    assert [tuple(r.values()) for r in rows] == expected


# Failures keep their texts (each of these fails in one place only).
ERRORS = [
    ("MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b) RETURN nope", "Variable not found: nope"),
    ("MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b) WHERE b.u > missing RETURN a.u AS a", "Variable not found: missing"),
    ("MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b) WHERE b.u - a.city > 0 RETURN a.u AS a",
     "Type error: Cannot subtract STRING from INTEGER"),
    ("MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) RETURN a.u AS a, b.age - a.city AS x ORDER BY a",
     "Type error: Cannot subtract STRING from INTEGER"),
    ("MATCH (a:P) MATCH (a)-[:K]->(b) RETURN range(1, a.u, 0) AS x", "Invalid argument: range() step cannot be 0"),
    ("MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b) RETURN a.u AS a, b.u AS b ORDER BY a LIMIT -1",
     "Invalid argument: LIMIT: Cannot limit to a negative number of rows: -1"),
]


@pytest.mark.parametrize("query,text", ERRORS)
def test_failures_keep_their_texts(query, text):
    assert plan_pairs.same_failure(vyn.Graph, [PEOPLE], query) == "Query execution error: " + text


# Updating clauses after the matches: the matches run as before the
# update, and the store ends the same under both plans.
UPDATES = [
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) SET a.seen = b.u RETURN a.u AS a, a.seen AS s ORDER BY a, s",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) WHERE b.city = 'x' CREATE (a)-[:S]->(:New {from: a.u}) "
    "RETURN count(*) AS n",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:L]->(b) DETACH DELETE b RETURN a.u AS a ORDER BY a",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) WITH a, count(b) AS n SET a.n = n",
]


@pytest.mark.parametrize("query", UPDATES)
def test_updates_after_the_matches(query):
    fast, plain = plan_pairs.both_plans_and_store(
        vyn.Graph, [PEOPLE], query,
        "MATCH (n) OPTIONAL MATCH (n)-[r]->(m) RETURN n, type(r) AS t, m ORDER BY n.u, n.from, t, m.u, m.from")
    assert fast == plain
    assert fast[0][0] == "rows"


def test_starts_as_records():
    g = vyn.Graph()
    g.execute(PEOPLE)
    rows = g.execute("MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) WHERE b.city = 'x' "
                     "RETURN a.u AS u, count(b) AS n ORDER BY u")
    assert [(r["u"], r["n"]) for r in rows] == [(1, 1), (2, 1), (3, 1), (4, 0), (5, 0)]
    whole = g.execute("MATCH (a:P {u: 1}) RETURN a")[0]["a"]
    assert g.execute("MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) WITH a, count(b) AS n "
                     "WHERE a.u = 1 RETURN a")[0]["a"] == whole


# Enough matches that the walk keeps each end node's verdict: ends met
# again are decided from it, ends of another label never get one, and a
# WHERE the filters cannot decide (a string against a number, a failing
# subtraction) is still evaluated on every match.
def many_matches():
    g = vyn.Graph()
    x = [("one" if i % 5 == 0 else None if i % 5 == 1 else i % 3) for i in range(2100)]
    ids = g.bulk_create_nodes([(["N", "P"] if i < 2000 else ["N"], {"u": i} if x[i] is None else {"u": i, "x": x[i]})
                               for i in range(2100)])
    g.bulk_create_relationships([(ids[i], ids[(i * 7 + k * 31) % 2100], "K", {}) for i in range(2000) for k in range(1, 5)])
    return g


MANY_QUERIES = [
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) WHERE b.x = 1 RETURN a.u AS a, collect(b.u) AS bs ORDER BY a",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) WHERE b.x > 0 RETURN count(b) AS n, sum(b.u) AS s",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b) WHERE b.x = 2 RETURN count(b) AS n, count(DISTINCT b) AS d",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) WHERE b.x IS NULL RETURN count(b) AS n",
    "MATCH (a:P) MATCH (a)-[:K]->(b:P) WHERE b.x <> 1 RETURN a.u % 7 AS g, count(*) AS n ORDER BY g",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) WHERE b.x - 1 > 0 RETURN count(b) AS n",
]


@pytest.fixture(scope="module")
def many():
    return many_matches()


@pytest.mark.parametrize("query", MANY_QUERIES)
def test_kept_verdicts_give_the_plain_rows(many, query):
    outcomes = []
    for plain in (False, True):
        with plain_plan(plain):
            outcomes.append(plan_pairs.outcome(many, query, columns=True))
    assert outcomes[0] == outcomes[1]
