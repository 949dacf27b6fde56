"""What the binder decides before the first row, seen from outside: a binding
named like a property read `v.key` answers it exactly where it is visible;
RETURN * keeps its columns and their order; a missing name or function fails
only when a row reaches it. Under both plans."""

import pytest

import vyn

from plan_pairs import CLASSES, both_plans, both_plans_and_store

EDGE = "CREATE (:P {x: 1, name: 'a'})-[:R]->(:P {x: 2, name: 'b'})"

CASES = [
    # A projection's own items are read before its columns exist ...
    ("", "WITH {x: 2} AS a RETURN 5 AS `a.x`, a.x AS v", ("rows", [{"a.x": 5, "v": 2}], ["a.x", "v"])),
    ("", "UNWIND [{x: 2}, {x: 1}] AS a RETURN a.x, a.x + 1 AS y",
     ("rows", [{"a.x": 2, "y": 3}, {"a.x": 1, "y": 2}], ["a.x", "y"])),
    # ... its ORDER BY, its WHERE and the clauses after it read them.
    ("", "UNWIND [{x: 2}, {x: 1}] AS a RETURN a.x, count(*) AS c ORDER BY a.x",
     ("rows", [{"a.x": 1, "c": 1}, {"a.x": 2, "c": 1}], ["a.x", "c"])),
    ("", "WITH {x: 2} AS a WITH a, 7 AS `a.x` WHERE a.x = 7 RETURN a.x AS v", ("rows", [{"v": 7}], ["v"])),
    ("", "UNWIND [{x: 2}, {x: 1}] AS a WITH a.x, count(*) AS c WHERE a.x > 1 RETURN *",
     ("rows", [{"a.x": 2, "c": 1}], ["a.x", "c"])),
    ("CREATE (:P {x: 1})", "MATCH (a:P) WITH a.x AS y, a WITH y, 9 AS `a.x`, a RETURN y, a.x AS v",
     ("rows", [{"y": 1, "v": 9}], ["y", "v"])),
    # Subqueries and comprehensions see the columns around them.
    ("CREATE ()", "WITH {x: 2} AS a, 7 AS `a.x` RETURN EXISTS { MATCH (n) WHERE a.x = 7 } AS e",
     ("rows", [{"e": True}], ["e"])),
    ("", "WITH {x: 2} AS a, 7 AS `a.x` RETURN [i IN [1] | a.x] AS v", ("rows", [{"v": [7]}], ["v"])),
    (EDGE, "MATCH (a:P)-[:R]->(b) WITH a, b, 7 AS `a.x` RETURN EXISTS { MATCH (b)<-[:R]-(c) WHERE c.x = a.x - 6 } AS e",
     ("rows", [{"e": True}], ["e"])),
    (EDGE, "MATCH (a:P)-[:R]->(b) RETURN EXISTS { MATCH (b)<-[:R]-(c) WHERE c.x = a.x } AS e, a.x AS `a.x`",
     ("rows", [{"e": True, "a.x": 1}], ["e", "a.x"])),
    # A UNION part does not see another's columns.
    ("", "WITH {x: 2} AS a, 7 AS `a.x` RETURN a.x AS v UNION ALL WITH {x: 3} AS a RETURN a.x AS v",
     ("rows", [{"v": 7}, {"v": 3}], ["v"])),
    # Backquoted variables: reduce's accumulator, a quantifier's variable, a
    # pattern's relationship or node (bound whole where the read names it).
    ("", "WITH {x: 2} AS a RETURN reduce(`a.x` = 10, i IN [1] | a.x + i) AS v", ("rows", [{"v": 11}], ["v"])),
    ("", "WITH {x: 2} AS a RETURN any(`a.x` IN [3] WHERE a.x = 3) AS v", ("rows", [{"v": True}], ["v"])),
    (EDGE, "MATCH (a:P)-[`a.x`]->(b) RETURN type(a.x) AS v", ("rows", [{"v": "R"}], ["v"])),
    (EDGE, "MATCH (a:P)-[`a.x`]->(b) WHERE a.x = 1 RETURN count(*) AS c", ("rows", [{"c": 0}], ["c"])),
    (EDGE, "MATCH (`a.x`)-->(a) RETURN a.x.name AS v", ("rows", [{"v": "a"}], ["v"])),
    # ... and so does a start named so where the WHERE's leading comparison
    # is checked on the records of a first-match walk.
    (EDGE, "MATCH (p) WHERE EXISTS { MATCH (`a.x`:P)-->(a) WHERE a.x = 2 } RETURN count(*) AS c",
     ("rows", [{"c": 0}], ["c"])),
    # A yielded name; a procedure's columns under YIELD *.
    ("CREATE (:L)", "CALL db.labels() YIELD label AS `a.x` WITH {x: 2} AS a, `a.x` AS l RETURN a.x AS v, l",
     ("rows", [{"v": 2, "l": "L"}], ["v", "l"])),
    ("CREATE (:L)", "CALL db.labels() YIELD * WITH {x: 2} AS a, label RETURN a.x AS v, label",
     ("rows", [{"v": 2, "label": "L"}], ["v", "label"])),
    # A row the procedure yields nothing for (or YIELD's WHERE keeps nothing
    # of) is dropped; without YIELD it goes on as it was.
    ("", "UNWIND [1, 2] AS i CALL db.labels() YIELD label RETURN i, label", ("rows", [], None)),
    ("CREATE (:L)", "UNWIND [1, 2] AS i CALL db.labels() YIELD label WHERE label = 'M' RETURN i", ("rows", [], None)),
    ("CREATE (:L)", "UNWIND [1, 2] AS i CALL db.labels() YIELD label WHERE label = 'L' RETURN i, label",
     ("rows", [{"i": 1, "label": "L"}, {"i": 2, "label": "L"}], ["i", "label"])),
    ("", "UNWIND [1, 2] AS i CALL db.labels() RETURN i", ("rows", [{"i": 1}, {"i": 2}], ["i"])),
    # A missing name or function fails only when a row reaches it.
    ("", "UNWIND [] AS x RETURN y.k AS v, nosuch(x) AS w", ("rows", [], None)),
    ("", "MATCH (n:Nothing) WITH n WHERE m > 1 RETURN n", ("rows", [], None)),
    ("", "UNWIND [1, 2] AS x WITH x WHERE x > 1 RETURN y", ("error", "Query execution error: Variable not found: y")),
    ("", "UNWIND [1] AS x RETURN nosuch(x)", ("error", "Query execution error: Unknown function: nosuch")),
    # An aggregate where nothing aggregates is no function there, count(*)
    # as count(v).
    ("CREATE (:L)", "MATCH (a:L) WHERE count(*) > 0 RETURN a", ("error", "Query execution error: Unknown function: count")),
    ("CREATE (:L)", "MATCH (a:L) WHERE count(a) > 0 RETURN a", ("error", "Query execution error: Unknown function: count")),
    ("", "RETURN [x IN [1] WHERE x < count(*)] AS l", ("error", "Query execution error: Unknown function: count")),
    ("", "RETURN reduce(s = 0, x IN [1, 2] | s + count(*)) AS r",
     ("error", "Query execution error: Unknown function: count")),
]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("setup,query,expected", CASES)
def test_names_resolve_alike_on_both_plans(cls, setup, query, expected):
    fast, plain = both_plans(cls, [setup] if setup else [], query, columns=True)
    assert fast == expected
    assert plain == expected


CHAIN = "CREATE ({n: 'a'})-[:T]->({n: 'b'})-[:T]->({n: 'c'})"

# RETURN *: the visible variables in the order they were bound, never the
# matcher's working bindings; then the items.
STARS = [
    (EDGE, "MATCH (x {name: 'a'})-[r]->(y) WITH * RETURN *, x.name ORDER BY y.name", ["x", "r", "y", "x.name"]),
    (CHAIN, "MATCH (x)-->()-->(y) WITH * RETURN *", ["x", "y"]),
    (CHAIN, "MATCH (y)-->(m) MATCH (m)-[s]->(x) RETURN *", ["y", "m", "s", "x"]),
    (CHAIN, "UNWIND [1] AS u MATCH (x)-->()-->(y) WITH y, x, u, x.n AS `x.n` RETURN *", ["y", "x", "u", "x.n"]),
]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("setup,query,columns", STARS)
def test_star_keeps_the_binding_order(cls, setup, query, columns):
    fast, plain = both_plans(cls, [setup], query, columns=True)
    assert fast == plain
    assert fast[0] == "rows" and fast[2] == columns


def test_a_long_chain_of_dotted_columns_reads_each_in_turn():
    # Each item reads the column the projection before it made.
    query = "WITH {x: 0} AS a " + "WITH a, a.x + 1 AS `a.x` " * 400 + "RETURN a.x AS v, a.y AS w"
    assert vyn.execute(query) == [{"v": 400, "w": None}]


# Numbered nodes, an index on their number (where pins look it up) and
# one edge, for queries in which whether a name is bound before a MATCH
# decides how the MATCH is planned: an equality join of two parts, an
# index pin, a part filter, store records read in place.
NUMBERS = ["CREATE INDEX ON :P(x)",
           "UNWIND range(1, 4) AS i CREATE (:P {x: i})",
           "MATCH (a:P {x: 1}), (b:P {x: 2}) CREATE (a)-[:R]->(b)"]

BOUND_BEFORE = [
    # A WITH that drops or shadows a: the second MATCH's a is new, c pairs
    # with it; a shadowed by a number matches nothing.
    ("MATCH (a:P {x: 1}) WITH a.x AS b MATCH (a:P), (c:P) WHERE a.x = c.x RETURN count(*) AS n",
     ("rows", [{"n": 4}])),
    ("MATCH (a:P {x: 1}) WITH a.x AS a MATCH (a:P), (c:P) WHERE a.x = c.x RETURN count(*) AS n",
     ("rows", [{"n": 0}])),
    ("MATCH (a:P {x: 1}) WITH a AS b MATCH (a:P), (c:P) WHERE a.x = c.x AND c.x > b.x RETURN a.x AS v ORDER BY v",
     ("rows", [{"v": 2}, {"v": 3}, {"v": 4}])),
    # WITH * carries a on: bound, it joins nothing.
    ("MATCH (a:P {x: 1}) WITH * MATCH (a), (c:P) WHERE a.x = c.x RETURN c.x AS v", ("rows", [{"v": 1}])),
    ("MATCH (a:P) WHERE a.x < 3 WITH * MATCH (c:P) WHERE c.x = a.x + 1 RETURN c.x AS v ORDER BY v",
     ("rows", [{"v": 2}, {"v": 3}])),
    # An UNWIND variable is a value from outside the match: a pin.
    ("UNWIND [2, 9, 3] AS v MATCH (a:P) WHERE a.x = v RETURN a.x AS v", ("rows", [{"v": 2}, {"v": 3}])),
    # OPTIONAL MATCH binds Null: the MATCH after it has no match for that row.
    ("MATCH (a:P) WHERE a.x > 2 OPTIONAL MATCH (a)-[:R]->(b) MATCH (b), (c:P) WHERE b.x = c.x RETURN count(*) AS n",
     ("rows", [{"n": 0}])),
    ("MATCH (a:P {x: 1}) OPTIONAL MATCH (a)-[:R]->(b) MATCH (b), (c:P) WHERE b.x = c.x RETURN c.x AS v",
     ("rows", [{"v": 2}])),
    # MERGE and CREATE bind new names the MATCH after them starts from.
    ("MERGE (m:M {x: 3}) WITH m MATCH (m), (c:P) WHERE m.x = c.x RETURN c.x AS v", ("rows", [{"v": 3}])),
    ("CREATE (m:M {x: 4}) WITH m MATCH (c:P) WHERE c.x = m.x RETURN c.x AS v", ("rows", [{"v": 4}])),
    # A yielded name is bound; a CALL without YIELD leaves the names unknown.
    ("CALL db.labels() YIELD label AS a MATCH (a), (c:P) RETURN count(*) AS n", ("rows", [{"n": 0}])),
    ("MATCH (a:P) CALL db.labels() MATCH (a), (c:P) WHERE a.x = c.x RETURN count(*) AS n", ("rows", [{"n": 4}])),
    ("CALL db.labels() YIELD label WITH label WHERE label = 'P' MATCH (a:P), (c:P) WHERE a.x = c.x "
     "RETURN count(*) AS n", ("rows", [{"n": 4}])),
    # A name bound to a value that is no node matches nothing.
    ("WITH 1 AS a MATCH (a) RETURN a", ("rows", [])),
    ("WITH 1 AS a MATCH (a), (c:P) WHERE a.x = c.x RETURN a", ("rows", [])),
    # A column named "a.x" answers the read a.x: no join, no pin on it.
    ("MATCH (a:P {x: 1}) WITH a, 3 AS `a.x` MATCH (a), (c:P) WHERE a.x = c.x RETURN c.x AS v", ("rows", [{"v": 3}])),
    ("WITH 2 AS `c.x` MATCH (c:P) WHERE c.x = 2 RETURN count(*) AS n", ("rows", [{"n": 4}])),
    ("MATCH (a:P {x: 1}) WITH a, a.x + 2 AS `a.x` MATCH (a), (c:P) WHERE c.x = a.x RETURN c.x AS v",
     ("rows", [{"v": 3}])),
    # Each UNION part binds its own names.
    ("MATCH (a:P {x: 1}) WITH a MATCH (a), (c:P) WHERE a.x = c.x RETURN c.x AS v UNION ALL "
     "MATCH (a:P), (c:P) WHERE a.x = c.x AND a.x > 3 RETURN c.x AS v", ("rows", [{"v": 1}, {"v": 4}])),
    # Subqueries see the names of the row around them, nested ones too.
    ("MATCH (a:P) WHERE EXISTS { MATCH (b:P) WHERE b.x = a.x + 1 AND EXISTS { MATCH (a)-[:R]->(b) } } "
     "RETURN a.x AS v", ("rows", [{"v": 1}])),
    ("MATCH (a:P) WITH a WHERE a.x < 3 RETURN a.x AS v, EXISTS { MATCH (a), (c:P) WHERE a.x = c.x } AS e, "
     "[(a)-[:R]->(b) | b.x] AS l ORDER BY v", ("rows", [{"v": 1, "e": True, "l": [2]}, {"v": 2, "e": True, "l": []}])),
    ("MATCH (a:P {x: 2}) RETURN EXISTS { WITH a MATCH (c:P) WHERE c.x = a.x RETURN c } AS e", ("rows", [{"e": True}])),
    ("MATCH (a:P) WHERE EXISTS { MATCH (c:P) WHERE c.x = a.x + 1 } RETURN a.x AS v ORDER BY v",
     ("rows", [{"v": 1}, {"v": 2}, {"v": 3}])),
    ("MATCH (a:P {x: 1}) RETURN EXISTS { MATCH (c:P), (a) WHERE a.x = c.x AND c.x > 1 } AS e",
     ("rows", [{"e": False}])),
    ("UNWIND [1, 5] AS k RETURN k, EXISTS { MATCH (b:P), (c:P) WHERE b.x = c.x AND c.x = k } AS e ORDER BY k",
     ("rows", [{"k": 1, "e": True}, {"k": 5, "e": False}])),
    ("MATCH (a:P {x: 1}) MATCH (b:P {x: 2}) RETURN EXISTS { MATCH (a)-[r:R]->(b) } AS e, "
     "EXISTS { MATCH (b)-[r:R]->(a) } AS f", ("rows", [{"e": True, "f": False}])),
    ("MATCH (a:P {x: 1}) OPTIONAL MATCH (a)<-[:R]-(z) RETURN EXISTS { MATCH (z)-[:R]->(a) } AS e",
     ("rows", [{"e": False}])),
    # Inside EXISTS a WITH or a comprehension's variable shadows the row's
    # name; past the subquery's WITH the row's names are gone.
    ("MATCH (a:P {x: 1}) RETURN EXISTS { WITH 2 AS a MATCH (c:P) WHERE c.x = a RETURN c } AS e",
     ("rows", [{"e": True}])),
    ("MATCH (a:P {x: 2}) RETURN EXISTS { WITH 1 AS one MATCH (a)-[:R]->(b) RETURN b } AS e", ("rows", [{"e": True}])),
    ("MATCH (a:P {x: 1}) RETURN [a IN [1, 2] WHERE EXISTS { MATCH (a) }] AS l", ("rows", [{"l": []}])),
    # The variables of the comprehensions, quantifiers and reduce() around
    # a subquery are bound in it; a list comprehension's list sees none.
    ("MATCH (n:P) WITH collect(n) AS ns RETURN [b IN ns WHERE EXISTS { MATCH (b)-[:R]->() } | b.x] AS l",
     ("rows", [{"l": [1]}])),
    ("MATCH (n:P) WITH collect(n) AS ns "
     "RETURN reduce(s = 0, b IN ns | s + CASE WHEN EXISTS { MATCH (b)<-[:R]-() } THEN b.x ELSE 0 END) AS v",
     ("rows", [{"v": 2}])),
    ("MATCH (n:P) WITH collect(n) AS ns "
     "RETURN none(b IN ns WHERE EXISTS { MATCH (b), (c:P) WHERE b.x = c.x AND c.x > 4 }) AS v",
     ("rows", [{"v": True}])),
    ("WITH 1 AS z RETURN [b IN CASE WHEN EXISTS { MATCH (b:P) } THEN [1] ELSE [] END | b] AS l",
     ("rows", [{"l": [1]}])),
    ("MATCH (a:P {x: 1}) RETURN [(a)-[:R]->(b) WHERE EXISTS { MATCH (b)<-[:R]-(c) WHERE c.x = 1 } | b.x] AS l",
     ("rows", [{"l": [2]}])),
    ("MATCH (a:P) WHERE EXISTS { MATCH (a)-[:R]->(b) WHERE any(y IN [b] WHERE EXISTS { MATCH (y)<-[:R]-(a) }) } "
     "RETURN a.x AS v", ("rows", [{"v": 1}])),
    # A subquery's start the MATCH's rows hold as a store record: walked,
    # probed or built from it, on the records of that row; bound to Null by
    # an OPTIONAL MATCH, it matches nothing; a comprehension's variable of
    # the same name is that value, not the row's node.
    ("MATCH (a:P)-[:R]->(b) RETURN a.x AS v, EXISTS { MATCH (b)<-[:R]-(c) WHERE c.x = a.x } AS e",
     ("rows", [{"v": 1, "e": True}])),
    ("MATCH (a:P) WITH a WHERE EXISTS { MATCH (a)-[:R]->(c) WHERE c.x > a.x } RETURN a.x AS v",
     ("rows", [{"v": 1}])),
    ("MATCH (a:P) WITH a, a.x + 10 AS `a.x` WHERE EXISTS { MATCH (a)-[:R]->(c) WHERE c.x < a.x } RETURN a.x AS v",
     ("rows", [{"v": 11}])),
    ("MATCH (a:P) RETURN a.x AS v, EXISTS { MATCH (a)-[:R]->() RETURN 1 } AS e ORDER BY v",
     ("rows", [{"v": 1, "e": True}, {"v": 2, "e": False}, {"v": 3, "e": False}, {"v": 4, "e": False}])),
    ("MATCH (a:P) OPTIONAL MATCH (a)-[:R]->(b) RETURN a.x AS v, EXISTS { MATCH (b)<-[:R]-() } AS e, "
     "(b)<-[:R]-() AS p ORDER BY v LIMIT 2", ("rows", [{"v": 1, "e": True, "p": True}, {"v": 2, "e": False, "p": False}])),
    ("MATCH (a:P), (b:P) WHERE (a)-[:R]->(b) RETURN a.x AS v, b.x AS w", ("rows", [{"v": 1, "w": 2}])),
    ("MATCH (a:P), (b:P) WHERE a.x < 3 AND b.x < 3 RETURN a.x AS v, b.x AS w, (b)<-[:R]-(a) AS p ORDER BY v, w",
     ("rows", [{"v": 1, "w": 1, "p": False}, {"v": 1, "w": 2, "p": True},
               {"v": 2, "w": 1, "p": False}, {"v": 2, "w": 2, "p": False}])),
    ("MATCH (a:P) WHERE a.x < 3 RETURN a.x AS v, [a IN [1] | EXISTS { MATCH (a)-[:R]->() }] AS l, "
     "[a IN [1] | (a)-[:R]->()] AS m ORDER BY v", ("rows", [{"v": 1, "l": [False], "m": [False]},
                                                           {"v": 2, "l": [False], "m": [False]}])),
    ("MATCH (a:P) WHERE a.x < 3 RETURN a.x AS v, EXISTS { MATCH (a)-[:R]->(b) WHERE b.x = a.x + 1 } AS e "
     "ORDER BY v", ("rows", [{"v": 1, "e": True}, {"v": 2, "e": False}])),
    # An EXISTS whose WHERE reads another variable the rows hold as a store
    # record, in any expression (a function's argument, a quantifier, a
    # CASE, a comprehension, a relationship's property), beside a start the
    # row binds by name or Null after an OPTIONAL MATCH: built for it.
    ("MATCH (a:P)-[:R]->(b) WITH b, EXISTS { MATCH (b)<-[:R]-(c) WHERE size(toString(a.x)) = c.x } AS e "
     "RETURN b.x AS v, e", ("rows", [{"v": 2, "e": True}])),
    ("MATCH (a:P)-[:R]->(b) RETURN b.x AS v, NOT EXISTS { MATCH (b)<-[:R]-(c) WHERE any(y IN [1] WHERE a.x = y) } AS e",
     ("rows", [{"v": 2, "e": False}])),
    ("MATCH (a:P)-[:R]->(b) RETURN b.x AS v, "
     "EXISTS { MATCH (b)<-[:R]-(c) WHERE CASE WHEN a.x > 1 THEN true ELSE false END } AS e",
     ("rows", [{"v": 2, "e": False}])),
    ("MATCH (a:P)-[r:R]->(b) RETURN b.x AS v, EXISTS { MATCH (b)<-[:R]-(c) WHERE coalesce(r.w, 5) = 5 } AS e",
     ("rows", [{"v": 2, "e": True}])),
    ("MATCH (a:P)-[:R]->(b) RETURN DISTINCT b.x AS v, b AS n, EXISTS { MATCH (b)<-[:R]-(c) WHERE a.x = 1 } AS e",
     ("rows", [{"v": 2, "n": {"id": 2, "labels": ["P"], "properties": {"x": 2}}, "e": True}])),
    ("MATCH (a:P) OPTIONAL MATCH (a)-[:R]->(b) "
     "RETURN a.x AS v, EXISTS { MATCH (a)-[:R]->(c) WHERE (-b.x) IS NOT NULL } AS e ORDER BY v",
     ("rows", [{"v": 1, "e": True}, {"v": 2, "e": False}, {"v": 3, "e": False}, {"v": 4, "e": False}])),
    ("MATCH (a:P)-[:R]->(b) MATCH (c:P) WHERE c.x > 2 "
     "RETURN c.x AS v, EXISTS { MATCH (a)-->(d) WHERE [y IN [c.x] | y][0] = 3 } AS e ORDER BY v",
     ("rows", [{"v": 3, "e": True}, {"v": 4, "e": False}])),
    # ORDER BY and WHERE after a projection read its columns (and without
    # aggregates, the names before it too).
    ("MATCH (a:P) RETURN a.x % 2 AS k, count(*) AS c ORDER BY EXISTS { MATCH (q:P) WHERE q.x = k * 4 + c }, k",
     ("rows", [{"k": 1, "c": 2}, {"k": 0, "c": 2}])),
    ("MATCH (a:P) RETURN a.x AS v ORDER BY EXISTS { MATCH (a)-[:R]->(b) WHERE b.x = v + 1 } DESC, v",
     ("rows", [{"v": 1}, {"v": 2}, {"v": 3}, {"v": 4}])),
    ("MATCH (a:P) WITH a.x AS k, count(*) AS n WHERE EXISTS { MATCH (b:P) WHERE b.x = k + n } RETURN k ORDER BY k",
     ("rows", [{"k": 1}, {"k": 2}, {"k": 3}])),
]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("query,expected", BOUND_BEFORE)
def test_names_bound_before_a_match_plan_alike(cls, query, expected):
    fast, plain = both_plans(cls, NUMBERS, query)
    assert fast == plain
    assert fast == expected


PAIR = "CREATE (:P {x: 1})-[:R]->(:P {x: 2}), (:P {x: 3})"
STORE = ("MATCH (n) RETURN n.x AS x, labels(n) AS l, properties(n) AS p, "
         "[(n)-[r]->(m) | [type(r), properties(r), m.x]] AS out ORDER BY x, toString(p)")

# The updating clauses read their variables by slot: a name of the row, of
# the scope around it (shadowed inside a subquery), a store record the row
# holds thin, Null after an OPTIONAL MATCH, or a name the clause binds itself.
UPDATES = [
    # The clause binds the name and reuses it in later parts.
    ("CREATE (a:Q {x: 7})-[:S]->(b:Q {x: 8}), (b)-[:S]->(a), (a)-[:S]->(c:Q {x: a.x + b.x}) RETURN c.x AS v",
     [{"v": 15}]),
    ("UNWIND [4, 5] AS i CREATE (n:Q {x: i}) CREATE (n)-[:S]->(m:Q {x: n.x * 10}) RETURN m.x AS v ORDER BY v",
     [{"v": 40}, {"v": 50}]),
    ("MERGE (a:P {x: 1})-[:R]->(b:P {x: 2}) MERGE (b)-[:T]->(c:Q {x: a.x + 10})", []),
    # Bound before the clause, in the row or held thin.
    ("MATCH (a:P), (b:P) WHERE a.x = 1 AND b.x = 3 MERGE (a)-[:R]->(b)", []),
    ("MATCH (a:P), (b:P) WHERE a.x = 1 AND b.x = 2 MERGE (a)-[:R]->(b)", []),
    ("MATCH (a:P)-[r:R]->(b) SET r.w = a.x, b:Q, a += {y: b.x}, b = {x: 20}", []),
    ("MATCH (a:P) WHERE a.x > 1 SET a.x = a.x * 2 REMOVE a:P SET a:Q RETURN a.x AS v ORDER BY v",
     [{"v": 4}, {"v": 6}]),
    ("MATCH (a:P {x: 1}) CREATE (a)-[:S]->(:Q {x: a.x + 100})", []),
    # Null after an OPTIONAL MATCH: nothing to change, nothing matched.
    ("MATCH (a:P {x: 3}) OPTIONAL MATCH (a)-[:R]->(b) SET b.y = 1, b:Q REMOVE b:P RETURN a.x AS v, b",
     [{"v": 3, "b": None}]),
    ("MATCH (a:P {x: 3}) OPTIONAL MATCH (a)-[:R]->(b) MATCH (b)-->(c) RETURN count(*) AS c", [{"c": 0}]),
    ("OPTIONAL MATCH (a:Nothing) WITH a MATCH (a)-[:R]->(b) RETURN count(*) AS c", [{"c": 0}]),
    # A name of the scope around a FOREACH body, and one its variable shadows.
    ("MATCH (a:P {x: 1}) FOREACH (i IN [1, 2] | CREATE (a)-[:S]->(:Q {x: i}) SET a.y = i REMOVE a:P "
     "MERGE (a)-[:T]->(:Q {x: 70}))", []),
    ("MATCH (a:P {x: 1}), (b:P {x: 3}) FOREACH (a IN [b] | SET a:Q REMOVE a:P CREATE (a)-[:S]->(:Q {x: 60})) "
     "RETURN a.x AS v", [{"v": 1}]),
]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("query,expected", UPDATES)
def test_updates_read_their_variables_alike(cls, query, expected):
    fast, plain = both_plans_and_store(cls, PAIR, query, STORE)
    assert fast == plain
    assert fast[0][:2] == ("rows", expected)
