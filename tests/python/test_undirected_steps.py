"""Undirected steps: each relationship is matched once from either end, a
self-loop once, parallel relationships each on their own, and no
relationship twice on one path; the same under the optimised and the plain
plan, on every store class."""

import pytest

from plan_pairs import CLASSES, both_plans

# P nodes 1, 2, 3 and a Q node 4. Between 1 and 2 three parallel K
# relationships (w 1 and 3 one way, w 2 the other); self-loops on 1 (K) and
# on 3 (L); 2 -L-> 3 and 3 -K-> 4.
GRAPH = ("CREATE (a:P {u: 1}), (b:P {u: 2}), (c:P {u: 3}), (d:Q {u: 4}), "
         "(a)-[:K {w: 1}]->(b), (b)-[:K {w: 2}]->(a), (a)-[:K {w: 3}]->(b), (a)-[:K {w: 4}]->(a), "
         "(c)-[:L {w: 5}]->(c), (b)-[:L {w: 6}]->(c), (c)-[:K {w: 7}]->(d)")

# A ring of 40 nodes: more distinct records than a small set holds at first.
RING = ("UNWIND range(0, 39) AS i CREATE (:R {u: i, g: i % 3}) WITH count(*) AS made "
        "MATCH (x:R), (y:R) WHERE y.u = (x.u + 1) % 40 CREATE (x)-[:N]->(y)")


def rows(*tuples, keys):
    return [dict(zip(keys, t)) for t in tuples]


CASES = [
    # Every K relationship from both ends; the self-loop once.
    (GRAPH, "MATCH (x)-[r:K]-(y) RETURN x.u AS x, y.u AS y, r.w AS w ORDER BY w, x",
     rows((1, 2, 1), (2, 1, 1), (1, 2, 2), (2, 1, 2), (1, 2, 3), (2, 1, 3), (1, 1, 4), (3, 4, 7), (4, 3, 7),
          keys=("x", "y", "w"))),
    (GRAPH, "MATCH (x:P)-[:K]-(y:P) RETURN count(*) AS c, count(DISTINCT y) AS d", [{"c": 7, "d": 2}]),
    (GRAPH, "MATCH (x)-[]-(y) WHERE x.u = 2 RETURN y.u AS y, count(*) AS c, count(DISTINCT y) AS d ORDER BY y",
     rows((1, 3, 1), (3, 1, 1), keys=("y", "c", "d"))),
    # Both ends one variable: the self-loops, each once.
    (GRAPH, "MATCH (x)-[r]-(x) RETURN x.u AS x, r.w AS w ORDER BY w", rows((1, 4), (3, 5), keys=("x", "w"))),
    (GRAPH, "MATCH (x)-[:K]-(x) RETURN count(*) AS c", [{"c": 1}]),
    # One-hop counts per start.
    (GRAPH, "MATCH (x)-[:K]-(y:P) RETURN x.u AS x, count(*) AS c ORDER BY x",
     rows((1, 4), (2, 3), (4, 1), keys=("x", "c"))),
    (GRAPH, "MATCH (x:P) RETURN x.u AS x, size([(x)-[:K|L]-(y) | y.u]) AS c ORDER BY x",
     rows((1, 4), (2, 4), (3, 3), keys=("x", "c"))),
    # A relationship bound before: matched from both of its ends, a self-loop once.
    (GRAPH, "MATCH ()-[r:L]->() MATCH (x)-[r]-(y) RETURN x.u AS x, y.u AS y, r.w AS w ORDER BY w, x",
     rows((3, 3, 5), (2, 3, 6), (3, 2, 6), keys=("x", "y", "w"))),
    # Two steps never take one relationship twice, parallel ones are distinct.
    (GRAPH, "MATCH (x {u: 1})-[r]-(y)-[s]-(z) RETURN r.w AS r, s.w AS s, z.u AS z ORDER BY r, s",
     rows((1, 2, 1), (1, 3, 1), (1, 6, 3), (2, 1, 1), (2, 3, 1), (2, 6, 3), (3, 1, 1), (3, 2, 1), (3, 6, 3),
          (4, 1, 2), (4, 2, 2), (4, 3, 2), keys=("r", "s", "z"))),
    (GRAPH, "MATCH (x)-[r:K]-(y)-[s:K]-(x) WHERE x.u = 1 RETURN r.w AS r, s.w AS s ORDER BY r, s",
     rows((1, 2), (1, 3), (2, 1), (2, 3), (3, 1), (3, 2), keys=("r", "s"))),
    # Variable length: the self-loop is one step, taken once.
    (GRAPH, "MATCH (x {u: 3})-[:L*1..2]-(y) RETURN y.u AS y, count(*) AS c ORDER BY y",
     rows((2, 2), (3, 1), keys=("y", "c"))),
    # Back and forth over the parallel relationships and the self-loop, each
    # at most once on a path (a path and its reverse from one start once).
    (GRAPH, "MATCH (x {u: 1})-[:K*1..3]-(y) RETURN y.u AS y, count(*) AS c ORDER BY y",
     rows((1, 10), (2, 9), keys=("y", "c"))),
    # The path of length 0 besides the single steps.
    (GRAPH, "MATCH (x {u: 2})-[:K*0..1]-(y) RETURN y.u AS y, count(*) AS c ORDER BY y",
     rows((1, 3), (2, 1), keys=("y", "c"))),
    # A variable-length step after a single one never takes its relationship.
    (GRAPH, "MATCH (x {u: 1})-[r:K]-(y)-[:K*1..2]-(z) RETURN z.u AS z, count(*) AS c ORDER BY z",
     rows((1, 15), (2, 6), keys=("z", "c"))),
    # Paths longer than a few steps: round the ring either way, the whole
    # ring once; and without the relationship the step before took.
    (RING, "MATCH p = (x:R {u: 0})-[:N*]-(y) RETURN count(*) AS c, count(DISTINCT y) AS d, max(length(p)) AS m",
     [{"c": 79, "d": 40, "m": 40}]),
    (RING, "MATCH p = (x:R {u: 0})-[:N]->(y)-[:N*]-(z) "
           "RETURN count(*) AS c, count(DISTINCT z) AS d, max(length(p)) AS m",
     [{"c": 39, "d": 39, "m": 40}]),
    # count(DISTINCT) over many records, in one group and in several.
    (RING, "MATCH (x:R)-[:N]-(y) RETURN count(*) AS c, count(DISTINCT y) AS d, count(DISTINCT x) AS e",
     [{"c": 80, "d": 40, "e": 40}]),
    (RING, "MATCH (x:R)-[:N]-(y) RETURN x.g AS g, count(*) AS c, count(DISTINCT y) AS d ORDER BY g",
     rows((0, 28, 28), (1, 26, 26), (2, 26, 26), keys=("g", "c", "d"))),
]


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize(("setup", "query", "expected"), CASES)
def test_undirected_steps(cls, setup, query, expected):
    optimised, plain = both_plans(cls, setup, query)
    assert optimised == ("rows", expected)
    assert plain == optimised
