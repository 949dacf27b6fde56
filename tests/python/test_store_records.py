"""Pattern variables kept as store records instead of values: comparisons
between two of them decided during the walk, count(DISTINCT v) over them,
OPTIONAL MATCH's new variables, and DELETE of them. Every query must give
the plain plan's outcome, rows, columns and errors alike."""

import json

import pytest

import plan_pairs
import vyn
from plan_pairs import plain_plan

CLASSES = [vyn.Graph, vyn.NetworKitGraph, vyn.CommunityGraph, vyn.ToolkitGraph]


def outcome(g, query, params=None):
    return plan_pairs.outcome(g, query, params, columns=True)


def both_plans(cls, setup, query, params=None):
    """The outcome of `query`, with its column order, under the fast and the
    plain plan, each on a fresh graph made by `setup`."""
    return plan_pairs.both_plans(cls, setup, query, params, columns=True)


# Mixed kinds on purpose: integers, floats, strings, a missing key, a
# boolean, and integers at the edge of 64 bits.
MIXED = ("CREATE (a:P {u: 1, x: 1, f: 1.5, s: 'a'})-[:R {w: 1}]->(b:P {u: 2, x: 5, f: 0.5, s: 'b'}), "
         "(b)-[:R {w: 2}]->(c:P {u: 3, x: 'five', s: 'c'}), (c)-[:R {w: 3}]->(d:P {u: 4}), "
         "(d)-[:R {w: 'w'}]->(a), (a)-[:R]->(e:P {u: 5, x: 9223372036854775807, t: true}), "
         "(e)-[:R {w: 0}]->(b), (b)-[:R]->(b), (:P {u: 6, x: 0})")

# WHERE comparisons between properties of two pattern variables, with
# arithmetic on either side.
CROSS = [
    "MATCH (a:P)-[:R]->(b:P) WHERE a.x > b.x RETURN a.u AS a, b.u AS b ORDER BY a, b",
    "MATCH (a:P)-[:R]->(b:P) WHERE a.x < b.x + 1 RETURN a.u AS a, b.u AS b ORDER BY a, b",
    "MATCH (a:P)-[:R]->(b:P) WHERE a.x + 3 >= b.x - 1 RETURN count(*) AS c",
    "MATCH (a:P)-[:R]->(b:P) WHERE b.x + 40 < a.x RETURN a, b",
    "MATCH (a:P)-[:R]->(b:P) WHERE a.x * 2 = b.x * 10 - 8 RETURN a.u AS a, b.u AS b",
    "MATCH (a:P)-[:R]->(b:P) WHERE a.x = b.x RETURN a.u AS a",
    "MATCH (a:P)-[:R]->(b:P) WHERE a.x <> b.x RETURN a.u AS a, b.u AS b ORDER BY a, b",
    "MATCH (a:P)-[:R]->(b:P) WHERE a.f > b.x RETURN a.u AS a, b.u AS b ORDER BY a, b",
    "MATCH (a:P)-[:R]->(b:P) WHERE a.s < b.s RETURN a.u AS a, b.u AS b ORDER BY a, b",
    # int against string, bool, missing: Null, never an error
    "MATCH (a:P)-[:R]->(b:P) WHERE a.s > b.x RETURN count(*) AS c",
    "MATCH (a:P)-[:R]->(b:P) WHERE a.t = b.x RETURN count(*) AS c",
    "MATCH (a:P)-[:R]->(b:P) WHERE a.nope < b.x RETURN count(*) AS c",
    "MATCH (a:P)-[:R]->(b:P) WHERE NOT a.x > b.x RETURN a.u AS a, b.u AS b ORDER BY a, b",
    # arithmetic that fails, before and after a false conjunct
    "MATCH (a:P)-[:R]->(b:P) WHERE a.x - b.s > 0 RETURN count(*) AS c",
    "MATCH (a:P)-[:R]->(b:P) WHERE a.u > 100 AND a.x - b.s > 0 RETURN count(*) AS c",
    "MATCH (a:P)-[:R]->(b:P) WHERE a.nope > 100 AND a.x - b.s > 0 RETURN count(*) AS c",
    "MATCH (a:P)-[:R]->(b:P) WHERE a.x - b.s > 0 AND a.u > 100 RETURN count(*) AS c",
    "MATCH (a:P)-[:R]->(b:P) WHERE -a.s < b.x RETURN count(*) AS c",
    "MATCH (a:P)-[:R]->(b:P) WHERE a.t + b.x > 0 RETURN count(*) AS c",
    # wrapping, division by zero, powers, parameters
    "MATCH (a:P)-[:R]->(b:P) WHERE a.x + 1 < b.x RETURN a.u AS a, b.u AS b ORDER BY a, b",
    "MATCH (a:P)-[:R]->(b:P) WHERE a.x * b.x < 0 RETURN a.u AS a, b.u AS b ORDER BY a, b",
    "MATCH (a:P)-[:R]->(b:P) WHERE a.x / (b.x - 5) = 0 RETURN a.u AS a, b.u AS b ORDER BY a, b",
    "MATCH (a:P)-[:R]->(b:P) WHERE a.x % b.x = 1 RETURN a.u AS a, b.u AS b ORDER BY a, b",
    "MATCH (a:P)-[:R]->(b:P) WHERE a.x ^ 2 > b.x RETURN a.u AS a, b.u AS b ORDER BY a, b",
    "MATCH (a:P)-[:R]->(b:P) WHERE a.x > b.x + $k RETURN a.u AS a, b.u AS b ORDER BY a, b",
    "MATCH (a:P)-[:R]->(b:P) WHERE a.x > b.x + $missing RETURN count(*) AS c",
    # relationships, three variables, later conjuncts, whole rows
    "MATCH (a:P)-[r:R]->(b:P) WHERE r.w < b.x - a.x RETURN a.u AS a, b.u AS b ORDER BY a, b",
    "MATCH (a:P)-[r:R]->(b:P)-[q:R]->(c:P) WHERE r.w + q.w > c.u AND a.u <> c.u "
    "RETURN a.u AS a, b.u AS b, c.u AS c ORDER BY a, b, c",
    "MATCH (a:P)-[r:R]->(b:P)-[q:R]->(c:P) WHERE a.x < c.x RETURN a, r, b, q, c ORDER BY a.u, b.u, c.u",
    "MATCH (a:P)-[:R]->(b:P) WHERE a.x > b.x OR a.u = 4 RETURN a.u AS a, b.u AS b ORDER BY a, b",
    "MATCH (a:P)-[:R]->(b:P) WHERE a.x > b.x AND b.s IS NOT NULL RETURN a.u AS a, b.u AS b ORDER BY a, b",
    "MATCH (a:P)-[:R]->(b:P) WHERE b.u + 0 = a.u RETURN a.u AS a",
    "MATCH (a:P)-[:R]->(b:P) WITH a, b WHERE a.x < b.x RETURN a.u AS a, b.u AS b ORDER BY a, b",
    "MATCH (a:P)-[:R]->(b:P) WHERE a.x > b.x RETURN a.u AS u, count(*) AS c ORDER BY u",
    # in a subquery and a pattern comprehension
    "MATCH (a:P) WHERE EXISTS { MATCH (a)-[:R]->(b:P)-[:R]->(c:P) WHERE b.x < c.x } RETURN a.u AS a ORDER BY a",
    "MATCH (a:P) RETURN a.u AS a, [(a)-[:R]->(b)-[:R]->(c) WHERE b.x + 1 > c.x | c.u] AS cs ORDER BY a",
]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("query", CROSS)
def test_comparisons_between_variables_as_values_would(cls, query):
    fast, plain = both_plans(cls, [MIXED], query, {"k": 2})
    assert fast == plain


def test_comparisons_between_variables():
    g = vyn.Graph()
    g.execute(MIXED)
    # 9223372036854775807 + 3 wraps below 5
    assert g.execute("MATCH (a:P)-[:R]->(b:P) WHERE a.x + 3 > b.x RETURN a.u AS a, b.u AS b ORDER BY a, b") == [
        {"a": 2, "b": 2}]
    with pytest.raises(RuntimeError, match="STRING"):
        g.execute("MATCH (a:P)-[:R]->(b:P) WHERE a.x - b.s > 0 RETURN count(*) AS c")
    assert g.execute("MATCH (a:P)-[:R]->(b:P) WHERE a.s > b.x RETURN count(*) AS c") == [{"c": 0}]


# count(DISTINCT v) of a pattern variable, over paths that meet the same
# node or relationship more than once; the columns keep their written names.
PATHS = ("CREATE (a:N {u: 1})-[:R]->(b:N {u: 2})-[:R]->(c:N {u: 3}), (a)-[:R]->(d:N {u: 4})-[:R]->(c), "
         "(b)-[:R]->(d), (c)-[:R]->(a), (d)-[:R]->(d), (:N {u: 5})")

DISTINCT = [
    "MATCH (a:N)-[:R]->(:N)-[:R]->(c:N) RETURN count(DISTINCT c) AS n",
    "MATCH (a:N)-[:R]->(:N)-[:R]->(c:N) RETURN count(DISTINCT c) AS n, count(c) AS m, count(*) AS k",
    "MATCH (a:N)-[:R]->(:N)-[:R]->(c:N) RETURN count(DISTINCT c)",
    "MATCH (a:N)-[:R]->(:N)-[:R]->(c:N) RETURN COUNT( DISTINCT c )",
    "MATCH (a:N)-[:R]->(:N)-[:R]->(c:N) RETURN count(c), count(DISTINCT a)",
    "MATCH (a:N)-[:R]->(:N)-[:R]->(c:N) RETURN a.u AS u, count(DISTINCT c) AS n ORDER BY u",
    "MATCH (a:N)-[:R]->(:N)-[:R]->(c:N) RETURN a.u, count(DISTINCT c) ORDER BY a.u",
    "MATCH (a:N)-[:R]->(:N)-[:R]->(c:N) RETURN count(DISTINCT c) + count(DISTINCT a) AS n",
    "MATCH (a:N)-[r:R]->(:N)-[q:R]->(c:N) RETURN count(DISTINCT r) AS r, count(DISTINCT q) AS q",
    "MATCH (a:N)-[:R]->(:N)-[:R]->(c:N) WHERE a.u < 3 RETURN count(DISTINCT c) AS n",
    "MATCH (a:N)-[:R]->(:N)-[:R]->(c:N) WHERE c.u > 100 RETURN count(DISTINCT c) AS n",
    "MATCH (a:N)-[:R]->(:N)-[:R]->(c:N) RETURN count(DISTINCT c) AS n, collect(DISTINCT c.u) AS us",
    "MATCH (a:N)-[:R]->(:N)-[:R]->(c:N) RETURN count(DISTINCT c) AS n, c ORDER BY c.u",
    "MATCH (a:N)-[:R]->(:N)-[:R]->(c:N) WITH a, c RETURN count(DISTINCT c) AS n",
    "MATCH (a:N)-[:R]->(:N)-[:R]->(c:N) WITH count(DISTINCT c) AS n WHERE n > 1 RETURN n",
    "MATCH (a:N)-[:R]->(:N)-[:R]->(c:N) RETURN count(DISTINCT c) AS c",
    "MATCH (a:N)-[*1..2]->(b:N) WHERE a.u < 3 RETURN count(*) AS c, count(DISTINCT b) AS d",
    "MATCH (c:N) RETURN count(DISTINCT c) AS n",
]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("query", DISTINCT)
def test_distinct_counts_as_values_would(cls, query):
    plan_pairs.same_rows(cls, [PATHS], query)


def test_distinct_counts_and_their_columns():
    g = vyn.Graph()
    g.execute(PATHS)
    assert g.execute("MATCH (a:N)-[:R]->(:N)-[:R]->(c:N) RETURN count(DISTINCT c), count(c)") == [
        {"count(DISTINCT c)": 4, "count(c)": 11}]
    assert g.execute("MATCH (a:N)-[:R]->(:N)-[:R]->(c:N) RETURN COUNT( DISTINCT c )") == [
        {"COUNT( DISTINCT c )": 4}]


# OPTIONAL MATCH from a bound node: rows without a match bind the new
# variables to Null; rows returned whole stay whole.
PEOPLE = ("CREATE (a:P {u: 1, city: 'x'})-[:K {w: 1}]->(b:P {u: 2, city: 'y', age: 40}), "
          "(a)-[:K {w: 2}]->(c:P {u: 3, city: 'x', age: 20}), (b)-[:K]->(c), (c)-[:K]->(a), "
          "(:P {u: 4, city: 'x'}), (d:P {u: 5})-[:K]->(d)")

OPTIONAL = [
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) WHERE b.city = 'x' RETURN count(b) AS c",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) WHERE b.city = 'nowhere' RETURN count(b) AS c, count(*) AS n",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) RETURN a.u AS a, b.u AS b ORDER BY a, b",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) WHERE b.age > 10 RETURN a.u AS a, b.age AS age ORDER BY a, age",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) WHERE b.age > 10 RETURN a.u AS a, b ORDER BY a",
    "MATCH (a:P) OPTIONAL MATCH (a)-[r:K]->(b:P) RETURN a.u AS a, r, b.u AS b ORDER BY a, b",
    "MATCH (a:P) OPTIONAL MATCH (a)-[r:K]->(b:P) RETURN count(r) AS r, count(DISTINCT b) AS b, "
    "collect(r.w) AS ws, sum(b.age) AS s",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) RETURN a.u AS a, b.u IS NULL AS none ORDER BY a, none",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) RETURN b.city AS city, count(*) AS n ORDER BY city",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) WHERE a.u > b.u RETURN a.u AS a, b.u AS b ORDER BY a, b",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) WITH a, b RETURN a.u AS a, b.u AS b ORDER BY a, b",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) WITH a, b WHERE b.u > 1 RETURN a.u AS a, b.u AS b ORDER BY a, b",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) WITH b.u AS u WHERE u IS NULL RETURN count(*) AS n",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P)-[:K]->(c:P) RETURN a.u AS a, b.u AS b, c.u AS c ORDER BY a, b, c",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) RETURN a.u AS a, collect(b.u) AS bs ORDER BY a",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) RETURN b ORDER BY b.u",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) RETURN a.u AS a, b.u AS b ORDER BY a, b LIMIT 3",
    "MATCH (a:P) OPTIONAL MATCH (a)<-[:K]-(b:P) RETURN DISTINCT b.city AS city ORDER BY city",
    "OPTIONAL MATCH (b:Q) RETURN count(b) AS c, b.u AS u",
    "MATCH (a:P {u: 4}) OPTIONAL MATCH (a)-[:K]->(b) RETURN a.u AS a, b.u AS b",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(a) RETURN a.u AS a ORDER BY a",
    "UNWIND [1, null] AS k OPTIONAL MATCH (a:P {u: k}) OPTIONAL MATCH (a)-[:K]->(b:P) RETURN k, b.u AS b ORDER BY k, b",
]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("query", OPTIONAL)
def test_optional_match_records_as_values_would(cls, query):
    plan_pairs.same_rows(cls, [PEOPLE], query)


def test_optional_match_records():
    g = vyn.Graph()
    g.execute(PEOPLE)
    assert g.execute("MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) WHERE b.city = 'x' "
                     "RETURN count(b) AS c, count(*) AS n") == [{"c": 3, "n": 5}]
    rows = g.execute("MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) WHERE b.age > 30 RETURN a.u AS a, b ORDER BY a")
    assert [r["a"] for r in rows] == [1, 2, 3, 4, 5]
    assert rows[0]["b"] is not None and rows[1]["b"] is None


# MATCH ... DELETE ending the query: the change counts, the removed labels
# and the errors are those of deleting built values.
DELETE_SETUP = ("CREATE (:Tag:Old {id: 1}), (:Tag {id: 2}), (:Tag {id: 3})-[:T {w: 1}]->(:Item {id: 4}), "
                "(:Item {id: 5})-[:T {w: 2}]->(:Item {id: 6}), (:Item:Tag {id: 7})-[:T {w: 3}]->(:Item {id: 7})")

DELETES = [
    "MATCH (t:Tag) WHERE t.id < 3 DELETE t",
    "MATCH (t:Tag) DELETE t",
    "MATCH (t:Tag) DETACH DELETE t",
    "MATCH (t:Tag) DETACH DELETE t, t",
    "MATCH (t:Tag) WHERE t.id > 100 DELETE t",
    "MATCH (a)-[r:T]->(b) DELETE r",
    "MATCH (a)-[r:T]->(b) WHERE r.w > a.id - 5 DELETE r, a",
    "MATCH (a)-[r:T]->(b) DELETE r, b, a",
    "MATCH (a)-[r:T]->(b) DELETE a",
    "MATCH (a)-[r:T]->(b) WHERE b.id = 7 DETACH DELETE b",
    "MATCH (a:Item)-[:T]->(b:Item) WHERE a.id = b.id DELETE a",
    "MATCH (n) DELETE n",
    "MATCH (n) DETACH DELETE n",
    "MATCH (t:Tag) WHERE t:Old DELETE t",
    "MATCH (t:Tag) DELETE (t)",
    "UNWIND [1, 2] AS k MATCH (t:Tag {id: k}) DELETE t",
    "CREATE (:Tag {id: 9}) WITH 1 AS one MATCH (t:Tag) DELETE t",
    "MATCH (t:Tag) DELETE t RETURN count(*) AS c",
]


def store_state(g):
    return g.execute("MATCH (n) OPTIONAL MATCH (n)-[r]->(m) RETURN n.id AS n, labels(n) AS l, r.w AS w, m.id AS m "
                     "ORDER BY n, w")


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("query", DELETES)
def test_deletes_of_records_as_of_values(cls, query):
    outcomes = []
    for plain in (False, True):
        with plain_plan(plain):
            g = cls()
            g.execute(DELETE_SETUP)
            outcomes.append((outcome(g, query), store_state(g)))
    assert outcomes[0] == outcomes[1]


@pytest.mark.parametrize("query", DELETES)
def test_deletes_of_records_log_the_same_changes(query, tmp_path):
    logs = []
    for plain in (False, True):
        with plain_plan(plain):
            d = tmp_path / str(plain)
            g = vyn.Graph.open(str(d))
            g.execute(DELETE_SETUP)
            outcome(g, query)
            lines = (d / "wal.ndjson").read_text().splitlines()
            logs.append([{k: v for k, v in json.loads(line).items() if k != "ts"} for line in lines])
    assert logs[0] == logs[1]
    assert len(logs[0]) >= 1


def test_deletes_of_records():
    g = vyn.Graph()
    g.execute(DELETE_SETUP)
    with pytest.raises(RuntimeError, match="still has relationships"):
        g.execute("MATCH (t:Tag) DELETE t")
    g.execute("MATCH (t:Tag) WHERE t.id < 3 DELETE t")
    assert g.execute("MATCH (t:Tag) RETURN t.id AS id ORDER BY id") == [{"id": 3}, {"id": 7}]


# A MATCH of one lone node whose variable stays a store record, straight
# into the WHERE and the projection: filters the records tell, WHEREs they
# cannot tell (or only in part), errors, index seeks and bound names.
LONE = [
    "MATCH (a:P) RETURN count(a) AS c, sum(a.u) AS s, min(a.x) AS lo, max(a.x) AS hi",
    "MATCH (a:P) WHERE a.u >= 2 RETURN a.u AS u ORDER BY u",
    "MATCH (a:P) WHERE a.u >= 2 AND a.x > 0 RETURN count(*) AS c",
    "MATCH (a:P) WHERE a.u > 1 OR a.s = 'a' RETURN a.u AS u ORDER BY u",
    "MATCH (a:P) WHERE a.x > 0 AND a.u % 2 = 0 RETURN collect(a.u) AS us",
    "MATCH (a:P) WHERE a.nope IS NULL RETURN count(*) AS c",
    "MATCH (a:P) WHERE a.x - 1 > 0 RETURN count(*) AS c",
    "MATCH (a:P) WHERE a.u > 3 AND a.s - 1 > 0 RETURN count(*) AS c",
    "MATCH (a:P) WHERE a.s - 1 > 0 RETURN count(*) AS c",
    "MATCH (a:P) WHERE a.u = $k RETURN a.x AS x",
    "MATCH (a:P) WHERE a.u IN [1, 3, 99] RETURN a.u AS u ORDER BY u",
    "MATCH (a) WHERE a.u > 4 RETURN a.u AS u, a.x AS x ORDER BY u",
    "MATCH (a:P) WHERE a.u < 3 WITH a WHERE a.x > 0 RETURN a.u AS u",
    "MATCH (a:P) RETURN a.s AS s, count(*) AS c ORDER BY s",
    "MATCH (a:Nope) RETURN count(a) AS c, sum(a.u) AS s",
    "WITH 2 AS k MATCH (a:P) WHERE a.u > k RETURN a.u AS u ORDER BY u",
    "MATCH (a:P) WHERE a.u > 2 RETURN a.u + nope AS u",
    "MATCH (a:P) WHERE a.u > 99 RETURN a.u + nope AS u",
    # A lone node after a first MATCH: the same variable, or a new one.
    "MATCH (a:P) MATCH (a) RETURN a.u AS u ORDER BY u",
    "MATCH (a:P) MATCH (a) WHERE a.u > 2 RETURN count(*) AS c, sum(a.u) AS s",
    "MATCH (a:P) MATCH (b:P) WHERE b.u < a.u RETURN count(*) AS c",
    "MATCH (a:P)-[:R]->(b) MATCH (a) RETURN a.u AS a, b.u AS b ORDER BY a, b",
]


# Projected columns named like the pattern's variables: the variable is
# read over the input rows by the items, and over the projected rows by an
# ORDER BY or a WITH's WHERE.
SHADOWED = [
    "MATCH (a:P)-[:R]->(c:P) RETURN sum(c.u) AS c",
    "MATCH (a:P)-[:R]->(c:P) RETURN count(DISTINCT c) AS c, count(c) AS a",
    "MATCH (a:P)-[:R]->(c:P) RETURN c.x AS c, count(*) AS n ORDER BY n, c",
    "MATCH (a:P)-[:R]->(c:P) RETURN c.u AS c ORDER BY c",
    "MATCH (a:P)-[:R]->(c:P) RETURN c.u AS c, a.u AS a ORDER BY c DESC, a",
    "MATCH (a:P)-[:R]->(c:P) RETURN c.u AS c ORDER BY c.u",
    "MATCH (a:P)-[:R]->(c:P) RETURN DISTINCT c.s AS c",
    "MATCH (a:P)-[:R]->(c:P) WITH c.u AS c WHERE c > 2 RETURN c ORDER BY c",
    "MATCH (a:P)-[:R]->(c:P) WITH c.u AS c, count(*) AS n WHERE n > 1 RETURN c, n ORDER BY c",
    "MATCH (a:P)-[:R]->(c:P) WITH c.u AS a, a.u AS c RETURN a, c ORDER BY a, c",
    "MATCH (a:P)-[:R]->(c:P) RETURN c AS c, a.u AS a ORDER BY a",
    "MATCH (a:P)-[:R]->(c:P) RETURN c.u AS c, c.x AS x ORDER BY c, x",
    "MATCH (c:P) WHERE c.u > 2 RETURN c.u + 1 AS c",
    "MATCH (c:P) RETURN max(c.x) AS c, min(c.u) AS u",
]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("query", LONE + SHADOWED)
def test_lone_nodes_and_shadowing_columns_as_values_would(cls, query):
    setup = [MIXED, "CREATE INDEX ON :P(u)"] if cls is vyn.Graph else [MIXED]
    fast, plain = both_plans(cls, setup, query, {"k": 2})
    assert fast == plain


def test_lone_node_scans_and_shadowing_columns():
    g = vyn.Graph()
    g.execute(MIXED)
    assert g.execute("MATCH (a:P)-[:R]->(c:P) RETURN sum(c.u) AS c, count(DISTINCT c) AS a") == [{"c": 19, "a": 5}]
    assert g.execute("MATCH (a:P) WHERE a.u > 1 OR a.s = 'a' RETURN count(*) AS c") == [{"c": 6}]
    assert g.execute("MATCH (a:P) WHERE a.u > 99 RETURN a.u + nope AS u") == []
    with pytest.raises(RuntimeError, match="Variable not found: nope"):
        g.execute("MATCH (a:P) WHERE a.u > 2 RETURN a.u + nope AS u")


# count(v) of the variables a MATCH binds, counted as the matches are
# without building them: nodes, relationships, paths, lists of
# variable-length relationships; and counts of names the MATCH does not
# bind, or may bind to Null, which must still read the rows.
COUNTS = [
    "MATCH (a:P)-[r:R]->(b) RETURN count(r)",
    "MATCH p = (a:P)-[:R]->(b) RETURN count(p) AS n, count(*) AS c",
    "MATCH (a:P)-[r:R]->(b:P) RETURN count(a) AS a, count(b) AS b, count(r) AS r",
    "MATCH (a:P)-[r*0..2]->(b) RETURN count(r) AS n",
    "MATCH (a:P)-[r:R]->(b) RETURN count(DISTINCT b) AS n, count(r) AS m",
    "MATCH (a:Nope)-[r:R]->(b) RETURN count(r) AS n",
    "MATCH (a:P {u: 1}), (b:P {u: 4}) MATCH p = shortestPath((a)-[*]->(b)) RETURN count(p) AS n",
    "WITH null AS x MATCH (a:P) RETURN count(x) AS n, count(a) AS m",
    "MATCH (a:P) OPTIONAL MATCH (a)-[r:R]->(b:P {u: 2}) RETURN count(r) AS n, count(b) AS m",
    "MATCH (a:P) WITH a ORDER BY a.u LIMIT 2 MATCH (a)-[r:R]->(b) RETURN count(a) AS n, count(r) AS m",
    "MATCH (a:P)-[r:R]->(b) WHERE b.u > 2 RETURN count(r) AS n",
    "UNWIND [1, 2] AS i MATCH (a:P {u: i})-[r:R]->(b) RETURN count(r) AS n, count(i) AS m",
]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("query", COUNTS)
def test_counts_of_bound_variables_as_values_would(cls, query):
    plan_pairs.same_rows(cls, [MIXED], query)


def test_counts_of_bound_variables():
    g = vyn.Graph()
    g.execute(MIXED)
    assert g.execute("MATCH p = (a:P)-[r:R]->(b) RETURN count(p), count(r) AS r") == [{"count(p)": 7, "r": 7}]
    assert g.execute("WITH null AS x MATCH (a:P) RETURN count(x) AS n") == [{"n": 0}]
