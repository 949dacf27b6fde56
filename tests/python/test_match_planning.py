"""A MATCH after other clauses gives the plain plan's rows, in its order, and
its errors: comparisons of the WHERE with values of the incoming row filter
the starts of that row's matches; a MATCH that shares nothing with its rows
pairs them with matches found once (on an equality or not); an EXISTS that
compares its matches with the row's values stops at the first; a chain
walked from every start keeps the verdict of each far node, and may find
the nodes a filter on them alone passes in one pass, and then walk only from
the starts next to those nodes; a chain whose later node the row binds
walks only from the starts that reach that node, in the scan's order."""

import pytest

from plan_pairs import CLASSES, same_failure, same_outcome, same_rows, table
import test_robustness

# Keys of mixed kinds: Integers, an equal Float, a -0.0, a NaN, a String, a
# list, a missing key; parallel relationships, a self-loop.
GRAPH = [
    "CREATE (a:P {u: 1, k: 1, s: 'ab'})-[:R]->(b:P {u: 2, k: 1.0, s: 'b'}), (a)-[:R]->(b), (b)-[:R]->(a), "
    "(a)-[:R]->(a), (b)-[:R]->(c:P {u: 3, k: 0, s: 'abc'}), (c)-[:R]->(d:Q {u: 4, k: -0.0}), "
    "(:P {u: 5, k: null}), (:P {u: 6, s: 'a'}), (:P {u: 7, k: 'x'}), (:P {u: 8, k: [1]}), "
    "(:P {u: 9, k: 0.0 / 0.0}), (:Q {u: 10, k: 'x'})",
]

# Several hundred relationships between nodes of a few key values: a walk
# from every node checks far nodes thousands of times.
DENSE = [
    "UNWIND range(1, 120) AS i CREATE (:N {u: i, k: CASE i % 7 WHEN 0 THEN null WHEN 1 THEN 'x' "
    "WHEN 2 THEN 1.0 ELSE i % 3 END})",
    "MATCH (a:N), (b:N) WHERE b.u > a.u AND (b.u - a.u) % 9 IN [1, 4] CREATE (a)-[:R]->(b)",
    "MATCH (a:N) WHERE a.u % 10 = 0 CREATE (a)-[:R]->(a)",
]


test_comparisons_with_the_rows_values_filter_the_starts = table(
    same_rows, GRAPH,
    [
        # Values of every kind against stored keys of every kind; Null rows.
        "UNWIND [1, 1.0, 0, -0.0, null, 'x', [1], 0.0 / 0.0, true] AS x MATCH (b:P) WHERE b.k = x "
        "RETURN x, b.u AS b",
        "UNWIND [0, 1.5, 'x', null] AS x MATCH (b:P) WHERE b.k < x RETURN x, b.u AS b",
        "UNWIND [0, 1] AS x MATCH (b:P) WHERE b.k <> x AND b.u < 9 RETURN x, b.u AS b",
        "UNWIND [[1, 'x'], [], null, [null]] AS xs MATCH (b:P) WHERE b.k IN xs RETURN xs, b.u AS b",
        "UNWIND ['a', 'b', null] AS x MATCH (b:P) WHERE b.s STARTS WITH x RETURN x, b.u AS b",
        "UNWIND [0, 1, 2] AS x MATCH (b:P) WHERE b.k = x - 1 AND b.u > x RETURN x, b.u AS b",
        "UNWIND [0, 2] AS x MATCH (b:P) WHERE x = b.u + b.k RETURN x, b.u AS b",
        # A value from a map, a node, a MATCH before.
        "UNWIND [{k: 1}, {k: 'x'}, {}] AS m WITH m.k AS x MATCH (b) WHERE b.k = x RETURN x, b.u AS b",
        "MATCH (a:P) WHERE a.u < 4 WITH a, a.k AS x MATCH (b:P)-[:R]->(c) WHERE b.k = x AND c.u > a.u "
        "RETURN a.u AS a, b.u AS b, c.u AS c",
        "MATCH (a:P {u: 1}) WITH a AS x MATCH (b:P) WHERE b.k = x RETURN b.u AS b",
        # A chain whose far node is compared with the row.
        "UNWIND [1, 0] AS x MATCH (a:P)-[r:R]->(b) WHERE b.k = x RETURN x, a.u AS a, b.u AS b",
        "UNWIND [1, 'x'] AS x MATCH (a)-[:R]-(b) WHERE a.u < 4 AND b.k = x RETURN x, a.u AS a, b.u AS b",
        # OPTIONAL MATCH keeps a row without matches.
        "UNWIND [1, null, 'nothing'] AS x OPTIONAL MATCH (b:P) WHERE b.k = x RETURN x, b.u AS b",
        "UNWIND [1, 0] AS x OPTIONAL MATCH (a:P)-[:R]->(b) WHERE b.k = x AND a.u = 2 RETURN x, a.u AS a",
        # No rows in.
        "UNWIND [] AS x MATCH (b:P) WHERE b.k = x RETURN x, b.u AS b",
        "MATCH (n:Nothing) WITH n.k AS x MATCH (b:P) WHERE b.k = x RETURN x, b.u AS b",
    ],
)


test_a_match_that_shares_nothing_pairs_rows_with_its_matches = table(
    same_rows, GRAPH,
    [
        # An equality on the row's key, with other comparisons of both sides.
        "UNWIND [1, 1.0, 0, null, 'x', [1], 0.0 / 0.0] AS x MATCH (b:P) WHERE x = b.k RETURN x, b.u AS b",
        "UNWIND [1, 2, 3] AS x MATCH (b:P) WHERE b.k = x % 2 AND b.u > x RETURN x, b.u AS b",
        "UNWIND [1, 2, 3] AS x MATCH (b:P) WHERE b.u > x AND b.k = 1 XOR x = 2 RETURN x, b.u AS b",
        "MATCH (a:P) WHERE a.u < 4 MATCH (b:P) WHERE b.k = a.k AND b.u <> a.u RETURN a.u AS a, b.u AS b",
        # Rows and matches both carrying the chain's hidden bindings.
        "MATCH (a:P)-[:R]->(c) MATCH (b)-[:R]->(d) WHERE d.k = a.k RETURN a.u AS a, c.u AS c, b.u AS b, d.u AS d",
        "MATCH p = (a:P)-[:R]->(c) MATCH q = (b)-[:R]->(d) WHERE d.u = c.u "
        "RETURN a.u AS a, b.u AS b, length(p) + length(q) AS l",
        # Rows of two layouts.
        "UNWIND [{k: 1}, {k: 0}] AS m OPTIONAL MATCH (z:Q {u: m.k + 3}) WITH m, z MATCH (b:P) WHERE b.k = m.k "
        "RETURN m, z.u AS z, b.u AS b",
        # No equality: every pair.
        "UNWIND [1, 2] AS x MATCH (b:P) WHERE b.u > 7 RETURN x, b.u AS b",
        "UNWIND range(1, 3) AS x MATCH (a:P)-[:R]->(b) WHERE b.u > x RETURN x, a.u AS a, b.u AS b",
    ],
)


test_a_first_match_keeps_its_records_through_a_match_that_shares_nothing = table(
    same_rows, GRAPH,
    [
        # Keys and aggregates over both sides, Null and missing properties.
        "MATCH (a:P) WHERE a.u < 6 MATCH (b:Q) RETURN a.k = b.k AS same, count(*) AS c",
        "MATCH (a:P) MATCH (b:P) WHERE b.u > 6 AND b.u < 9 RETURN a.s AS s, b.k AS k, count(*) AS c, collect(a.u) AS us",
        "MATCH (a:P) WHERE a.u > 2 AND a.u < 9 MATCH (b:Q) RETURN a.k AS k, sum(b.u) AS s, min(a.s) AS m",
        "MATCH (a:P) MATCH (b:Q) WHERE b.k = a.k RETURN a.u AS a, b.u AS b",
        "MATCH (a:P) MATCH (b:P) WHERE b.k < a.k AND b.u <> a.u RETURN a.u AS a, b.u AS b",
        # The nodes themselves, DISTINCT, ORDER BY and LIMIT after.
        "MATCH (a:P) WHERE a.u < 3 MATCH (b:Q) RETURN a, b.u AS b",
        "MATCH (a:P) WHERE a.u < 4 MATCH (b:Q) RETURN a AS n, count(*) AS c",
        "MATCH (a:P) MATCH (b:Q) RETURN DISTINCT a.s AS s, b.k AS k",
        "MATCH (a:P) MATCH (b:Q) RETURN a.u AS a, b.u AS b ORDER BY b DESC, a LIMIT 5",
        # A relationship in either MATCH; OPTIONAL as the second; WITH between.
        "MATCH (a:P)-[:R]->(c) MATCH (b:Q) RETURN a.u AS a, c.u AS c, b.u AS b",
        "MATCH (a:P) WHERE a.u < 4 MATCH (b:P)-[r:R]->(d) WHERE d.u = a.u RETURN a.u AS a, b.u AS b, count(r) AS r",
        "MATCH (a:P) WHERE a.u < 4 OPTIONAL MATCH (b:Q) WHERE b.k = a.k RETURN a.u AS a, b.u AS b",
        "MATCH (a:P) WHERE a.u < 4 WITH a MATCH (b:Q) RETURN a.k = b.k AS same, count(*) AS c",
        "MATCH (a:P) MATCH (b:Q) MATCH (a)-[:R]->(c) RETURN a.u AS a, b.u AS b, c.u AS c",
        "MATCH (a:P) MATCH (b:Q) MATCH (b)<-[:R]-(c) RETURN a.u AS a, c.u AS c",
        "MATCH (a:P) MATCH (b:Q), (c:Q) WHERE b.u < c.u RETURN a.u AS a, b.u AS b, c.u AS c",
        "MATCH (a:P) MATCH p = (b:Q) RETURN a.u AS a, length(p) AS l",
        "MATCH (a:P) MATCH (b:Q) RETURN count(*) AS c",
        # One row, or none, on either side.
        "MATCH (a:P {u: 1}) MATCH (b:P) RETURN a.k = b.k AS same, count(*) AS c",
        "MATCH (a:P) MATCH (b:P {u: 1}) RETURN a.k = b.k AS same, count(*) AS c",
        "MATCH (a:Nothing) MATCH (b:P) RETURN a.k = b.k AS same, count(*) AS c",
        "MATCH (a:P) MATCH (b:Nothing) RETURN a.k = b.k AS same, count(*) AS c",
    ],
)


test_a_where_that_fails_fails_alike = table(
    same_failure, GRAPH,
    [
        # The failing conjunct comes after a comparison with the row.
        "UNWIND [1, 2] AS x MATCH (b:P) WHERE b.k = x AND -b.s = 1 RETURN b.u AS b",
        "UNWIND [1, 'x'] AS x MATCH (b:P) WHERE b.k = x AND b.u * 'a' = 1 RETURN b.u AS b",
        "UNWIND [1, 2] AS x MATCH (b:P) WHERE b.k < x AND abs(b.s) > 0 RETURN b.u AS b",
        # Fails on a row the matches pair with.
        "UNWIND [0, 1, 'a'] AS x MATCH (b:P) WHERE b.k = -x RETURN b.u AS b",
        "UNWIND [1, 2] AS x MATCH (a:P)-[:R]-(b) WHERE b.k = x AND -b.s = 1 RETURN b.u AS b",
        # A filter that fails before the one on the far node.
        "MATCH (a:P)-[:R]->(b)-[:R]->(c) WHERE a.u * 'a' = 1 AND c.k = 'none' RETURN count(*) AS n",
    ],
    classes=CLASSES[:1],
)

# A property map given as one parameter that is no map fails the first
# match: a WHERE that rejects every start before the far node is matched
# does not hide it.
test_a_map_parameter_that_is_no_map_fails_alike = table(
    same_failure, GRAPH,
    [
        "MATCH (a:P)-[:R]->(b $m) WHERE a.u < 0 RETURN count(*) AS n",
        "MATCH (x:Q) WHERE EXISTS { MATCH (a:P)-[:R]->(b $m) WHERE a.u < 0 } RETURN count(*) AS n",
        "MATCH (x:Q) RETURN size([(a:P)-[:R]->(b $m) WHERE a.u < 0 | b]) AS n",
    ],
    params={"m": 5},
    classes=CLASSES[:1],
)


test_an_exists_compared_with_the_row_gives_the_rows_of_the_plain_plan = table(
    same_rows, GRAPH,
    [
        # Anti-joins and semi-joins on the outer row's properties and variables.
        "MATCH (a:P)-[:R]->(b) WHERE NOT EXISTS { MATCH (b)-[:R]->(c) WHERE c.k = a.k } RETURN a.u AS a, b.u AS b",
        "MATCH (a:P)-[:R]->(b) WHERE EXISTS { MATCH (b)-[:R]-(c) WHERE c.k < a.k AND c.u > a.u } "
        "RETURN a.u AS a, b.u AS b",
        "MATCH (a:P) WHERE EXISTS { MATCH (a)-[:R]->(c) WHERE c.s STARTS WITH a.s } RETURN a.u AS a",
        "UNWIND [1, 1.0, null, 'x', 0] AS x MATCH (b:P) WHERE EXISTS { MATCH (b)-[:R]->(c) WHERE c.k = x } "
        "RETURN x, b.u AS b",
        "UNWIND [{k: 1}, {k: null}, {}, null] AS m MATCH (b:P) WHERE NOT EXISTS { MATCH (b)-[:R]->(c) "
        "WHERE c.k = m.k } RETURN m, b.u AS b",
        "MATCH (a:P) WITH a, a.k AS k MATCH (b:P) WHERE b.u > a.u AND EXISTS { MATCH (b)<-[:R]-(c) WHERE c.k = k } "
        "RETURN a.u AS a, b.u AS b",
        "MATCH (a:P) RETURN a.u AS a, [(a)-[:R]->(b) WHERE EXISTS { MATCH (b)-[:R]->(c) WHERE c.u = a.u } | b.u] AS bs",
    ],
)


test_an_exists_whose_row_operand_fails_fails_alike = table(
    same_outcome, GRAPH,
    [
        # The row's operand fails: only where a match reaches the comparison.
        "UNWIND [1, 'x', null] AS m MATCH (b:P) WHERE EXISTS { MATCH (b)-[:R]->(c) WHERE c.k = m.k } RETURN b.u AS b",
        "UNWIND [1, 'x'] AS m MATCH (b:P {u: 5}) WHERE EXISTS { MATCH (b)-[:R]->(c) WHERE c.k = m.k } "
        "RETURN b.u AS b",
        "MATCH (a:P)-[r:R]->(b) WITH r, b WHERE NOT EXISTS { MATCH (b)-[:R]->(c) WHERE c.k = r.k } RETURN b.u AS b",
    ],
    classes=CLASSES[:1],
)


test_a_chain_walked_from_every_start_checks_far_nodes_once = table(
    same_rows, DENSE,
    [
        "MATCH (a:N)-[:R]-(b:N) WHERE b.k = 1 RETURN a.u AS a, b.u AS b",
        "MATCH (a:N)-[r:R]-(b) WHERE b.k > 0 RETURN a.k AS k, count(*) AS c",
        "MATCH (a:N)-[:R]->(b:N) WHERE b.k = 'x' RETURN a.u AS a, b.u AS b",
        "MATCH (a:N)<-[:R]-(b:N) WHERE b.k IS NULL RETURN count(*) AS c, count(DISTINCT a) AS d",
        "MATCH (a:N)-[:R]-(b:N)-[:R]-(c:N) WHERE a.u < 20 AND c.k = 2 RETURN a.u AS a, c.u AS c",
        "MATCH (a:N)-[:R]-(b:N) WHERE b.k = 1 AND b.u % 2 = 0 RETURN a.u AS a, b.u AS b",
    ],
)


test_a_filtered_node_found_in_one_pass_matches_alike = table(
    same_rows, DENSE,
    [
        # No node passes: nothing from any start.
        "MATCH (a:N)-[:R]->(b:N)-[:R]->(c:N) WHERE a.u < 60 AND c.k = 'none' RETURN count(*) AS c",
        "MATCH (a:N)-[:R]->(b:N), (b)-[:R]->(c:N) WHERE a.u < 60 AND c.k > 5 RETURN count(*) AS c",
        "MATCH (a:N)-[:R]->(b:N), (b)-[:R]-(c:N) WHERE c.u < 0 AND a.k * 2 = 1 RETURN a.u AS a",
        "MATCH (a:N)-[r:R]->(b:N), (b)-[s:R]->(c:N)-[:R]->(d) WHERE d.u < 0 RETURN count(*) AS c",
        "MATCH (x:N) WHERE x.u < 5 OPTIONAL MATCH (x)-[:R]-(b:N)-[:R]-(c) WHERE c.k = 'none' "
        "RETURN x.u AS x, c.u AS c",
        # Some pass, at the end or in the middle of the chain.
        "MATCH (a:N)-[:R]->(b:N), (b)-[:R]->(c:N) WHERE a.u < 60 AND c.k = 'x' RETURN a.u AS a, b.u AS b, c.u AS c",
        "MATCH (a:N)-[:R]-(b)-[:R]-(c) WHERE b.k IS NULL AND c.u > 100 RETURN a.u AS a, b.u AS b, c.u AS c",
        "MATCH (a:N)-[:R]->(b:N)-[:R]->(a) WHERE b.k = 1 RETURN a.u AS a, b.u AS b",
        "MATCH (a:N)-[:R]-(b:N) WHERE a.u > 10 AND b.k IN [1, 'x'] AND b.u % 2 = 0 RETURN a.u AS a, b.u AS b",
        "MATCH (a:N) WHERE a.u < 9 MATCH (a)-[:R]->(b:N)-[:R]->(c) WHERE c.k = 2 RETURN a.u AS a, c.u AS c",
        # Filters that read two nodes, or the row, decide nothing alone.
        "MATCH (a:N)-[:R]->(b:N)-[:R]->(c:N) WHERE a.u + c.u > 200 AND c.k = 2 RETURN a.u AS a, c.u AS c",
        "UNWIND [1, 'x', null] AS x MATCH (a:N)-[:R]-(b:N) WHERE b.k = x RETURN x, count(*) AS n",
        # The store changed by a clause before.
        "MATCH (a:N) WHERE a.u < 30 SET a.k = 'y' WITH count(*) AS n "
        "MATCH (a:N)-[:R]->(b:N)-[:R]->(c:N) WHERE c.k = 'y' RETURN n, count(*) AS c",
    ],
)


# DENSE after deletions and creations: slots reused, so the order of a
# label's nodes is neither their slots' nor their ids'; an index on k.
DENSE_CHANGED = DENSE + [
    "MATCH (n:N) WHERE n.u % 11 = 0 DETACH DELETE n",
    "UNWIND range(200, 230) AS i CREATE (:N {u: i, k: i % 3})",
    "MATCH (a:N), (b:N) WHERE a.u >= 200 AND b.u % 13 = 1 CREATE (a)-[:R]->(b)",
    "CREATE INDEX ON :N(k)",
]

test_a_chain_to_a_bound_node_gives_the_plain_rows = table(
    same_outcome, GRAPH,
    [
        # The far node bound: labelled and unlabelled starts, either
        # direction, both, parallel relationships and a self-loop.
        "MATCH (b:P) WHERE b.u < 4 MATCH (a:P)-[:R]->(b) RETURN b.u AS b, a.u AS a",
        "MATCH (b) MATCH (a)-[r:R]->(b) RETURN b.u AS b, a.u AS a",
        "MATCH (b:P) MATCH (a)<-[:R]-(b) RETURN b.u AS b, a.u AS a",
        "MATCH (b:P {u: 1}) MATCH (a)-[:R]-(b) RETURN a.u AS a, count(*) AS n",
        "MATCH (b) MATCH (a:P {k: 1})-[:R]->(b) RETURN b.u AS b, a.u AS a",
        "MATCH (b) MATCH (a:P)-[:R|S]->(b) WHERE a.s STARTS WITH 'a' RETURN b.u AS b, a.u AS a",
        "MATCH (b) MATCH (a:Q)-[:R]->(b) RETURN count(*) AS n",
        "MATCH (b:P) MATCH (a:P)-[:S]->(b) RETURN count(*) AS n",
        # Two steps back, or bound in the middle of the chain.
        "MATCH (c) MATCH (a:P)-[:R]->(b)-[:R]->(c) RETURN c.u AS c, a.u AS a, b.u AS b",
        "MATCH (b:P) WHERE b.u < 3 MATCH (a)-[:R]->(b)-[:R]->(c) RETURN b.u AS b, a.u AS a, c.u AS c",
        "MATCH p = (b:P)-[:R]->(c) MATCH q = (a)-[:R]-(x)-[:R]->(c) RETURN length(p) AS l, a.u AS a, x.u AS x",
        # Bound to Null, to a deleted node, to no node; a bound relationship.
        "MATCH (x:P) OPTIONAL MATCH (x)-[:R]->(y:Q) WITH x, y MATCH (a)-[:R]->(y) RETURN x.u AS x, a.u AS a",
        "MATCH (b:P {u: 3}) DETACH DELETE b WITH b MATCH (a)-[:R]->(b) RETURN count(*) AS n",
        "WITH 1 AS b MATCH (a:P)-[:R]->(b) RETURN a.u AS a",
        "MATCH ()-[r:R]->(b) MATCH (a)-[r]->(b) RETURN a.u AS a, b.u AS b",
        # The bound node labelled or with a map; carried on through a WITH
        # or a third MATCH; a cycle back to a carried start.
        "MATCH (b) MATCH (a:P)-[:R]->(b:Q) RETURN b.u AS b, a.u AS a",
        "MATCH (b) MATCH (a)-[:R]->(b {k: 1}) RETURN b.u AS b, a.u AS a",
        "MATCH (b:P) WITH b MATCH (a)-[:R]->(b) RETURN b.u AS b, a.u AS a",
        "MATCH (c:P) WHERE c.u < 5 MATCH (b)-[:R]->(c) MATCH (a:P)-[:R]->(b) RETURN c.u AS c, b.u AS b, a.u AS a",
        "MATCH (a:P) MATCH (a)-[:R]->(x)-[:R]->(a) RETURN a.u AS a, x.u AS x",
        "MATCH (b)<-[r:R]-(a) MATCH (a)-->(b) RETURN b.u AS b, a.u AS a, count(*) AS n",
        "MATCH (b)<-[r:R]-(a) MATCH (a)-->(x)-->(x) RETURN b.u AS b, a.u AS a, x.u AS x",
        "MATCH (b:P), (c) WHERE b.u < 3 MATCH (a)-[:R]->(b)-[:R]->(c) RETURN b.u AS b, c.u AS c, a.u AS a",
        # The rows bind the node to values of other kinds, to Null, or
        # carry a Null from an OPTIONAL MATCH.
        "MATCH (x:P) WITH CASE WHEN x.u % 2 = 0 THEN x ELSE x.u END AS b MATCH (a:P)-[:R]->(b) "
        "RETURN a.u AS a, b AS b",
        "MATCH (x:P) WITH CASE WHEN x.u < 3 THEN x END AS b MATCH (a:P)-[:R]->(b) RETURN a.u AS a, b.u AS b",
        "MATCH (x:P) OPTIONAL MATCH (x)-[:R]->(y:Q) MATCH (a)-[:R]->(y) RETURN x.u AS x, a.u AS a",
        # What reads the matches: the WHERE over both, groups, DISTINCT,
        # ORDER BY ... LIMIT, id(), an update.
        "MATCH (b:P) MATCH (a:P)-[:R]->(b) WHERE a.u < b.u OR a.k = b.k RETURN b.u AS b, a.u AS a",
        "MATCH (b:P) MATCH (a)-[:R]->(b) RETURN b, count(a) AS n, collect(a.u) AS us",
        "MATCH (b:P) MATCH (a)-[r:R]->(b) RETURN DISTINCT a.u AS a, id(r) = id(r) AS t",
        "MATCH (b:P) MATCH (a)-[:R]->(b) RETURN a, b.u AS b ORDER BY a.u DESC, b LIMIT 3",
        "MATCH (b:P) MATCH (a)-[:R]->(b) SET a.hit = coalesce(a.hit, 0) + 1 RETURN count(*) AS n",
        # In subqueries, comprehensions and OPTIONAL MATCH.
        "MATCH (b:P) RETURN b.u AS b, EXISTS { MATCH (a:P)-[:R]->(b) WHERE a.k = 1 } AS e",
        "MATCH (b:P) RETURN b.u AS b, [(a:P)-[:R]->(b) | a.u] AS l, COUNT { MATCH (a)-[:R]->(x)-[:R]->(b) } AS c",
        "MATCH (b) OPTIONAL MATCH (a:P)-[:R]->(b) WHERE a.u > 1 RETURN b.u AS b, a.u AS a",
    ],
)

test_a_chain_to_a_bound_node_keeps_the_scan_order = table(
    same_rows, DENSE_CHANGED,
    [
        "MATCH (b:N) WHERE b.u % 10 = 3 MATCH (a:N)-[:R]->(c:N)-[:R]->(b) WHERE a.k = 1 "
        "RETURN b.u AS b, a.u AS a, c.u AS c",
        "MATCH (b:N) WHERE b.u % 7 = 1 MATCH (a)-[:R]-(b) RETURN b.u AS b, a.u AS a",
        "MATCH (b:N) WHERE b.u < 40 MATCH (a:N {k: 2})-[:R]->(b) RETURN b.u AS b, a.u AS a",
        "MATCH (b:N) WHERE b.u < 40 MATCH (a:N)-[:R]->(b) WHERE a.k = 1 RETURN b.u AS b, a.u AS a",
        "MATCH (b:N) WHERE b.u > 100 MATCH (a:N)-[:R]->(b) WHERE a.k = 0 RETURN a.u AS a ORDER BY a.k, a.u LIMIT 7",
        "MATCH (b:N) WHERE b.u < 12 CREATE (x:N {u: 1000 + b.u, k: 1})-[:R]->(b) WITH b "
        "MATCH (a:N)-[:R]->(b) WHERE a.k = 1 RETURN b.u AS b, a.u AS a",
        # Two steps back from a carried node: the middle nodes that reach it.
        "MATCH (c:N) WHERE c.u % 10 = 3 MATCH (a:N)-[:R]->(b:N)-[:R]->(c) WHERE a.k = 1 "
        "RETURN c.u AS c, a.u AS a, b.u AS b",
        "MATCH (d:N) WHERE d.u % 17 = 2 MATCH (a:N)-[:R]-(b)-[:R]->(c:N)-[:R]->(d) RETURN count(*) AS n, "
        "count(DISTINCT b) AS b",
        "MATCH (c:N) WHERE c.u < 50 MATCH (a:N {k: 2})-[:R]->(b)-[:R]->(c) WITH c, count(*) AS n "
        "RETURN c.u AS c, n ORDER BY n DESC, c LIMIT 5",
    ],
)


LONG = [
    # A MATCH that shares nothing with its rows, paired on an equality.
    "UNWIND range(1, 30000) AS i CREATE (:N {k: i % 2}); "
    "UNWIND range(1, 10000000) AS a WITH a % 2 AS x MATCH (n:N) WHERE n.k = x RETURN count(*) AS c",
    # A row's value filters the starts of its matches.
    "UNWIND range(1, 30000) AS i CREATE (:N {k: i}); "
    "UNWIND range(1, 1000000) AS a MATCH (n:N) WHERE n.k = a AND toString(a) <> 'z' RETURN count(*) AS c",
    # A chain walked from every start.
    "UNWIND range(0, 999) AS i CREATE (:N {k: i}); "
    "MATCH (a:N) WITH collect(a) AS ns UNWIND range(0, 999) AS i UNWIND range(1, 150) AS d "
    "WITH ns[i] AS a, ns[(i + d) % 1000] AS b CREATE (a)-[:R]->(b); "
    "MATCH (a:N)-[:R]-(b:N)-[:R]-(c:N)-[:R]-(d:N) WHERE d.k = 7 RETURN count(*) AS c",
]


@pytest.mark.parametrize("query", LONG)
def test_ctrl_c_stops_these_matches(query):
    test_robustness.test_ctrl_c_stops_a_running_query_and_other_threads_run(query, streamed=True)


# Two hundred nodes, a few of them `k: 'far'` (one alone, one of another
# label), some of them :M too; parallel relationships, self-loops (on far
# nodes too), relationships both ways between pairs, Null keys.
FAR = [
    "UNWIND range(1, 200) AS i CREATE (:N {u: i, k: CASE WHEN i % 50 = 7 THEN 'far' WHEN i % 13 = 0 THEN null "
    "ELSE i % 5 END})",
    "MATCH (n:N) WHERE n.u % 4 = 0 SET n:M",
    "MATCH (a:N), (b:N) WHERE b.u = (a.u * 7) % 200 + 1 CREATE (a)-[:R]->(b)",
    "MATCH (a:N), (b:N) WHERE b.u = (a.u * 11) % 200 + 1 CREATE (a)-[:R {w: a.u % 3}]->(b), (b)-[:S]->(a)",
    "MATCH (a:N)-[:R]->(b:N) WHERE a.u % 9 = 0 CREATE (a)-[:R]->(b)",
    "MATCH (a:N) WHERE a.u % 25 = 7 OR a.u % 30 = 0 CREATE (a)-[:R]->(a)",
    "CREATE (:N {u: 0, k: 'far'}), (:Q {u: 300, k: 'far'})-[:R]->(:N {u: 301, k: 1})",
]

test_a_chain_from_starts_next_to_few_far_nodes_matches_alike = table(
    same_rows, FAR,
    [
        # One step, each direction, a relationship variable, other types.
        "MATCH (a:N)-[:R]-(b:N) WHERE b.k = 'far' RETURN a.u AS a, b.u AS b",
        "MATCH (a:N)-[r:R]->(b:N) WHERE b.k = 'far' RETURN a.u AS a, r.w AS w, b.u AS b",
        "MATCH (a:N)<-[r]-(b) WHERE b.k = 'far' RETURN a.u AS a, type(r) AS t, b.u AS b",
        "MATCH (a:M)-[:R|S]-(b:N) WHERE b.k = 'far' RETURN a.u AS a, b.u AS b",
        "MATCH (a)-[:R]-(b:N) WHERE b.k = 'far' RETURN a.u AS a, b.u AS b",
        "MATCH (a:N:M)-[r]-(b) WHERE b.k = 'far' RETURN a.u AS a, id(r) AS r, b.u AS b",
        # Groups in the order of their first rows; whole nodes; a path.
        "MATCH (a:N)-[:R]-(b:N) WHERE b.k = 'far' RETURN a.k AS k, count(*) AS c",
        "MATCH (a:N)-[:R]-(b:N) WHERE b.k = 'far' RETURN a, b",
        "MATCH p = (a:N)-[:R]-(b:N) WHERE b.k = 'far' RETURN a.u AS a, [n IN nodes(p) | n.u] AS p",
        # The start filtered too; Nulls; no far node at all.
        "MATCH (a:N)-[:R]-(b:N) WHERE b.k = 'far' AND a.u > 50 RETURN a.u AS a, b.u AS b",
        "MATCH (a:N)-[:R]-(b:N) WHERE b.k IS NULL RETURN a.u AS a, b.u AS b",
        "MATCH (a:N)-[:R]-(b:N) WHERE b.k = 'nothing' RETURN count(*) AS c",
        # Longer chains: the filtered node in the middle, at the end, closing.
        "MATCH (a:N)-[:R]->(b:N)-[:R]-(c) WHERE b.k = 'far' RETURN a.u AS a, b.u AS b, c.u AS c",
        "MATCH (a:N)-[:R]-(b:N)-[:S]->(c:N) WHERE c.k = 'far' RETURN a.u AS a, b.u AS b, c.u AS c",
        "MATCH (a:N)-[:R]-(b:M)<-[:S]-(c:N) WHERE c.k = 'far' AND b.u > 3 RETURN a.u AS a, c.u AS c",
        "MATCH (a:N)-[:R]-(b:N)-[:R]-(a) WHERE b.k = 'far' RETURN a.u AS a, b.u AS b",
        "MATCH (a:N)<-[r:R]-(b:N)-[s]-(c:N) WHERE c.k = 'far' RETURN a.u AS a, id(r) AS r, id(s) AS s, c.u AS c",
        "MATCH (a:N)-[r:R]-(b:N)<-[s]-(c:N) WHERE c.k = 'far' RETURN a.u AS a, id(r) AS r, id(s) AS s, c.u AS c",
        # Where the starts are not scanned, or the filter reads the row.
        "MATCH (x:N) WHERE x.u < 60 MATCH (x)-[:R]-(b:N) WHERE b.k = 'far' RETURN x.u AS x, b.u AS b",
        "UNWIND ['far', 1] AS v MATCH (a:N)-[:R]-(b:N) WHERE b.k = v RETURN v, a.u AS a, b.u AS b",
        "MATCH (a:N)-[:R*1..2]-(b:N) WHERE b.k = 'far' RETURN a.u AS a, b.u AS b",
        "MATCH (x:N {u: 1}) OPTIONAL MATCH (a:N)-[:R]-(b:N) WHERE b.k = 'far' RETURN x.u AS x, a.u AS a, b.u AS b",
        # The store changed by a clause before (slots freed and reused).
        "MATCH (a:N) WHERE a.u % 3 = 0 DETACH DELETE a WITH count(*) AS n CREATE (:N {u: 500, k: 'far'}) "
        "WITH n MATCH (a:N)-[:R]-(b:N) WHERE b.k = 'far' RETURN n, a.u AS a, b.u AS b",
        # Far nodes next to each other, both ways and twice.
        "MATCH (x:N {k: 'far'}), (y:N {k: 'far'}) WHERE x.u < y.u CREATE (x)-[:R]->(y), (y)-[:R]->(x), (x)-[:R]->(y) "
        "WITH count(*) AS n MATCH (a:N)-[r:R]-(b:N) WHERE b.k = 'far' RETURN n, a.u AS a, id(r) AS r, b.u AS b",
    ],
)

# A WHERE that fails on some match fails alike when the starts are narrowed.
test_a_failing_where_over_starts_next_to_far_nodes_fails_alike = table(
    same_failure, FAR,
    [
        "MATCH (a:N)-[:R]-(b:N) WHERE b.k = 'far' AND a.u.x > 0 RETURN a.u AS a",
        "MATCH (a:N)-[:R]-(b:N) WHERE b.k = 'far' AND toInteger(a.k) + a.k.x > 0 RETURN a.u AS a",
    ],
)
