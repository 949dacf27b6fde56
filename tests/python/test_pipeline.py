"""The query pipeline: rows stream through the read clauses and stop at the
updating ones, and every query gives the same outcome under the plain plan
(every clause run over all rows of the clause before it) and the optimised
one."""

import pytest

import vyn
import plan_pairs
from plan_pairs import both_plans, outcome, plain_plan
from vyn import _vyn

CLASSES = [vyn.Graph, vyn.NetworKitGraph, vyn.CommunityGraph, vyn.ToolkitGraph]


CYCLE = "CREATE (a {u: 0})-[:R]->(b {u: 1, v: 1})-[:R]->(c {u: 2}), (b)-[:R]->(d {v: 'x'}), (c)-[:R]->(a)"

XS = "CREATE ({x: 1, s: 'a'}), ({x: 2, s: 'b'}), ({x: 3, s: 'c'})"

KNOWS = ("CREATE (a:P {u: 1})-[:K]->(b:P {u: 2, age: 80}), (a)-[:K]->(c:P {u: 3, age: 20}), (b)-[:K]->(c), "
         "(c)-[:K]->(:P {u: 4, age: 'old'}), (:P {u: 5})")

TEAMS = ("CREATE (:T {id: 1, c: 'x'}), (:T {id: 2, c: 'y'}), (:T {id: 3, c: 'x'}), (:T {id: 4, c: 1}), "
         "(:T {id: 5, c: 1.0}), (:T {id: 6}), (:T {id: 7, c: '1'}), "
         "()-[:L {w: 1}]->(), ()-[:L {w: 2.0}]->(), ()-[:L {w: 2}]->(), ()-[:L]->()")

# (setup, query, expected outcome); each runs on a fresh graph per plan.
CASES = [
    # The matcher's working bindings are readable by the clause after it,
    # and RETURN * still lists only the pattern's variables.
    ("CREATE ({name:'a'})-[:T]->({name:'b'})",
     "MATCH (x {name: 'a'})-[r]->(y) RETURN __last_node__.name AS l, __path_start_node__.name AS s, "
     "size(__path_relationships__) AS k",
     ("rows", [{"l": "b", "s": "a", "k": 1}])),
    ("CREATE ({name:'a'})-[:T]->({name:'b'})",
     "MATCH (x {name: 'b'}) WITH x, __path_start_node__ AS s RETURN s.name AS s, __last_node__.name AS l",
     ("error", "Query execution error: Variable not found: __last_node__")),
    ("CREATE ({name:'a'})-[:T]->({name:'b'})",
     "MATCH (x {name: 'b'}) RETURN __path_start_node__.name AS s, __last_node__.name AS l",
     ("rows", [{"s": "b", "l": "b"}])),
    ("CREATE ({name:'a'})-[:T]->({name:'b'})",
     "MATCH (x {name: 'a'})-[r]->(y) WITH * RETURN __last_node__.name AS l",
     ("error", "Query execution error: Variable not found: __last_node__")),
    # ... also behind an updating clause and as a grouping key, for a chain
    # of two steps (the walker's rows).
    ("CREATE ({name:'a'})-[:T]->({name:'b'})-[:T]->({name:'c'})",
     "MATCH (x {name: 'a'})-->()-->(y) SET y.seen = true "
     "RETURN __last_node__.name AS l, size(__path_relationships__) AS k",
     ("rows", [{"l": "c", "k": 2}])),
    ("CREATE ({name:'a'})-[:T]->({name:'b'})-[:T]->({name:'c'})",
     "MATCH (x)-->()-->(y) WITH __last_node__ AS z, count(*) AS n RETURN z.name AS l, n",
     ("rows", [{"l": "c", "n": 1}])),
    # Groups under ORDER BY ... LIMIT: ties keep the first-seen order.
    ("", "UNWIND [3, 1, 2, 1, 3, 2, 5] AS x RETURN x, count(*) AS c ORDER BY c DESC LIMIT 2",
     ("rows", [{"x": 3, "c": 2}, {"x": 1, "c": 2}])),
    ("", "UNWIND [3, 1, 2, 1, 3, 2, 5] AS x WITH x, count(*) AS c ORDER BY c DESC SKIP 1 LIMIT 2 RETURN x",
     ("rows", [{"x": 1}, {"x": 2}])),
    # A binding named like a property read ("a.x": an item's column, or a
    # backquoted name) answers that read first.
    ("", "WITH {x: 2} AS a WITH a.x, {x: 3} AS a RETURN a.x AS v", ("rows", [{"v": 2}])),
    ("", "WITH {x: 2} AS a, 5 AS `a.x` RETURN a.x AS v", ("rows", [{"v": 5}])),
    ("", "WITH {x: 2} AS a RETURN [`a.x` IN [9] | a.x] AS v", ("rows", [{"v": [9]}])),
    ("CREATE (:P {x: 1})", "MATCH (a:P) WITH a, a.x + 1 AS `a.x` RETURN a.x AS v", ("rows", [{"v": 2}])),
    # An aggregate's further arguments are read in the loop scope: the
    # first row of the clause before; the final RETURN's scope has none.
    ("CREATE ({x: 1, p: 0.0}), ({x: 3, p: 1.0})",
     "MATCH (n) WITH percentileCont(n.x, n.p) AS q RETURN q", ("rows", [{"q": 1.0}])),
    ("CREATE ({x: 1, p: 0.0}), ({x: 3, p: 1.0})",
     "MATCH (n) RETURN percentileCont(n.x, n.p) AS q",
     ("error", "Query execution error: Variable not found: n")),
    # Reads before an update finish before it starts; reads after it see it.
    ("CREATE (:A), (:A), (:A)", "MATCH (a:A) CREATE (:A) WITH count(*) AS c MATCH (b:A) RETURN c, count(b) AS n",
     ("rows", [{"c": 3, "n": 6}])),
    ("", "UNWIND range(1, 3) AS i CREATE (:A) WITH i MATCH (a:A) RETURN count(*) AS c", ("rows", [{"c": 9}])),
    ("CREATE (:A {v: 1}), (:A {v: 2})",
     "MATCH (a:A) SET a.v = a.v * 10 WITH a MATCH (b:A) WHERE b.v > 5 RETURN a.v AS a, b.v AS b ORDER BY a, b",
     ("rows", [{"a": 10, "b": 10}, {"a": 10, "b": 20}, {"a": 20, "b": 10}, {"a": 20, "b": 20}])),
    # Streamed WITH ... WHERE chains, DISTINCT, ORDER BY, SKIP, LIMIT.
    ("", "UNWIND range(1, 30) AS a UNWIND range(1, 30) AS b WITH a, b WHERE (a + b) % 7 = 0 RETURN count(*) AS c",
     ("rows", [{"c": 128}])),
    ("", "UNWIND [3, 1, 2, 1] AS x WITH DISTINCT x WHERE x > 1 RETURN collect(x) AS xs", ("rows", [{"xs": [3, 2]}])),
    ("", "UNWIND [3, 1, 2] AS x WITH x ORDER BY x DESC SKIP 1 WHERE x > 0 RETURN collect(x) AS xs",
     ("rows", [{"xs": [2, 1]}])),
    ("", "UNWIND [3, 1, 2] AS x WITH x AS y LIMIT 2 WITH y WHERE y < 3 RETURN collect(y) AS ys",
     ("rows", [{"ys": [1]}])),
    ("", "UNWIND [1, 2] AS x WITH x, x * 2 AS y WHERE y > 2 RETURN x, y", ("rows", [{"x": 2, "y": 4}])),
    # The WHERE of a plain WITH reads the input rows too; what it names is carried.
    ("", "UNWIND [1, 2] AS x WITH 0 AS z WHERE x > 1 RETURN z, x", ("rows", [{"z": 0, "x": 2}])),
    ("CREATE (:P {v: 1})-[:R]->(:Q {v: 2}), (:P {v: 3})",
     "MATCH (p:P) OPTIONAL MATCH (p)-[:R]->(q) WITH p, q WHERE p.v > 0 RETURN p.v AS p, q.v AS q ORDER BY p",
     ("rows", [{"p": 1, "q": 2}, {"p": 3, "q": None}])),
    ("CREATE (:P {v: 1})-[:R]->(:Q {v: 2}), (:P {v: 3})",
     "MATCH (a:P) WITH a, count(*) AS c WHERE c > 0 MATCH (a)-[:R]->(b) RETURN a.v AS a, b.v AS b",
     ("rows", [{"a": 1, "b": 2}])),
    # An index must not empty a part of an OPTIONAL MATCH that its WHERE
    # then rejects: the part is matched, the WHERE fails, Nulls are bound.
    ("CREATE INDEX ON :A(y); CREATE (:A {y: 1.0}), (:B), (:B)",
     "MATCH (x:B) OPTIONAL MATCH (x), (a:A) WHERE a.y = 3 RETURN count(*) AS c, count(a) AS a",
     ("rows", [{"c": 2, "a": 0}])),
    # `v.key IN list` narrows the starts through an index: equal elements
    # find a node once, Null finds none, a list that is no list fails as
    # the scan does, and the rows keep the scan's order.
    ("CREATE INDEX ON :A(y); CREATE (:A {y: 1, n: 'a'}), (:A {y: 2.0, n: 'b'}), (:A {y: 3, n: 'c'}), (:A {n: 'd'})",
     "MATCH (a:A) WHERE a.y IN [3, 1, 1.0, null, 2, 9] RETURN a.n AS n",
     ("rows", [{"n": "a"}, {"n": "b"}, {"n": "c"}])),
    ("CREATE INDEX ON :A(y); CREATE (:A {y: 1}), (:A {y: 2})",
     "MATCH (a:A) WHERE a.y IN [] OR a.y = 2 RETURN a.y AS y", ("rows", [{"y": 2}])),
    ("CREATE INDEX ON :A(y); CREATE (:A {y: 1}), (:A {y: 2})",
     "MATCH (a:A) WHERE a.y IN [] RETURN count(*) AS c", ("rows", [{"c": 0}])),
    ("CREATE INDEX ON :A(y); CREATE (:A {y: 1}), (:A {y: 'x1'})",
     "MATCH (a:A) WHERE a.y IN 'x12' RETURN a.y AS y", ("rows", [{"y": "x1"}])),
    ("CREATE INDEX ON :A(y); CREATE (:A {y: 1}), (:A {y: 2})",
     "MATCH (a:A) WHERE a.y IN 5 RETURN a.y AS y",
     ("error", "Query execution error: Type error: IN requires a list or string, got INTEGER")),
    ("CREATE INDEX ON :A(y); CREATE (:A {y: [1]}), (:A {y: 2})",
     "MATCH (a:A) WHERE a.y IN [[1], 2] RETURN a.y AS y", ("rows", [{"y": [1]}, {"y": 2}])),
    ("CREATE INDEX ON :A(y); CREATE (:A {y: 1})-[:R]->(:A {y: 2}), (:A {y: 3})",
     "MATCH (a:A)-[:R]->(b) WHERE a.y IN [1, 3] AND b.y IN [2] RETURN a.y AS a, b.y AS b",
     ("rows", [{"a": 1, "b": 2}])),
    ("CREATE INDEX ON :A(y); CREATE (:A {y: 1}), (:A {y: 2})",
     "WITH [2, 1] AS ys MATCH (a:A) WHERE a.y IN ys RETURN a.y AS y", ("rows", [{"y": 1}, {"y": 2}])),
    # A property map's key the store learns during the statement.
    ("", "UNWIND [1, 1, 2] AS i MERGE (n:New {fresh: i}) WITH count(*) AS c MATCH (n:New {fresh: 1}) "
         "RETURN c, count(n) AS n", ("rows", [{"c": 3, "n": 1}])),
    # Leading WHERE comparisons on the start variable drop a start before
    # any match from it is made: the same rows, and the same errors.
    (CYCLE, "MATCH (a)-[*1..2]->(b) WHERE a.u < 2 RETURN count(*) AS c", ("rows", [{"c": 6}])),
    (CYCLE, "MATCH (a)-[r*1..2]->(b) WHERE a.u >= 1 AND size(r) = 2 RETURN a.u AS a, b.u AS b ORDER BY a, b",
     ("rows", [{"a": 1, "b": 0}, {"a": 2, "b": 1}])),
    (CYCLE, "MATCH (a)-[*1..2]->(b) WHERE a.missing < 5 OR b.u = 2 RETURN count(*) AS c", ("rows", [{"c": 2}])),
    (CYCLE, "MATCH (a)-[*1..2]->(b) WHERE a.u < 0 AND b.v = -'x' RETURN count(*) AS c", ("rows", [{"c": 0}])),
    (CYCLE, "MATCH (a)-[*1..2]->(b) WHERE b.v = -'x' AND a.u < 0 RETURN count(*) AS c",
     ("error", "Query execution error: Type error: Cannot negate STRING")),
    (CYCLE, "MATCH (a)-[*1..2]->(b {u: -'x'}) WHERE a.u < 0 RETURN count(*) AS c",
     ("error", "Query execution error: Type error: Cannot negate STRING")),
    (CYCLE, "MATCH (a)-[*1..2]->(b) WHERE a.u < 'x' RETURN count(*) AS c", ("rows", [{"c": 0}])),
    (CYCLE, "WITH 5 AS `a.u` MATCH (a)-[*1..2]->(b) WHERE a.u < 2 RETURN count(*) AS c", ("rows", [{"c": 0}])),
    (CYCLE, "WITH 1 AS b MATCH (a)-[*1..2]->(b) WHERE a.u < 0 RETURN count(*) AS c", ("rows", [{"c": 0}])),
    (CYCLE, "MATCH (a)-[*0..1]->(b) WHERE a.u = 1 AND b.u = 1 RETURN count(*) AS c", ("rows", [{"c": 1}])),
    (CYCLE, "MATCH (a {u: 1}) OPTIONAL MATCH (a)-[*1..2]->(b) WHERE a.u > 5 RETURN a.u AS a, b.u AS b",
     ("rows", [{"a": 1, "b": None}])),
    (CYCLE, "MATCH (a) OPTIONAL MATCH (x)-[*1..2]->(b) WHERE x.u = a.u RETURN a.u AS a, count(b) AS n ORDER BY a",
     ("rows", [{"a": 0, "n": 3}, {"a": 1, "n": 3}, {"a": 2, "n": 2}, {"a": None, "n": 0}])),
    # An aggregate under an index is folded, then indexed.
    ("CREATE (:P {u: 1}), (:P {u: 2}), (:P {u: 3})",
     "MATCH (a:P) WITH a ORDER BY a.u RETURN collect(a.u)[0] AS first, collect(a.u)[-1] AS last, "
     "[count(*), 7][2] AS k, collect(a.u)[size(collect(a.u)) - 2] AS mid, {n: count(*)}['n'] AS n",
     ("rows", [{"first": 1, "last": 3, "k": None, "mid": 2, "n": 3}])),
    ("CREATE (:P {u: 1}), (:P {u: 2})", "MATCH (a:P) RETURN a.u % 2 AS odd, collect(a.u)[5] AS none ORDER BY odd",
     ("rows", [{"odd": 0, "none": None}, {"odd": 1, "none": None}])),
    ("CREATE (:P {u: 1})", "MATCH (a:P) RETURN collect(a.u)['x'] AS bad",
     ("error", "Query execution error: Type error: Cannot index LIST with STRING")),
    # Aggregates over no rows still give their row.
    ("", "MATCH (n) WITH count(n) AS c RETURN c", ("rows", [{"c": 0}])),
    ("", "UNWIND [] AS x WITH x WHERE x > 0 RETURN count(*) AS c", ("rows", [{"c": 1 - 1}])),
    # DISTINCT drops a row as it comes: the first of equal rows stays.
    ("", "UNWIND [1, 1.0, 1, 'a', null, null, [1], [1], {a: 1}, {a: 1}, 0.0, -0.0] AS x "
         "RETURN DISTINCT x",
     ("rows", [{"x": 1}, {"x": 1.0}, {"x": "a"}, {"x": None}, {"x": [1]}, {"x": {"a": 1}}, {"x": 0.0},
               {"x": -0.0}])),
    ("", "UNWIND [3, 1, 3, 2, 1] AS x RETURN DISTINCT x ORDER BY x DESC SKIP 1", ("rows", [{"x": 2}, {"x": 1}])),
    ("", "UNWIND [3, 1, 3, 2, 1] AS x WITH DISTINCT x % 2 AS odd RETURN collect(odd) AS l", ("rows", [{"l": [1, 0]}])),
    ("", "UNWIND [1, 2, 1, 2] AS x UNWIND [x, x] AS y WITH DISTINCT x, y WHERE y > 1 RETURN count(*) AS c",
     ("rows", [{"c": 1}])),
    # UNWIND range(...) counts through the integers: the same rows and errors.
    ("", "UNWIND range(1, 0) AS i RETURN collect(i) AS l", ("rows", [{"l": []}])),
    ("", "UNWIND range(5, 1, -2) AS i RETURN collect(i) AS l", ("rows", [{"l": [5, 3, 1]}])),
    ("", "UNWIND range(1, null) AS i RETURN collect(i) AS l", ("rows", [{"l": []}])),
    ("", "UNWIND range(9223372036854775806, 9223372036854775807) AS i RETURN collect(i) AS l",
     ("rows", [{"l": [9223372036854775806, 9223372036854775807]}])),
    ("", "UNWIND range(-9223372036854775808, 9223372036854775807, 4611686018427387904) AS i RETURN collect(i) AS l",
     ("rows", [{"l": [-9223372036854775808, -4611686018427387904, 0, 4611686018427387904]}])),
    ("", "UNWIND [1, 2] AS x UNWIND RANGE(x, 3) AS i RETURN collect([x, i]) AS l",
     ("rows", [{"l": [[1, 1], [1, 2], [1, 3], [2, 2], [2, 3]]}])),
    ("", "UNWIND range(1, 10, 0) AS i RETURN i",
     ("error", "Query execution error: Invalid argument: range() step cannot be 0")),
    ("", "UNWIND range(1.0, 3) AS i RETURN i",
     ("error", "Query execution error: Type error: range() requires integers, got FLOAT")),
    ("", "UNWIND range(0, 33554432) AS i RETURN count(*) AS c",
     ("error", "Query execution error: Invalid argument: range() would produce more than 33554432 elements")),
    ("", "UNWIND range(1, 3, 1, 4) AS i RETURN i",
     ("error", "Query execution error: Invalid argument: range() requires 2 or 3 arguments")),
    # A later pattern part that starts at an earlier part's node is matched
    # from it (order: test_bound_starts_keep_order); the same errors.
    (CYCLE + "; MATCH (b {u: 1}) CREATE (b)-[:R]->(b), (b)-[:S]->(b)",
     "MATCH (x)-[:R]->(m), (m)-[s]->(c) RETURN count(*) AS n, count(DISTINCT s) AS s, sum(x.u) AS sx",
     ("rows", [{"n": 10, "s": 6, "sx": 7}])),
    (CYCLE, "MATCH (a {u: 0})-[:R]->(m), (m)-[:R]->(c {v: 'x'}), q = (c)<--(m) RETURN m.u AS m, length(q) AS n",
     ("rows", [{"m": 1, "n": 1}])),
    (CYCLE, "MATCH (a {u: 0})-[:R]->(m), (m)-[:R*1..2]->(c) RETURN count(*) AS n, collect(c.u) AS u",
     ("rows", [{"n": 3, "u": [2, 0]}])),
    (CYCLE, "MATCH (a {u: 5})-[:R]->(m), (m)-[:R]->(c {u: -'x'}) RETURN c", ("rows", [])),
    (CYCLE, "MATCH (a {u: 0})-[:R]->(m), (m)-[:R]->(c {u: -'x'}) RETURN c",
     ("error", "Query execution error: Type error: Cannot negate STRING")),
    # A start node whose leading WHERE comparisons fail makes no match; a
    # comparison on a later node stops the check, so its error stays.
    (CYCLE, "MATCH (a)-[:R]->(m)-[:R]->(b) WHERE a.u = 0 AND -b.v < 0 RETURN a.u AS a, b.u AS b",
     ("error", "Query execution error: Type error: Cannot negate STRING")),
    (CYCLE, "MATCH (a)-[:R]->(m)-[:R]->(b) WHERE a.u = 2 AND -b.v < 0 RETURN a.u AS a, b.u AS b",
     ("rows", [{"a": 2, "b": 1}])),
    (CYCLE, "MATCH (a)-[:R]->(m)-[:R]->(b) WHERE -b.v < 0 AND a.u = 2 RETURN a.u AS a, b.u AS b",
     ("error", "Query execution error: Type error: Cannot negate STRING")),
    (CYCLE, "MATCH (a)-[:R]->(m)-[:R]->(b) WHERE m.u = 1 AND -b.v < 0 RETURN b.u AS b",
     ("error", "Query execution error: Type error: Cannot negate STRING")),
    (CYCLE, "MATCH (a)-[:R]->(m)-[:R]->(b) WHERE m.u = 7 AND -b.v < 0 RETURN b.u AS b", ("rows", [])),
    (CYCLE, "MATCH (a)-[r:R]->(m)-[:R]->(b)-->(c) WHERE m.u = 2 AND a.u = 1 AND -c.v < 0 RETURN c.u AS c",
     ("rows", [{"c": 1}])),
    # The same with the variables read whole (no entity row), and after a
    # bound start.
    (CYCLE, "MATCH (a)-[:R]->(m)-[:R]->(b) WHERE m.u = 1 AND -b.v < 0 RETURN b",
     ("error", "Query execution error: Type error: Cannot negate STRING")),
    (CYCLE, "MATCH (a)-[:R]->(m)-[:R]->(b) WHERE m.u = 7 AND -b.v < 0 RETURN b", ("rows", [])),
    (CYCLE, "MATCH (a) OPTIONAL MATCH (a)-[r:R]->(m)-[:R]->(b) WHERE m.u = 1 AND b.u = 2 RETURN a.u AS a, b.u AS b "
            "ORDER BY a",
     ("rows", [{"a": 0, "b": 2}, {"a": 1, "b": None}, {"a": 2, "b": None}, {"a": None, "b": None}])),
    (CYCLE, "MATCH (a {u: 0}) OPTIONAL MATCH (a)-[r:R]->(m)-[:R]->(b) WHERE m.u = 1 AND -b.v < 0 RETURN a, b",
     ("error", "Query execution error: Type error: Cannot negate STRING")),
    (CYCLE, "MATCH (a)-[:R]->(m)-[:R]->(b) WHERE a.u < 2 AND m.u > 0 RETURN count(*) AS n, sum(a.u) AS s",
     ("rows", [{"n": 3, "s": 1}])),
    # A failing row fails the query.
    ("", "UNWIND [1, 'x'] AS v WITH v + 1 AS w WHERE w > 0 RETURN w", ("rows", [{"w": 2}])),
    ("", "UNWIND [1, 'x'] AS v WITH -v AS w WHERE w < 0 RETURN w",
     ("error", "Query execution error: Type error: Cannot negate STRING")),
    ("", "UNWIND [1, 2] AS v WITH v LIMIT -1 RETURN v",
     ("error", "Query execution error: Invalid argument: LIMIT: Cannot limit to a negative number of rows: -1")),
    # An aggregate under a slice, CASE, a predicate, a property access or
    # REDUCE is folded first; the expression around it then reads the result.
    (XS, "MATCH (n) WITH n ORDER BY n.x RETURN collect(n.x)[0..2] AS a, collect(n.x)[-2..] AS b, "
     "size(collect(n.s)[1..]) AS c",
     ("rows", [{"a": [1, 2], "b": [2, 3], "c": 2}])),
    (XS, "MATCH (n) RETURN CASE WHEN count(*) > 2 THEN 'many' ELSE 'few' END AS a, "
     "CASE count(*) WHEN 3 THEN 'three' END AS b, CASE WHEN false THEN 0 ELSE max(n.x) END AS c",
     ("rows", [{"a": "many", "b": "three", "c": 3}])),
    (XS, "MATCH (n) RETURN n.x % 2 AS k, CASE WHEN sum(n.x) > 3 THEN 'big' ELSE 'small' END AS v ORDER BY k",
     ("rows", [{"k": 0, "v": "small"}, {"k": 1, "v": "big"}])),
    (XS, "MATCH (n) RETURN max(n.x) IN [3] AS a, min(n.s) STARTS WITH 'a' AS b, max(n.y) IS NULL AS c, "
     "reduce(t = 0, y IN collect(n.x) | t + y) AS d",
     ("rows", [{"a": True, "b": True, "c": True, "d": 6}])),
    (XS, "MATCH (n) WITH n ORDER BY n.x RETURN collect(n)[0].s AS a, collect({k: n.s})[-1].k AS b",
     ("rows", [{"a": "a", "b": "c"}])),
    # Over no rows the aggregates fold to their empty values.
    (XS, "MATCH (n) WHERE n.x > 10 RETURN CASE WHEN count(*) > 0 THEN 1 ELSE 0 END AS a, collect(n.x)[0..2] AS b",
     ("rows", [{"a": 0, "b": []}])),
    (XS, "MATCH (n) RETURN collect(n.x)[0..'a'] AS v",
     ("error", "Query execution error: Type error: Slice end must be integer, got STRING")),
    (XS, "MATCH (n) RETURN count(*)[0..1] AS v",
     ("error", "Query execution error: Type error: Cannot slice INTEGER, expected list or string")),
    (XS, "MATCH (n) RETURN nosuch(collect(n.x))[0..1] AS v",
     ("error", "Query execution error: Unknown function: nosuch")),
    # EXISTS stops at the first match only where no later match could
    # change the answer or fail: a WHERE of comparisons on the new variables.
    (KNOWS, "MATCH (a:P) WHERE EXISTS { MATCH (a)-[:K]->(b:P) WHERE b.age > 75 } RETURN collect(a.u) AS us",
     ("rows", [{"us": [1]}])),
    (KNOWS, "MATCH (a:P) WHERE EXISTS { (a)-[:K]->(b) WHERE b.age > 10 AND b.age < 90 } RETURN collect(a.u) AS us",
     ("rows", [{"us": [1, 2]}])),
    (KNOWS, "MATCH (a:P) RETURN collect(EXISTS { MATCH (a)-[r:K]->()-[:K]->(c {age: 'old'}) }) AS es",
     ("rows", [{"es": [True, True, False, False, False]}])),
    (KNOWS, "RETURN EXISTS { MATCH (x:P)-[:K]->(y) WHERE x.u = 3 AND y.age = 'old' } AS e", ("rows", [{"e": True}])),
    (KNOWS, "RETURN EXISTS { MATCH (x:P)-[:K]->(y) WHERE x.u = 4 } AS e", ("rows", [{"e": False}])),
    (KNOWS, "WITH 1 AS a RETURN EXISTS { MATCH (a)-[:K]->(b) } AS e", ("rows", [{"e": False}])),
    (KNOWS, "WITH 0 AS `b.age` MATCH (a:P) WHERE EXISTS { MATCH (a)-[:K]->(b) WHERE b.age > 75 } "
            "RETURN count(*) AS c", ("rows", [{"c": 0}])),
    (KNOWS, "MATCH (b:P {u: 3}) MATCH (a:P) WHERE EXISTS { MATCH (a)-[:K]->(b) } RETURN collect(a.u) AS us",
     ("rows", [{"us": [1, 2]}])),
    # ... and keeps every match where a later one could fail.
    (KNOWS, "MATCH (a:P) WHERE EXISTS { MATCH (a)-[:K]->(b) WHERE b.age > 75 OR -b.age > 0 } RETURN count(*) AS c",
     ("error", "Query execution error: Type error: Cannot negate STRING")),
    (KNOWS, "MATCH (a:P) WHERE EXISTS { MATCH (a)-[:K]->(b) RETURN -b.age AS x } RETURN count(*) AS c",
     ("error", "Query execution error: Type error: Cannot negate STRING")),
    (KNOWS, "MATCH (a:P) WHERE EXISTS { MATCH (a)-[:K]->(b {age: -'x'}) } RETURN count(*) AS c",
     ("error", "Query execution error: Type error: Cannot negate STRING")),
    # Pattern comprehensions walk the chain; the list and its errors are
    # the plain evaluation's.
    (KNOWS, "MATCH (a:P) RETURN collect(size([(a)-[:K]->(b:P) WHERE b.age > 10 | b.u])) AS n",
     ("rows", [{"n": [2, 1, 0, 0, 0]}])),
    (KNOWS, "MATCH (a:P {u: 1}) RETURN [(a)-[:K]->(b) WHERE b.age > 10 AND b.u > 2 | b.u * 10] AS l",
     ("rows", [{"l": [30]}])),
    (KNOWS, "MATCH (a:P {u: 1}) RETURN [(a)-[r:K]->(b)-[:K]->(c) WHERE b.u = 2 OR c.u = 9 | [type(r), c.u]] AS l",
     ("rows", [{"l": [["K", 3]]}])),
    (KNOWS, "MATCH (a:P {u: 2}) RETURN [(a)-[:K]->(b) | properties(b)] AS l", ("rows", [{"l": [{"u": 3, "age": 20}]}])),
    (KNOWS, "MATCH (a:P {u: 2}) RETURN [(a)-[:K]->(b) | [(b)-[:K]->(c) WHERE c.age = 'old' | c.u]] AS l",
     ("rows", [{"l": [[4]]}])),
    (KNOWS, "MATCH (a:P {u: 2}) RETURN [p = (a)-[:K]->()-[:K]->(c) | length(p) + c.u] AS l", ("rows", [{"l": [6]}])),
    (KNOWS, "RETURN [(x)-[:K]->(y:P) WHERE y.age < 30 AND x.u <> 4 | x.u] AS l", ("rows", [{"l": [1, 2]}])),
    (KNOWS, "WITH 9 AS `b.u` MATCH (a:P {u: 1}) RETURN [(a)-[:K]->(b) WHERE b.u > 0 | b.u] AS l",
     ("rows", [{"l": [9, 9]}])),
    (KNOWS, "MATCH (a:P {u: 3}) RETURN [(a)-[:K]->(b) | -b.age] AS l",
     ("error", "Query execution error: Type error: Cannot negate STRING")),
    (KNOWS, "MATCH (a:P {u: 2}) RETURN [(a)-[:K]->(b) WHERE b.age > 0 | [(b)-[:K]->(c) WHERE -c.age > 0 | 1]] AS l",
     ("error", "Query execution error: Type error: Cannot negate STRING")),
    (KNOWS, "MATCH (a:P {u: 1}) RETURN [(a)-[:K]->(b {age: -'x'}) | 1] AS l",
     ("error", "Query execution error: Type error: Cannot negate STRING")),
    # Cartesian parts joined on the WHERE's first equality: the product's
    # rows, where 1 = 1.0 holds and Null = x does not.
    (TEAMS, "MATCH (s:T), (t:T) WHERE s.c = t.c AND s.id < t.id RETURN s.id AS s, t.id AS t ORDER BY s, t",
     ("rows", [{"s": 1, "t": 3}, {"s": 4, "t": 5}])),
    (TEAMS, "MATCH (s:T), (t:T) WHERE t.c = s.c RETURN count(*) AS c", ("rows", [{"c": 10}])),
    (TEAMS, "MATCH (s:T {id: 4}), (u:T {id: 2}), (t:T) WHERE s.c = t.c RETURN collect(t.id) AS ts",
     ("rows", [{"ts": [4, 5]}])),
    (TEAMS, "WITH 'x' AS `s.c` MATCH (s:T), (t:T) WHERE s.c = t.c RETURN count(*) AS c", ("rows", [{"c": 14}])),
    (TEAMS, "MATCH (s:T), (t:T) WHERE s.id < t.id AND s.c = t.c RETURN count(*) AS c", ("rows", [{"c": 2}])),
    (TEAMS, "MATCH ()-[r:L]->(), ()-[q:L]->() WHERE r.w = q.w RETURN count(*) AS c", ("rows", [{"c": 5}])),
    (TEAMS, "MATCH (s:T {id: 6}), (t:T {id: 1}) WHERE s.c = t.c AND -t.c > 0 RETURN count(*) AS c",
     ("error", "Query execution error: Type error: Cannot negate STRING")),
    (TEAMS, "MATCH (s:T {id: 2}), (t:T) WHERE s.c = t.c AND -t.c > 0 RETURN count(*) AS c",
     ("error", "Query execution error: Type error: Cannot negate STRING")),
    (TEAMS, "MATCH (s:T {id: 1}), (t:T) WHERE s.c = t.c AND -t.c > 0 RETURN count(*) AS c",
     ("error", "Query execution error: Type error: Cannot negate STRING")),
    # count(v) of a pattern variable counts its rows without building v;
    # a DISTINCT count and a v also used whole still
    # read v itself.
    (KNOWS, "MATCH (a:P)-[:K]->(b:P) WITH a, count(b) AS d WHERE d > 1 RETURN a.u AS u, d",
     ("rows", [{"u": 1, "d": 2}])),
    (KNOWS, "MATCH (a:P)-[r:K]->(b) RETURN a.u AS u, count(b) AS n, COUNT(r) AS m, count(DISTINCT b) AS d "
     "ORDER BY u", ("rows", [{"u": 1, "n": 2, "m": 2, "d": 2}, {"u": 2, "n": 1, "m": 1, "d": 1},
                             {"u": 3, "n": 1, "m": 1, "d": 1}])),
    (KNOWS, "MATCH (a:P)-[:K]->(b) RETURN count(b) AS n, sum(b.u) AS us, count(b.age) AS ages",
     ("rows", [{"n": 4, "us": 12, "ages": 4}])),
    (KNOWS, "MATCH (a:P)-[:K]->(b) RETURN count(b) AS n, b.u AS u ORDER BY u",
     ("rows", [{"n": 1, "u": 2}, {"n": 2, "u": 3}, {"n": 1, "u": 4}])),
    (KNOWS, "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b) WHERE b.age = 80 RETURN count(b) AS n, count(*) AS rows",
     ("rows", [{"n": 1, "rows": 5}])),
    # Leading STARTS WITH / ENDS WITH / CONTAINS on a pattern variable are
    # decided on the store record: non-strings and missing keys give Null.
    (TEAMS, "MATCH (t:T) WHERE t.c STARTS WITH 'x' RETURN count(*) AS n", ("rows", [{"n": 2}])),
    (TEAMS, "MATCH (t:T) WHERE 'xyz' STARTS WITH t.c AND t.id > 1 RETURN collect(t.id) AS ids",
     ("rows", [{"ids": [3]}])),
    (TEAMS, "MATCH (t:T) WHERE t.c ENDS WITH '' RETURN count(*) AS n", ("rows", [{"n": 4}])),
    (TEAMS, "MATCH (t:T) WHERE NOT t.c CONTAINS 'x' RETURN count(*) AS n", ("rows", [{"n": 2}])),
    (TEAMS, "MATCH (t:T) WHERE t.c CONTAINS $p RETURN count(*) AS n", ("error",
     "Query execution error: Variable not found: parameter $p")),
    (KNOWS, "MATCH (a:P) WHERE EXISTS { MATCH (a)-[:K]->(b:P) WHERE b.age STARTS WITH 'o' } RETURN a.u AS u",
     ("rows", [{"u": 3}])),
    # ... and so are IN a constant list or string, and IS [NOT] NULL.
    (TEAMS, "MATCH (t:T) WHERE t.c IN ['x', 1, null] RETURN collect(t.id) AS ids", ("rows", [{"ids": [1, 3, 4, 5]}])),
    (TEAMS, "MATCH (t:T) WHERE t.c IN 'xyz' AND t.id > 1 RETURN collect(t.id) AS ids", ("rows", [{"ids": [2, 3]}])),
    (TEAMS, "MATCH (t:T) WHERE NOT t.c IN [1.0, 'y'] RETURN collect(t.id) AS ids", ("rows", [{"ids": [1, 3, 7]}])),
    (TEAMS, "MATCH (t:T) WHERE t.c IN 1 RETURN count(*) AS n",
     ("error", "Query execution error: Type error: IN requires a list or string, got INTEGER")),
    (TEAMS, "MATCH (t:T) WHERE t.c IS NULL RETURN collect(t.id) AS ids", ("rows", [{"ids": [6]}])),
    (TEAMS, "MATCH (t:T) WHERE t.c IS NOT NULL AND t.c = 'x' RETURN collect(t.id) AS ids", ("rows", [{"ids": [1, 3]}])),
    (KNOWS, "MATCH (a:P)-[:K]->(b:P) WHERE b.age IS NULL OR b.age IN [20] RETURN count(*) AS n", ("rows", [{"n": 2}])),
    # Grouping columns come from the group's key where no aggregate item
    # reads the row: items interleaved with aggregates keep their names and
    # the grouping columns still come first; an item that reads the row
    # outside its aggregate (x + count(*)) is evaluated on the first row.
    ("", "UNWIND [[1, 10], [2, 11], [1, 12], [2, 13], [3, 14]] AS p "
         "RETURN count(*) AS c, p[0] AS a, max(p[1]) AS m, p[1] % 2 AS b ORDER BY a, b",
     ("rows", [{"a": 1, "b": 0, "c": 2, "m": 12}, {"a": 2, "b": 1, "c": 2, "m": 13},
               {"a": 3, "b": 0, "c": 1, "m": 14}])),
    ("", "UNWIND [1, 2, 1] AS x RETURN x, x * 10 + count(*) AS s, 2 + count(*) AS t",
     ("rows", [{"x": 1, "s": 12, "t": 4}, {"x": 2, "s": 21, "t": 3}])),
]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("setup,query,expected", CASES)
def test_both_plans(cls, setup, query, expected):
    for plain in (False, True):
        with plain_plan(plain):
            g = cls()
            for statement in filter(None, setup.split("; ")):
                # Only Graph has indexes; the other classes answer the same without.
                if cls is vyn.Graph or not statement.startswith("CREATE INDEX"):
                    g.execute(statement)
            assert outcome(g, query) == expected, f"plain={plain}"


def assert_plans_agree(cls, setup, queries):
    """Both plans give the same outcome of every query (each one rows)."""
    outcomes = []
    for plain in (False, True):
        with plain_plan(plain):
            g = cls()
            for statement in setup:
                g.execute(statement)
            outcomes.append([outcome(g, q) for q in queries])
    assert outcomes[0] == outcomes[1]
    assert all(kind == "rows" and rows for kind, rows in outcomes[0])


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
def test_bound_starts_keep_order(cls):
    # Rows in the order of the plain plan's join, which differs by class.
    setup = [CYCLE, "MATCH (b {u: 1}) CREATE (b)-[:R]->(b), (b)-[:S]->(b), (b)-[:R]->(:Q {u: 9})"]
    queries = [
        "MATCH (x)-[:R]->(m), (m)-[s]->(c) RETURN x.u, m.u, type(s), c.u, c.v",
        "MATCH (x)-->(m), (m)-[:R*1..3]->(c), (c)<-[r]-(y) RETURN x.u, m.u, c.u, y.u, id(r)",
        "MATCH (m:Q), (x)-->(m), (m)<--(y) RETURN x.u, y.u",
        "MATCH (x {u: 1})-->(m), p = (m)-->(c) RETURN m.u, c.u, length(p), [n IN nodes(p) | n.u]",
        "MATCH (x)-->(m), (m)-[s:S]->(c {v: 1}) RETURN *",
    ]
    assert_plans_agree(cls, setup, queries)


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
def test_subqueries_and_equality_joins_keep_order(cls):
    # Rows and list elements in the plain plan's order, which differs by class.
    setup = [KNOWS, TEAMS, "MATCH (a:P), (t:T) WHERE a.u + 2 = t.id CREATE (a)-[:M {w: t.id % 3}]->(t)"]
    queries = [
        "MATCH (s:T), (t:T) WHERE s.c = t.c RETURN s.id, t.id",
        "MATCH (s:T), (a:P)-[m:M]->(t:T) WHERE s.id = m.w RETURN s.id, a.u, t.id",
        "MATCH (a:P)-[m:M]->(t:T), (s:T) WHERE m.w = s.id AND s.id <> t.id RETURN s.id, a.u, t.id",
        "MATCH (a:P) RETURN a.u, [(a)-->(b) WHERE b.id > 2 OR b.age > 10 | coalesce(b.id, b.u)] AS l",
        "MATCH (a:P) RETURN a.u, [(a)-[r]->(b) | [type(r), b.u, b.id]] AS l",
        "MATCH (a:P) RETURN [(a)-[r:K]->(b)-[:K]->(c) WHERE b.u = 2 OR c.u = 4 | [type(r), c.u]] AS l",
        "MATCH (a:P) WHERE EXISTS { (a)-[:M]->(t) WHERE t.c = 1 } RETURN a.u",
    ]
    assert_plans_agree(cls, setup, queries)


MERGE_SETUPS = ["", "CREATE (:Tag {id: 2}), (:Tag {id: 2}), (:Tag {id: 'x'}), (:Other {id: 1})",
                "CREATE (:Tag {id: 2.0})", "CREATE (:Tag:Big {id: 3, name: 'a'})"]
MERGE_QUERIES = [
    "UNWIND [1, 2, 1, 3, 'x', 2.0, 1] AS i MERGE (t:Tag {id: i}) "
    "RETURN t.id AS id, id(t) AS n, __last_node__.id AS l",
    "UNWIND [1, 2, 1, 3] AS i MERGE (t:Tag:Big {id: i}) RETURN *",
    "UNWIND [[1, 'a'], [3, 'a'], [1, 'a']] AS p MERGE (t:Tag {id: p[0], name: p[1]}) "
    "RETURN count(*) AS c, collect(id(t)) AS ids",
    "UNWIND [{id: 1}, {id: 1}] AS m MERGE (t:Tag {id: m.id}) RETURN id(t) AS n",
    "UNWIND [1, null] AS i MERGE (t:Tag {id: i}) RETURN t",
    "MERGE (t:Tag {id: $p}) RETURN t.id AS id",
]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("setup", MERGE_SETUPS)
def test_merge_finds_nodes_as_the_scan_does(cls, setup):
    # MERGE of one labelled node finds it through a table of its key values
    # where that gives the scan's answer: duplicates, a Float key, a second
    # label and a Null keep the scan's rows, counts and errors.
    def run(plain):
        with plain_plan(plain):
            out = []
            for q in MERGE_QUERIES:
                g = cls()
                if setup:
                    g.execute(setup)
                out.append((outcome(g, q, {"p": 5}), g.execute("MATCH (n) RETURN count(*) AS c")))
            return out

    planned = run(False)
    assert planned == run(True)
    assert planned[5][0] == ("rows", [{"id": 5}])


def test_merge_creates_each_key_once():
    g = vyn.Graph()
    r = g.execute("UNWIND range(1, 300) AS i MERGE (t:Tag {id: i % 100}) RETURN count(DISTINCT id(t)) AS n")
    assert r == [{"n": 100}]
    assert g.execute("MATCH (t:Tag) RETURN count(*) AS c") == [{"c": 100}]


def test_many_clauses_run_without_deep_calls():
    # Longer than any pipeline that streams: the plain plan runs it.
    query = "WITH 1 AS x " + " ".join(f"WITH x + 1 AS x" for _ in range(300)) + " RETURN x"
    assert vyn.execute(query) == [{"x": 301}]


def test_switch_returns_previous_setting():
    before = _vyn._set_plain_plan(True)
    try:
        assert _vyn._set_plain_plan(True) is True
        assert _vyn._set_plain_plan(False) is True
        assert _vyn._set_plain_plan(False) is False
    finally:
        _vyn._set_plain_plan(before)


# A WITH that only passes its input's variables on hands the row itself on:
# the columns (and their order) must be those of the projection.
PASS_THROUGH = [
    ("UNWIND [1, 2] AS a UNWIND [3] AS b WITH a, b WHERE a > 1 RETURN *", [["a", "b"]], [[2, 3]]),
    ("UNWIND [1] AS a UNWIND [3] AS b WITH b, a RETURN *", [["b", "a"]], [[3, 1]]),
    ("UNWIND [1] AS a UNWIND [3] AS b WITH a RETURN *", [["a"]], [[1]]),
    ("UNWIND [1] AS a UNWIND [3] AS b WITH a AS b, b AS a RETURN *", [["b", "a"]], [[1, 3]]),
    ("UNWIND [1] AS a UNWIND [3] AS b WITH * WHERE b = 3 RETURN *", [["a", "b"]], [[1, 3]]),
    ("MATCH (x {u: 0})-->(y) WITH * RETURN *", [["x", "y"]], None),
    ("MATCH (x {u: 0})-->(y) WITH x, y RETURN y.u AS u", [["u"]], [[1]]),
]


@pytest.mark.parametrize("query,columns,values", PASS_THROUGH)
def test_with_passes_rows_through(query, columns, values):
    for plain in (False, True):
        with plain_plan(plain):
            g = vyn.Graph()
            g.execute(CYCLE)
            rows = g.execute(query)
            assert [list(r.keys()) for r in rows] == columns, f"plain={plain}"
            if values is not None:
                assert [list(r.values()) for r in rows] == values, f"plain={plain}"


TOP_SETUP = ["UNWIND range(0, 2999) AS i CREATE (:P {uid: i, age: CASE WHEN i % 97 = 0 THEN null "
             "WHEN i % 89 = 0 THEN 'old' ELSE i % 50 END, s: CASE WHEN i = 2999 THEN 'x' ELSE 1 END})"]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
def test_top_k_over_many_rows_keeps_the_stable_order(cls):
    # Enough rows that the kept rows are pruned several times; later rows
    # tie with the last kept one, keys hold nulls and strings.
    assert_plans_agree(cls, TOP_SETUP, [
        "MATCH (a:P) RETURN a.uid AS u ORDER BY a.age DESC, a.uid SKIP 5 LIMIT 10",
        "MATCH (a:P) RETURN a.uid AS u, a.age AS g ORDER BY a.age LIMIT 40",
        "MATCH (a:P) RETURN a ORDER BY a.age DESC LIMIT 7",
        "MATCH (a:P) WHERE a.uid > 100 RETURN a.age AS g, a.uid AS u ORDER BY a.s, a.age SKIP 1 LIMIT 3",
    ])
    for plain in (False, True):
        with plain_plan(plain):
            g = cls()
            g.execute(TOP_SETUP[0])
            # An item that fails on a row that sorts last still fails.
            assert outcome(g, "MATCH (a:P) RETURN -a.s AS n ORDER BY a.uid LIMIT 3") == (
                "error", "Query execution error: Type error: Cannot negate STRING")


THIN_SETUP = ("CREATE (:P {x: 1, y: 'a'})-[:R]->(:P {x: 2, y: 'b'}), (:P {x: 3, y: 'a'})-[:R]->(:P {x: 'no'}), "
              "(:P {y: 'c'}), (:P {x: 5, y: 2})")

# Store records streamed on through WITHs that pass the variables on, and
# into a WITH with a WHERE; and the shapes where they must not be.
THIN_WITH = [
    "MATCH (a:P) WITH a WHERE a.x > 1 RETURN a.y AS y ORDER BY y",
    "MATCH (a:P) WITH a WITH a WHERE a.x > 1 RETURN a.x AS x, count(*) AS c ORDER BY x",
    "MATCH (a:P) WITH a WHERE a.x > 0 RETURN a.y AS y, count(*) AS c, collect(a.x) AS xs ORDER BY c, y",
    "MATCH (a:P) WITH a WHERE a.x > 1 RETURN a",
    "MATCH (a:P) WITH a WHERE a.x > 1 RETURN DISTINCT a.y AS y",
    "MATCH (a:P) WITH a WHERE a.x > 1 RETURN a.x AS x ORDER BY a.y DESC, x",
    "MATCH (a:P)-[r:R]->(b:P) WITH a, b WHERE a.x < b.x RETURN a.y AS s, b.y AS t",
    "MATCH (a:P)-[r:R]->(b:P) WITH a WHERE a.x > 0 RETURN b.x AS bx",
    "MATCH (a:P)-[r:R]->(b:P) WITH a, b WHERE a.x > 0 RETURN a.x + b.x AS v",
    "MATCH (a:P) WITH a AS b WHERE b.x > 1 RETURN b.x AS x",
    "WITH 5 AS k MATCH (a:P) WITH a WHERE a.x > 1 RETURN a.x + k AS v",
    "MATCH (a:P) WITH a WHERE a.x.z = 1 RETURN count(*) AS c",
    "MATCH (a:P) WITH a WHERE a.x + 1 > 2 RETURN a.y AS y",
    # A WHERE on the projection's rows, over the input's records too.
    "MATCH (a:P) WITH a.x AS x WHERE x > 1 RETURN x",
    "MATCH (a:P) WITH a.x AS x WHERE a.y = 'a' RETURN x",
    "MATCH (a:P) WITH a.x AS a WHERE a > 1 RETURN a",
    "MATCH (a:P) WITH a.y AS y, count(*) AS c WHERE c > 1 RETURN y, c",
    "MATCH (a:P) WITH a.x AS x ORDER BY x LIMIT 2 WHERE a.y = 'a' RETURN x",
    "MATCH (a:P) WITH a.x AS x ORDER BY x DESC LIMIT 3 WHERE x > 1 RETURN x",
    "MATCH (a:P)-[r:R]->(b:P) WITH a WHERE __last_node__.x = 2 RETURN a.x AS x",
]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("query", THIN_WITH)
def test_records_stream_through_with_as_values_would(cls, query):
    fast, plain = both_plans(cls, THIN_SETUP, query)
    assert fast == plain


def test_records_stream_through_with():
    g = vyn.Graph()
    g.execute(THIN_SETUP)
    assert g.execute("MATCH (a:P) WITH a WHERE a.x > 1 WITH a.y AS y, a.x AS x WHERE x < 5 RETURN y, x") == [
        {"y": "b", "x": 2}, {"y": "a", "x": 3}]


# Rows refilled in place where the next operator only reads them (UNWIND
# into a WITH or RETURN, a WITH's output row into the next one).
REFILL = [
    "UNWIND [1, 2, 3] AS x UNWIND [10, 20] AS y WITH x, y WHERE x + y > 12 RETURN x, y",
    "UNWIND [1, 2, 3] AS x WITH x * 2 AS y WHERE y > 2 RETURN y",
    "UNWIND [1, 2, 3] AS x WITH x * 2 AS y WHERE x > 1 RETURN *",
    "UNWIND [1, 2, 3] AS x WITH x * 2 AS y WITH y + 1 AS z WHERE z > 3 RETURN z ORDER BY z DESC",
    "UNWIND [1, 2, 3] AS x WITH x * 2 AS y RETURN collect(y) AS ys, count(*) AS c",
    "UNWIND [[1, 2], [3]] AS l UNWIND l AS x WITH l, x RETURN DISTINCT size(l) AS n, x",
    "UNWIND [1, 2, 3] AS x WITH [x, x] AS p RETURN p",
    "UNWIND [1, 2, 3] AS x WITH x, {v: x} AS m WHERE m.v > 1 RETURN m, x",
    "UNWIND range(1, 5) AS x WITH x WHERE x % 2 = 1 RETURN x ORDER BY x DESC LIMIT 2",
    "UNWIND [1, 2, 3] AS x UNWIND ['a', 'b'] AS s WITH s + toString(x) AS t RETURN t",
    # Into projections that fold: only those that keep a group's first row
    # (an aggregate item reading the row) take rows of their own.
    "UNWIND range(1, 5) AS i WITH i % 2 AS k, collect(i) AS l RETURN k, l",
    "UNWIND [3, 1, 2, 3] AS i WITH DISTINCT i % 2 AS k RETURN k",
    "UNWIND [3, 1, 2] AS i WITH i ORDER BY i DESC RETURN collect(i) AS l",
    "UNWIND [1, 2] AS i UNWIND [i, i * 10] AS j RETURN i, collect(j) AS js, sum(i + j) AS s",
    "UNWIND [1, 2, 3, 1] AS i RETURN i, count(*) + i AS c, collect(i * 2) AS l",
    "UNWIND [1, 2, 3, 1] AS i WITH i, [i] + collect(i) AS l RETURN i, l",
    "UNWIND ['a', 'b', 'a'] AS s WITH *, count(*) AS c RETURN s, c",
]


@pytest.mark.parametrize("query", REFILL)
def test_refilled_rows_keep_their_values(query):
    outcomes = []
    for plain in (False, True):
        with plain_plan(plain):
            outcomes.append(outcome(vyn.Graph(), query))
    assert outcomes[0] == outcomes[1]
    assert outcomes[0][0] == "rows"


def test_rows_of_alternating_layouts_take_their_own_where():
    # Matched and unmatched rows of an OPTIONAL MATCH alternate into one
    # WITH ... WHERE (rows made on different paths, whose layouts may be
    # different objects).
    setup = "UNWIND range(1, 6) AS i CREATE (a:A {i: i}) WITH a, i WHERE i % 2 = 0 CREATE (a)-[:R]->(:B {j: i})"
    query = ("MATCH (a:A) OPTIONAL MATCH (a)-[r:R]->(b:B) WITH a, r, b WHERE coalesce(b.j, a.i) > 2 "
             "RETURN a.i AS i, b.j AS j ORDER BY i")
    rows = []
    for plain in (False, True):
        with plain_plan(plain):
            g = vyn.Graph()
            g.execute(setup)
            rows.append(outcome(g, query))
    assert rows[0] == rows[1]
    assert rows[0] == ("rows", [{"i": 3, "j": None}, {"i": 4, "j": 4}, {"i": 5, "j": None}, {"i": 6, "j": 6}])


# Pattern predicates answered by their first match, as EXISTS { MATCH ... }
# is, and by the matcher where that cannot be shown to give the same.
PATTERN_PREDICATES = [
    "MATCH (a:P) WHERE (a)-[:K]->() RETURN a.u AS u ORDER BY u",
    "MATCH (a:P) WHERE NOT (a)-[:K]->(:P {age: 20}) RETURN a.u AS u ORDER BY u",
    "MATCH (a:P) WHERE (a)<-[:K]-()<-[:K]-() RETURN a.u AS u ORDER BY u",
    "MATCH (a:P) WHERE (a)-[:K]-(:P {u: 3}) RETURN a.u AS u ORDER BY u",
    "MATCH (a:P), (b:P) WHERE (a)-[:K]->(b) RETURN a.u AS a, b.u AS b ORDER BY a, b",
    "MATCH (a:P) RETURN a.u AS u, (a)-[:K]->() AS out, ()-[:K]->(a) AS in ORDER BY u",
    "MATCH (a:P) WHERE (a)-[:K]->({age: $age}) RETURN a.u AS u ORDER BY u",
    "MATCH (a:P) WHERE (a)-[:K*1..2]->(:P {u: 4}) RETURN a.u AS u ORDER BY u",
    "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P {age: 80}) RETURN a.u AS u, (b)-[:K]->() AS out ORDER BY u",
    "MATCH (a:P) WHERE (a)-[:K]->(:P {age: 1 / 0}) RETURN a.u AS u",
    "UNWIND [1, 2] AS i MATCH (a:P {u: i}) WHERE (a)-[:K]->() RETURN i",
    "MATCH (a:P) WITH a.u AS a WHERE (a)-[:K]->() RETURN a",
]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("query", PATTERN_PREDICATES)
def test_pattern_predicates_agree_with_the_matcher(cls, query):
    fast, plain = both_plans(cls, KNOWS, query, {"age": 20})
    assert fast == plain


@pytest.mark.parametrize("ys,expected", [
    ([2, 1, 2], ("rows", [{"y": 1}, {"y": 2}])),
    ([], ("rows", [])),
    (None, ("rows", [])),
    ("a2", ("rows", [])),
    (7, ("error", "Query execution error: Type error: IN requires a list or string, got INTEGER")),
])
def test_index_seeks_from_an_in_parameter(ys, expected):
    for plain in (False, True):
        with plain_plan(plain):
            g = vyn.Graph()
            g.execute("CREATE INDEX ON :A(y)")
            g.execute("CREATE (:A {y: 1}), (:A {y: 2}), (:A {y: 3})")
            assert outcome(g, "MATCH (a:A) WHERE a.y IN $ys RETURN a.y AS y", {"ys": ys}) == expected


# WHERE equalities whose value is computed from outside the match pin the
# start nodes through the index; a value that fails (for every node alike)
# leaves the scan to raise the error where the plain plan does, and over no
# candidates raises none.
COMPUTED_PINS = [
    "UNWIND range(0, 6) AS i MATCH (a:A) WHERE a.y = i * 2 RETURN i, a.n AS n",
    "UNWIND range(0, 6) AS i MATCH (a:A) WHERE i - 1 = a.y AND a.n <> 'b' RETURN i, a.n AS n",
    "UNWIND [{k: 1}, {k: 1.5}, {k: null}, {}] AS row MATCH (a:A) WHERE a.y = row.k * 2 RETURN a.n AS n",
    "UNWIND [[1, 2], [3]] AS l MATCH (a:A) WHERE a.y = l[0] + size(l) RETURN a.n AS n",
    "MATCH (a:A) WHERE a.y = $p + 1 RETURN a.n AS n",
    "MATCH (a:A) WHERE a.y = -$p RETURN a.n AS n",
    "MATCH (a:A) WHERE a.y = $p + 'x' RETURN a.n AS n",
    "MATCH (a:A) WHERE a.y = $p / 0 RETURN a.n AS n",
    "UNWIND ['x', 1] AS v MATCH (a:A) WHERE a.y = v * 2 RETURN a.n AS n",
    "UNWIND ['x', 1] AS v MATCH (a:Nobody) WHERE a.y = v * 2 RETURN count(*) AS c",
    "UNWIND [9223372036854775807] AS v MATCH (a:A) WHERE a.y = v + 1 RETURN a.n AS n",
    "UNWIND [1, 2] AS v MATCH (a:A) WHERE a.n = 'zz' AND a.y = v * 2 RETURN a.n AS n",
    "UNWIND [1, 2] AS v MATCH (a:A) WHERE a.y = v * 2 OR a.n = 'c' RETURN v, a.n AS n",
    "UNWIND [1, 2] AS v MATCH (a:A) WHERE a.y = toInteger(v) * 2 RETURN a.n AS n",
    "UNWIND [1, 2] AS v MATCH (a:A)-[:R]->(b:A) WHERE b.y = v + 1 RETURN a.n AS s, b.n AS t",
    # the same values as map entries
    "UNWIND range(0, 6) AS i MATCH (a:A {y: i * 2}) RETURN i, a.n AS n",
    "UNWIND [{k: 1}, {k: 1.5}, {k: null}, {}] AS row MATCH (a:A {y: row.k * 2}) RETURN a.n AS n",
    "UNWIND [[1, 2], [3]] AS l MATCH (a:A {y: l[0] + size(l), n: 'a'}) RETURN a.n AS n",
    "MATCH (a:A {y: $p + 1}) RETURN a.n AS n",
    "MATCH (a:A {y: $p / 0}) RETURN a.n AS n",
    "UNWIND ['x', 1] AS v MATCH (a:A {y: v * 2}) RETURN a.n AS n",
    "UNWIND ['x', 1] AS v MATCH (a:Nobody {y: v * 2}) RETURN count(*) AS c",
    "UNWIND [9223372036854775807] AS v MATCH (a:A {y: v + 1}) RETURN a.n AS n",
    "UNWIND [1, 2] AS v MATCH (a:A {y: CASE v WHEN 1 THEN 2 ELSE null END}) RETURN v, a.n AS n",
    "UNWIND [1, 2] AS v MATCH (a:A {y: v + 1})-[:R]->(b:A) RETURN a.n AS s, b.n AS t",
    "UNWIND [1, 2] AS v OPTIONAL MATCH (a:A {y: v * 2}) RETURN v, a.n AS n",
]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("query", COMPUTED_PINS)
def test_computed_pins_agree(cls, query):
    setup = ["CREATE INDEX ON :A(y)", "CREATE (:A {y: 1, n: 'a'})-[:R]->(:A {y: 2.0, n: 'b'}), (:A {y: 4, n: 'c'}), "
             "(:A {n: 'd'}), (:A {y: 'xx', n: 'e'})"]
    if cls is not vyn.Graph:
        setup = setup[1:]
    fast, plain = plan_pairs.both_plans(cls, setup, query, {"p": 3})
    assert fast == plain


# Conjuncts that read one pattern part alone drop its matches before the
# parts are paired; where some conjunct can fail, or a variable joins two
# parts, the pairs are filtered as a whole.
PART_FILTERS = [
    "MATCH (a:A), (b:A) WHERE a.y < 2 AND b.y > 1 RETURN a.n AS s, b.n AS t",
    "MATCH (a:A), (b:A) WHERE a.y < 2 AND b.y > 1 AND a.n <> b.n RETURN a.n AS s, b.n AS t",
    "MATCH (a:A)-[r:R]->(c), (b:A) WHERE c.y = 2 AND b.n IN ['c', 'd'] RETURN a.n AS s, b.n AS t",
    "MATCH (a:A), (b:A) WHERE a.y < 2 OR b.y > 3 RETURN a.n AS s, b.n AS t",
    "MATCH (a:A), (b:A) WHERE a.y < 2 AND b.y + 1 > 2 RETURN a.n AS s, b.n AS t",
    "MATCH (a:A), (b:A) WHERE a.y < 2 AND b.n * 2 > 2 RETURN a.n AS s, b.n AS t",
    "MATCH (a:Nobody), (b:A) WHERE a.y < 2 AND b.n * 2 > 2 RETURN a.n AS s, b.n AS t",
    "UNWIND [1, 4] AS k MATCH (a:A), (b:A) WHERE a.y = k AND b.y IS NOT NULL RETURN k, a.n AS s, b.n AS t",
    "MATCH (a:A)-[:R]->(b), (b)-[:R]->(c) WHERE a.y = 1 RETURN a.n AS s",
    "MATCH p = (a:A)-[:R]->(b), (c:A) WHERE length(p) = 1 AND c.y = 4 RETURN a.n AS s, c.n AS t",
    "MATCH (a:A), (b:A) WHERE a.y < 2 AND b.y > 1 RETURN count(*) AS c",
    "MATCH (a:A) OPTIONAL MATCH (b:A), (c:A) WHERE b.y = 4 AND c.y = a.y RETURN a.n AS s, b.n AS t, c.n AS u",
    "MATCH (a:A), (b:A) WHERE a.y < 2 AND __last_node__ IS NOT NULL RETURN count(*) AS c",
]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("query", PART_FILTERS)
def test_part_filters_agree(cls, query):
    setup = "CREATE (:A {y: 1, n: 'a'})-[:R]->(:A {y: 2.0, n: 'b'}), (:A {y: 4, n: 'c'}), (:A {n: 'd'}), (:A {y: 'xx', n: 'e'})"
    fast, plain = plan_pairs.both_plans(cls, setup, query)
    assert fast == plain
