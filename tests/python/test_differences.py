"""The examples of the README section "Differences from openCypher", each with the result it states.

A case runs `setup` on a fresh graph, then `query`, and compares the rows (or the
error text); `after`, when given, is a read run next with the rows it must give.
Keep the README and this table in step: a changed result here is a changed line there.
"""

from typing import NamedTuple

import pytest

from vyn import Graph


class Fails(NamedTuple):
    message: str


class Case(NamedTuple):
    setup: str | None
    query: str
    result: list | Fails
    after: tuple[str, list] | None = None


TRIANGLE = "CREATE (a:A)-[:R]->(:B)-[:R]->(:C)-[:R]->(a)"
X_TO_Y = "CREATE ({n: 'x'})-[:T]->({n: 'y'})"

P_THREE = "CREATE (:P {u: 3})"

CASES = {
    # One SET: every row reads the entity as its input row holds it.
    "set-reads-the-input-row": Case(
        "CREATE (:C {n: 0})",
        "UNWIND range(1, 3) AS i MATCH (c:C) SET c.n = c.n + 1",
        [],
        ("MATCH (c:C) RETURN c.n AS n", [{"n": 1}]),
    ),
    # CREATE over a node variable bound to null makes a new node.
    "create-over-null-node": Case(
        None,
        "WITH null AS a CREATE (a)-[:R]->(:B) RETURN labels(a) AS l",
        [{"l": []}],
        ("MATCH (n) RETURN count(n) AS c", [{"c": 2}]),
    ),
    # MERGE over a later node variable bound to null binds that node anew.
    "merge-over-null-later-node": Case(
        "CREATE (:A)-[:R]->(:B)",
        "OPTIONAL MATCH (x:Nope) MERGE (a:A)-[:R]->(x) RETURN labels(x) AS l",
        [{"l": ["B"]}],
        ("OPTIONAL MATCH (x:Nope) MATCH (a:A)-[:R]->(x) RETURN labels(x) AS l", []),
    ),
    # FOREACH hands its input rows on as they came.
    "foreach-keeps-row-values": Case(
        P_THREE, "MATCH (c:P {u: 3}) FOREACH (i IN [1] | SET c.hit = 1) RETURN c.hit AS h", [{"h": None}]
    ),
    "foreach-store-changed": Case(
        P_THREE,
        "MATCH (c:P {u: 3}) FOREACH (i IN [1] | SET c.hit = 1) WITH c MATCH (d:P {u: 3}) RETURN d.hit AS h",
        [{"h": 1}],
    ),
    # Predicates bind tighter than arithmetic and signs.
    "predicate-under-plus": Case(
        None,
        "RETURN 1 + 1 IS NOT NULL AS a, (1 + 1) IS NOT NULL AS b",
        [{"a": None, "b": True}],
    ),
    "predicate-under-minus": Case(
        None, "WITH 2 AS x RETURN -x IS NULL AS r", Fails("Type error: Cannot negate BOOLEAN")
    ),
    "string-predicate-under-plus": Case(
        None, "RETURN 'a' + 'b' STARTS WITH 'b' AS r, ('a' + 'b') STARTS WITH 'b' AS s", [{"r": None, "s": False}]
    ),
    "other-string-predicates-under-plus": Case(
        None,
        "RETURN 'a' + 'b' ENDS WITH 'b' AS e, 'a' + 'b' CONTAINS 'b' AS c, 'a' + 'b' =~ 'b' AS m",
        [{"e": None, "c": None, "m": None}],
    ),
    # =~ searches.
    "regex-searches": Case(
        None, "RETURN 'abc' =~ 'b' AS r, 'abc' =~ '^b$' AS s", [{"r": True, "s": False}]
    ),
    # Inside brackets only arithmetic over plain operands; the rest in parentheses.
    "bracket-operands-parenthesized": Case(
        None,
        "WITH [10, 20, 30] AS l, {i: 1} AS m RETURN l[(m.i)] AS a, l[size(l) - 1] AS b",
        [{"a": 20, "b": 30}],
    ),
    "bracket-property-read-is-a-syntax-error": Case(
        None,
        "WITH [10, 20, 30] AS l, {i: 1} AS m RETURN l[m.i] AS a",
        Fails("Parse error:  --> 1:47\n  |\n1 | WITH [10, 20, 30] AS l, {i: 1} AS m RETURN l[m.i] AS a\n"
              "  |                                               ^---\n  |\n  = expected PLUS, MINUS, MULT, DIV, or MOD"),
    ),
    # Schema statements in the older form only.
    "index-for-on-is-a-syntax-error": Case(
        None,
        "CREATE INDEX FOR (n:P) ON (n.name)",
        Fails("Parse error:  --> 1:14\n  |\n1 | CREATE INDEX FOR (n:P) ON (n.name)\n  |              ^---\n  |\n"
              "  = expected EOI or ON"),
    ),
    "constraint-for-require-is-a-syntax-error": Case(
        None,
        "CREATE CONSTRAINT FOR (p:P) REQUIRE p.name IS UNIQUE",
        Fails("Parse error:  --> 1:19\n  |\n1 | CREATE CONSTRAINT FOR (p:P) REQUIRE p.name IS UNIQUE\n"
              "  |                   ^---\n  |\n  = expected ON"),
    ),
    "index-on-label": Case(
        "CREATE INDEX ON :P(name); CREATE CONSTRAINT ON (p:P) ASSERT p.name IS UNIQUE; CREATE (:P {name: 'a'})",
        "CREATE (:P {name: 'a'})",
        Fails("Constraint violation: Unique constraint on (:P {name}) violated: value String(\"a\") already exists"),
    ),
    # Relationship uniqueness holds within one chain only.
    "parts-share-relationship": Case(
        "CREATE ()-[:R]->()", "MATCH ()-[r1]->(), ()-[r2]->() RETURN r1 = r2 AS same", [{"same": True}]
    ),
    "chain-keeps-relationships-distinct": Case(
        "CREATE ()-[:R]->()", "MATCH ()-[r1]-()-[r2]-() RETURN count(*) AS n", [{"n": 0}]
    ),
    # shortestPath ignores what the relationship pattern says.
    "shortest-path-ignores-relationship-pattern": Case(
        X_TO_Y,
        "MATCH p = shortestPath((a)<-[:U*2..3]-(b)) RETURN a.n + b.n AS ends, length(p) AS len",
        [{"ends": "xx", "len": 0}, {"ends": "xy", "len": 1}, {"ends": "yy", "len": 0}],
    ),
    "all-shortest-paths-ignores-relationship-pattern": Case(
        X_TO_Y,
        "MATCH p = allShortestPaths((a)<-[:U*2..3]-(b)) RETURN a.n + b.n AS ends, length(p) AS len",
        [{"ends": "xx", "len": 0}, {"ends": "xy", "len": 1}, {"ends": "yy", "len": 0}],
    ),
    # Property maps in patterns.
    "pattern-map-null-and-numbers": Case(
        "CREATE ({x: 1.0}), ({x: 1.0, y: 2})", "MATCH (n {x: 1, y: null}) RETURN n.x AS x", [{"x": 1.0}]
    ),
    "relationship-map-null-and-numbers": Case(
        "CREATE ()-[:R {x: 1.0}]->(), ()-[:R {x: 1.0, y: 2}]->()",
        "MATCH ()-[r {x: 1, y: null}]->() RETURN r.x AS x",
        [{"x": 1.0}],
    ),
    # Undirected patterns.
    "undirected-self-loop-once": Case(
        "CREATE (a)-[:R]->(a)", "MATCH (a)-[r]-(b) RETURN count(*) AS n", [{"n": 1}]
    ),
    "undirected-cycle-once": Case(TRIANGLE, "MATCH (:A)-[*3]-(b) RETURN count(*) AS n", [{"n": 1}]),
    "undirected-reverse-between-two-ends-once": Case(
        "CREATE (a:A)-[:R]->(b), (a)-[:R]->(b), (a)-[:R]->(b)",
        "MATCH (:A)-[*3]-(b) RETURN count(*) AS n",
        [{"n": 3}],
    ),
    # Arithmetic never fails on numbers.
    "arithmetic-wraps-and-nulls": Case(
        None,
        "RETURN 9223372036854775807 + 1 AS a, 7 / 0 AS b, 7 % 0 AS c, 'x' + 1 AS d",
        [{"a": -9223372036854775808, "b": None, "c": None, "d": None}],
    ),
    # EXISTS passes over CALL and FOREACH.
    "exists-passes-over-call": Case(
        None,
        "RETURN EXISTS { CALL db.labels() YIELD label RETURN 1 AS one } AS e",
        [{"e": True}],
    ),
    # The rows of the query stay visible inside EXISTS after a WITH there.
    "exists-sees-outer-rows-after-with": Case(
        "CREATE (:P {x: 1}), (:P {x: 2}), (:Q {x: 1})",
        "MATCH (a:P) RETURN a.x AS x, EXISTS { MATCH (b:Q) WITH b.x AS y WHERE y = a.x RETURN y } AS e ORDER BY x",
        [{"x": 1, "e": True}, {"x": 2, "e": False}],
    ),
    # Nothing is checked before rows reach an expression.
    "unknown-function-over-no-rows": Case(None, "MATCH (n) RETURN nosuch(n) AS v", []),
    "unknown-function-over-a-row": Case(
        "CREATE ()", "MATCH (n) RETURN nosuch(n) AS v", Fails("Unknown function: nosuch")
    ),
    "unknown-variable-over-no-rows": Case(None, "MATCH (n) RETURN m AS v", []),
    "unknown-variable-over-a-row": Case(
        "CREATE ()", "MATCH (n) RETURN m AS v", Fails("Variable not found: m")
    ),
    # A failed statement keeps its changes; earlier statements lose only their creations.
    "failed-statement-keeps-its-changes": Case(
        None,
        "CREATE (:A) RETURN -'x' AS y",
        Fails("Type error: Cannot negate STRING"),
        ("MATCH (n) RETURN labels(n) AS l", [{"l": ["A"]}]),
    ),
    "failed-script-undoes-earlier-creations-only": Case(
        "CREATE (:Old {v: 1})",
        "MATCH (o:Old) SET o.v = 2 CREATE (:New); CREATE (:Also) RETURN -'x'",
        Fails("Type error: Cannot negate STRING"),
        ("MATCH (n) RETURN labels(n) AS l, n.v AS v", [{"l": ["Old"], "v": 2}, {"l": ["Also"], "v": None}]),
    ),
    "failed-script-keeps-earlier-deletions": Case(
        "CREATE (:Old), (:Gone)",
        "MATCH (g:Gone) DELETE g; RETURN -'x'",
        Fails("Type error: Cannot negate STRING"),
        ("MATCH (n) RETURN labels(n) AS l", [{"l": ["Old"]}]),
    ),
    # Null is a stored value.
    "set-null-stores-null": Case(
        None,
        "CREATE (n {a: 1}) SET n.a = null RETURN properties(n) AS p, keys(n) AS k",
        [{"p": {"a": None}, "k": []}],
    ),
    "remove-removes": Case(None, "CREATE (n {a: 1}) REMOVE n.a RETURN properties(n) AS p", [{"p": {}}]),
}


@pytest.mark.parametrize("case", CASES.values(), ids=CASES.keys())
def test_difference(case):
    g = Graph()
    if case.setup:
        g.execute(case.setup)
    if isinstance(case.result, Fails):
        with pytest.raises(RuntimeError) as info:
            g.execute(case.query)
        assert str(info.value) == "Query execution error: " + case.result.message
    else:
        assert g.execute(case.query) == case.result
    if case.after:
        query, rows = case.after
        assert g.execute(query) == rows
