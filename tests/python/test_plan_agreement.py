"""Queries on which the optimised plan once answered differently from the
plain plan, each with the plain plan's answer, on every store class; and the
switch that turns single planner rules off, by which a difference between
the plans names the rule that makes it."""

import re
from pathlib import Path

import pytest

import vyn
from plan_pairs import (CLASSES, blame, both_plans, both_plans_and_store, outcome, plans_differ, rules_off,
                        same_failure, same_rows)
from vyn import _vyn

KEYS = "UNWIND ['y', 'x', 'z', 'y', 'z', 'z'] AS k "
Z_Y_X = [("z", 3), ("y", 2), ("x", 1)]
NULL_KEYS = "UNWIND [{k: 'y'}, {k: null}, {k: 'x'}, {k: 'y'}] AS m "
PEOPLE = "CREATE (:P {name: 'a', age: 40}), (:P {name: 'b', age: 20}), (:P {name: 'c', age: 50})"


def pairs(rows, *columns):
    return [tuple(r[c] for c in columns) for r in rows]


# ORDER BY over an expression of a grouping key, after aggregation: the sort
# key is computed for every group (a call over a column is no constant).
@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize(
    "query, expected",
    [
        (KEYS + "RETURN k, count(*) AS c ORDER BY toUpper(k) DESC", Z_Y_X),
        (KEYS + "WITH k, count(*) AS c ORDER BY toUpper(k) DESC RETURN k, c", Z_Y_X),
        (KEYS + "RETURN k AS kk, count(*) AS c ORDER BY toUpper(kk) DESC", Z_Y_X),
        (KEYS + "RETURN k, count(*) AS c ORDER BY toUpper(k)", Z_Y_X[::-1]),
        (KEYS + "RETURN k, count(*) AS c ORDER BY size(k + toLower(k)) DESC, substring(k, 0, 1)", Z_Y_X[::-1]),
        (KEYS + "RETURN k, count(*) AS c ORDER BY CASE k WHEN 'x' THEN 0 ELSE 1 END, toUpper(k) DESC", [("x", 1), ("z", 3), ("y", 2)]),
        (KEYS + "RETURN k, count(*) AS c ORDER BY -c * 2 + size(toUpper(k))", Z_Y_X),
        # Predicates, CASE and parentheses over a grouping key.
        (KEYS + "RETURN k, count(*) AS c ORDER BY k IN ['x'] DESC, (toUpper(k)) DESC", [("x", 1), ("z", 3), ("y", 2)]),
        (KEYS + "RETURN k, count(*) AS c ORDER BY k STARTS WITH 'y' DESC, k DESC", [("y", 2), ("z", 3), ("x", 1)]),
        (NULL_KEYS + "RETURN m.k AS k, count(*) AS c ORDER BY m.k IS NULL, k DESC", [("y", 2), ("x", 1), (None, 1)]),
        (NULL_KEYS + "RETURN m.k AS k, count(*) AS c ORDER BY CASE WHEN m.k IS NULL THEN 0 ELSE 1 END, k",
         [(None, 1), ("x", 1), ("y", 2)]),
        (NULL_KEYS + "WITH m.k AS k, count(*) AS c ORDER BY m.k IS NOT NULL, k RETURN k, c",
         [(None, 1), ("x", 1), ("y", 2)]),
    ],
)
def test_order_by_computed_from_grouping_keys(cls, query, expected):
    kind, rows = same_rows(cls, "RETURN 1", query)
    assert pairs(rows, *rows[0].keys()) == expected


# id(), type() and labels() of a variable of an OPTIONAL MATCH whose first
# row found nothing: the first row's Null is not the later rows' value.
@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize(
    "query, expected",
    [
        ("MATCH (a) OPTIONAL MATCH (a)<-[r]-(b) WITH type(r) AS v RETURN v", [None, "T"]),
        ("MATCH (a) OPTIONAL MATCH (a)<-[r:T|U]-(b) WITH a, type(r) AS v WHERE true RETURN v", [None, "T"]),
        ("MATCH (a) OPTIONAL MATCH (a)<-[r]-(b) WITH id(r) IS NULL AS v RETURN v", [True, False]),
        ("MATCH (a) OPTIONAL MATCH (a)<-[r]-(b) WITH labels(b) AS v RETURN v", [None, ["A"]]),
        ("MATCH (a) OPTIONAL MATCH (a)<-[r]-(b) WITH labels(a) AS l, type(r) AS v RETURN v", [None, "T"]),
        # Pattern comprehensions and EXISTS from the variable.
        ("MATCH (a) OPTIONAL MATCH (a)<-[r]-(b) WITH [(b)-->(x) | x.n] AS v RETURN v", [[], [2]]),
        ("MATCH (a) OPTIONAL MATCH (a)<-[r]-(b) WITH size([(b)-->(x) | x.n]) AS v RETURN v", [0, 1]),
        ("MATCH (a) OPTIONAL MATCH (a)<-[r]-(b) WITH EXISTS { MATCH (b)-->() } AS v RETURN v", [False, True]),
    ],
)
def test_thin_variables_after_an_optional_match_found_nothing_first(cls, query, expected):
    kind, rows = same_rows(cls, "CREATE (:A {n: 1})-[:T]->(:B {n: 2})", query)
    assert [r["v"] for r in rows] == expected


# A WITH ... WHERE that reads a variable it does not project carries it on
# (row by row), or reads it from the loop scope's first row (grouping).
@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize(
    "setup, query, expected",
    [
        (PEOPLE, "MATCH (n) WITH n.name AS name WHERE n.age > 30 RETURN name, n.age AS age",
         [{"name": "a", "age": 40}, {"name": "c", "age": 50}]),
        (PEOPLE, "MATCH (n:P) WITH n.name AS name WHERE n.age > 30 RETURN name, n.name AS again",
         [{"name": "a", "again": "a"}, {"name": "c", "again": "c"}]),
        (PEOPLE, "MATCH (n) WITH n.name AS name WHERE n.age > 30 RETURN count(n) AS c", [{"c": 2}]),
        # Sorted, limited or distinct: the WHERE follows the projection, what
        # it reads is carried; DISTINCT compares it, except under SKIP or
        # LIMIT, which count rows distinct by their items.
        (PEOPLE, "MATCH (n) WITH n.name AS name ORDER BY n.age DESC LIMIT 2 WHERE n.age < 45 RETURN name, n.age AS age",
         [{"name": "a", "age": 40}]),
        ("RETURN 1", "UNWIND [3, 1, 2] AS x WITH x * 10 AS y SKIP 1 WHERE x > 1 RETURN y, x", [{"y": 20, "x": 2}]),
        ("RETURN 1", "UNWIND [1, 2] AS x WITH DISTINCT 0 AS z WHERE x > 1 RETURN z, x", [{"z": 0, "x": 2}]),
        ("RETURN 1", "UNWIND [1, 2, 1] AS x WITH DISTINCT 0 AS z ORDER BY z WHERE x > 0 RETURN z, x",
         [{"z": 0, "x": 1}, {"z": 0, "x": 2}]),
        ("RETURN 1", "UNWIND [1, 2] AS x WITH DISTINCT 0 AS z LIMIT 5 WHERE x > 1 RETURN z, x", []),
        ("RETURN 1", "UNWIND [2, 1] AS x WITH DISTINCT 0 AS z SKIP 0 WHERE x > 1 RETURN z, x", [{"z": 0, "x": 2}]),
        # A WHERE's DISTINCT keeps the first of equal rows in their sorted order.
        ("RETURN 1", "UNWIND [3, 2, 1] AS x WITH DISTINCT x % 2 AS z ORDER BY x WHERE true RETURN z",
         [{"z": 1}, {"z": 0}]),
        # Read in a pattern or through a column "v.key": carried only for the WHERE.
        ("CREATE (x {n: 1})-[:R]->(y {n: 2}), (y)-[:R]->(x), (z {n: 3})-[:R]->(x)",
         "MATCH (a)<-[:R]-(b) WITH a.n AS n ORDER BY b.n WHERE EXISTS { MATCH (b)<--(a) } RETURN *",
         [{"n": 2}, {"n": 1}]),
        ("RETURN 1",
         "UNWIND [{k: 1}, {k: 2}] AS x WITH x, x.k + 10 AS `x.k` WITH 0 AS z ORDER BY z WHERE x.k > 11 RETURN *",
         [{"z": 0, "x": {"k": 2}}]),
        ("CREATE ({age: 40}), ({age: 20})", "MATCH (n) WITH count(*) AS c WHERE n.age > 30 RETURN c", [{"c": 2}]),
        ("CREATE ({age: 20}), ({age: 40})", "MATCH (n) WITH count(*) AS c WHERE n.age > 30 RETURN c", []),
        ("CREATE ({age: 40})-[:R]->({age: 20})",
         "MATCH (a)-[r]->(b) WITH count(*) AS c WHERE b.age < a.age RETURN c", [{"c": 1}]),
        # A pattern in the WHERE reads what the WITH dropped, unnamed.
        ("CREATE (x {n: 1})-[:R]->(y {n: 2}), (y)-[:R]->(x), (z {n: 3})-[:R]->(x)",
         "MATCH (a)<-[:R]-(b) WITH a, count(*) AS k WHERE a.n IN [(b)-->(y) | y.n] RETURN a.n AS n, k",
         [{"n": 1, "k": 2}]),
        ("CREATE (x {n: 1})-[:R]->(y {n: 2}), (y)-[:R]->(x), (z {n: 3})-[:R]->(x)",
         "MATCH (a)<-[:R]-(b) WITH a.n AS n WHERE EXISTS { MATCH (b)-->(a) } RETURN n ORDER BY n",
         [{"n": 1}, {"n": 1}, {"n": 2}]),
    ],
)
def test_with_where_reads_what_it_does_not_project(cls, setup, query, expected):
    assert same_rows(cls, setup, query)[1] == expected


@pytest.mark.parametrize("cls", CLASSES)
def test_return_star_shows_the_carried_variable(cls):
    kind, rows, columns = same_rows(cls, PEOPLE, "MATCH (n) WITH n.name AS name WHERE n.age > 30 RETURN *",
                                    columns=True)
    assert columns == ["name", "n"]
    assert [(r["name"], r["n"]["properties"]["age"]) for r in rows] == [("a", 40), ("c", 50)]


# MERGE finds a node the same clause made with an equal number of the other
# kind (2 = 2.0, 0 = -0.0).
@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize(
    "values, nodes",
    [
        ("[1, 2.0, 2]", 2),
        ("[2, 2.0, 2]", 1),
        ("[1, -0.0, 0]", 2),
        ("[0, -0.0, 0.0]", 1),
        ("[9.0, 9]", 1),
        ("[9007199254740992.0, 9007199254740993]", None),
        ("['a', 1.5, 'a', 1.5, 1]", 3),
    ],
)
def test_merge_finds_equal_numbers_the_clause_made(cls, values, nodes):
    (fast, fast_state), (plain, plain_state) = both_plans_and_store(
        cls, "RETURN 1", f"UNWIND {values} AS i MERGE (t:T {{k: i}}) RETURN count(*) AS c",
        "MATCH (t:T) RETURN count(*) AS n")
    assert (fast, fast_state) == (plain, plain_state)
    if nodes is not None:
        assert fast_state == [{"n": nodes}]


# MERGE with computed values finds what the clause made before, as a scan
# would: numbers equal across kinds, strings, a null that fails the clause.
@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize(
    "merge, nodes",
    [
        ("UNWIND range(0, 11) AS i MERGE (t:T {k: i % 4}) RETURN count(DISTINCT t.k) AS c", 4),
        ("UNWIND range(0, 11) AS i MERGE (t:T {k: toFloat(i % 3)}) RETURN count(DISTINCT t.k) AS c", 3),
        ("UNWIND range(0, 11) AS i MERGE (t:T {k: CASE WHEN i % 2 = 0 THEN i % 3 ELSE toFloat(i % 3) END}) "
         "RETURN count(*) AS c", 3),
        ("UNWIND range(0, 7) AS i MERGE (t:T {k: 'k' + toString(i % 3), j: i % 2}) RETURN count(*) AS c", 7),
        ("UNWIND range(0, 5) AS i MERGE (t:T {k: CASE WHEN i = 3 THEN null ELSE i % 2 END}) RETURN count(*) AS c",
         None),
        ("UNWIND [1, 2, 1] AS i WITH i, [i, i + 1] AS l MERGE (t:T {k: l[0] * 10 + size(l)}) RETURN count(*) AS c", 3),
    ],
)
def test_merge_with_computed_values(cls, merge, nodes):
    (fast, fast_state), (plain, plain_state) = both_plans_and_store(
        cls, "CREATE (:T {k: 1})", merge, "MATCH (t:T) RETURN count(*) AS n")
    assert (fast, fast_state) == (plain, plain_state)
    if nodes is not None:
        assert fast_state == [{"n": nodes}]
    else:
        assert fast[0] == "error" and "null" in fast[1]


# Store records handed on through a WITH ... LIMIT by a MATCH that walks
# from the first MATCH's records, and relationships held as ids under
# ORDER BY ... LIMIT with a sort key that reads them whole.
FORK = "CREATE (x {u: 1})-[:T]->(y {u: 2}), (x)-[:T]->(z {u: 3}), (z)-[:T]->(x)"


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize(
    "query",
    [
        "MATCH (a) MATCH (a)-[r]->() WITH r LIMIT 2 RETURN count(r) AS c",
        "MATCH (a)-->() MATCH (a)-[r]->(b) WITH b LIMIT 3 RETURN count(b.u) AS c",
        "MATCH (a)-->() MATCH (a)-[r]->(b) WITH r ORDER BY id(r) LIMIT 2 RETURN id(r) AS c",
        "MATCH (a)-[r]->(b) RETURN r ORDER BY id(r) DESC LIMIT 2",
        "MATCH (a)-[r]->(b) RETURN r ORDER BY type(r), id(r) LIMIT 2",
        "MATCH (a) MATCH (a)-[r]->(b) RETURN r, b ORDER BY id(r) DESC, id(b) LIMIT 2",
        "MATCH (a)-[r]->(b) RETURN b ORDER BY id(b) + a.u DESC LIMIT 2",
    ],
)
def test_records_through_windows_and_held_ids(cls, query):
    same_rows(cls, FORK, query)


# Pattern parts joined on an equality that is not the WHERE's first
# conjunct: the conjuncts before it cannot fail, or the parts are paired as
# before (and an error is raised as before).
PARTS = ("UNWIND range(0, 11) AS i CREATE (:A {u: i, k: i % 3, s: CASE WHEN i = 5 THEN 'x' ELSE i END}), "
         "(:B {u: i, k: toFloat(i % 4), m: CASE WHEN i = 7 THEN null ELSE i % 2 END})")


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize(
    "query",
    [
        "MATCH (a:A), (b:B) WHERE a.u < 6 AND b.u > 2 AND a.k = b.k RETURN count(*) AS c",
        "MATCH (a:A), (b:B) WHERE a.u < 6 AND b.m = 1 AND a.k = b.k AND a.u <> b.u RETURN a.u AS a, b.u AS b",
        "MATCH (a:A), (b:B) WHERE (a.u > 1 OR b.u > 9) AND a.k = b.m RETURN count(*) AS c",
        "MATCH (a:A), (b:B) WHERE a.u < 6 AND b.k = a.k AND -a.s < 0 RETURN count(*) AS c",
        "MATCH (a:A), (b:B) WHERE -a.s < 0 AND a.k = b.k RETURN count(*) AS c",
        "MATCH (a:A), (b:B) WHERE b.m IS NULL AND a.k = b.k RETURN count(*) AS c",
    ],
)
def test_parts_joined_on_a_later_equality(cls, query):
    fast, plain = both_plans(cls, PARTS, query)
    assert fast == plain


# ---- the rule switch ----------------------------------------------------------------------

def test_rule_names_are_the_enumeration_in_order():
    header = Path(__file__).resolve().parents[2] / "src" / "vyn" / "executor" / "optimizer" / "plan_rules.h"
    body = header.read_text().split("enum class PlanRule", 1)[1].split("};", 1)[0]
    declared = re.findall(r"^\s+([A-Z][A-Za-z]*),\s*$", body, re.M)
    assert _vyn._rule_names() == declared


def test_disabled_rules_are_set_and_returned():
    assert _vyn._set_disabled_rules(["TopK", "HashJoin"]) == []
    try:
        assert _vyn._set_disabled_rules(("HashJoin",)) == ["HashJoin", "TopK"]  # in rule order
    finally:
        _vyn._set_disabled_rules([])
    with pytest.raises(ValueError, match="Unknown planner rule: Nope"):
        _vyn._set_disabled_rules(["TopK", "Nope"])
    assert _vyn._set_disabled_rules([]) == []  # the failed call changed nothing
    with pytest.raises(TypeError):
        _vyn._set_disabled_rules([1])


def test_a_disabled_rule_takes_no_effect():
    # TopKRecords keeps rows as store ids; with it off the answer is the same.
    g = vyn.Graph()
    g.execute("UNWIND range(1, 20) AS i CREATE (:P {a: i % 7, i: i})")
    q = "MATCH (n:P) RETURN n.i AS i ORDER BY n.a DESC, n.i LIMIT 4"
    want = g.execute(q)
    for name in _vyn._rule_names():
        with rules_off([name]):
            assert g.execute(q) == want, name


def test_the_environment_switches_rules_off_at_import(tmp_path):
    import subprocess
    import sys

    code = "from vyn import _vyn; print(_vyn._set_disabled_rules([]))"
    env = {**__import__("os").environ, "VYN_DISABLE_RULES": " TopK, ,HashJoin"}
    out = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, check=True)
    assert out.stdout.strip() == "['HashJoin', 'TopK']"
    env["VYN_DISABLE_RULES"] = "TopK,Nope"
    bad = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True)
    assert bad.returncode != 0 and "VYN_DISABLE_RULES: unknown planner rule 'Nope'" in bad.stderr


def test_blame_names_the_rules_whose_removal_gives_the_plain_answer():
    def switched_off(g):
        current = _vyn._set_disabled_rules([])
        _vyn._set_disabled_rules(current)
        return current

    assert blame(vyn.Graph, "RETURN 1", switched_off, ["TopK"]) == ["TopK"]
    run = lambda g: outcome(g, "UNWIND [3, 1, 2] AS x RETURN x ORDER BY x LIMIT 2")
    assert blame(vyn.Graph, "RETURN 1", run, ("rows", [{"x": 3}])) == []


# Rows a WITH or RETURN holds to the end (sorted, grouped, distinct) over
# more rows than one block of held rows, windowed and handed on one by one;
# a failure after them is the same failure.
HELD = "UNWIND range(1, 30) AS i CREATE (:N {u: i, k: i % 4})"


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize(
    "query, outcome_kind",
    [
        ("UNWIND range(1, 9000) AS i WITH i, i % 7 AS k ORDER BY k DESC, i SKIP 4090 LIMIT 20 RETURN collect(i) AS c",
         "rows"),
        ("UNWIND range(1, 9000) AS i WITH i ORDER BY i % 3, -i SKIP 4094 RETURN sum(i) AS s, count(*) AS n", "rows"),
        ("UNWIND range(1, 9000) AS i WITH i % 5000 AS g, count(*) AS c, max(i) AS m SKIP 4094 LIMIT 5 RETURN g, c, m",
         "rows"),
        ("UNWIND range(1, 9000) AS i RETURN i % 4500 AS g, collect(i) AS c SKIP 4095 LIMIT 3", "rows"),
        ("UNWIND range(1, 9000) AS i WITH DISTINCT i % 6000 AS d SKIP 5990 RETURN collect(d) AS ds", "rows"),
        ("UNWIND range(1, 9000) AS i WITH i % 10 AS g, count(*) AS c WITH g, c ORDER BY c, g RETURN collect(g) AS gs",
         "rows"),
        ("MATCH (a:N) WITH a, count(*) AS c RETURN a.u AS u, c ORDER BY u DESC LIMIT 3", "rows"),
        ("MATCH (a:N) WITH a.k AS k, collect(a.u) AS us WHERE k > 0 RETURN k, us ORDER BY k", "rows"),
        ("MATCH (a:N) WITH a ORDER BY a.k, a.u DESC SKIP 2 LIMIT 5 RETURN a.u AS u", "rows"),
        ("UNWIND range(1, 9000) AS i WITH i ORDER BY -i UNWIND [CASE WHEN i = 8990 THEN -'a' ELSE i END] AS y "
         "RETURN y", "error"),
        ("UNWIND range(1, 9000) AS i WITH i % 9 AS g, count(*) AS c UNWIND [CASE WHEN g = 3 THEN -'a' ELSE g END] AS y "
         "RETURN y", "error"),
        ("UNWIND range(1, 9000) AS i WITH i ORDER BY i SKIP -1 RETURN i", "error"),
    ],
)
def test_held_rows_across_blocks(cls, query, outcome_kind):
    fast, plain = both_plans(cls, HELD, query)
    assert fast == plain
    assert fast[0] == outcome_kind


# More input rows than a MATCH whose records stay thin gathers to plan
# from: the rows after the first batch are matched with the batch's plan as
# they come, before the clauses ahead of the MATCH have made every row.
MANY = "UNWIND range(0, 299) AS i CREATE (:N {u: i, k: i % 10})"


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize(
    "query",
    [
        "UNWIND range(1, 3000) AS a MATCH (n:N) WHERE n.k = a % 10 RETURN count(*) AS c, sum(n.u) AS s",
        "UNWIND range(1, 3000) AS a MATCH (n:N {k: a % 10}) RETURN n.u AS u, a ORDER BY a DESC, u LIMIT 5",
        "UNWIND range(1, 3000) AS a MATCH (n:N) WHERE n.u = a % 300 WITH n, a WHERE a > 2990 "
        "RETURN n.u AS u ORDER BY u",
        "UNWIND range(1, 3000) AS a OPTIONAL MATCH (n:N {u: a}) WITH a, n MATCH (m:N) WHERE m.u = a % 300 "
        "RETURN count(n) AS n, count(m) AS m",
        "UNWIND range(1, 2000) AS i CREATE (x:X {i: i}) WITH x MATCH (y:X) WHERE y.i <= 2 RETURN count(*) AS c",
        "UNWIND range(1, 3000) AS a MATCH (n:N) WHERE n.k = CASE WHEN a = 2900 THEN -'x' ELSE a % 10 END "
        "RETURN count(*) AS c",
    ],
)
def test_rows_past_the_first_batch_of_a_thin_match(cls, query):
    fast, plain = both_plans(cls, MANY, query)
    assert fast == plain


@pytest.mark.parametrize("cls", CLASSES)
def test_a_delete_after_many_rows_of_a_thin_match(cls):
    query = "UNWIND range(1, 3000) AS a MATCH (n:N) WHERE n.k = a % 7 DETACH DELETE n"
    fast, plain = both_plans_and_store(cls, MANY, query, "MATCH (n) RETURN count(n) AS c, sum(n.u) AS s")
    assert fast == plain
    assert fast[1] == [{"c": 90, "s": sum(u for u in range(300) if u % 10 > 6)}]


# EXISTS answers at its first row, but a later row that would fail fails the
# query under both plans: the steps before the end of the subquery run to
# their end unless nothing they do with the later rows can fail.
NAMES = "CREATE (a:A {name: 'a'})-[:S]->(:A {name: 5}), (a)-[:S]->(:A {name: 'b'})"
REPLACE_FAILS = "replace() requires string arguments"


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize(
    "query, fails",
    [
        ("RETURN EXISTS { MATCH (n) WHERE replace('a', 'a', n.name) = 'a' } AS e", True),
        ("RETURN EXISTS { MATCH (n) WHERE replace('a', 'a', n.name) = 'a' RETURN n } AS e", True),
        ("RETURN EXISTS { MATCH (n) WITH n WHERE replace('a', 'a', n.name) = 'a' RETURN n.name } AS e", True),
        ("RETURN EXISTS { MATCH (n) WITH replace('a', 'a', n.name) AS r WHERE r = 'a' } AS e", True),
        ("MATCH (a {name: 'a'}) RETURN EXISTS { MATCH (a)-[:S]->(x) WHERE replace('a', 'a', x.name) = 'a' } AS e", True),
        ("RETURN EXISTS { UNWIND ['a', 5] AS v WITH v WHERE replace('a', 'a', v) = 'a' } AS e", True),
        # Nothing that can fail: the answer is the first row's.
        ("RETURN EXISTS { MATCH (n) WHERE n.name = 'a' RETURN n } AS e", False),
        ("MATCH (a {name: 'a'}) RETURN EXISTS { MATCH (a)-[:S]->(x) WHERE x.name > 1 RETURN x } AS e", False),
        # The RETURN's items are read for the first row only.
        ("RETURN EXISTS { MATCH (n) WHERE n.name <> 'b' RETURN replace('a', 'a', n.name) AS r } AS e", False),
    ],
)
def test_exists_fails_on_a_later_row(cls, query, fails):
    if fails:
        assert REPLACE_FAILS in same_failure(cls, NAMES, query)
    else:
        assert same_rows(cls, NAMES, query)[1] == [{"e": True}]


# Pattern predicates over a start that may stay a store record: the walk
# reads only the start's id. Relationship variables in a node's place, steps
# that name a variable of the rows, and a start that comes back later in
# the chain keep the start whole.
HOPS = ("CREATE (a:P {u: 1})-[:K]->(b:P {u: 2}), (b)-[:K]->(c:Q {u: 3}), (c)-[:R]->(a), "
        "(d:P {u: 4}), (e:Q {u: 5})-[:K]->(d)")


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize(
    "query, expected",
    [
        ("MATCH (a:P) WHERE NOT (a)<-[:K]-(:P) RETURN a.u AS u ORDER BY u", [{'u': 1}, {'u': 4}]),
        ("MATCH (a:P) WHERE (a)-[:K]->(:Q) RETURN a.u AS u ORDER BY u", [{'u': 2}]),
        ("MATCH (a) WHERE (a)-[:K]->()-[:R]->(:P) RETURN a.u AS u ORDER BY u", [{'u': 2}]),
        ("MATCH (a) WHERE (a)-[:K|R]->(:P) RETURN count(*) AS n", [{'n': 3}]),
        ("MATCH (a) RETURN a.u AS u, (a)-->() AS out, NOT (a)<-[:R]-() AS none ORDER BY u",
         [{'u': u, 'out': out, 'none': none} for u, out, none in
          [(1, True, False), (2, True, True), (3, True, True), (4, False, True), (5, True, True)]]),
        ("MATCH (a)-[r]->(b) WHERE (b)-[:K]->(:Q {u: 3}) RETURN a.u AS a, b.u AS b ORDER BY a", [{'a': 1, 'b': 2}]),
        ("MATCH (a:P) WHERE (a)-[:K]->(a) OR a.u = 4 RETURN a.u AS u ORDER BY u", [{'u': 4}]),
        ("MATCH (a:P)-[:K]->(b) WHERE NOT (a)-[:K]->(b)-[:K]->(:Q) RETURN a.u AS a, b.u AS b ORDER BY a",
         [{'a': 2, 'b': 3}]),
        ("MATCH (a:P) WITH a WHERE (a)-[:K]->(:P) RETURN a.u AS u ORDER BY u", [{'u': 1}]),
        ("MATCH (a:P) WHERE a.u > 1 AND NOT (a)-[:K*1..2]->(:P) RETURN a.u AS u ORDER BY u", [{'u': 2}, {'u': 4}]),
        ("MATCH ()-[a]->() WHERE (a)-->() RETURN count(*) AS n", [{'n': 0}]),
        ("MATCH (a:P {u: 4}) DETACH DELETE a RETURN (a)<--() AS x", [{'x': False}]),
    ],
)
def test_pattern_predicates_over_a_start_record(cls, query, expected):
    fast, plain = both_plans(cls, HOPS, query)
    assert fast == plain, plans_differ(cls, HOPS, query, fast, plain)
    assert fast == ("rows", expected)
