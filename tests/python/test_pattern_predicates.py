"""Pattern predicates, EXISTS subqueries, pattern comprehensions and
OPTIONAL MATCH into groups, evaluated once per row: a hop between two
nodes the row binds is answered from one adjacency list, and size() of a
comprehension counts its matches without the list. Every query must give
the plain plan's rows and errors, including rows whose ends are Null or no
node at all, self-loops, directions both ways and undirected, types the
store never saw and labels on the far end."""

import pytest

import plan_pairs
import vyn

from plan_pairs import CLASSES, PEOPLE

# b -> a back again, a second self-loop and a relationship of another type.
MORE = "MATCH (b:P {u: 2}), (a:P {u: 1}) CREATE (b)-[:K {w: 9}]->(a), (b)-[:L]->(b), (a)-[:L]->(:Q {u: 7})"

PREDICATES = [
    # both ends bound, every direction
    "MATCH (a:P)-[:K]->(b:P) WHERE (b)-[:K]->(a) RETURN a.u AS a, b.u AS b ORDER BY a, b",
    "MATCH (a:P)-[:K]->(b:P) WHERE NOT (b)-[:K]->(a) RETURN a.u AS a, b.u AS b ORDER BY a, b",
    "MATCH (a:P), (b:P) WHERE (a)-[:K]->(b) RETURN a.u AS a, b.u AS b ORDER BY a, b",
    "MATCH (a:P), (b:P) WHERE (a)<-[:K]-(b) RETURN a.u AS a, b.u AS b ORDER BY a, b",
    "MATCH (a:P), (b:P) WHERE (a)-[:K]-(b) RETURN a.u AS a, b.u AS b ORDER BY a, b",
    "MATCH (a), (b) WHERE (a)-->(b) AND NOT (b)-->(a) RETURN a.u AS a, b.u AS b ORDER BY a, b",
    "MATCH (a:P)-[:K]->(b:P) WHERE NOT (b)-[:K]->(a) RETURN count(*) AS n",
    # self-loops
    "MATCH (a) WHERE (a)-[:K]->(a) RETURN a.u AS a ORDER BY a",
    "MATCH (a) WHERE (a)<--(a) RETURN a.u AS a ORDER BY a",
    "MATCH (a) WHERE (a)-[:K|L]-(a) RETURN a.u AS a ORDER BY a",
    # types absent from the store, several types, a property map
    "MATCH (a:P), (b:P) WHERE (a)-[:NOPE]->(b) RETURN count(*) AS n",
    "MATCH (a:P), (b:P) WHERE (a)-[:NOPE|L]-(b) RETURN a.u AS a, b.u AS b ORDER BY a, b",
    "MATCH (a:P), (b:P) WHERE (a)-[:K {w: 2}]->(b) RETURN a.u AS a, b.u AS b ORDER BY a, b",
    "MATCH (a:P), (b:P) WHERE (a)-[:K {w: 4}]-(b) RETURN count(*) AS n",
    # labels and maps on the ends
    "MATCH (a), (b) WHERE (a)-->(b:Q) RETURN a.u AS a, b.u AS b ORDER BY a, b",
    "MATCH (a), (b) WHERE (a:P {city: 'x'})-->(b:P) RETURN a.u AS a, b.u AS b ORDER BY a, b",
    "MATCH (a), (b) WHERE (a)-->(b:Nope) RETURN count(*) AS n",
    # labels and a map on a start the row binds, the far end free
    "MATCH (a) WHERE (a:P)-[:K]->() RETURN a.u AS a ORDER BY a",
    "MATCH (a) WHERE (a:P {city: 'x'})-[:K]->(:P) RETURN a.u AS a ORDER BY a",
    "MATCH (a) WHERE NOT (a:Q)<-[:L]-() RETURN a.u AS a ORDER BY a",
    # under OR and NOT, beside other conditions
    "MATCH (a:P)-[:K]->(b:P) WHERE a.u = 1 OR (b)-[:K]->(a) RETURN a.u AS a, b.u AS b ORDER BY a, b",
    "MATCH (a:P)-[:K]->(b:P) WHERE NOT ((b)-[:K]->(a) OR b.age > 50) RETURN a.u AS a, b.u AS b ORDER BY a, b",
    "MATCH (a:P) WHERE NOT (a)-->() RETURN a.u AS a ORDER BY a",
    "MATCH (a:P) WHERE NOT (a)-[:K]->(:P) RETURN a.u AS a ORDER BY a",
    "MATCH (a:P)-[:K]->(b:P) RETURN a.u AS a, b.u AS b, (b)-[:K]->(a) AS back ORDER BY a, b",
    # Null ends from OPTIONAL MATCH: a Null far end leaves it free, a Null start has no match
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) WHERE b.age > 50 "
    "RETURN a.u AS a, b.u AS b, (a)-[:K]->(b) AS f, (b)-[:K]->(a) AS r ORDER BY a, b",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) WHERE b.age > 50 WITH a, b WHERE NOT (a)-[:K]-(b) "
    "RETURN a.u AS a, b.u AS b ORDER BY a, b",
    # ends bound to something other than a node
    "UNWIND [1, null, 'x'] AS x MATCH (b:P) WHERE (x)-[:K]->(b) RETURN count(*) AS n",
    "UNWIND [1, null] AS x MATCH (a:P) WHERE (a)-[:K]->(x) RETURN a.u AS a ORDER BY a",
    # longer chains and a relationship variable the row binds
    "MATCH (a:P), (b:P) WHERE (a)-[:K]->()-[:K]->(b) RETURN a.u AS a, b.u AS b ORDER BY a, b",
    "MATCH (a:P)-[r:K]->(b:P) WHERE (b)-[r]-(a) RETURN a.u AS a, b.u AS b ORDER BY a, b",
    # ends that stay store records: read elsewhere by key, through a WITH, in
    # an aggregate, in ORDER BY, shadowed by a list comprehension's variable
    "MATCH (a:P)-[:K]->(b:P) WHERE NOT (b)-[:K]->(a) RETURN a.u AS a, b.city AS c ORDER BY a, c",
    "MATCH (a:P)-[:K]->(b:P) WITH a, b WHERE NOT (b)-[:K]->(a) RETURN a.u AS a, b.u AS b ORDER BY a, b",
    "MATCH (a:P)-[:K]->(b:P) RETURN a.u AS a, collect((b)-[:K]->(a)) AS back, count(*) AS n ORDER BY a",
    "MATCH (a:P)-[:K]->(b:P) RETURN a.u AS a, b.u AS b ORDER BY (b)-[:K]->(a), a, b",
    "MATCH (a:P)-[:K]->(b:P) RETURN a.u AS a, b.u AS b, [b IN [1, null] | (a)-->(b)] AS x ORDER BY a, b",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) WHERE b.age > 50 "
    "RETURN a.u AS a, b.u AS b, (b)-[:K]->(a) AS r, (a)-[:K]-(b) AS f ORDER BY a, b",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) WHERE b.age > 50 RETURN a.city AS c, count(b) AS n, "
    "collect((a)<-[:K]-(b)) AS r ORDER BY c",
    # EXISTS with both ends bound, with and without MATCH and WHERE
    "MATCH (a:P)-[:K]->(b:P) WHERE EXISTS { (b)-[:K]->(a) } RETURN a.u AS a, b.u AS b ORDER BY a, b",
    "MATCH (a:P)-[:K]->(b:P) WHERE NOT EXISTS { MATCH (b)-[:K]->(a) } RETURN a.u AS a, b.u AS b ORDER BY a, b",
    "MATCH (a:P)-[:K]->(b:P) WHERE EXISTS { MATCH (b)-[:K]-(a) WHERE b.age > 40 } "
    "RETURN a.u AS a, b.u AS b ORDER BY a, b",
    "MATCH (a:P) WHERE EXISTS { (a)-[:K]->(:P) } RETURN a.u AS a ORDER BY a",
    # a start that stays a store record: read by key, counted, grouped, read
    # again by the WHERE of the subquery or by a longer chain
    "MATCH (a:P) WHERE a.u < 5 AND EXISTS { MATCH (a)-[:K]->(b:P) WHERE b.age > 40 } RETURN count(*) AS n",
    "MATCH (a:P) RETURN a.city AS c, count(*) AS n, sum(CASE WHEN EXISTS { (a)-[:K]->() } THEN 1 END) AS e "
    "ORDER BY c",
    "MATCH (a:P) WHERE EXISTS { MATCH (a)-[:K]->(b) WHERE b.u > a.u } RETURN a.u AS a ORDER BY a",
    "MATCH (a:P) WHERE EXISTS { MATCH (a)-[:K]->()-[r:K]->(c:P) WHERE r.w > 1 RETURN 1 } RETURN a.u AS a ORDER BY a",
    "MATCH (a:P)-[:K]->(b:P) WHERE EXISTS { MATCH (a)-[:L]->(c) WHERE c.u <> 3 } RETURN a.u AS a, b.u AS b "
    "ORDER BY a, b",
    "MATCH (a:P) WHERE EXISTS { MATCH (a)-[:K]->(b) WHERE b.age + 1 > 40 } RETURN a.u AS a ORDER BY a",
    "MATCH (a:P)-[:K]->(b:P) WHERE NOT EXISTS { MATCH (b)-[:K]->(c) WHERE c.age > 50 } AND NOT (a)-[:L]->(b) "
    "RETURN a.u AS a, b.u AS b ORDER BY a, b",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) WHERE b.age > 50 "
    "RETURN a.u AS a, b.u AS b, EXISTS { MATCH (b)-[:K]->(c) WHERE c.u > 1 } AS e ORDER BY a, b",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) WHERE b.age > 50 "
    "RETURN a.u AS a, b.u AS b, EXISTS { (b)-[:K]->(a) } AS e ORDER BY a, b",
]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("query", PREDICATES)
def test_pattern_predicates_give_the_plain_rows(cls, query):
    plan_pairs.same_rows(cls, [PEOPLE, MORE], query, columns=True)


COMPREHENSIONS = [
    "MATCH (a:P) RETURN a.u AS a, size([(a)-[:K]->(b) | b]) AS n ORDER BY a",
    "MATCH (a:P) RETURN sum(size([(a)-[:K]->(b) | b])) AS n",
    "MATCH (a:P) RETURN a.u AS a, size([(a)<-[r:K]-() | r]) AS n ORDER BY a",
    "MATCH (a:P) RETURN a.u AS a, size([(a)-[:K]-(b) | b]) AS n, size([(a)--() | 1]) AS m ORDER BY a",
    "MATCH (a:P) RETURN a.u AS a, size([(a)-[:K]->(b) WHERE b.age > 40 | b]) AS n ORDER BY a",
    "MATCH (a:P) RETURN a.u AS a, size([(a)-[:K]->(b) WHERE b <> a | b]) AS n ORDER BY a",
    "MATCH (a:P) RETURN a.u AS a, size([(a)-[:K]->(b) WHERE b.age > 40 OR b.city = 'x' | a]) AS n ORDER BY a",
    "MATCH (a:P) RETURN a.u AS a, size([(a)-[:NOPE]->(b) | b]) AS n ORDER BY a",
    "MATCH (a:P) RETURN a.u AS a, size([(a)-[:K]->(b:Q) | b]) AS n, size([(a)-->(:Q) | null]) AS m ORDER BY a",
    "MATCH (a:P) RETURN a.u AS a, size([(a)-[:K]->()-[:K]->(c) | c]) AS n ORDER BY a",
    "MATCH (a:P) RETURN a.u AS a, size([(a)-->() | 'x']) AS n, size([(a)-[:K]->(b) | b.u]) AS m ORDER BY a",
    "MATCH (a:P) RETURN a.u AS a, size(([(a)-[:K]->(b) | (b)])) AS n ORDER BY a",
    "RETURN size([(x:P)-[:K]->(y) | y]) AS n, size([(x)-->(x) | x]) AS m",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) WHERE b.age > 50 "
    "RETURN a.u AS a, b.u AS b, size([(b)-[:K]->(c) | c]) AS n ORDER BY a, b",
    "UNWIND [1, null] AS x RETURN size([(x)-[:K]->(c) | c]) AS n",
    # predicates over the comprehension's own variables, which may stay records there
    "MATCH (a:P) RETURN a.u AS a, [(a)-[:K]->(b) WHERE NOT (b)-[:K]->(a) | b.u] AS l ORDER BY a",
    "MATCH (a:P) RETURN a.u AS a, [(a)-[r:K]->(b) WHERE (b)-->(a) | r.w] AS l ORDER BY a",
    "MATCH (a:P) RETURN a.u AS a, [(a)-[:K]->(b) | EXISTS { MATCH (b)-[:K]->(c) WHERE c.age > 40 }] AS l ORDER BY a",
    "MATCH (a:P) RETURN a.u AS a, size([(a)-[:K]->(b) WHERE EXISTS { (b)-[:L]->() } | b]) AS n ORDER BY a",
]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("query", COMPREHENSIONS)
def test_comprehension_sizes_give_the_plain_rows(cls, query):
    plan_pairs.same_rows(cls, [PEOPLE, MORE], query, columns=True)


# A list property and a long string, for the weights of listed items.
TAGS = "MATCH (c:P {u: 3}), (b:P {u: 2}) SET c.tags = ['p', 'q', 'r'], b.tags = [], b.note = reduce(s = '', i IN range(1, 70) | s + 'n')"

# Comprehensions whose start may stay a store record in the rows, whose
# sizes count items without the list, and what keeps the start whole: the
# start read elsewhere or inside, a relationship in a node's place, names of
# the rows inside the comprehension.
THIN_STARTS = [
    "MATCH (a:P) WHERE a.u < 4 RETURN sum(size([(a)-[:K]->(b) | b])) AS n",
    "MATCH (a:P) RETURN a.u AS a, size([(a)-[:K]->(b:P) WHERE b.city = 'x' | b.u]) AS n ORDER BY a",
    "MATCH (a:P) WITH a WHERE a.u < 4 RETURN sum(size([(a)-[:K]->(b) | b])) AS n",
    "MATCH (a:P) RETURN a.city AS c, sum(size([(a)-[:K]->(b) | b])) AS n ORDER BY c",
    "MATCH (a:P) RETURN a.u AS a, size([(a)<-[:K]-(b) | b]) AS i, size([(a)-[:K|L]-(b) | b]) AS u ORDER BY a",
    "MATCH (a:P) RETURN a.u AS a, size([(a)-->()-->(c) | c]) AS n, size([(a)-[:K]->(:P)-[:K]->(c:P) | c.u]) AS m "
    "ORDER BY a",
    "MATCH (a:P) RETURN a.u AS a, size([p = (a)-->() | p]) AS n, size([p = (a)-[:K]-() | (p)]) AS m ORDER BY a",
    "MATCH (a:P) RETURN a.u AS a, [p = (a)-[:K]->() | length(p)] AS l, size([p = (a)-->() WHERE length(p) > 0 | p]) AS n "
    "ORDER BY a",
    "MATCH (a:P) RETURN a.u AS a, size([(a)-[r:K]->(b) | r]) AS n, [(a)-[r:K]->(b) | r.w] AS ws ORDER BY a",
    "MATCH (a:P) RETURN a.u AS a, size([(a)-[r:K]->(b) WHERE r.w > 1 | b.u]) AS n ORDER BY a",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:L]->(x) RETURN a.u AS a, size([(x)-[:K]->(b) | b]) AS n, "
    "size([(x)-->(b) | b.u]) AS m ORDER BY a",
    "MATCH (a:P) WHERE size([(a)-->(b) | b]) > 1 RETURN a.u AS a ORDER BY a",
    "MATCH (a:P) WHERE size([(a)-[:K]->(b) WHERE b.age > 40 | b.city]) > 0 RETURN count(*) AS n",
    "MATCH (a:P) RETURN a.u AS a, size([(a)-[:K]-(b) | b.city]) AS c, size([(a)-[:K]-(b) | b.tags]) AS t, "
    "size([(a)-[:K]-(b) | b.note]) AS s, size([(a)-[:K]-(b) | b.nope]) AS z ORDER BY a",
    "MATCH (a:P) RETURN a.u AS a, size([(a)-[:NOPE]-(b) | b.u]) AS n, size([(a)-->(b:Q) | b]) AS q, "
    "size([(a)-->(b:Nope) | 1]) AS z ORDER BY a",
    "MATCH (a:P) RETURN a.u AS a, [x IN [1, 2] | size([(a)-[:K]->(b) | b]) + x] AS l ORDER BY a",
    "MATCH (a:P) RETURN a, size([(a)-[:K]->(b) | b]) AS n ORDER BY a.u",
    "MATCH (a:P) RETURN a.u AS a, size([(a)-[:K]->(b) WHERE b.u > a.u | b]) AS n, [(a)-->(b) | a.u] AS l ORDER BY a",
    "MATCH (a:P)-[:K]->(b:P) RETURN a.u AS a, b.u AS b, size([(a)-[:K]->(b) | b]) AS n, size([(b)-[:K]->(a) | 1]) AS m "
    "ORDER BY a, b",
    "MATCH (a:P)-[r:K]->(b) RETURN a.u AS a, size([(r)-->() | 1]) AS n ORDER BY a",
    "MATCH (a:P)-[r:K]->(b) WHERE EXISTS { MATCH (r)-->() } RETURN count(*) AS n",
]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("query", THIN_STARTS)
def test_comprehensions_from_thin_starts_give_the_plain_rows(cls, query):
    plan_pairs.same_rows(cls, [PEOPLE, MORE, TAGS], query, columns=True)


OPTIONAL_GROUPS = [
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) RETURN a.city AS c, count(b) AS n ORDER BY c",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) WHERE b.age > 40 RETURN a.city AS c, count(b) AS n ORDER BY c",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) RETURN a, count(b) AS n ORDER BY a.u",
    "MATCH (a:P) OPTIONAL MATCH (a)<-[:K]-(b) RETURN a.u AS a, count(b) AS n, collect(b.u) AS us ORDER BY a",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:NOPE]-(b) RETURN a.city AS c, count(b) AS n, count(*) AS m ORDER BY c",
]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("query", OPTIONAL_GROUPS)
def test_optional_groups_give_the_plain_rows(cls, query):
    plan_pairs.same_rows(cls, [PEOPLE, MORE], query, columns=True)


# Queries that fail, each in one place only.
ERRORS = [
    ("MATCH (a:P) WHERE EXISTS { MATCH (a)-[:K]->(c) WHERE c.city - 1 > 0 } RETURN count(*) AS n",
     "Type error: Cannot subtract INTEGER from STRING"),
    ("MATCH (a:P)-[:K]->(b:P) WHERE EXISTS { MATCH (b)-[:K]->(a) WHERE b.city - 1 > 0 } RETURN count(*) AS n",
     "Type error: Cannot subtract INTEGER from STRING"),
    ("MATCH (a:P) RETURN size([(a)-[:K]->(b) WHERE b.city - 1 > 0 | b]) AS n",
     "Type error: Cannot subtract INTEGER from STRING"),
    ("MATCH (a:P) RETURN sum(size([(a)-[:K]->(b) | b.city - 1])) AS n", "Type error: Cannot subtract INTEGER from STRING"),
]


@pytest.mark.parametrize("query,text", ERRORS)
def test_failures_keep_their_texts(query, text):
    assert plan_pairs.same_failure(vyn.Graph, [PEOPLE, MORE], query) == "Query execution error: " + text


# Writes after the predicate: the store ends the same under both plans.
UPDATES = [
    "MATCH (a:P)-[r:K]->(b:P) WHERE NOT (b)-[:K]->(a) DELETE r RETURN count(*) AS n",
    "MATCH (a:P)-[:K]->(b:P) WHERE (b)-[:K]->(a) SET b.back = true RETURN count(*) AS n",
    "MATCH (a:P)-[:K]->(b:P) WHERE NOT (b)-[:K]->(a) CREATE (b)-[:K]->(a) RETURN count(*) AS n",
]


@pytest.mark.parametrize("query", UPDATES)
def test_writes_after_the_predicate(query):
    fast, plain = plan_pairs.both_plans_and_store(
        vyn.Graph, [PEOPLE, MORE], query, "MATCH (a)-[r]->(b) RETURN a.u AS a, type(r) AS t, b.u AS b, b.back AS k "
        "ORDER BY a, t, b")
    assert fast == plain


def test_reciprocal_pairs():
    # 1 and 2, 1 and 3 know each other both ways; the self-loop of 5 is left out.
    g = vyn.Graph()
    g.execute(PEOPLE)
    g.execute(MORE)
    rows = g.execute("MATCH (a:P)-[:K]->(b:P) WHERE (b)-[:K]->(a) AND a <> b RETURN a.u AS a, b.u AS b ORDER BY a, b")
    assert rows == [{"a": 1, "b": 2}, {"a": 1, "b": 3}, {"a": 2, "b": 1}, {"a": 3, "b": 1}]
    counts = g.execute("MATCH (a:P {u: 1}) RETURN size([(a)-[:K]-(b) | b]) AS n, size([(a)-->() | 1]) AS m")
    assert counts == [{"n": 4, "m": 3}]


# NOT over EXISTS or a pattern predicate is answered as one anti-join: the
# same rows as comparing the positive answer with false, under both plans.
ANTI = [
    ("MATCH (a:P) WHERE NOT EXISTS { MATCH (a)-[:K]->(b) WHERE b.age > 40 } RETURN a.u AS a ORDER BY a",
     "MATCH (a:P) WHERE EXISTS { MATCH (a)-[:K]->(b) WHERE b.age > 40 } = false RETURN a.u AS a ORDER BY a"),
    ("MATCH (a:P) WHERE NOT (EXISTS { (a)-[:L]->() }) RETURN a.u AS a ORDER BY a",
     "MATCH (a:P) WHERE EXISTS { (a)-[:L]->() } = false RETURN a.u AS a ORDER BY a"),
    ("MATCH (a:P) WHERE NOT NOT EXISTS { (a)-[:K]->(:P) } RETURN a.u AS a ORDER BY a",
     "MATCH (a:P) WHERE EXISTS { (a)-[:K]->(:P) } = true RETURN a.u AS a ORDER BY a"),
    ("MATCH (a:P) WHERE NOT EXISTS { MATCH (a)-[:K]->(b) RETURN b.u AS x UNION MATCH (a)<-[:L]-(b) RETURN b.u AS x } "
     "RETURN a.u AS a ORDER BY a",
     "MATCH (a:P) WHERE EXISTS { MATCH (a)-[:K]->(b) RETURN b.u AS x UNION MATCH (a)<-[:L]-(b) RETURN b.u AS x } "
     "= false RETURN a.u AS a ORDER BY a"),
    ("MATCH (a:P) WHERE NOT EXISTS { MATCH (a)-[:K]->(b) WITH count(b) AS n WHERE n > 1 RETURN n } "
     "RETURN a.u AS a ORDER BY a",
     "MATCH (a:P) WHERE EXISTS { MATCH (a)-[:K]->(b) WITH count(b) AS n WHERE n > 1 RETURN n } = false "
     "RETURN a.u AS a ORDER BY a"),
    ("MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) WHERE b.age > 50 "
     "RETURN a.u AS a, b.u AS b, NOT (b)-[:K]->(a) AS r, NOT EXISTS { (b)-->() } AS e ORDER BY a, b",
     "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) WHERE b.age > 50 "
     "RETURN a.u AS a, b.u AS b, (b)-[:K]->(a) = false AS r, EXISTS { (b)-->() } = false AS e ORDER BY a, b"),
    ("UNWIND [1, null, 'x'] AS x MATCH (b:P) WHERE NOT (x)-[:K]->(b) RETURN count(*) AS n",
     "UNWIND [1, null, 'x'] AS x MATCH (b:P) WHERE (x)-[:K]->(b) = false RETURN count(*) AS n"),
    ("MATCH (a:P) RETURN a.u AS a, [(a)-[:K]->(b) WHERE NOT (b)-[:K]->(a) | b.u] AS l ORDER BY a",
     "MATCH (a:P) RETURN a.u AS a, [(a)-[:K]->(b) WHERE (b)-[:K]->(a) = false | b.u] AS l ORDER BY a"),
]


@pytest.mark.parametrize("query,reference", ANTI)
def test_not_exists_is_the_negated_answer(query, reference):
    rows = plan_pairs.same_rows(vyn.Graph, [PEOPLE, MORE], query, columns=True)
    assert rows == plan_pairs.same_rows(vyn.Graph, [PEOPLE, MORE], reference, columns=True)


# An anti-join fails where the semi-join fails, also in a later part.
ANTI_ERRORS = [
    ("MATCH (a:P) WHERE NOT EXISTS { MATCH (a)-[:K]->(c) WHERE c.city - 1 > 0 } RETURN count(*) AS n",
     "Type error: Cannot subtract INTEGER from STRING"),
    ("MATCH (a:P) WHERE NOT EXISTS { MATCH (a)-->(b) RETURN 1 AS x UNION MATCH (a)-->(b) RETURN b.city - 1 AS x } "
     "RETURN count(*) AS n", "Type error: Cannot subtract INTEGER from STRING"),
    ("MATCH (a:P) WHERE NOT (a)-[:K {w: 1 - 'x'}]->() RETURN count(*) AS n",
     "Type error: Cannot subtract STRING from INTEGER"),
]


@pytest.mark.parametrize("query,text", ANTI_ERRORS)
def test_anti_joins_keep_their_failures(query, text):
    assert plan_pairs.same_failure(vyn.Graph, [PEOPLE, MORE], query) == "Query execution error: " + text


# EXISTS subqueries of every shape, each with the P nodes (by u) it keeps
# or the error it fails with, alike under both plans on every store.
SUBQUERY = "MATCH (a:P) WHERE {} RETURN a.u AS a ORDER BY a"
EXISTS_SHAPES = [
    # nested, positive and negative
    ("EXISTS { MATCH (a)-[:K]->(b) WHERE EXISTS { (b)-[:K]->(a) } }", [1, 2, 3, 5]),
    ("EXISTS { MATCH (a)-[:K]->(b) WHERE NOT EXISTS { MATCH (b)-[:K]->(c) WHERE c.age > 50 } }", [1, 2, 5]),
    ("EXISTS { MATCH (a)-[:K]->(b) WHERE EXISTS { MATCH (b)-[:K]->(c) WHERE EXISTS { (c)-[:L]->() } } }", [1, 2, 3]),
    # WITH, aggregation and UNION inside
    ("EXISTS { MATCH (a)-[:K]->(b) WITH b WHERE b.age > 50 RETURN b }", [1, 2]),
    ("EXISTS { MATCH (a)-[:K]->(b) WITH b.city AS city, count(*) AS n WHERE n > 1 RETURN city }", [2]),
    ("EXISTS { MATCH (a)-[:K]->(b) WITH collect(b.u) AS us WHERE 3 IN us RETURN us }", [1, 2]),
    ("EXISTS { MATCH (a)-[:L]->(b) RETURN b.u AS x UNION MATCH (a)<-[:L]-(b) RETURN b.u AS x }", [1, 2]),
    ("EXISTS { MATCH (a)-[:NOPE]->(b) RETURN b UNION ALL MATCH (a)-[:K {w: 5}]->(b) RETURN b }", [5]),
    # the row's variables read inside
    ("EXISTS { MATCH (a)-[:K]->(b) WHERE b.age > a.age }", [1, 2]),
    ("EXISTS { MATCH (a)-[r:K]->(b) WHERE r.w > a.u * 2 }", [2]),
    # OPTIONAL MATCH inside passes its rows on, with or without a match
    ("a.u < 3 AND EXISTS { MATCH (a)-[:L]->(b) OPTIONAL MATCH (b)-[:NOPE]->(c) WITH b WHERE b.u < 5 RETURN b }", [2]),
    ("EXISTS { OPTIONAL MATCH (a)-[:NOPE]->(b) }", [1, 2, 3, 4, 5]),
    # DISTINCT, ORDER BY, SKIP and LIMIT keep the rows they keep in a query
    ("EXISTS { MATCH (a)-[:K]->(b) RETURN DISTINCT b SKIP 3 LIMIT 0 }", []),
    ("EXISTS { MATCH (a)-[:K]->(b) RETURN b SKIP 1 }", [1, 2]),
    ("EXISTS { MATCH (a)-[:K]->(b) RETURN b LIMIT 1 }", [1, 2, 3, 5]),
    ("EXISTS { MATCH (a)-[:K]->(b) WITH DISTINCT b.city AS c SKIP 1 RETURN c }", [1]),
    ("EXISTS { MATCH (a)-[:K]->(b) WITH b ORDER BY b.u LIMIT 1 WHERE b.u > 2 }", [5]),
    ("EXISTS { MATCH (a)-[:K]->(b) WITH b ORDER BY b.u DESC SKIP 1 LIMIT 1 WHERE b.u = 2 }", [1]),
    ("EXISTS { UNWIND 5 AS x RETURN x }", "Type error: UNWIND requires a list, got INTEGER"),
    # nothing to match: an aggregating RETURN still gives its one row
    ("EXISTS { MATCH (a)-[:NOPE]->(b) RETURN count(*) AS n }", [1, 2, 3, 4, 5]),
    ("EXISTS { MATCH (a)-[:K]->(b) RETURN count(*) AS n }", [1, 2, 3, 4, 5]),
    ("EXISTS { MATCH (a)-[:K]->(b) WITH count(*) AS n WHERE n > 1 }", [1, 2]),
    ("EXISTS { MATCH (a)-[:K]->(b) RETURN b.city AS c, count(*) AS n }", [1, 2, 3, 5]),
    ("NOT EXISTS { MATCH (a)-[:K]->(b:Nope) }", [1, 2, 3, 4, 5]),
    ("EXISTS { UNWIND [] AS x RETURN x }", []),
    ("EXISTS { MATCH (a)-[:K]->(b) WITH b WHERE false RETURN b }", []),
    # no outer rows: the subquery is never run, so it cannot fail
    ("a.u > 10 AND EXISTS { MATCH (a)-[:K]->(b) RETURN b.city - 1 AS x }", []),
    # failures inside
    ("EXISTS { MATCH (a)-[:K]->(b) RETURN b.city - 1 AS x }", "Type error: Cannot subtract INTEGER from STRING"),
    ("EXISTS { MATCH (a)-[:K]->(b) WITH sum(b.city) AS s RETURN s }",
     "Type error: sum() requires numeric values, got STRING"),
    ("EXISTS { MATCH (a)-[:K]->(b) WITH b WHERE b.city - 1 > 0 }", "Type error: Cannot subtract INTEGER from STRING"),
    ("EXISTS { MATCH (a)-[:K]->(b) SET b.x = 1 }", "Internal error: Mutating clause in read-only EXISTS subquery"),
    ("EXISTS { MATCH (a)-[:NOPE]->(b) DELETE b }", "Internal error: Mutating clause in read-only EXISTS subquery"),
    # the row's variables are seen up to the first WITH, and through it where it passes them on
    ("EXISTS { MATCH (a)-[:K]->(b) WITH b WHERE a.u < b.u RETURN b }", [1, 2]),
    ("EXISTS { MATCH (a)-[:K]->(b) WITH a, b MATCH (b)-[:K]->(c) WHERE c.u > a.u RETURN c }", [1, 2]),
    ("EXISTS { MATCH (a)-[:K]->(b) WITH b RETURN a }", "Variable not found: a"),
]

# EXISTS elsewhere than a MATCH's WHERE: in a WITH's WHERE, a projection, an
# ORDER BY and nested in a comprehension; the query's own SKIP and LIMIT
# around it.
EXISTS_PLACES = [
    ("MATCH (a:P) WITH a, a.u AS u WHERE EXISTS { MATCH (a)-[:K]->(b) WITH b SKIP 1 } RETURN u ORDER BY u",
     [{"u": 1}, {"u": 2}]),
    ("MATCH (a:P) RETURN a.u AS u, EXISTS { MATCH (a)-[:K]->(b) WITH DISTINCT b.city AS c SKIP 1 } AS e ORDER BY u",
     [{"u": 1, "e": True}, {"u": 2, "e": False}, {"u": 3, "e": False}, {"u": 4, "e": False}, {"u": 5, "e": False}]),
    ("MATCH (a:P) RETURN a.u AS u ORDER BY EXISTS { MATCH (a)-[:K]->(b) RETURN b SKIP 1 } DESC, u LIMIT 3",
     [{"u": 1}, {"u": 2}, {"u": 3}]),
    ("MATCH (a:P) WITH a ORDER BY a.u SKIP 1 LIMIT 2 "
     "RETURN [x IN [1, 2] WHERE EXISTS { MATCH (a)-[:K]->(b) WHERE b.u > x RETURN b LIMIT 1 } | x] AS xs",
     [{"xs": [1, 2]}, {"xs": []}]),
    ("UNWIND [1, 2, 3] AS i WITH i WHERE EXISTS { MATCH (p:P {u: i})-[:K]->(q) WITH q WHERE q.u > i } RETURN i",
     [{"i": 1}, {"i": 2}]),
]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("query,expected", EXISTS_PLACES)
def test_exists_places(cls, query, expected):
    assert plan_pairs.same_outcome(cls, [PEOPLE, MORE], query) == ("rows", expected)


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("condition,expected", EXISTS_SHAPES)
def test_exists_shapes(cls, condition, expected):
    outcome = plan_pairs.same_outcome(cls, [PEOPLE, MORE], SUBQUERY.format(condition))
    if isinstance(expected, str):
        assert outcome == ("error", "Query execution error: " + expected)
    else:
        assert outcome == ("rows", [{"a": u} for u in expected])


# EXISTS { clauses } holds for a row exactly when the main clause loop, going
# on from the row with the same clauses, gives it a row: a MATCH after no rows
# matches nothing, OPTIONAL MATCH binds Null where nothing matched, UNWIND
# gives a row per element.
EXISTS_BODIES = [
    "MATCH (a)-[:NOPE]->(x) WITH a, x MATCH (a)-[:K]->(b)",
    "MATCH (a)-[:L]->(b) OPTIONAL MATCH (b)-[:K]->(c)",
    "MATCH (a)-[:L]->(b) MATCH (b)-[:K]->(c)",
    "MATCH (a)-[:K]->(b) WITH a, b WHERE b.u > 2 MATCH (b)-[:K]->(c)",
    "WITH a WHERE a.u > 3 MATCH (a)-[:K]->(b)",
    "OPTIONAL MATCH (a)-[:NOPE]->(b) WITH a, b WHERE b IS NULL",
    "OPTIONAL MATCH (a)-[:K]->(b) WITH a, b WHERE b IS NULL",
    "UNWIND [] AS x MATCH (a)-[:K]->(b)",
    "UNWIND null AS x MATCH (a)-[:K]->(b)",
    "UNWIND [1, 2] AS x MATCH (a)-[:K]->(b) WHERE b.u = x",
    "UNWIND [a.u, a.u + 1] AS x MATCH (b:P) WHERE b.u = x * 2",
    "MATCH (a)-[:K]->(b) UNWIND [x IN [1, 2] WHERE x > b.u] AS x",
    "MATCH (a)-[:K]->(b) WITH DISTINCT a, b.city AS c WHERE c = 'x'",
    "MATCH (a)-[:K]->(b) WITH a, count(*) AS n WHERE n > 1",
    "MATCH (a)-[:K]->(b) WITH a, collect(b.u) AS us WHERE size(us) = 1 MATCH (a)-[:L]->(c)",
    "MATCH (a)-[:K]->(b) WITH a, b ORDER BY b.u MATCH (b)-[:K]->(c) WHERE c.u < a.u",
]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("body", EXISTS_BODIES)
def test_exists_agrees_with_the_main_loop(cls, body):
    inside = plan_pairs.same_outcome(cls, [PEOPLE, MORE], SUBQUERY.format(f"EXISTS {{ {body} }}"))
    after = plan_pairs.same_outcome(cls, [PEOPLE, MORE], f"MATCH (a:P) WITH a {body} RETURN DISTINCT a.u AS a ORDER BY a")
    assert inside == after
