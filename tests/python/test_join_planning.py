"""Joins planned at the pattern level give the plain plan's rows, in its
order, and its errors: a step that closes on a bound node (ExpandInto), a
later comma part whose ends the earlier parts or the rows bind
(SlotPartJoin), and a
MATCH that shares no variable with its input rows, matched once and paired
through a hash table on an equality of its WHERE (MatchOnce, MatchHashJoin),
and comma parts paired on several equalities (EqualityJoin), filtered by
their own conjuncts while they are matched (PartFilters)."""

from plan_pairs import same_failure, same_rows, table

# Parallel relationships both ways, a self-loop, a node of another label,
# a hub; keys of mixed kinds: Integers, equal Floats, a -0.0, a NaN, Nulls,
# a String, a list.
GRAPH = [
    "CREATE (a:P {u: 1, k: 1})-[:R {w: 1}]->(b:P {u: 2, k: 1.0}), (a)-[:R {w: 2}]->(b), (b)-[:R {w: 3}]->(a), "
    "(b)-[:S]->(a), (a)-[:R {w: 4}]->(a), (b)-[:R {w: 5}]->(c:P {u: 3, k: 0}), (c)-[:R {w: 6}]->(a), "
    "(c)-[:R {w: 7}]->(d:Q {u: 4, k: -0.0}), (d)-[:R {w: 8}]->(c), (:P {u: 5, k: null}), (:P {u: 6}), "
    "(:P {u: 7, k: 'x'}), (:P {u: 8, k: [1]}), (:P {u: 9, k: 0.0 / 0.0}), (:Q {u: 10, k: 'x'})",
    "MATCH (a {u: 1}), (h {u: 3}) UNWIND range(1, 70) AS i CREATE (a)<-[:R {w: 100 + i}]-(:H {u: 100 + i, k: i % 3})",
    "MATCH (a {u: 1}), (h:H) WHERE h.u % 2 = 0 CREATE (h)-[:R]->(a)",
]


test_steps_that_close_on_a_bound_node = table(
    same_rows, GRAPH,
    [
        # Cycles closing on the start, over parallel relationships, both ways and undirected.
        "MATCH (a)-[r:R]->(b)-[s:R]->(a) RETURN a.u AS a, b.u AS b, r.w AS r, s.w AS s",
        "MATCH (a)-[r]->(b)-[s]->(a) RETURN a.u AS a, b.u AS b, r.w AS r, s.w AS s",
        "MATCH (a)-[r:R]-(b)-[s:R]-(a) RETURN a.u AS a, b.u AS b, r.w AS r, s.w AS s",
        "MATCH (a)-[r]-(b)<-[s:R|S]-(a) RETURN a.u AS a, b.u AS b, r.w AS r, s.w AS s",
        "MATCH (a:P)-[r:R]->(b)-[s:R]->(c)-[t:R]->(a) RETURN a.u AS a, b.u AS b, c.u AS c, t.w AS t",
        "MATCH (a)-[r:R]->(a) RETURN a.u AS a, r.w AS r",
        "MATCH (a)-[r:R]-(b)-[s:R {w: 1}]-(a) RETURN a.u AS a, b.u AS b, r.w AS r",
        "MATCH (a)-[r:R]->(b:P)-[s:R]->(a:P) RETURN count(*) AS n",
        "MATCH p = (a)-[:R]->(b)-[:R]->(a) RETURN length(p) AS l, a.u AS a",
        "MATCH (a)-[:R]->(b)-[:R]->(a) WHERE a.u < 3 AND b.u > a.u RETURN a.u AS a, b.u AS b",
        "MATCH (a)-[:R]->(b)-[:R]->(c)-[r:R]-(b) RETURN a.u AS a, c.u AS c, r.w AS r",
        "MATCH (a)-[:R]->(b)-[:R]->(a:Q) RETURN a.u AS a, b.u AS b",
        "MATCH (a)-[r]->(a) RETURN count(*) AS n",
        "MATCH (a)-[]-(a) RETURN count(*) AS n",
        "MATCH (a)-[:R]->(b)<-[:R]-(a) RETURN count(*) AS n",
        "MATCH (a)-[r:R]->(b)<-[s:R]-(a) RETURN a.u AS a, b.u AS b, r.w AS r, s.w AS s",
        "MATCH (a)<-[r]-(b)-[s]-(a) RETURN a.u AS a, b.u AS b, r.w AS r, s.w AS s",
        "MATCH (a:H)-[:R]->(b)-[:R]->(a) RETURN count(*) AS n",
        "MATCH (a)-[:R]->(b)-[:R]->(a) WITH a, b MATCH (a)-[r:R]->(b) RETURN a.u AS a, b.u AS b, r.w AS r",
        # Far nodes of an earlier clause, through the row.
        "MATCH (a:P {u: 1}) MATCH (b)-[r:R]->(a) RETURN b.u AS b, r.w AS r",
        "MATCH (a:P {u: 1}) MATCH (a)<-[r]-(b) RETURN b.u AS b, r.w AS r",
        "MATCH (a:P), (b:P) MATCH (a)-[r]-(b) RETURN a.u AS a, b.u AS b, r.w AS r",
        "MATCH (h:H) WITH h MATCH (a {u: 1})-[r]-(h) RETURN h.u AS h, r.w AS r",
        # Triangles and other shapes of comma parts sharing both ends.
        "MATCH (a)-[:R]->(b)-[:R]->(c), (a)-[r:R]->(c) RETURN a.u AS a, b.u AS b, c.u AS c, r.w AS r",
        "MATCH (a)-[:R]->(b), (b)-[r]-(a) RETURN a.u AS a, b.u AS b, r.w AS r",
        "MATCH (a)-[:R]->(b)-[:R]->(c), (c)-[r:R*1..2]->(a) RETURN a.u AS a, c.u AS c, size(r) AS n",
        "MATCH (a)-[x:R]->(b), (a)-[y:R]->(b) RETURN a.u AS a, b.u AS b, x.w AS x, y.w AS y",
        "MATCH (a:H)-[:R]->(b), (a)-[:R]->(b) RETURN count(*) AS n",
        "MATCH (a)-[:R]->(b)-[:R]->(c), (a)-[r:R]->(c) WHERE a.u < 3 AND c.u > 1 RETURN a.u AS a, c.u AS c, r.w AS r",
        "MATCH (a)-[:R]->(b)-[:R]->(c), (c)-[r*1..2]->(a) WHERE a.u < 3 RETURN a.u AS a, c.u AS c, size(r) AS n",
        "MATCH (a)-[:R]->(b), (b)-[r]->(a) WHERE a.k = 1 OR b.k = 1 RETURN a.u AS a, b.u AS b, r.w AS r",
        "MATCH (a:P)-[:R]->(b), (b)-[:R]->(c:P) WHERE a.u > 1 AND -c.u < 0 RETURN a.u AS a, c.u AS c",
    ],
)


test_uncorrelated_match = table(
    same_rows, GRAPH,
    [
        "MATCH (a:P) MATCH (b:P) WHERE b.k = a.k RETURN a.u AS a, b.u AS b",
        "MATCH (a) MATCH (b) WHERE a.k = b.k AND a.u <> b.u RETURN a.u AS a, b.u AS b",
        "MATCH (a) WITH a, a.u % 3 AS m MATCH (b:H) WHERE b.k = m AND b.u < 130 RETURN a.u AS a, b.u AS b",
        "UNWIND [1, 1.0, 0, -0.0, null, 'x', [1], 0.0 / 0.0, true] AS x MATCH (b) WHERE b.k = x RETURN x, b.u AS b",
        "UNWIND [1, 2, 3] AS x MATCH (b:P) WHERE x > 1 AND b.u = x RETURN x, b.u AS b",
        "UNWIND [{k: 1}, null, {k: 'x'}] AS m MATCH (b) WHERE b.k = m.k RETURN m, b.u AS b",
        "MATCH (a:P) WHERE a.u < 4 MATCH (b)-[r:R]->(c) WHERE c.k = a.k RETURN a.u AS a, r.w AS r",
        "MATCH (a:P) WHERE a.u < 4 MATCH (b:P) WHERE b.u > a.u RETURN a.u AS a, b.u AS b",
        "MATCH (a:P) MATCH (b:Q) RETURN a.u AS a, b.u AS b",
        "MATCH (a:P) MATCH (b:Nothing) RETURN a.u AS a, b.u AS b",
        "MATCH (a:Nothing) MATCH (b:P) RETURN a, b",
        "MATCH (a:P) WHERE a.u < 3 MATCH (b:H), (c:Q) WHERE b.k = c.k OR a.k IS NULL RETURN count(*) AS n",
        "MATCH (a:P) MATCH (b:P) WHERE b.k = a.k RETURN count(*) AS n",
        "MATCH (a:H) MATCH (b:H) WHERE a.k = b.k RETURN count(*) AS n, sum(a.u * b.u) AS s",
        "MATCH (a:P) MATCH p = (b)-[:R]->(c:Q) WHERE c.k = a.k RETURN a.u AS a, length(p) AS l",
        "MATCH (a:P) WITH a.k AS `b.k`, a MATCH (b:P) WHERE b.k = a.k RETURN a.u AS a, b.u AS b",
        "MATCH (a:P) WITH a, $p AS q MATCH (b:P) WHERE b.u = q AND b.k = a.k RETURN a.u AS a, b.u AS b",
        "MATCH (a:P) MATCH (b:P) WHERE b.k = a.k RETURN a.u AS a, b.u AS b LIMIT 3",
        "MATCH (a:P) MATCH (b:H) WHERE b.k = a.k DETACH DELETE b; MATCH (n) RETURN n.u AS u",
        "MATCH (a:P) MATCH (b:H) WHERE b.k = a.k SET b.k = a.u RETURN b.u AS b, b.k AS k",
        # Several equalities key one table: Nulls, missing keys, Floats equal
        # to Integers, -0.0, NaN, lists, entities, either side on the left.
        "MATCH (a:P) MATCH (b) WHERE b.k = a.k AND b.u = a.u RETURN a.u AS a, b.u AS b",
        "MATCH (a) MATCH (b) WHERE a.k = b.k AND b.missing = a.missing RETURN a.u AS a, b.u AS b",
        "MATCH (a:H) MATCH (b:H) WHERE a.k = b.k AND b.u > a.u AND a.u = b.u RETURN a.u AS a, b.u AS b",
        "MATCH (a:H) MATCH (b:H) WHERE a.k = b.k AND b.u > a.u AND $p = b.k RETURN count(*) AS n, sum(a.u * b.u) AS s",
        "MATCH (a:P) MATCH (b:P) WHERE b = a AND b.k = a.k RETURN a.u AS a, b.u AS b",
        "MATCH (a)-[r:R]->(c) MATCH (b)-[s:R]->(d) WHERE d.k = c.k AND s.w = r.w AND b.u <> a.u "
        "RETURN a.u AS a, b.u AS b, r.w AS w",
        "UNWIND [{k: 1, u: 1}, {k: 1.0, u: 1}, {k: 1, u: 2.0}, {k: null, u: 5}, {u: 6}, {k: [1], u: 8}, "
        "{k: 0.0 / 0.0, u: 9}, {k: 'x', u: 7}, {k: 0, u: 4}, {k: -0.0, u: 3}, null, {k: [1], u: 1.0}] AS m "
        "MATCH (b) WHERE b.k = m.k AND m.u = b.u RETURN m, b.u AS b",
        # Keys that are lists (of equal numbers, holding a Null or a NaN,
        # nested past what is hashed), maps and paths.
        "UNWIND [[1], [1.0], [1, null], [null], [[1]], [0.0 / 0.0], [], {k: 1}, [[[[[[[[[1]]]]]]]]]] AS x "
        "MATCH (b) WHERE b.k = x RETURN x, b.u AS b",
        "MATCH p = (:H)-[:R]->() MATCH q = ()-[:R]->(:P) WHERE q = p RETURN count(*) AS n",
        "MATCH p = (h:H)-[:R]->() WHERE h.u < 104 MATCH q = ()-[:R]->(:P) WHERE q = p RETURN h.u AS h, length(q) AS l",
        # Empty sides, an OPTIONAL MATCH before and as the clause itself.
        "MATCH (a:P) MATCH (b:Nothing) WHERE b.k = a.k AND b.u = a.u RETURN a.u AS a, b.u AS b",
        "MATCH (a:Nothing) MATCH (b:P) WHERE b.k = a.k AND b.u = a.u RETURN a.u AS a, b.u AS b",
        "MATCH (a:P) OPTIONAL MATCH (a)-[:S]->(x) MATCH (b:P) WHERE b.k = x.k AND b.u = x.u "
        "RETURN a.u AS a, b.u AS b",
        "MATCH (a:P) OPTIONAL MATCH (b:P) WHERE b.k = a.k AND b.u = a.u RETURN a.u AS a, b.u AS b",
        # No row, one row, two rows (the first waits for the second), a
        # first row the checks send the usual way, rows returned whole.
        "UNWIND [] AS x MATCH (b:P) WHERE b.k = x RETURN x, b.u AS b",
        "UNWIND [1] AS x MATCH (b:P) WHERE b.k = x RETURN x, b.u AS b",
        "UNWIND [1, 0] AS x MATCH (b:P) WHERE b.k = x RETURN x, b.u AS b",
        "MATCH (a:P {u: 1}) MATCH (b:H) WHERE b.k = a.k RETURN a.u AS a, b.u AS b",
        "UNWIND [{u: 1}, {k: 1}, {k: 0}] AS m WITH m, m.u AS `b.k` MATCH (b:P) WHERE b.k = m.k RETURN m, b.u AS b",
        "UNWIND [{k: 1}, null, {k: 0}] AS m MATCH (b:P) WHERE b.k = m.k RETURN m, b.u AS b",
        "MATCH (a:P) WHERE a.u < 3 MATCH (t:Q) RETURN a, t",
        "MATCH (a:P) WHERE a.u < 3 MATCH (t:Q) RETURN t.k = a.k AS same, count(*) AS n",
        "MATCH (a:P) MATCH (b:H) WHERE b.k = a.k RETURN a.u AS a, b.u AS b LIMIT 1",
        "MATCH (a:P) WHERE a.u = 1 MATCH (b:H) WHERE b.k = a.k RETURN a.u AS a, count(*) AS n",
        # Matches kept as store records, the rows' own records carried beside
        # them: read by key, grouped, sorted, returned whole, passed through
        # WITHs and later MATCHes, with Nulls and missing keys.
        "MATCH (a:P) WHERE a.u < 4 MATCH (t:H) WHERE t.u < 110 RETURN a.k = t.k AS same, count(*) AS n",
        "MATCH (a:P) MATCH (t:H) WHERE t.k = a.k RETURN t, count(*) AS n",
        "MATCH (a:P) MATCH (t:H) WHERE t.k = a.k RETURN a.u AS a, t.u AS t ORDER BY t.u DESC, a LIMIT 4",
        "MATCH (a:P) MATCH (t:H) WHERE t.k = a.k RETURN labels(t) AS l, properties(a) AS p, count(*) AS n",
        "MATCH (a:P) MATCH (t) WHERE t.k = a.k RETURN a, t.u AS t, t.missing AS m, id(t) = id(a) AS same",
        "MATCH (a:P) MATCH (t:H) WHERE a.k = 1 AND t.k = a.k AND t.u > 150 RETURN DISTINCT a.u AS a, t.k AS k",
        "MATCH (a:P) MATCH (t:H) WHERE t.k = a.k WITH a, t WHERE t.u < 120 RETURN a.u AS a, t.u AS t",
        "MATCH (a:P) MATCH (t:H) WHERE t.k = a.k WITH a, t.u - a.u AS d RETURN a.u AS a, d",
        "MATCH (a:P) WHERE a.u < 3 MATCH (t:H) WHERE t.k = a.k MATCH (t)-[r:R]->(x) "
        "RETURN a.u AS a, t.u AS t, r.w AS w, x.u AS x",
        "MATCH (a:P) MATCH (t:H) WHERE t.k = a.k OPTIONAL MATCH (t)-[r:R]->(a) RETURN a.u AS a, t.u AS t, r.w AS w",
        "MATCH (a:P) WHERE a.u = 3 MATCH (b)-[r:R]->(c) WHERE r.w > a.u RETURN r.w AS w, type(r) AS ty, c.u AS c",
        "MATCH (a:P) WHERE a.u = 3 MATCH (b)<-[r:R]-(c:H) WHERE r.w > a.u RETURN b.u AS b, r.w AS w, c.u AS c",
        "MATCH (a:P) WHERE a.u < 3 MATCH (b:H)-[r]-(c) WHERE c.k = a.k RETURN a.u AS a, b.u AS b, r.w AS w",
        "UNWIND range(0, 3) AS x MATCH (b:H) WHERE b.k = x AND b.u < 140 RETURN x % 2 AS r, count(*) AS n",
        "UNWIND [0, 1, 2] AS x MATCH (b:H) WHERE b.k = x RETURN x, b ORDER BY b.u LIMIT 3",
        "UNWIND [1, 2, null] AS x MATCH (b) WHERE b.k = x RETURN x, labels(b) AS l, b.missing AS m, count(*) AS n",
        "UNWIND [101, 150] AS x MATCH (b:H) WHERE b.u > x AND b.k <> 0 RETURN x, count(*) AS n, sum(b.u) AS s",
        "UNWIND [1, 2] AS x MATCH (b:H)-[r:R]->(c) WHERE b.k = x RETURN x, c.u AS c, count(r) AS n",
        "UNWIND [1, 2] AS x WITH x, x + 1 AS y MATCH (b:H) WHERE b.k = y RETURN x, collect(b.u)[0] AS first",
        # The WHERE over both sides asked in its compiled form: maps, Nulls,
        # missing keys, entities, NOT, OR and XOR.
        "UNWIND [{k: 1}, {k: 'x'}, null, {}] AS m MATCH (b:P) WHERE b.k <> m.k OR m IS NULL RETURN m, b.u AS b",
        "MATCH (a:P) WHERE a.u < 4 MATCH (b:P) WHERE NOT (b.k = a.k) XOR b.u > a.u RETURN a.u AS a, b.u AS b",
        "MATCH (a:P) MATCH (b:P) WHERE b <> a AND (b.k >= a.k OR b.missing IS NULL) RETURN a.u AS a, b.u AS b",
        # OPTIONAL MATCH of one part: a row without a pair kept comes once
        # with the pattern's variables Null, also where the row's own
        # conjuncts fail or its key is Null.
        "MATCH (a:P) OPTIONAL MATCH (t:H) WHERE t.k = a.k AND t.u < 105 RETURN a.u AS a, t.u AS t",
        "MATCH (a:P) WHERE a.u < 4 OPTIONAL MATCH (t:Nothing) RETURN a.u AS a, t",
        "MATCH (a:P) OPTIONAL MATCH (t:H) WHERE t.k = a.k RETURN a.u AS a, count(t) AS n",
        "MATCH (a:P) OPTIONAL MATCH (t:H) WHERE t.k = a.k RETURN t, count(*) AS n",
        "MATCH (a:P) OPTIONAL MATCH (t:H)-[r:R]->(x) WHERE x.k = a.k AND a.u > 2 RETURN a.u AS a, r.w AS w, x.u AS x",
        "UNWIND [1, null, 'x', 5] AS x OPTIONAL MATCH (b) WHERE b.k = x RETURN x, b.u AS b",
        "MATCH (a:P) OPTIONAL MATCH p = (t:Q)-[:R]->(c) WHERE c.k <> a.k RETURN a.u AS a, length(p) AS l, t.u AS t",
        "MATCH (a:P) OPTIONAL MATCH (t:H) WHERE t.k = a.k WITH a, t WHERE t IS NULL RETURN a.u AS a",
        "MATCH (a:P) OPTIONAL MATCH (t:Q) WHERE t.k <> a.k RETURN a.u AS a, t.u AS t ORDER BY t DESC, a LIMIT 5",
        "MATCH (a:P) WHERE a.u < 3 OPTIONAL MATCH (t:Q), (h:H) WHERE h.k = t.k RETURN a.u AS a, count(h) AS n",
        # Rows the checks send the usual way among rows paired thin, grouped:
        # without a pair kept, and with pairs the WHERE keeps before it reads
        # the row's value.
        "UNWIND [{k: 1}, 5, {k: 0}] AS m OPTIONAL MATCH (b:H) WHERE b.u < 0 AND m.k = 1 RETURN m, count(*) AS n",
        "UNWIND [{k: 1}, 5] AS m OPTIONAL MATCH (b:H)-[r]->(a) WHERE b.u < 0 AND m.k = 1 RETURN m, collect(r.w) AS w",
        "UNWIND [{k: 1}, 5, {k: 0}] AS m OPTIONAL MATCH (b:H) WHERE b.u < 200 OR m.k = 1 "
        "RETURN m, count(b) AS n, sum(b.u) AS s",
        "UNWIND [5, {k: 1}] AS m OPTIONAL MATCH (b:H) WHERE b.u < 200 OR m.k = 1 RETURN b.k AS k, count(*) AS n",
    ],
    {"p": 2},
)


# A pattern's map entry whose value is a variable of the row: the same
# equality as in the WHERE, over the same mixed keys (Integers and equal
# Floats, -0.0, NaN, Nulls, a String, a list), beside literal entries, on
# relationships, under OPTIONAL MATCH, and with a WHERE of its own.
test_map_entries_read_from_the_row = table(
    same_rows, GRAPH,
    [
        "UNWIND [1, 1.0, 0, -0.0, null, 'x', [1], 0.0 / 0.0, true] AS x MATCH (b {k: x}) RETURN x, b.u AS b",
        "UNWIND [1, 2, 3, 11] AS x MATCH (b:P {u: x}) RETURN x, b.u AS b",
        "UNWIND [1, 2, 3] AS x UNWIND [1, 0] AS y MATCH (b:P {u: x, k: y}) RETURN x, y, b.u AS b",
        "UNWIND [1, 2] AS x MATCH (b:P {u: x, k: 1}) RETURN x, b.u AS b",
        "UNWIND [1, 3, 7] AS w MATCH (a)-[r:R {w: w}]->(b) RETURN w, a.u AS a, b.u AS b",
        "UNWIND [0, 1, 2] AS x MATCH (a:H {k: x})-[:R]->(b) RETURN x, count(*) AS n",
        "UNWIND [1, 5, null] AS x OPTIONAL MATCH (b:P {u: x}) RETURN x, b.u AS b",
        "UNWIND [1, 2, 3] AS x MATCH (b:P {u: x}) WHERE b.k > 0 RETURN x, b.u AS b",
        "MATCH (a:P) WITH a.k AS x MATCH (b:P {k: x}) RETURN x, b.u AS b",
        "UNWIND [1, 2] AS x MATCH (b:P {u: x}) CREATE (b)-[:T]->(:Made {from: x}) RETURN x, b.u AS b",
        "UNWIND [1, 2] AS x MATCH (b {u: x}), (c {u: x + 1}) RETURN x, b.u AS b, c.u AS c",
    ],
)


# Only the number of rows read: where the matches are counted, the hash
# table counts the pairs without making them.
test_counted_pairs = table(
    same_rows, GRAPH,
    [
        "UNWIND [1, 1.0, 0, -0.0, null, 'x', [1], 0.0 / 0.0, true] AS x MATCH (b {k: x}) RETURN count(*) AS n",
        "UNWIND [1, 2, 3, 11, 2] AS x MATCH (b:P {u: x}) RETURN count(*) AS n",
        "UNWIND [1, 5, null, 1] AS x OPTIONAL MATCH (b:P {u: x}) RETURN count(*) AS n",
        "UNWIND [0, 1] AS x MATCH (b:P) WHERE b.k = x AND b.u > x RETURN count(*) AS n",
        "UNWIND [1, 3, 7] AS w MATCH (a)-[r:R {w: w}]->(b) RETURN count(*) AS n",
        "UNWIND [0, 1, 2] AS x MATCH (b:P) WHERE b.k = x RETURN count(b) AS n",
    ],
)


# With an index on the start's key, a few rows find their starts through it
# and more are paired through the hash table: fewer and more rows than an
# eighth of the label (9 of the 70 :H nodes, 2 of the 9 :P nodes), mixed
# keys, counts, OPTIONAL MATCH and keys read from a MATCH before.
test_uncorrelated_match_over_an_index = table(
    same_rows, [*GRAPH, "CREATE INDEX ON :H(u)", "CREATE INDEX ON :P(k)"],
    [
        "UNWIND range(100, 104) AS x MATCH (h:H {u: x}) RETURN x, h.k AS k",
        "UNWIND range(98, 180) AS x MATCH (h:H {u: x}) RETURN x, h.k AS k",
        "UNWIND range(98, 180) AS x MATCH (h:H) WHERE h.u = x RETURN count(*) AS n",
        "UNWIND range(98, 180) AS x MATCH (h:H {u: x}) RETURN count(*) AS n",
        "UNWIND range(180, 98, -1) AS x OPTIONAL MATCH (h:H {u: x})-[:R]->(a) RETURN x, h.u AS h, a.u AS a",
        "UNWIND [1, null] AS x MATCH (b:P {k: x}) RETURN x, b.u AS b",
        "UNWIND [1, 1.0, 0, -0.0, null, 'x', [1], 0.0 / 0.0, true] AS x MATCH (b:P {k: x}) RETURN x, b.u AS b",
        "UNWIND [1, 1.0, 0, -0.0, null, 'x', [1], 0.0 / 0.0, true] AS x MATCH (b:P) WHERE b.k = x RETURN x, b.u AS b",
        "MATCH (a:H) WITH a.u AS x MATCH (h:H {u: x}) RETURN x, h.k AS k",
        "MATCH (a:H) WITH a.u AS x MATCH (h:H {u: x})-[:R]->(b) RETURN x, b.u AS b",
        "MATCH (a:H) WITH a.u AS x MATCH (h:H {u: x}) WITH h MATCH (h)-[r]->(c) RETURN h.u AS h, c.u AS c",
    ],
)


test_map_entries_read_from_the_row_failures = table(
    same_failure, GRAPH,
    [
        # A variable no row binds, and a WHERE that fails on a pair.
        "MATCH (a:P) WITH a.u AS u MATCH (b:P {k: x}) RETURN b.u AS b",
        "UNWIND [1, 7] AS x MATCH (b:P {u: x}) WHERE -b.k > 1 RETURN b.u AS b",
    ],
)


test_uncorrelated_match_failures = table(
    same_failure, GRAPH,
    [
        # The WHERE fails on a pair (not all conjuncts are safe: the usual way).
        "MATCH (a:P) MATCH (b:P) WHERE b.k = a.k AND -b.k > 1 RETURN a.u AS a",
        "MATCH (a:P) MATCH (b:P) WHERE b.k = a.k AND a.k.z IS NULL RETURN a.u AS a",
        # A row value whose property cannot be read: a number, a deleted node.
        "UNWIND [{k: 1}, 5] AS m MATCH (b:P) WHERE b.k = m.k RETURN b.u AS b",
        "MATCH (a:H) WITH a LIMIT 3 DETACH DELETE a WITH a MATCH (b:P) WHERE b.k = a.k RETURN b.u AS b",
        # A variable no row binds.
        "MATCH (a:P) WITH a.u AS u MATCH (b:P) WHERE b.k = a.k RETURN b.u AS b",
        # A first row that fails, and a failure before the second row.
        "UNWIND [5, {k: 1}] AS m MATCH (b:P) WHERE b.k = m.k RETURN b.u AS b",
        "UNWIND [{k: 1}, 0] AS x WITH x.k AS y MATCH (b:P) WHERE b.u = y RETURN b.u AS b",
        "UNWIND [{k: 1}, 0] AS x MATCH (b:P) WHERE b.u = x.k RETURN b.u AS b",
        "UNWIND [{k: 1}, 5] AS m OPTIONAL MATCH (b:P) WHERE b.k = m.k RETURN b.u AS b",
        "MATCH (a:P) OPTIONAL MATCH (b:P) WHERE b.k = a.k AND -b.k > 1 RETURN a.u AS a",
        "UNWIND [{k: 1}, 5] AS m OPTIONAL MATCH (b:H) WHERE b.u < 103 OR m.k = 1 RETURN m, count(b) AS n",
    ],
)


test_pattern_parts_planned_alone_or_from_earlier_parts = table(
    same_rows, GRAPH,
    [
        # Several equalities between two parts: a composite key, with Nulls,
        # Floats equal to Integers, Strings, lists, missing keys and NaN.
        "MATCH (a:P), (b:H) WHERE a.k = b.k AND a.u = b.u % 10 RETURN a.u AS a, b.u AS b",
        "MATCH (a), (b) WHERE a.k = b.k AND b.u = a.u RETURN a.u AS a, b.u AS b",
        "MATCH (a:P), (b) WHERE a.u < 9 AND b.u > 2 AND a.k = b.k AND a.u = b.u - 100 RETURN a.u AS a, b.u AS b",
        "MATCH (a:P)-[r:R]->(x), (b:H) WHERE r.w = b.u - 100 AND x.k = b.k RETURN a.u AS a, b.u AS b, r.w AS w",
        "MATCH (a:P), (b:H), (c:Q) WHERE c.k = a.k AND a.u = b.k AND b.u = c.u + 100 RETURN a.u AS a, b.u AS b",
        "MATCH (a:P), (b:P) WHERE a.k = b.k AND a.u <> b.u AND b.missing = a.missing RETURN a.u AS a, b.u AS b",
        "MATCH (a:P), (b:H) WHERE a.k = b.k AND a.u = b.k OR b.u = 101 RETURN count(*) AS n",
        # A later conjunct that may fail ends the keys; the WHERE still decides.
        "MATCH (a:P), (b:H) WHERE a.k = b.k AND a.u / (b.k - 1) > 0 AND a.u = b.u RETURN a.u AS a, b.u AS b",
        # Conjuncts of one part checked while that part is matched, in any place of the WHERE.
        "MATCH (a:P)-[:R]->(b), (c:H)-[:R]->(b) WHERE a.u < 3 AND c.u % 7 = 0 RETURN a.u AS a, c.u AS c",
        "MATCH (a:P)-[:R]->(b), (c:H)-[:R]->(b) WHERE c.u % 7 = 0 AND a.k IS NOT NULL RETURN a.u AS a, c.u AS c",
        "MATCH (a)-[:R]->(b), (b)-[:R]->(c) WHERE a.u < 3 AND c.k > 0 RETURN a.u AS a, b.u AS b, c.u AS c",
        "MATCH (a)-[:R]->(b), (b)-[:R]->(c) WHERE c.k > 0 AND a.u < 3 AND a <> c RETURN a.u AS a, c.u AS c",
        "MATCH (a)-[:R]->(b), (b:P)-[s:R]->(c:H) WHERE c.k = 1 RETURN a.u AS a, c.u AS c, s.w AS s",
        "MATCH (a:P)-[:R]->(b), (b)-[:R]->(c), (c)-[:R]->(d) WHERE d.k = 0 AND a.u > 1 RETURN a.u AS a, d.u AS d",
        # Later parts sharing nodes with earlier ones (not at their start): only
        # matches at those nodes are made; two shared nodes; a path variable.
        "MATCH (a:P)-[:R]->(b), (c)-[:R]->(b) RETURN a.u AS a, b.u AS b, c.u AS c",
        "MATCH (a:H)-[:R]->(b), (c)-[r]->(b) WHERE a.u < 104 RETURN a.u AS a, c.u AS c, r.w AS r",
        "MATCH (a)-[:R]->(b), (c)-[:R]->(a)-[:R]->(b) RETURN a.u AS a, b.u AS b, c.u AS c",
        "MATCH (a)-[:R]->(b), (c)-[:R]->(b)<-[:R]-(a) RETURN count(*) AS n",
        "MATCH (a:Q)-[:R]->(b), p = (c)-[:R]->(b) RETURN a.u AS a, length(p) AS l, c.u AS c",
        "MATCH (a:Nothing)-[:R]->(b), (c)-[:R]->(b) RETURN count(*) AS n",
        "MATCH (a:P)-[:R]->(b), (c:Nothing)-[:R]->(b) RETURN count(*) AS n",
        "MATCH (a {u: 1})-[:R]->(b), (c)-[:R]->(b), (c)-[:R]->(d) RETURN b.u AS b, c.u AS c, d.u AS d",
        # A later part whose start the earlier ones bind: from each earlier
        # match, or alone where its start is pinned and the earlier matches many.
        "MATCH (h:H)-[:R]->(a), (a {u: 1})-[r:R]->(x) RETURN h.u AS h, r.w AS r, x.u AS x",
        "MATCH (h)-[:R]->(a), (a:Q)-[r]->(x) RETURN h.u AS h, r.w AS r, x.u AS x",
        "MATCH (h)-[:R]-(a), (a {u: 3})-[r]-(x)-[s]->(h) RETURN h.u AS h, r.w AS r, s.w AS s",
        "MATCH (h:H)-[:R]->(a), (a {u: 1})-[r:R]->(x) WHERE x.k = 1 RETURN count(*) AS n",
        "MATCH (h)-[:R]-(x), (x {u: 1})-[r:R]->(y)-[s:R]->(z) RETURN h.u AS h, r.w AS r, s.w AS s, z.u AS z",
        "MATCH (h)-[:R]-(x), (x:Q)-[:R]->(y)-[:R]->(z) RETURN count(*) AS n",
        # OPTIONAL MATCH of several parts.
        "MATCH (a:Q) OPTIONAL MATCH (a)-[:R]->(b), (c:H)-[:R]->(b) WHERE c.k = 2 RETURN a.u AS a, c.u AS c",
        "OPTIONAL MATCH (a:P)-[:R]->(b), (c:P)-[:R]->(b) WHERE a.k = c.k AND a.u = 9 RETURN a, c",
    ],
)


test_pattern_parts_failures = table(
    same_failure, GRAPH,
    [
        # Failures the filters of one part must not hide.
        "MATCH (a:P)-[:R]->(b), (c:H)-[:R]->(b) WHERE c.u % 7 = 0 AND a.u.x = 1 RETURN count(*) AS n",
        "MATCH (a:P), (b:H) WHERE a.k = b.k AND a.u = b.u % 10 AND b.k.x = 1 RETURN count(*) AS n",
        "MATCH (a:P)-[:R]->(b), (c)-[:R]->(b {u: $missing}) WHERE a.u > 100 RETURN count(*) AS n",
        "MATCH (a:P)-[:R]->(b), (b)-[:R]->(c) WHERE c.k > 0 AND a.u.x = 1 RETURN count(*) AS n",
    ],
)


# Parts joined as rows of store slots (SlotPartJoin) against the plain
# plan's join of records: the nodes shared at either end or in the middle
# of a chain, two shared nodes, a shared relationship (the parts of one
# MATCH may bind the same relationship), three parts, conjuncts across
# parts, own conjuncts the stored records cannot answer, parts the slot
# rows leave to the records (variable length, a path, OPTIONAL, a Null the
# row binds), and Nulls and mixed kinds in comparisons.
test_parts_joined_on_store_slots = table(
    same_rows, GRAPH,
    [
        "MATCH (a:P)-[:R]->(b), (c:P)-[:R]->(b) WHERE a.u < 3 AND c.u < 4 AND a <> c RETURN a.u AS a, b.u AS b, c.u AS c",
        "MATCH (a:P)-[:R]->(b), (c)-[:R]->(b) WHERE a <> c RETURN count(*) AS n",
        "MATCH (a)-[:R]->(b), (b)<-[:R]-(c) WHERE a.k = c.k RETURN a.u AS a, c.u AS c",
        "MATCH (a)-[r:R]->(b), (c)-[s]-(b) WHERE r.w < s.w RETURN a.u AS a, c.u AS c, r.w AS r, s.w AS s",
        "MATCH (a)-[:R]->(b)-[:R]->(c), (d)-[:R]->(b) WHERE d.u > 100 RETURN a.u AS a, c.u AS c, d.u AS d",
        "MATCH (a)-[:R]->(b)-[:R]->(c), (d:H)-[:R]->(b)-[:S]->(e) RETURN a.u AS a, c.u AS c, d.u AS d, e.u AS e",
        "MATCH (a)-[:R]->(b), (c)-[:R]->(a), (c)-[:R]->(b) RETURN a.u AS a, b.u AS b, c.u AS c",
        "MATCH (a)-[:R]->(b), (b)-[:R]->(a) RETURN a.u AS a, b.u AS b",
        "MATCH (a)-[r]->(b), (c)-[r]->(d) RETURN a.u AS a, d.u AS d, r.w AS r",
        "MATCH (a)-[r]->(b), (b)<-[r]-(c) RETURN a.u AS a, c.u AS c, r.w AS r",
        "MATCH (a)-[r:R]->(b), (x)-[s:R]->(y) WHERE r.w = 1 AND s.w < 3 RETURN r.w AS r, s.w AS s",
        "MATCH (a:Q), (b:Q), (c:Q) RETURN a.u AS a, b.u AS b, c.u AS c",
        "MATCH (a:P), (a)-[r]->(x) RETURN a.u AS a, x.u AS x, r.w AS r",
        "MATCH (a:H)-[:R]->(b), (b)-[:R]-(c:P) WHERE a.k = 1 AND toString(c.u) STARTS WITH '2' RETURN a.u AS a, c.u AS c",
        "MATCH (a:P)-[:R]->(b), (c)-[:R]->(b) WHERE a.k = c.k AND a.u < c.u RETURN a.u AS a, c.u AS c",
        "MATCH (a:P)-[:R]->(b), (c:P)-[:R]->(b) WHERE a.k <> c.k OR a.k IS NULL RETURN a.u AS a, c.u AS c",
        "MATCH (a)-[:R]->(a), (b)-[:R]->(a) RETURN a.u AS a, b.u AS b",
        "MATCH (a)-[:R]->(b)-[:R]->(a), (c:H)-[:R]->(a) RETURN a.u AS a, b.u AS b, count(c) AS c",
        "MATCH (a)-[:R]->(b), (c)-[:R*1..2]->(b) WHERE a.u = 3 RETURN a.u AS a, c.u AS c",
        "MATCH (a)-[:R]->(b), p = (c)-[:R]->(b) WHERE a.u = 2 RETURN a.u AS a, c.u AS c, length(p) AS l",
        "MATCH (a:P {u: 2}) OPTIONAL MATCH (a)-[:R]->(b), (c:H)-[:R]->(b) RETURN a.u AS a, count(c) AS c",
        "OPTIONAL MATCH (z:Nothing) MATCH (a:Q)-[:R]->(b), (z)-[:R]->(b) RETURN count(*) AS n",
        "OPTIONAL MATCH (z:Nothing) MATCH (a:Q)-[:R]->(b), (b)-[:R]->(z) RETURN count(*) AS n",
        "MATCH (z:Q) MATCH (a:P)-[:R]->(b), (z)-[:R]->(b) RETURN a.u AS a, b.u AS b",
        "MATCH (a:P)-[:R]->(b:P), (c:P)-[:R]->(b) WHERE a.u < 4 AND c.u < 4 AND a <> c RETURN count(*) AS n",
        "MATCH (a)-[:R]->(b), (c)-[:R]->(b) WITH a, c WHERE a.u < c.u RETURN a.u AS a, c.u AS c ORDER BY a, c LIMIT 5",
    ],
)


# Comma parts over names the rows bind, joined as slot rows kept to the
# bound nodes: at a part's start, at a later node, in several parts, in a
# cycle, with labels or maps the bound node fails, beside conjuncts across
# parts, per row of an UNWIND and of an aggregation, counted without
# records (with a far end's own conjunct too); and the bindings the
# slot rows leave to the records (a relationship, a value that is no node,
# a Null, a node deleted before).
test_parts_over_nodes_the_rows_bind = table(
    same_rows, GRAPH,
    [
        "MATCH (a:P) WHERE a.u < 4 MATCH (a)-[r:R]->(b), (b)-[s:R]->(c) RETURN a.u AS a, r.w AS r, s.w AS s, c.u AS c",
        "MATCH (c:P) MATCH (a)-[r:R]->(b), (b)-[:R]->(c) RETURN a.u AS a, r.w AS r, c.u AS c",
        "MATCH (a:P), (c:Q) MATCH (a)-[:R]->(b), (b)-[s]-(c) RETURN a.u AS a, b.u AS b, s.w AS s",
        "MATCH (a {u: 1}) MATCH (h:H)-[:R]->(a), (a)-[r:R]->(x), (x)-[:R]->(a) RETURN h.u AS h, r.w AS r, x.u AS x",
        "MATCH (a:P) MATCH (a)-[:R]->(b)-[:R]->(a), (b)-[s]->(c) RETURN a.u AS a, b.u AS b, s.w AS s, c.u AS c",
        "MATCH (a) MATCH (a:Q)-[:R]->(b), (b:P {k: 0})-[:R]->(c) RETURN a.u AS a, c.u AS c",
        "MATCH (a:P) MATCH (a {k: 1})-[:R]->(b), (c:H)-[:R]->(b) WHERE c.u % 5 = 0 RETURN a.u AS a, c.u AS c",
        "MATCH (a:P) WHERE a.u < 3 MATCH (a)-[r:R]->(b), (c)-[s:R]->(b) WHERE a <> c AND r.w < s.w "
        "RETURN a.u AS a, c.u AS c, r.w AS r, s.w AS s",
        "MATCH (a:P), (b:P) WHERE a.u < 4 AND b.u < 4 MATCH (a)-[:R]->(x), (x)<-[:R]-(b), (b)-[:R]->(a) "
        "RETURN a.u AS a, b.u AS b, x.u AS x",
        "MATCH (a:P) MATCH (a)-[:R]->(b), (c:H) WHERE c.k = a.k AND c.u < 110 RETURN a.u AS a, b.u AS b, c.u AS c",
        "MATCH (a:P) MATCH (a), (b:Q) RETURN a.u AS a, b.u AS b",
        "MATCH (a:P) WHERE a.u < 6 MATCH (a)-[:R]->(b), (b)-[:R]->(c) RETURN count(*) AS n",
        "MATCH (a) MATCH (a)-[:R]->(b), (b)-[s]-(c) WHERE c.k > 0 RETURN count(*) AS n",
        "UNWIND [1, 2, 3, 1] AS i MATCH (a {u: i}) MATCH (a)-[:R]->(b), (b)-[:R]->(c) RETURN i, a.u AS a, c.u AS c",
        "MATCH (a:P)-[:R]->(b) WITH a, count(b) AS n MATCH (a)-[:R]->(x), (x)-[:R]->(y) WHERE n > 1 "
        "RETURN a.u AS a, n, y.u AS y",
        "MATCH (a:P) OPTIONAL MATCH (a)-[:R]->(b), (b)-[:S]->(c) RETURN a.u AS a, b.u AS b, c.u AS c",
        "MATCH ()-[r:S]->() MATCH (a)-[r]->(b), (b)-[:R]->(c) RETURN a.u AS a, c.u AS c",
        "UNWIND [1, null] AS a MATCH (x:Q), (y:Q) RETURN a, x.u AS x, y.u AS y",
        "OPTIONAL MATCH (a:Nothing) WITH a MATCH (a)-[:R]->(b), (b)-[:R]->(c) RETURN count(*) AS n",
        "MATCH (a:Q) DETACH DELETE a WITH a MATCH (a)-[:R]->(b), (c:Q) RETURN count(*) AS n",
    ],
)


# Comma parts the slot rows leave to the join of records (a path, variable
# length, OPTIONAL): keyed by the WHERE's equalities
# between parts that share nothing (EqualityJoin), with Integers equal to
# Floats, -0.0, NaN, Nulls, Strings and lists among the keys, and through a
# hash table on shared nodes where both sides hold many records (HashJoin).
test_parts_joined_as_records = table(
    same_rows, GRAPH,
    [
        "MATCH p = (a:P)-[:R]->(x), (b) WHERE x.k = b.k RETURN a.u AS a, x.u AS x, b.u AS b, length(p) AS l",
        "MATCH p = (a:P)-[:R]->(x), (b:H) WHERE x.k = b.k AND a.u = b.u % 10 RETURN a.u AS a, x.u AS x, b.u AS b",
        "MATCH (a)-[:R*1..2]->(x), (b) WHERE x.k = b.k AND a.u < 4 RETURN a.u AS a, x.u AS x, b.u AS b",
        "MATCH (a:P)-[:R]->(x), q = (c:H)-[:R]->(b) WHERE c.k = x.k AND x.u < 3 RETURN x.u AS x, c.u AS c",
        "MATCH (a:P)-[r:R*1]->(x), (b:P) WHERE b.k = a.k AND x.k = b.u RETURN a.u AS a, x.u AS x, b.u AS b",
        "MATCH (h:H)-[:R]->(a), p = (g:H)-[:R]->(a) WHERE (h.u + g.u) % 17 = 0 RETURN h.u AS h, g.u AS g",
        "MATCH (h:H)-[:R]->(a), p = (g:H)-[:R]->(a) WHERE h.u < g.u RETURN count(*) AS n, sum(g.u - h.u) AS d",
        "MATCH (a:P {u: 1}) OPTIONAL MATCH (h:H)-[:R]->(a), (g:H)-[:R]->(a) WHERE (h.u * g.u) % 23 = 1 "
        "RETURN h.u AS h, g.u AS g",
        "MATCH (a:Q) OPTIONAL MATCH (h:H)-[:R]->(a), (g:H)-[:R]->(a) RETURN a.u AS a, h, g",
    ],
)

test_parts_joined_as_records_failures = table(
    same_failure, GRAPH,
    [
        "MATCH p = (a:P)-[:R]->(x), (b:H) WHERE x.k = b.k AND x.u.y = 1 RETURN count(*) AS n",
        "MATCH (a:P)-[:R*1..2]->(x), (b:H) WHERE x.k = b.k AND b.u.y = 1 RETURN count(*) AS n",
    ],
)


# Comma parts joined on store slots with the WHERE's conjuncts across parts
# (SlotPartJoin): equalities as hash keys (several, on expressions, on
# relationships, on lists and maps, with Integers equal to Floats, -0.0,
# NaN, Nulls, Strings and lists among the keys), node and relationship
# identities tested on the slots, other conjuncts tested once their parts
# are joined, three parts, parts that share nothing, a variable of two
# parts, a name the row binds, and DISTINCT, ORDER BY and LIMIT after.
test_parts_joined_on_equalities_and_conjuncts = table(
    same_rows, GRAPH,
    [
        "MATCH (a:P), (b:H) WHERE a.k = b.k RETURN a.u AS a, b.u AS b",
        "MATCH (a), (b) WHERE a.k = b.k RETURN a.u AS a, b.u AS b",
        "MATCH (a), (b) WHERE b.k = a.k AND a.u <> b.u RETURN a.u AS a, b.u AS b",
        "MATCH (a:P), (b:H) WHERE a.u < 4 AND a.k + 1 = b.k RETURN a.u AS a, b.u AS b",
        "MATCH (a:H), (b:H) WHERE a.k = b.k % 2 AND a.u < 110 AND b.u < a.u RETURN count(*) AS n",
        "MATCH (a:P), (b:P) WHERE [a.k, 1] = [b.k, 1.0] RETURN a.u AS a, b.u AS b",
        "MATCH (a:P), (b:P) WHERE {x: a.k, y: a.u % 2} = {y: b.u % 2, x: b.k} RETURN a.u AS a, b.u AS b",
        "MATCH (a:P), (b:Q) WHERE a.k = b.k RETURN a.u AS a, b.u AS b",
        "MATCH (a:P), (b:H), (c) WHERE a.k = b.k AND c.k = a.k AND b.u < 110 RETURN a.u AS a, b.u AS b, c.u AS c",
        "MATCH (a:P)-[:R]->(b), (c:H), (d:Q) WHERE c.k = a.k AND d.u > c.u % 5 RETURN count(*) AS n",
        "MATCH (a)-[:R]->(b), (c:H)-[:R]->(b) WHERE a.k = c.k AND a <> c RETURN a.u AS a, c.u AS c",
        "MATCH (a:Q), (b:P) WHERE a.u > b.u RETURN a.u AS a, b.u AS b",
        "MATCH (a:P), (b:H) WHERE a.k = b.k RETURN DISTINCT b.k AS k ORDER BY k",
        "MATCH (a:P), (b:H) WHERE a.k = b.k RETURN a.u AS a, b.u AS b ORDER BY b DESC, a LIMIT 7",
        "MATCH (a:P), (a)-[:R]->(b), (c:H) WHERE c.k = b.k RETURN a.u AS a, b.u AS b, c.u AS c",
        "MATCH (a)-[r:R]->(b), (c:H) WHERE r.w = c.u - 100 RETURN r.w AS r, c.u AS c",
        "MATCH (a)-[r:R]->(b), (c)-[s:R]->(d) WHERE r = s RETURN a.u AS a, d.u AS d, r.w AS r",
        "MATCH (a)-[r:R]->(b), (c)-[s:R]->(d) WHERE r <> s AND a = d RETURN a.u AS a, b.u AS b, c.u AS c",
        "MATCH (a:P)-[:R]->(b), (c:P)-[:R]->(b) WHERE a = c RETURN a.u AS a, b.u AS b",
        "MATCH (a)-[r:R]->(b), (c) WHERE r = c RETURN count(*) AS n",
        "MATCH (h:H {u: 101}) MATCH (a:P), (b:H) WHERE a.k = b.k AND b.u < h.u + 5 RETURN a.u AS a, b.u AS b",
        "MATCH (a:P), (b:P) WHERE a.k = b.k OR a.k IS NULL RETURN a.u AS a, b.u AS b",
        "MATCH (a:P), (b:P) WHERE a.k IS NULL AND a.u < b.u RETURN a.u AS a, b.u AS b",
        "MATCH (a:P), (b:P) WHERE a.k <= b.k AND b.k = a.k RETURN a.u AS a, b.u AS b",
        "MATCH (a:P), (b:H) WHERE b.k = a.u AND a.k - 1 = 0 RETURN count(*) AS n",
    ],
)

# The same joins where evaluating a conjunct fails: the same failure under
# both plans.
test_parts_joined_on_equalities_failures = table(
    same_failure, GRAPH,
    [
        "MATCH (a:P), (b:H) WHERE a.k - 1 = b.k RETURN count(*) AS n",
        "MATCH (a:P), (b:H) WHERE a.u.x = 1 AND a.k = b.k RETURN count(*) AS n",
        "MATCH (a:P), (b:P) WHERE a.k = b.k AND a.k - b.k = 0 RETURN count(*) AS n",
        "MATCH (a:P), (b:P) WHERE a.k = b.k AND a.u.x = 1 RETURN count(*) AS n",
    ],
)


# Conjuncts across comma parts other than `=` and `<>` of two entities,
# tested on the stored records once their parts are joined (SlotPartJoin
# with CompiledExpressions): comparisons, string predicates, arithmetic,
# IN, OR and NOT over Integers, Floats, NaN, Nulls, missing keys, Strings
# and lists; and WHEREs every conjunct of which the join tests (a part's
# own, a key, a check), where a pair found true for each is not asked the
# WHERE again, beside ones that read the row or a call.
test_parts_joined_on_compiled_checks = table(
    same_rows, GRAPH,
    [
        "MATCH (a:P), (b:P) WHERE a.k < b.k RETURN a.u AS a, b.u AS b",
        "MATCH (a:P), (b:Q) WHERE a.k >= b.k OR b.k IS NULL RETURN a.u AS a, b.u AS b",
        "MATCH (a:P), (b:P) WHERE a.k + b.k > 0 RETURN a.u AS a, b.u AS b",
        "MATCH (a:P), (b:Q) WHERE a.k STARTS WITH b.k RETURN a.u AS a, b.u AS b",
        "MATCH (a), (b:Q) WHERE b.k ENDS WITH a.k OR a.k CONTAINS b.k RETURN a.u AS a, b.u AS b",
        "MATCH (a:P), (b:P) WHERE NOT a.u >= b.u AND a.k IN [b.k, 2] RETURN a.u AS a, b.u AS b",
        "MATCH (a)-[r:R]->(b), (c:H) WHERE r.w > c.u - 105 AND c.u < 108 RETURN r.w AS r, c.u AS c",
        "MATCH (a)-[r:R]->(b), (c)-[s:R]->(d) WHERE r.w + 1 = s.w AND a <> d RETURN r.w AS r, s.w AS s",
        "MATCH (a:P), (b:H) WHERE a.u < 4 AND b.u < 110 AND a.k = b.k AND a.u <= b.k + 1 RETURN a.u AS a, b.u AS b",
        "MATCH (a:P), (b:P) WHERE a.k = b.k AND a.u <> b.u RETURN a.u AS a, b.u AS b",
        "MATCH (a:P), (b:P) WHERE a.k = b.k AND (a.u < b.u OR a.k IS NULL) RETURN a.u AS a, b.u AS b",
        "MATCH (a:P), (b:P) WHERE [a.k] = [b.k] AND a.u < b.u RETURN a.u AS a, b.u AS b",
        "MATCH (a:P), (b:H) WHERE b.k = a.k AND a.u % 2 = 1 AND b.u % 3 = 0 RETURN count(*) AS n",
        "MATCH (a:P), (b:H) WHERE a.k = b.k AND a.u * 4611686018427387904 < b.u RETURN a.u AS a, b.u AS b",
        "MATCH (a:P), (b:H), (c:Q) WHERE a.k = b.k AND b.u < 104 AND c.u > a.u AND c.k IS NOT NULL "
        "RETURN a.u AS a, b.u AS b, c.u AS c",
        "MATCH (a:P), (b:P) WHERE a.k = b.k AND a.u < b.u RETURN a.u AS a, b.u AS b ORDER BY b DESC, a LIMIT 4",
        "MATCH (h:H {u: 101}) MATCH (a:P), (b:H) WHERE a.k = b.k AND b.u < h.u + 3 RETURN a.u AS a, b.u AS b",
        "MATCH (a:P), (b:Q) WHERE a.k = b.k AND toString(a.u) < toString(b.u) RETURN a.u AS a, b.u AS b",
        "MATCH (a:P), (b:P) WHERE a.k = b.k AND a.u < b.u AND b.u < $top RETURN a.u AS a, b.u AS b",
    ],
    params={"top": 8},
)

# Such checks where evaluating one fails: the same failure under both plans.
test_parts_joined_on_compiled_checks_failures = table(
    same_failure, GRAPH,
    [
        "MATCH (a:P), (b:P) WHERE a.u < b.u AND a.k * b.k > 0 RETURN count(*) AS n",
        "MATCH (a:P), (b:Q) WHERE a.k = b.k AND a.k - b.u < 0 RETURN count(*) AS n",
        "MATCH (a:P), (b:P) WHERE a.k = b.k AND a.u < b.u AND b.u < $missing RETURN count(*) AS n",
    ],
)
