"""Expressions compiled for the rows they read (a WITH's WHERE, projection
items and grouping keys) give what the evaluator gives under the plain
plan: the same values, the same rows kept and the same error, for every
kind of value and operator."""


import pytest

import plan_pairs
import vyn
from plan_pairs import plain_plan

CLASSES = [vyn.Graph, vyn.NetworKitGraph]

# (a, b) pairs: numbers (the first type error, if any, ends a query, so
# the numbers run on their own too) and every other kind the operators meet.
NUMBERS = [
    [1, 2], [3, 4], [7, 0], [-5, 5], [0, 0], [2, None], [None, 3], [None, None],
    [2.5, 2], [1.0, 1], [float("nan"), 1], [0.0, -0.0], [2, 0.0],
    [9223372036854775807, 1], [-9223372036854775808, -1], [6, 3], [10, -3],
]
ROWS = NUMBERS + [
    ["x", "xy"], ["ab", "b"], ["1", 1],
    [[1, 2], 1], [[], [1, None]], [{"k": 1}, "k"], [True, False], [False, None],
]

EXPRESSIONS = [
    "a + b > 3",
    "(a + b) % 7 = 0",
    "a - b < 0 AND a * b >= 0",
    "a / b = 2",
    "a % b = 0",
    "a / b IS NULL",
    "-a < b",
    "+a = 1",
    "NOT a = b",
    "a = b OR a > 2",
    "a > 1 AND b IS NULL",
    "a IS NOT NULL XOR b IS NULL",
    "a <> b",
    "a <= b",
    "a",
    "b",
    "true",
    "null",
    "a STARTS WITH 'x'",
    "b ENDS WITH a",
    "a CONTAINS 'b'",
    "a IN [1, 2, null]",
    "b IN a",
    "a IN b",
    "CASE WHEN a > 2 THEN true ELSE b = 1 END",
    "CASE a WHEN 1 THEN true WHEN 'x' THEN b = 'xy' END",
    "CASE WHEN a IS NULL THEN b ELSE a END",
    "CASE WHEN a < 2 THEN 'lo' WHEN a + 9223372036854775807 < 0 THEN 'wraps' WHEN b >= a THEN b END",
    "CASE WHEN a % 2 = 0 THEN a WHEN b < 'm' THEN 'b' ELSE a * b END",
    "toString(a) = '1'",
    "size(toString(a)) > 1",
    "coalesce(a, b, 0) > 2",
    "a.k = 1",
    "a[b] IS NULL",
    "a ^ 2 > 4",
    "a =~ 'x.*'",
    "a + $p > 5",
    "$p > 1 AND a > b",
    "a + b + a * b - a % 3 > 4",
    "1 / 0 = 0",
    # Integer arithmetic longer than one flat program takes: the general
    # way, a zero divisor giving Null on the way.
    "(a + b - a + b - a + b - a + b) * (b - a + b - a + b - a + b - a) % (a + b + a + b + a + b + a + b)"
    " < (a * b + a * b + a * b) / b",
    "(a + b - a + b - a + b - a + b) * (b - a + b - a + b - a + b - a) % (a + b + a + b + a + b + a + b)"
    " * (a * b + a * b + a * b + a) / b",
    "a + 1 > 0",
    "a * 2 > 0",
    # Indexing and slicing: the collection, then the index or the bounds.
    "a[0] = b",
    "a[b]",
    "a[-1]",
    "a[1..]",
    "a[..b]",
    "a[b..-1]",
    "a[null..b]",
    "a[0..toString(b)]",
    "toString(a)[0..2]",
    "[a, b][1]",
    "{k: a}[b]",
    # Lists and maps of the row's values.
    "[a, b, a + b]",
    "{x: a, y: [b], x: b}",
    "{x: a}.x = b",
    "[a, 1 / 0, b / 0]",
    # Comprehensions, quantifiers and REDUCE, their variables shadowing
    # the row's.
    "[x IN a | x * b]",
    "[x IN a WHERE x > b]",
    "[x IN a WHERE x > 0 | x + b][0]",
    "[a IN [b, a] | a]",
    "[x IN [a, b] | [y IN [x, b] WHERE y = a | y]]",
    "size([x IN range(1, 3) WHERE x > a])",
    "all(x IN a WHERE x > b)",
    "any(x IN a WHERE x = b)",
    "none(x IN [a, b] WHERE x IS NULL)",
    "single(x IN [a, b, 1] WHERE x = 1)",
    "any(x IN [1, 2] WHERE x / a > 0)",
    "reduce(s = b, x IN a | s + x)",
    "reduce(s = 0, x IN [a, b] | s + x)",
    "reduce(a = a, b IN [b] | a + b)",
    "reduce(s = 1 / 0, x IN a | s)",
    "reduce(s = [], x IN [a, b] | s + [x]) = [a, b]",
    # Label tests and the functions that consult the store.
    "a:L",
    "labels(a)",
    "startNode(a)",
    "endNode(b)",
    "nosuch(a)",
    # Names and parameters bound nowhere: the failure, where a row reaches
    # the read and only there.
    "nope",
    "a + nope > 1",
    "CASE WHEN a = 1 THEN nope END",
    "CASE WHEN a = 'never' THEN nope ELSE a END",
    "[x IN [] | nope]",
    "[x IN a | x + nope]",
    "a IS NULL AND nope",
    "$missing",
    "CASE WHEN a = 'never' THEN $missing END",
]


# Expressions nested hundreds of levels deep: long left-deep chains of
# operators, right-nested parentheses, lists, maps, CASE, comprehensions,
# calls, unary operators and property reads. Each runs over the rows, with
# the type errors some rows meet.
DEEP_EXPRESSIONS = [
    "a" + " + a" * 600,
    "1" + " + 1" * 3000 + " + a",
    "a = 0" + " OR a = 1" * 2000,
    "b IS NULL" + " AND a > 0" * 1000,
    "(a + " * 300 + "b" + ")" * 300,
    "(" * 500 + "a" + ")" * 500,
    "[" * 400 + "a" + "]" * 400,
    "{k: " * 400 + "b" + "}" * 400,
    "CASE WHEN a IS NULL THEN 0 ELSE " * 300 + "a" + " END" * 300,
    "[x IN " * 200 + "[a]" + " | x]" * 200,
    "coalesce(" * 300 + "b" + ")" * 300,
    "- " * 400 + "a",
    "NOT " * 400 + "a = 1",
    "a" + ".k" * 500,
]


def outcome(g, query, params):
    try:
        return ("rows", g.execute(query, params))
    except RuntimeError as e:
        return ("error", str(e))


def truthy(v):
    if v is None:
        return False
    if isinstance(v, float):
        return v != 0.0
    if isinstance(v, (bool, int)):
        return v != 0
    if isinstance(v, (str, list, dict)):
        return len(v) > 0
    return True


def same(a, b):
    """Rows equal, NaN equal to NaN."""
    def norm(x):
        if isinstance(x, float) and x != x:
            return "NaN"
        if isinstance(x, list):
            return [norm(i) for i in x]
        if isinstance(x, dict):
            return {k: norm(v) for k, v in x.items()}
        return x
    return norm(a) == norm(b)


def short(expr):
    return expr if len(expr) <= 80 else f"{expr[:60]}...({len(expr)})"


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("rows", [NUMBERS, ROWS], ids=["numbers", "all"])
@pytest.mark.parametrize("expr", EXPRESSIONS + DEEP_EXPRESSIONS, ids=short)
def test_where_keeps_what_the_evaluator_keeps(cls, rows, expr):
    g = cls()
    params = {"rows": rows, "p": 3}
    base = "UNWIND $rows AS r WITH r[0] AS a, r[1] AS b"
    items = f"{base} RETURN a, b, {expr} AS v"
    with plain_plan(True):
        values = outcome(g, items, params)
    # As an item, and as a grouping key.
    got = outcome(g, items, params)
    assert got[0] == values[0] and same(got[1], values[1]), (items, got, values)
    for grouped in (
        f"{base} RETURN {expr} AS v, count(*) AS n",
        # As an aggregate's argument, over one group and over groups that
        # keep their first row (the item reads `a` outside the aggregate).
        f"{base} RETURN collect({expr}) AS v, count({expr}) AS n",
        f"{base} RETURN a, collect({expr}) + [a] AS v",
    ):
        with plain_plan(True):
            want = outcome(g, grouped, params)
        got = outcome(g, grouped, params)
        assert got[0] == want[0] and same(got[1], want[1]), (grouped, got, want)
    expected = values
    if values[0] == "rows":
        expected = ("rows", [{"a": row["a"], "b": row["b"]} for row in values[1] if truthy(row["v"])])
    for query in (
        # The rows of the WITH before are the WHERE's own rows ...
        f"{base} WITH a, b WHERE {expr} RETURN a, b",
        # ... and the WHERE reads the projected row over the input row.
        f"{base} WHERE {expr} RETURN a, b",
    ):
        got = outcome(g, query, params)
        assert got[0] == expected[0] and same(got[1], expected[1]), (query, got, expected)


# The clauses that read an expression for each row they take: the rows
# they hand on and the store they leave are the plain plan's, error for
# error. `{e}` stands for the expression.
CLAUSE_SITES = [
    "CREATE (n:N {v: {e}, a: a})-[r:R {w: {e}}]->(m:M {v: a, w: {e}}) RETURN n.v, r.w, m.w",
    "MERGE (n:N {v: {e}}) RETURN n.v",
    "MERGE (n:N {a: a})-[:R {w: {e}}]->(m:M {v: {e}}) RETURN m.v",
    "CREATE (n:N {a: a}) SET n.v = {e}, n.w = a RETURN n.v",
    "CREATE (n:N {a: a}) SET n += {v: {e}} RETURN n.v",
    "CREATE (n:N {a: a}) SET n = {v: {e}} RETURN n.v",
    "UNWIND [{e}, a] AS x RETURN x",
    "UNWIND range(0, CASE WHEN ({e}) IS NULL THEN 1 ELSE 2 END) AS x RETURN x",
    "FOREACH (x IN [{e}] | CREATE (:F {v: x}))",
    "CREATE (n:N {k: 1}) REMOVE CASE WHEN ({e}) IS NULL THEN n ELSE n END.k",
    "CREATE (n:N) DELETE CASE WHEN ({e}) IS NULL THEN n ELSE n END",
]
STORE = "MATCH (n) OPTIONAL MATCH (n)-[r]->() RETURN id(n), labels(n), properties(n), properties(r)"


@pytest.mark.parametrize("site", CLAUSE_SITES)
@pytest.mark.parametrize("rows", [NUMBERS, ROWS], ids=["numbers", "all"])
@pytest.mark.parametrize("expr", EXPRESSIONS + DEEP_EXPRESSIONS[:4], ids=short)
def test_clauses_read_what_the_evaluator_reads(site, rows, expr):
    params = {"rows": rows, "p": 3}
    query = "UNWIND $rows AS r WITH r[0] AS a, r[1] AS b " + site.replace("{e}", expr)
    got, want = plan_pairs.on_both_plans(vyn.Graph, [], lambda g: (outcome(g, query, params), g.execute(STORE)))
    assert got[0][0] == want[0][0] and same(got[0][1], want[0][1]), (query, got[0], want[0])
    assert same(got[1], want[1]), query


def test_create_reads_what_its_row_scope_binds():
    # A later part of a CREATE reads the nodes made before it by name, not
    # the relationships (its row holds them, its scope does not); the
    # first row, which reads none, does not end the query.
    query = ("UNWIND [1, 2, 3] AS i CREATE (a {v: i})-[r:T {w: i}]->(b {v: a.v + 1}), "
             "(c {x: CASE WHEN i = 1 THEN b.v ELSE r.w END}) RETURN c.x AS x")
    got, want = plan_pairs.on_both_plans(vyn.Graph, [], lambda g: (outcome(g, query, None), g.execute(STORE)))
    assert got == want
    assert got[0] == ("error", "Query execution error: Variable not found: r")


# Concatenations longer than one interrupt step (64 KiB of text, 65 536
# elements) are copied in pieces: the whole value comes out, under both
# plans, with either operand the long one.
LONG_TEXT = "x" * 70_000 + "é"
LONG_LIST = list(range(70_000))
CONCATENATIONS = [
    ("a + 'yz'", LONG_TEXT + "yz"),
    ("'yz' + a", "yz" + LONG_TEXT),
    ("a + a", LONG_TEXT + LONG_TEXT),
    ("b + 1", LONG_LIST + [1]),
    ("[1] + b", [1] + LONG_LIST),
    ("b + b", LONG_LIST + LONG_LIST),
]


@pytest.mark.parametrize("expr, want", CONCATENATIONS, ids=[c[0] for c in CONCATENATIONS])
def test_long_concatenations_give_the_whole_value(expr, want):
    g = vyn.Graph()
    query = f"UNWIND [1, 2] AS i WITH i, $t AS a, $l AS b RETURN i, {expr} AS v"
    params = {"t": LONG_TEXT, "l": LONG_LIST}
    for plain in (True, False):
        with plain_plan(plain):
            rows = g.execute(query, params)
        assert [r["i"] for r in rows] == [1, 2], plain
        assert all(r["v"] == want for r in rows), (expr, plain)


# Nesting deeper than any evaluation may go fails with the same clear error
# under both plans, where a row reaches it and only there.
TOO_DEEP = [
    "- " * 6000 + "1",
    "CASE WHEN a = 'never' THEN " + "- " * 6000 + "1 ELSE a END",
    "a" + ".k" * 6000,
]


@pytest.mark.parametrize("expr", TOO_DEEP, ids=range(len(TOO_DEEP)))
def test_too_deep_fails_as_the_evaluator_fails(expr):
    query = f"UNWIND [1, 2] AS a RETURN {expr} AS v"
    results = []
    for plain in (True, False):
        with plain_plan(plain):
            results.append(outcome(vyn.Graph(), query, None))
    assert results[0] == results[1]


THIN_QUERIES = [
    "MATCH (n:N) RETURN n.x + 1 AS v ORDER BY v",
    "MATCH (n:N) RETURN CASE WHEN n.x < 2 THEN 'lo' WHEN n.x IS NULL THEN 'none' ELSE 'hi' END AS band, "
    "count(*) AS c ORDER BY band",
    "MATCH (n:N) RETURN n.x % 3 AS d, n.s AS s, count(*) AS c, max(n.x) AS m ORDER BY d, s",
    "MATCH (n:N) RETURN n.s STARTS WITH 'a' AS a, n.x * n.x AS q ORDER BY q, a",
    "MATCH (n:N)-[r:R]->(m:N) RETURN r.w - m.x AS v, n.s + '!' AS s",
    "MATCH (n:N) RETURN n.x + n.s AS v",
    "MATCH (n:N) RETURN toString(n.x) + n.s AS v",
    # ORDER BY keys over the projected row and the input row under it.
    "MATCH (n:N) RETURN n.s AS s ORDER BY n.x * -1, s",
    "MATCH (n:N) RETURN n.x AS x ORDER BY x % 2, n.s DESC, x",
    "MATCH (n:N) WITH n, n.x AS x RETURN x ORDER BY n.s, x",
    "MATCH (n:N) WITH n.x AS x, n.s AS s RETURN x ORDER BY s + '!' DESC, x",
    "MATCH (n:N) RETURN n.x AS x ORDER BY n.x + n.s",
    # Comparisons of stored values with stored values, constants and
    # columns, over every kind the records hold (Integers beside Floats,
    # Strings, missing values).
    "MATCH (n:N), (m:N) RETURN n.x = m.x AS e, n.x < m.x AS l, n.x >= m.x AS g, n.s <> m.s AS d, n.s > m.s AS t, "
    "count(*) AS c ORDER BY e, l, g, d, t, c",
    "MATCH (n:N) RETURN n.x = 2 AS a, n.x = 2.0 AS b, n.x > 'a' AS c, n.s < 'b' AS d, 1 <= n.x AS e, "
    "'text' = n.x AS f, 2.5 > n.x AS g, n.x <> 1 AS h",
    "MATCH (n:N) WITH n, n.x AS k MATCH (m:N) RETURN m.x = k AS e, k < m.x AS l, m.s >= n.s AS s, count(*) AS c "
    "ORDER BY e, l, s, c",
    "MATCH (n:N)-[r:R]->(m:N) RETURN count(CASE WHEN r.w > m.x THEN 1 END) AS a, sum(CASE WHEN n.x = 2.5 THEN 1 END) AS b",
    # STARTS WITH, ENDS WITH, CONTAINS and =~ of stored values with
    # constants, stored values and columns, inside OR and CASE: Strings,
    # other kinds (a type error for =~), missing values, a pattern that does
    # not compile.
    "MATCH (n:N) RETURN n.s ENDS WITH 'a' OR n.s CONTAINS 'b' AS e, n.s STARTS WITH '' AS z, 'ab' CONTAINS n.s AS c, "
    "n.x ENDS WITH 'xt' AS t ORDER BY e, z, c, t",
    "MATCH (n:N) WHERE n.s ENDS WITH 'b' OR n.x CONTAINS 'ex' RETURN n.x AS x ORDER BY x",
    "MATCH (n:N) RETURN CASE WHEN n.s =~ '^[ab]$' THEN 'ab' WHEN n.x =~ 't.x' THEN 'x' END AS k, count(*) AS c "
    "ORDER BY k",
    "MATCH (n:N) RETURN n.s =~ 'a' OR n.x =~ 't' AS r",
    "MATCH (n:N), (m:N) RETURN n.s STARTS WITH m.s AS p, m.s =~ n.s AS r, count(*) AS c ORDER BY p, r, c",
    "MATCH (n:N) WITH n, n.s AS k MATCH (m:N) RETURN m.s ENDS WITH k AS e, k =~ m.s AS r, count(*) AS c "
    "ORDER BY e, r, c",
    "MATCH (n:N) RETURN n.s =~ '(' AS r",
    # Aggregate arguments.
    "MATCH (n:N) RETURN sum(n.x * 2) AS s",
    "MATCH (n:N) WHERE n.x <> 'text' RETURN sum(n.x * 2) AS s, collect(n.s + '!') AS l",
    "MATCH (n:N) RETURN n.s AS s, collect(toString(n.x) + '.') AS l ORDER BY s",
    "MATCH (n:N) WITH n, n.x AS x RETURN n.s AS s, count(x + 1) AS c, min(x) AS m ORDER BY s",
    # id(), type() and labels() of thin variables, and of one an OPTIONAL
    # MATCH bound to Null.
    "MATCH (n:N)-[r:R]->(m:N) RETURN id(m) - id(n) AS d, type(r) AS t, labels(m) + labels(n) AS l",
    "MATCH (n:N) OPTIONAL MATCH (n)-[r:R]->(m) RETURN n.x AS x, type(r) AS t, labels(m) AS l, id(m) IS NULL AS i "
    "ORDER BY i, t",
    "MATCH (n:N) WITH n WHERE id(n) >= 0 AND size(labels(n)) = 1 RETURN labels(n) AS l, count(*) AS c",
    "MATCH (n:N)-[r]->() RETURN type(r) AS t, collect(id(n) >= 0) AS c",
    # Reads of thin variables where the OPTIONAL MATCH found nothing: the
    # row holds no record, the variable is Null.
    "MATCH (n:N) OPTIONAL MATCH (n)-[r:R]->(m) RETURN n.x AS x, m.x + 1 AS v, r.w * 2 AS w, id(r) AS i "
    "ORDER BY x",
    "MATCH (n:N) OPTIONAL MATCH (n)-[r:R]->(m) RETURN m.x AS v, type(r) AS t, count(*) AS c ORDER BY v",
    "MATCH (n:N) OPTIONAL MATCH (n)-[r:R]->(m) RETURN count(m.x) AS c, sum(r.w) AS s, collect(labels(m)) AS l",
    "MATCH (n:N) OPTIONAL MATCH (n)-[r:R]->(m) RETURN n.s AS s ORDER BY m.x DESC, id(m), s",
    "MATCH (n:N) OPTIONAL MATCH (n)-[r:R]->(m) WITH n, m WHERE m.x IS NULL OR m.x > 3 RETURN n.x AS x ORDER BY x",
    # Names bound nowhere the rows see: over the records, and behind a WITH
    # that keeps neither the matcher's working bindings nor the earlier
    # clauses' names.
    "MATCH (n:N) RETURN n.x + nope AS v",
    "MATCH (n:N) RETURN n.x AS x, $missing AS t",
    "MATCH (n:N) WITH n.x AS x RETURN x, __last_node__.x AS l",
    "WITH 5 AS k MATCH (n:N) WITH n WHERE n.x > 1 RETURN n.x + k AS v",
    "MATCH (n:N)-[:R]->(m:N) WITH n WHERE n.x > 0 RETURN m.x AS v",
    "MATCH (n:N) WITH n.x AS x WHERE x > 1 OR zz RETURN x",
]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("query", THIN_QUERIES)
def test_items_over_store_records(cls, query):
    g = cls()
    g.execute("CREATE (:N {x: 1, s: 'a'}), (:N {x: 2}), (:N {s: 'b', x: 2.5})-[:R {w: 5}]->(:N {x: 4}), "
              "(:N {x: 'text'}), (:N)")
    with plain_plan(True):
        want = outcome(g, query, None)
    got = outcome(g, query, None)
    assert got[0] == want[0] and same(got[1], want[1]), (query, got, want)


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
def test_where_reads_entities_and_names_that_shadow(cls):
    g = cls()
    g.execute("CREATE (:N {x: 1, s: 'a'}), (:N {x: 2}), (:N {s: 'b'})-[:R {w: 5}]->(:N {x: 4})")
    cases = [
        ("MATCH (n:N) WITH n WHERE n.x > 1 RETURN n.x AS x ORDER BY x", [{"x": 2}, {"x": 4}]),
        ("MATCH (n:N) WITH n WHERE n.s IS NULL RETURN n.x AS x ORDER BY x", [{"x": 2}, {"x": 4}]),
        ("MATCH ()-[r:R]->() WITH r WHERE r.w + 1 = 6 RETURN r.w AS w", [{"w": 5}]),
        # The projected name shadows the input row's.
        ("UNWIND [1, 2, 3] AS x WITH x * 10 AS x WHERE x > 15 RETURN x", [{"x": 20}, {"x": 30}]),
        # A name the WHERE reads from the input row only.
        ("UNWIND [1, 2, 3] AS x WITH x AS y WHERE x > 1 RETURN y", [{"y": 2}, {"y": 3}]),
        # A map's key and a dotted column name.
        ("UNWIND [{k: 1}, {k: 2}] AS m WITH m WHERE m.k = 2 RETURN m.k AS k", [{"k": 2}]),
    ]
    for query, rows in cases:
        for plain in (False, True):
            with plain_plan(plain):
                assert g.execute(query) == rows, (query, plain)


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
def test_where_on_a_deleted_node_fails_as_the_evaluator_does(cls):
    results = []
    for plain in (False, True):
        g = cls()
        g.execute("CREATE (:N {x: 1}), (:N {x: 2})")
        with plain_plan(plain):
            results.append(outcome(g, "MATCH (n:N) DELETE n WITH n WHERE n.x > 0 RETURN count(*) AS c", None))
    assert results[0] == results[1]
    assert results[0][0] == "error"


# Nodes and relationships the rows hold as values (a list unwound), and
# the store changed under them.
ENTITY_QUERIES = [
    "MATCH (n:N) WITH collect(n) AS ns UNWIND ns AS n "
    "RETURN n.x AS x, labels(n) AS l, n:N AS isn, n:M:N AS both, [k IN keys(n) | n[k]] AS vs ORDER BY x",
    "MATCH ()-[r]->() WITH collect(r) AS rs UNWIND rs AS r "
    "RETURN type(r) AS t, startNode(r).x AS s, endNode(r).x AS e, r:R AS isr, properties(r) AS p ORDER BY t",
    "MATCH p = (:N)-[:R]->() WITH collect(p) AS ps UNWIND ps AS p "
    "RETURN [n IN nodes(p) | n.x] AS xs, [r IN relationships(p) | type(r)] AS ts, length(p) AS len",
    "MATCH (n:N) WITH collect(n) AS ns UNWIND ns AS n WITH n WHERE any(l IN labels(n) WHERE l = 'M') "
    "RETURN n.x AS x ORDER BY x",
    "MATCH (n:N) WITH collect(n) AS ns RETURN [n IN ns WHERE n.x > 1 | n:M] AS ms, "
    "reduce(s = 0, n IN ns | s + coalesce(n.x, 0)) AS total",
    "MATCH (n:M) DETACH DELETE n WITH n RETURN labels(n) AS l",
    "MATCH (n:M) DETACH DELETE n WITH n RETURN n:M AS m",
    "MATCH ()-[r:R]->(m) WITH collect(r) AS rs, collect(m) AS ms UNWIND ms AS m DETACH DELETE m "
    "WITH DISTINCT rs UNWIND rs AS r RETURN startNode(r).x AS s, endNode(r) AS e",
]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("query", ENTITY_QUERIES)
def test_entities_as_values(cls, query):
    plan_pairs.same_outcome(cls, "CREATE (:N {x: 1})-[:R {w: 5}]->(:N:M {x: 2})-[:S]->(:N {x: 3}), (:N)", query)


# Pattern comprehensions, EXISTS subqueries and pattern predicates over
# rows whose `m` is Null where the OPTIONAL MATCH found nothing.
APPLY_GRAPH = ("CREATE (a:P {name: 'a', x: 1})-[:K {w: 1}]->(b:P {name: 'b', x: 2})-[:K {w: 2}]->"
               "(c:P {name: 'c', x: 0}), (a)-[:K {w: 3}]->(c), (:P {name: 'd'}), (:Q {name: 'e', x: 's'})")
APPLY_BASE = "MATCH (n:P) OPTIONAL MATCH (n)-[:K]->(m:P {x: 0})"
APPLY_EXPRESSIONS = [
    "[(n)-[:K]->(x) | x.name]",
    "[(n)-[r:K]->(x) WHERE r.w > 1 | x.x]",
    "size([(n)-[:K]->(x) | x])",
    "size([(n)-[r:K]->(x) WHERE r.w > 1 | x.name])",
    "size([p = (n)-[:K]->() | p])",
    # A Null start, and a comprehension inside a comprehension.
    "[(m)-[:K]->(x) | x.name]",
    "size([(m)<-[:K]-(x) | x])",
    "[(n)-[:K]->(x) WHERE x.x > 0 | [(x)-[:K]->(y) | y.name + n.name]]",
    "EXISTS { MATCH (n)-[:K]->(x) WHERE x.x = n.x + 1 }",
    "NOT EXISTS { MATCH (n)-[:K]->(:P {x: 0}) }",
    "EXISTS { MATCH (m)-[:K]->(x) }",
    # A correlated EXISTS reading an outer variable that is Null.
    "EXISTS { MATCH (x:P) WHERE x.x = m.x }",
    "NOT EXISTS { MATCH (x:P)-[:K]->(m) WHERE x <> n }",
    "EXISTS { MATCH (n)-[:K]->(x) RETURN x.x AS y ORDER BY y LIMIT 1 }",
    "(n)-[:K]->(:P {x: 2})",
    "NOT (n)-[:K]->()",
    "(n)-[:K]->(m)",
    "NOT (m)<-[:K]-(n)",
    # Apply inside comprehensions and quantifiers: their variables are the
    # subquery's outer names.
    "[k IN [0, 1, 2] WHERE EXISTS { MATCH (n)-[:K]->(x) WHERE x.x = k }]",
    "any(k IN [n, m] WHERE (k)-[:K]->())",
    "[k IN [n, m] | size([(k)-[:K]->(x) | x])]",
    # Errors inside the subquery, reached by some rows only, and the first
    # of two.
    "CASE WHEN n.x >= 2 THEN EXISTS { MATCH (n)-[:K]->(x) WHERE x.x - 'a' > 0 } END",
    "CASE WHEN n.name = 'd' THEN [(n)-[:K]->(x) | x.x - 'a'] END",
    "n.x > 1 AND size([(n)-[:K]->(x) | x.name - 1]) > 0",
    "[(n)-[:K]->(x) | x.x - 'a'] + [n.name - 1]",
    "EXISTS { MATCH (n)-[:K]->(x) WHERE x.name - 1 > 0 } OR n.name - 1 > 0",
]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("expr", APPLY_EXPRESSIONS)
def test_subqueries_give_what_the_evaluator_gives(cls, expr):
    for query in (
        f"{APPLY_BASE} RETURN n.name AS k, m.name AS l, {expr} AS v ORDER BY k, l",
        f"{APPLY_BASE} WITH n, m WHERE {expr} RETURN n.name AS k, m.name AS l ORDER BY k, l",
        f"{APPLY_BASE} WITH n, m, n.name AS k WHERE {expr} RETURN k ORDER BY k",
        f"{APPLY_BASE} RETURN {expr} AS v, count(*) AS c ORDER BY c, toString(v)",
        f"{APPLY_BASE} RETURN collect({expr}) AS v, count({expr}) AS c",
        f"{APPLY_BASE} WITH n, m ORDER BY n.name, m.name RETURN collect({expr}) AS v",
    ):
        plain, optimised = plan_pairs.both_plans(cls, APPLY_GRAPH, query)[::-1]
        assert optimised == plain, (query, optimised, plain)
