"""ORDER BY ... LIMIT over pattern variables returned whole: the rows the
top-k holds keep store records and the nodes and relationships are built
only for the rows that reach the result. Every query must give the plain
plan's outcome: rows in the same order (ties keep their order), columns,
property maps and errors alike."""

import pytest

import plan_pairs
import vyn

CLASSES = [vyn.Graph, vyn.NetworKitGraph, vyn.CommunityGraph, vyn.ToolkitGraph]


def both_plans(cls, setup, query, params=None):
    return plan_pairs.both_plans(cls, setup, query, params, columns=True)


# Ties, a missing key, mixed kinds (a string, a float equal to an integer),
# a self loop and relationships without the sort key.
SMALL = ("CREATE (a:P {u: 1, age: 30, s: 'x'})-[:R {w: 2}]->(b:P {u: 2, age: 30, s: 'y'}), "
         "(b)-[:R {w: 1}]->(c:P {u: 3, age: 20}), (c)-[:R {w: 2}]->(a), "
         "(a)-[:R {w: 'w'}]->(d:P:Q {u: 4, age: 'old', s: 1}), (d)-[:R]->(d), "
         "(e:P {u: 5, age: 30.0})-[:R {w: 1.0}]->(b), (:P {u: 6}), (:P {u: 7, age: 20, s: 'x'})")

SMALL_CASES = [
    # ties in the key keep the match order, DESC included
    "MATCH (a:P) RETURN a ORDER BY a.age LIMIT 3",
    "MATCH (a:P) RETURN a ORDER BY a.age DESC LIMIT 4",
    "MATCH (a:P) RETURN a ORDER BY a.s, a.age DESC LIMIT 5",
    "MATCH (a:P) RETURN a ORDER BY a.u % 3, -a.u LIMIT 4",
    # SKIP and LIMIT at and beyond the end, LIMIT 0, Null, parameters
    "MATCH (a:P) RETURN a ORDER BY a.age SKIP 5 LIMIT 10",
    "MATCH (a:P) RETURN a ORDER BY a.age SKIP 50 LIMIT 3",
    "MATCH (a:P) RETURN a ORDER BY a.age LIMIT 0",
    "MATCH (a:P) RETURN a ORDER BY a.age LIMIT null",
    "MATCH (a:P) RETURN a ORDER BY a.age SKIP $s LIMIT $l",
    # DISTINCT compares the built values
    "MATCH (a:P) RETURN DISTINCT a ORDER BY a.age LIMIT 3",
    "MATCH (a:P)-[:R]->(b:P) RETURN DISTINCT b ORDER BY b.u DESC LIMIT 3",
    # whole and by property, in either order; renamed; read whole elsewhere
    "MATCH (a:P) RETURN a, a.u AS u ORDER BY a.s, a.u LIMIT 4",
    "MATCH (a:P) RETURN a.u AS u, a ORDER BY u DESC LIMIT 2",
    "MATCH (a:P) RETURN a AS x ORDER BY x.age, x.u LIMIT 3",
    "MATCH (a:P) RETURN a AS x ORDER BY a.age LIMIT 3",
    "MATCH (a:P) RETURN a, labels(a) AS l ORDER BY a.u DESC LIMIT 2",
    "MATCH (a:P) RETURN a, a AS b ORDER BY a.age LIMIT 2",
    "MATCH (a:P) RETURN a ORDER BY a LIMIT 3",
    # a column named like the key's read answers it first
    "MATCH (a:P) RETURN a, -a.u AS `a.age` ORDER BY a.age LIMIT 3",
    # relationships, both directions, expansions, paths
    "MATCH (a:P)-[r:R]->(b:P) RETURN r ORDER BY r.w LIMIT 5",
    "MATCH (a:P)-[r:R]-(b:P) RETURN r, a ORDER BY r.w DESC, a.u LIMIT 6",
    "MATCH (a:P)-[r:R]->(b:P) RETURN a, r, b ORDER BY b.age, a.u SKIP 1 LIMIT 4",
    "MATCH (a:P)-[:R]->(b:P) RETURN a, b ORDER BY b.age, a.u LIMIT 5",
    "MATCH (a:P)<-[r]-(b) RETURN b, r ORDER BY r.w, b.s LIMIT 3",
    "MATCH p = (a:P)-[:R]->(b:P) RETURN p ORDER BY b.u LIMIT 3",
    "MATCH p = (a:P)-[:R]->(b:P) RETURN p, a ORDER BY a.age DESC LIMIT 3",
    # WITH ... ORDER BY ... LIMIT feeding later clauses
    "MATCH (a:P) WITH a ORDER BY a.age LIMIT 3 RETURN a.u AS u",
    "MATCH (a:P) WITH a ORDER BY a.age DESC SKIP 1 LIMIT 3 RETURN a",
    "MATCH (a:P) WITH a ORDER BY a.age LIMIT 3 MATCH (a)-[:R]->(b) RETURN a.u AS a, b.u AS b ORDER BY a, b",
    "MATCH (a:P)-[r:R]->(b) WITH r, b ORDER BY r.w LIMIT 3 RETURN type(r) AS t, b.u AS u",
    "MATCH (a:P) WITH a RETURN a ORDER BY a.age LIMIT 2",
    "MATCH (a:P) WITH a WHERE a.u > 2 RETURN a ORDER BY a.age DESC LIMIT 2",
    "MATCH (a:P) WITH a ORDER BY a.u LIMIT 2 DETACH DELETE a RETURN count(*) AS c",
    "MATCH (a:P) WITH a ORDER BY a.u DESC LIMIT 2 SET a.seen = true RETURN a",
    # OPTIONAL MATCH rows without a match hold Null
    "MATCH (a:P) OPTIONAL MATCH (a)-[:R]->(b:P) WHERE b.age > 25 RETURN a.u AS a, b ORDER BY a LIMIT 5",
    "MATCH (a:P) OPTIONAL MATCH (a)-[r:R]->(b:P) WHERE b.age > 25 RETURN b, r ORDER BY b.u DESC LIMIT 10",
    # errors: an item, SKIP and LIMIT values
    "MATCH (a:P) RETURN a, -a.s AS n ORDER BY a.u LIMIT 2",
    "MATCH (a:P) RETURN a ORDER BY a.age LIMIT -1",
    "MATCH (a:P) RETURN a ORDER BY a.age SKIP 'x' LIMIT 2",
    "MATCH (a:P) RETURN a ORDER BY a.age LIMIT $missing",
    "MATCH (a:P) RETURN a ORDER BY a.age + 1 LIMIT 2",
]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("query", SMALL_CASES)
def test_records_returned_whole_as_values_would(cls, query):
    fast, plain = both_plans(cls, [SMALL], query, {"s": 2, "l": 3})
    assert fast == plain


# Items named like a property read ("a.age"): the items and the MATCH's
# WHERE read the record, ORDER BY and a WITH's WHERE read the column.
ITEM_COLUMNS = [
    "MATCH (a:P) RETURN a.u ORDER BY a.age, a.u DESC LIMIT 3",
    "MATCH (a:P) RETURN a.u, -a.u AS `a.age` ORDER BY a.age LIMIT 3",
    "MATCH (a:P) RETURN a.u AS `a.age`, a.age AS `a.u` ORDER BY a.u, a.age LIMIT 4",
    "MATCH (a:P) WHERE a.age > 20 RETURN a.age ORDER BY a.age DESC",
    "MATCH (a:P) WHERE a.age >= 30 RETURN a.u, a.age",
    "MATCH (a:P) WHERE a.u > 2 RETURN a.age AS `a.u`, a.u AS u ORDER BY a.u, u",
    "MATCH (a:P) WITH a.u AS `a.age`, a WHERE a.age > 3 RETURN `a.age` AS v ORDER BY v",
    "MATCH (a:P) WITH a.age AS `a.u` WHERE a.u = 30 RETURN count(*) AS c",
    "MATCH (a:P) WITH a.u AS `a.age` ORDER BY a.age DESC LIMIT 2 RETURN `a.age` AS v",
    "MATCH (a:P) RETURN a.s AS `a.age`, count(*) AS c ORDER BY a.age",
    "MATCH (a:P) WHERE a.u > 1 RETURN a.u, sum(a.age) AS s ORDER BY a.u",
]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("query", ITEM_COLUMNS)
def test_reads_next_to_dotted_columns_as_values_would(cls, query):
    fast, plain = both_plans(cls, [SMALL], query)
    assert fast == plain


# Enough rows that the top-k drops rows many times, with keys that tie,
# hold nulls and strings among integers.
BIG = ("UNWIND range(1, 1500) AS i "
       "CREATE (:N {u: 2 * i, g: i % 7, h: CASE WHEN i % 13 = 0 THEN null WHEN i % 101 = 0 THEN 's' ELSE i % 5 END, "
       "k: CASE WHEN i % 97 = 0 THEN 9007199254740993 + i WHEN i % 89 = 0 THEN toFloat(i % 5) "
       "WHEN i = 1400 THEN -9007199254740993 ELSE i % 6 END, "
       "s: CASE i % 3 WHEN 0 THEN 'é' + toString(i % 10) WHEN 1 THEN 'z' + toString(i % 7) ELSE toString(i % 11) END})"
       "-[:E {w: i % 3}]->(:N {u: 2 * i + 1, g: i % 4, h: i % 9})")

BIG_CASES = [
    "MATCH (a:N) RETURN a ORDER BY a.g, a.h LIMIT 15",
    "MATCH (a:N) RETURN a ORDER BY a.h DESC SKIP 20 LIMIT 10",
    "MATCH (a:N) RETURN a ORDER BY a.g SKIP 2990 LIMIT 20",
    "MATCH (a:N)-[r:E]->(b:N) RETURN r, b ORDER BY r.w DESC, b.g LIMIT 12",
    "MATCH (a:N)-[r:E]-(b:N) RETURN a, r ORDER BY b.h, r.w LIMIT 9",
    "MATCH (a:N) WITH a ORDER BY a.g DESC LIMIT 5 RETURN a.u AS u",
    "MATCH (a:N) RETURN DISTINCT a ORDER BY a.g LIMIT 5",
    "MATCH (a:N) WHERE a.h > 2 RETURN a, a.g AS g ORDER BY a.h, g DESC SKIP 3 LIMIT 8",
    # keys compared on the stored values: integers beyond what doubles hold,
    # floats equal to integers, strings by their bytes
    "MATCH (a:N) RETURN a.u AS u ORDER BY a.k, a.u DESC LIMIT 30",
    "MATCH (a:N) RETURN a.u AS u ORDER BY a.k DESC, a.u SKIP 5 LIMIT 20",
    "MATCH (a:N) WHERE a.u < 2700 RETURN a.u AS u, a.k AS k ORDER BY a.k DESC LIMIT 3",
    "MATCH (a:N) RETURN a.u AS u ORDER BY a.s DESC, a.u SKIP 40 LIMIT 20",
    "MATCH (a:N) RETURN a ORDER BY a.s, a.h DESC LIMIT 25",
    # keys that name the items: by alias (one shadowing the pattern's
    # variable), by the column a read's text names, and a dotted alias that
    # names another read
    "MATCH (a:N) RETURN a.s AS s, a.u AS u ORDER BY s DESC, u LIMIT 20",
    "MATCH (a:N) RETURN a.k AS a, a.u AS u ORDER BY a, u DESC SKIP 3 LIMIT 10",
    "MATCH (a:N) RETURN a.h, a.u ORDER BY a.h DESC, a.u LIMIT 12",
    "MATCH (a:N) RETURN a.g AS `a.h`, a.u AS u ORDER BY a.h, u DESC LIMIT 12",
    "MATCH (a:N) RETURN a.u AS u, a.h AS h ORDER BY h, a.g, u LIMIT 15",
]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("query", BIG_CASES)
def test_records_over_many_rows_as_values_would(cls, query):
    plan_pairs.same_rows(cls, [BIG], query)


def test_records_returned_whole():
    g = vyn.Graph()
    g.execute(SMALL)
    rows = g.execute("MATCH (a:P) WHERE a.u IN [1, 4] RETURN a ORDER BY a.u DESC LIMIT 2")
    assert [(r["a"]["labels"], r["a"]["properties"]) for r in rows] == [
        (["P", "Q"], {"u": 4, "age": "old", "s": 1}), (["P"], {"u": 1, "age": 30, "s": "x"})]
    rows = g.execute("MATCH (a:P)-[r:R]->(b:P) RETURN r ORDER BY r.w, a.u LIMIT 3")
    assert [r["r"]["properties"] for r in rows] == [{"w": "w"}, {"w": 1}, {"w": 1.0}]
    with pytest.raises(RuntimeError, match="Cannot negate STRING"):
        g.execute("MATCH (a:P) RETURN a, -a.s AS n ORDER BY a.u LIMIT 2")
