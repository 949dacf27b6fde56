"""Patterns matched again for every row from a node the row binds: OPTIONAL MATCH and MATCH from a
bound start, EXISTS subqueries and pattern comprehensions. The optimised plan walks each such pattern
with one walker planned for the clause or the subquery; every case gives the plain plan's outcome,
including the rows without a match, a WHERE that reads the row, and the errors."""

import pytest

import plan_pairs
from test_pipeline import CLASSES, KNOWS, outcome, plain_plan


def rows(*items, keys=("a", "b")):
    return ("rows", [dict(zip(keys, item, strict=True)) for item in items])


NO_MATCH_AFTER_1 = rows((1, 2), (2, None), (3, None), (4, None), (5, None))

# (query on the KNOWS graph, expected outcome)
CASES = [
    # The filter alone decides; rows without a kept match are filled with Null
    # (u: 3's neighbour has age 'old': the comparison is Null, not kept).
    ("MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) WHERE b.age > 50 RETURN a.u AS a, b.u AS b ORDER BY a",
     NO_MATCH_AFTER_1),
    ("MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) WHERE b.age > 10 RETURN count(b) AS c, count(*) AS n",
     ("rows", [{"c": 3, "n": 6}])),
    # A WHERE that reads the row is evaluated on each match.
    ("MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b) WHERE b.u > a.u + 1 RETURN a.u AS a, collect(b.u) AS bs ORDER BY a",
     ("rows", [{"a": 1, "bs": [3]}, {"a": 2, "bs": []}, {"a": 3, "bs": []}, {"a": 4, "bs": []}, {"a": 5, "bs": []}])),
    # Its errors are the plain plan's; a filter that shows the WHERE false first avoids them.
    ("MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b) WHERE -b.age > 0 RETURN count(b) AS c",
     ("error", "Query execution error: Type error: Cannot negate STRING")),
    ("MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b) WHERE b.age = 20 AND -b.age < 0 RETURN a.u AS a, b.u AS b ORDER BY a",
     rows((1, 3), (2, 3), (3, None), (4, None), (5, None))),
    # A start bound to Null, to a value that is no node, to a deleted node:
    # no match.
    ("OPTIONAL MATCH (x:P {u: 9}) OPTIONAL MATCH (x)-[:K]->(y) RETURN x, y", rows((None, None), keys=("x", "y"))),
    ("UNWIND [1] AS a OPTIONAL MATCH (a)-[:K]->(b) RETURN a, b", rows((1, None))),
    ("MATCH (a:P) WITH a, CASE WHEN a.u = 3 THEN 1 ELSE a END AS s OPTIONAL MATCH (s)-[:K]->(b) "
     "RETURN a.u AS a, b.u AS b ORDER BY a, b",
     rows((1, 2), (1, 3), (2, 3), (3, None), (4, None), (5, None))),
    ("MATCH (a:P {u: 5}) DELETE a WITH a OPTIONAL MATCH (a)-[:K]->(b) RETURN b", ("rows", [{"b": None}])),
    # MATCH from a bound start keeps the matcher's working bindings.
    ("MATCH (a:P {u: 1}) MATCH (a)-[:K]->()-[:K]->(c) RETURN __last_node__.u AS l, "
     "size(__path_relationships__) AS k ORDER BY l",
     rows((3, 2), (4, 2), keys=("l", "k"))),
    ("MATCH (a:P {u: 1}) OPTIONAL MATCH (a)-[r:K]->(b)-[s:K]->(c) RETURN b.u AS b, c.u AS c, type(s) AS t "
     "ORDER BY b, c",
     rows((2, 3, "K"), (3, 4, "K"), keys=("b", "c", "t"))),
    # Patterns that name no variable still make one row per match.
    ("MATCH (:P) RETURN 'x' AS c", ("rows", [{"c": "x"}] * 5)),
    ("OPTIONAL MATCH (:P) RETURN count(*) AS n", ("rows", [{"n": 5}])),
    ("OPTIONAL MATCH (:Q) RETURN 'x' AS c", ("rows", [{"c": "x"}])),
    ("MATCH (a:P {u: 1}) OPTIONAL MATCH (a)-[:K]->() RETURN a.u AS a", ("rows", [{"a": 1}] * 2)),
    # Shapes the walk leaves to the plain matcher: a bound end, a labelled
    # start, a path.
    ("MATCH (a:P {u: 2}), (b:P) WHERE b.u > 2 OPTIONAL MATCH (a)-[r:K]->(b) RETURN b.u AS b, type(r) AS t ORDER BY b",
     rows((3, "K"), (4, None), (5, None), keys=("b", "t"))),
    ("MATCH (a:P) OPTIONAL MATCH (a:Q)-[:K]->(b) RETURN a.u AS a, b.u AS b ORDER BY a",
     rows((1, None), (2, None), (3, None), (4, None), (5, None))),
    ("MATCH (a:P {u: 2}) OPTIONAL MATCH p = (a)-[:K]->(b) RETURN length(p) AS l, b.u AS b",
     rows((1, 3), keys=("l", "b"))),
    # Subqueries, one walker for every row, also inside the walk of another.
    ("MATCH (a:P) WHERE EXISTS { MATCH (a)-[:K]->(b) WHERE b.age > 50 } RETURN a.u AS a ORDER BY a",
     ("rows", [{"a": 1}])),
    ("MATCH (a:P) RETURN a.u AS a, [(a)-[:K]->(b) | EXISTS { MATCH (b)-[:K]->(c) WHERE c.age > 10 }] AS l ORDER BY a",
     rows((1, [False, True]), (2, [False]), (3, [False]), (4, []), (5, []), keys=("a", "l"))),
    ("MATCH (a:P) RETURN a.u AS a, [(a)-[:K]->(b) WHERE b.age > 10 | b.u] AS l ORDER BY a",
     rows((1, [3, 2]), (2, [3]), (3, []), (4, []), (5, []), keys=("a", "l"))),
    ("MATCH (a:P) WHERE a.u < 3 RETURN a.u AS a, [(x:P)-[:K]->(y) WHERE x.u > a.u | y.u] AS l ORDER BY a",
     rows((1, [3, 4]), (2, [4]), keys=("a", "l"))),
    ("MATCH (a:P) RETURN a.u AS a, [(a)-[:K]->(b) | [(b)-[:K]->(c) WHERE c.age > 10 | c.u]] AS l ORDER BY a",
     rows((1, [[], [3]]), (2, [[]]), (3, [[]]), (4, []), (5, []), keys=("a", "l"))),
    # A subquery whose WHERE reads properties of the row's other variables:
    # taken from the row for every walk, Null where the row's node has none
    # (u: 1 has no age); a WHERE the walk's filters do not cover reads them
    # as the clause operators do.
    ("MATCH (a:P)-[:K]->(b) WHERE NOT EXISTS { MATCH (b)-[:K]->(c) WHERE c.age <> a.age } "
     "RETURN a.u AS a, b.u AS b ORDER BY a, b",
     rows((1, 2), (1, 3), (3, 4))),
    ("MATCH (a:P)-[:K]->(b) WHERE EXISTS { MATCH (b)-[:K]->(c) WHERE c.u > a.u } RETURN a.u AS a, b.u AS b "
     "ORDER BY a, b",
     rows((1, 2), (1, 3), (2, 3))),
    ("MATCH (a:P)-[:K]->(b) WHERE EXISTS { MATCH (b)-[:K]->(c:P) WHERE c.u = a.u + 2 } RETURN a.u AS a, b.u AS b "
     "ORDER BY a, b",
     rows((1, 2), (2, 3))),
    ("MATCH (a:P)-[:K]->(b) WHERE a.u > 1 AND EXISTS { MATCH (b)-[:K]->(c) WHERE c.u > a.u OR c.age = a.age } "
     "RETURN a.u AS a, b.u AS b",
     rows((2, 3))),
    # The subquery's errors arise only on the matches that reach them.
    ("MATCH (a:P)-[:K]->(b) WHERE EXISTS { MATCH (b)-[:K]->(c) WHERE c.u < a.u AND -c.age < 0 } RETURN a.u AS a",
     ("rows", [])),
    ("MATCH (a:P)-[:K]->(b) WHERE EXISTS { MATCH (b)-[:K]->(c) WHERE c.u > a.u AND -c.age < 0 } RETURN a.u AS a",
     ("error", "Query execution error: Type error: Cannot negate STRING")),
    ("MATCH (a:P)-[:K]->(b) WHERE a.u = 3 AND NOT EXISTS { MATCH (b)-[:K]->(c) WHERE -c.age < a.u } "
     "RETURN a.u AS a, b.u AS b",
     rows((3, 4))),
]


def unordered_lists(result):
    """The outcome with the lists in its rows sorted: the order of a node's
    relationships differs between the store classes."""
    kind, value = result
    if kind != "rows":
        return result

    def canon(v):
        return sorted((canon(x) for x in v), key=repr) if isinstance(v, list) else v

    return kind, [{k: canon(v) for k, v in row.items()} for row in value]


# One hop answered on the adjacency lists: a self-loop on both lists of its
# node (once undirected), a label some nodes lack, a type the store does not
# know, filters on the relationship and Null comparisons.
HOPS = ("CREATE (a:P {u: 1})-[:K {w: 1}]->(a), (a)-[:L {w: 5}]->(b:P:Q {u: 2, age: 30}), "
        "(b)-[:K {w: 2}]->(c:P {u: 3, age: 'x'}), (a)-[:K]->(c)")

HOP_CASES = [
    ("MATCH (n:P) RETURN n.u AS u, EXISTS { MATCH (n)-[:K]-(m) WHERE m.u = n.u } AS e ORDER BY u",
     rows((1, True), (2, False), (3, False), keys=("u", "e"))),
    ("MATCH (n:P) WHERE EXISTS { MATCH (n)-[:L|Z]->(m:Q) } RETURN n.u AS u", rows((1,), keys=("u",))),
    ("MATCH (n:P) WHERE EXISTS { MATCH (n)<-[:K]-(m:Q) } RETURN n.u AS u", rows((3,), keys=("u",))),
    ("MATCH (n:P) WHERE NOT EXISTS { MATCH (n)-[r]->(m) WHERE r.w > 1 } RETURN n.u AS u", rows((3,), keys=("u",))),
    ("MATCH (n:P) WHERE NOT EXISTS { MATCH (n)-[:K]->(m) WHERE m.age > 20 } RETURN n.u AS u ORDER BY u",
     rows((1,), (2,), (3,), keys=("u",))),
    ("MATCH (n:P)-[:L]->(x) WHERE EXISTS { MATCH (x)-[r:K]->(m) WHERE r.w = x.age - 28 AND m.age = 'x' } "
     "RETURN n.u AS u", rows((1,), keys=("u",))),
]


def both_plans(cls, setup, query):
    outcomes = []
    for plain in (False, True):
        with plain_plan(plain):
            g = cls()
            g.execute(setup)
            outcomes.append(outcome(g, query))
    assert outcomes[0] == outcomes[1]
    return outcomes[0]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("query,expected", CASES)
def test_both_plans(cls, query, expected):
    assert unordered_lists(both_plans(cls, KNOWS, query)) == unordered_lists(expected)


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("query,expected", HOP_CASES)
def test_one_hop_both_plans(cls, query, expected):
    assert both_plans(cls, HOPS, query) == expected



@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
def test_delete_refuses_a_connected_node_alike(cls):
    # u: 1 is refused and the statement changes nothing (u: 5 stays); the
    # store's text differs by class.
    outcomes = []
    for plain in (False, True):
        with plain_plan(plain):
            g = cls()
            g.execute(KNOWS)
            outcomes.append((outcome(g, "MATCH (a:P) WHERE a.u = 5 OR a.u = 1 DELETE a"),
                             outcome(g, "MATCH (a:P) RETURN count(*) AS n")))
    assert outcomes[0] == outcomes[1]
    (kind, text), left = outcomes[0]
    assert kind == "error" and "still has relationships" in text
    assert left == ("rows", [{"n": 5}])


# A MATCH (or OPTIONAL MATCH) whose WHERE compares its new variables with
# values of the row, matched again for every row (a conjunct over arithmetic
# or IN keeps the pattern from being matched once for all rows; the rows
# carry whole nodes): the optimised plan keeps the WHERE's filters from row
# to row and takes each row's operands anew. On PEOPLE: an age of another
# type ('old'), a missing city (Null), a node of another label.
# (query, parameters)
ROW_OPERANDS = [
    ("MATCH (a:P) MATCH (b:P) WHERE b.city = a.city AND b.age > a.age AND b.u + 0 > 0 RETURN a, b", None),
    ("MATCH (a:P) WHERE a.u < 3 MATCH (b:P) WHERE b.age > a.age AND b.u = a.u + 1 RETURN collect(b) AS bs", None),
    ("MATCH (a:P) OPTIONAL MATCH (b:P) WHERE b.age > a.age AND b.city = a.city AND b.u IN [1, 2, 3, 5] "
     "RETURN a, b", None),
    ("MATCH (a) OPTIONAL MATCH (b:P) WHERE b.city = a.city AND b.u - 1 < a.u RETURN a, b", None),
    ("UNWIND [30, 'x', null, 45.0, [1], 61] AS v MATCH (b:P) WHERE b.age >= v AND b.u * 1 > 0 RETURN v, b", None),
    ("UNWIND $ages AS v MATCH (b:P) WHERE b.age < v AND b.city = $city AND b.u IN $us RETURN v, b",
     {"ages": [40, 70, None, "z"], "city": "x", "us": [1, 3]}),
    ("UNWIND [1, 2] AS i MATCH (b:P) WHERE b.age = $missing AND b.u + i > 0 RETURN b", {}),
    ("MATCH (a:P) WITH a.age AS m, a.u AS u MATCH (b:P) WHERE b.age < m AND b.u % 2 = 1 RETURN u, b", None),
    ("MATCH (a:P) WITH a MATCH (b:P)-[:K]->(c) WHERE c.age > a.age AND c.u + 0 > 0 RETURN a, b, c", None),
    # A variable Null in some rows (no kept match), a node in others.
    ("MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(x:P) WHERE x.age > 40 MATCH (b:P) WHERE b.age < x.age AND b.u > a.u - 9 "
     "RETURN a, x, b", None),
    ("MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(x:P) WHERE x.age > 40 WITH a, x "
     "MATCH (b:P) WHERE b.city = x.city AND b.u IN [1, 2, 3] RETURN a, x, b", None),
    # An operand that fails on some rows (a property of a number), a map.
    ("UNWIND [{age: 40}, null, 3] AS m MATCH (b:P) WHERE b.age > m.age AND b.u + 0 > 0 RETURN b", None),
    ("UNWIND [3, {age: 40}] AS m MATCH (b:P) WHERE b.age > m.age AND b.u + 0 > 0 RETURN m, b", None),
    ("UNWIND [{age: 40}, null, {age: 'p'}] AS m MATCH (b:P) WHERE b.age > m.age AND b.u + 0 > 0 RETURN m, b", None),
    # A row's list or number in IN, a row's value inside arithmetic.
    ("UNWIND [[30, 45], null, 'x', 1] AS xs MATCH (b:P) WHERE b.age IN xs RETURN xs, b", None),
    ("UNWIND [[30, 45], null] AS xs MATCH (b:P) WHERE b.age IN xs RETURN xs, b", None),
    ("UNWIND [0, 20, 'y'] AS d MATCH (b:P) WHERE b.age < d * 3 AND b.u = d + 1 RETURN d, b", None),
    # A column named "a.age" (or "b.age") answers before the property.
    ("MATCH (a:P {u: 1}) WITH a, 50 AS `a.age` UNWIND [1, 2] AS i MATCH (b:P) WHERE b.age < a.age AND b.u + i > 0 "
     "RETURN i, b", None),
    ("MATCH (a:P {u: 1}) WITH a, 50 AS `b.age` UNWIND [1, 2] AS i MATCH (b:P) WHERE b.age < a.age AND b.u + i > 0 "
     "RETURN i, b", None),
    # A WHERE tested on each match with the row under it: one that fails
    # on a match, calls over the row and the match, a walk from the row's node.
    ("MATCH (a:P) WHERE a.u < 3 MATCH (b:P) WHERE b.age > a.age AND b.u - a.city > 0 RETURN a, b", None),
    ("MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b) WHERE toString(b.age) <> toString(a.age) "
     "AND coalesce(b.city, a.city) = a.city RETURN a, b", None),
    # Keys the store learns between rows; values written between rows.
    ("UNWIND ['x', 'y'] AS c MATCH (b:P) WHERE b.zone = c AND b.u + 0 > 0 CREATE (:P {zone: 'y', u: 9}) "
     "RETURN c, b", None),
    ("MATCH (a:P) WHERE a.u < 3 MATCH (b:P) WHERE b.city = a.city AND b.u + 0 > 0 SET b.city = 'z' RETURN a, b", None),
]


def sorted_rows(result):
    kind, value = result
    return (kind, sorted(value, key=repr)) if kind == "rows" else result


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("query,params", ROW_OPERANDS)
def test_row_operands_both_plans(cls, query, params):
    outcomes = plan_pairs.both_plans(cls, plan_pairs.PEOPLE, query, params)
    assert sorted_rows(outcomes[0]) == sorted_rows(outcomes[1])


# With an index on :P(u): start nodes looked up by a value the row gives
# while the WHERE compares with properties of the row's node or
# relationship (which cannot fail where it is still in the store), and rows
# whose entity was deleted (then its properties fail, and no lookup may
# hide that).
ROW_PINS = [
    "MATCH (a:P) WHERE a.u < 3 MATCH (b:P) WHERE b.age > a.age AND b.u = a.u + 1 RETURN a.u AS a, b.u AS b",
    "MATCH (a:P) MATCH (b:P) WHERE b.u = a.u AND b.city = a.city RETURN a.u AS a, b.u AS b",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(x:P) WHERE x.age > 40 MATCH (b:P) WHERE b.u = x.u - 1 AND b.age < x.age "
    "RETURN a.u AS a, b.u AS b",
    "MATCH (:P)-[r:K]->() WITH r MATCH (b:P) WHERE b.u = r.w AND b.age > 0 RETURN r.w AS w, b.u AS b",
    "MATCH (a:P {u: 1}) DETACH DELETE a WITH a MATCH (b:P) WHERE b.age > a.age AND b.u = 2 RETURN b",
    "MATCH (a:P {u: 2}) DETACH DELETE a WITH a MATCH (b:P) WHERE b.u = a.u AND b.age > 0 RETURN b",
    "MATCH (:P {u: 1})-[r:K {w: 1}]->() DELETE r WITH r MATCH (b:P) WHERE b.u = r.w AND b.age > 0 RETURN b",
]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("query", ROW_PINS)
def test_row_pins_both_plans(cls, query):
    outcomes = plan_pairs.both_plans(cls, ["CREATE INDEX ON :P(u)", plan_pairs.PEOPLE], query)
    assert sorted_rows(outcomes[0]) == sorted_rows(outcomes[1])
