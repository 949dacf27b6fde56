"""A MATCH keeps its start test and chain walker from one input row to the
next: each row's matches must still read that row's values (in the start's
map, a step's map, the WHERE) and the store as that row finds it, under the
default plan as under the plain one."""

import pytest

import vyn
from plan_pairs import both_plans, both_plans_and_store, plain_plan

# A ring of :K over 40 people, an index on u.
SETUP = [
    "CREATE INDEX ON :P(u)",
    "UNWIND range(1, 40) AS i CREATE (:P {u: i, k: i % 4})",
    "MATCH (a:P), (b:P) WHERE b.u = a.u % 40 + 1 CREATE (a)-[:K {w: a.u % 3}]->(b)",
]

CASES = [
    # The start's map reads the row; a start no node passes between two that do.
    "UNWIND [5, 99, 6, 5] AS u MATCH (a:P {u: u})-[:K]->(b) RETURN count(*) AS n",
    "UNWIND [5, 99, 6, 5] AS u MATCH (a:P {u: u})-[:K]->(b)-[:K]->(c) RETURN u, c.u AS c",
    # A step's map reads the row.
    "UNWIND [0, 1, 2, 0] AS k MATCH (a:P {u: 7})-[:K]->(b)-[:K]->(c {k: k}) RETURN k, count(*) AS n",
    "UNWIND [0, 1, 2] AS w MATCH (a:P)-[:K {w: w}]->(b) RETURN w, count(*) AS n",
    # The WHERE reads the row and the last node.
    "UNWIND [1, 2, 1] AS k MATCH (a:P)-[:K]->(b)-[:K]->(c) WHERE c.k = k RETURN k, count(*) AS n",
    # A start bound by the row.
    "MATCH (a:P) WHERE a.u < 6 WITH a ORDER BY a.u MATCH (a)-[:K]->(b {k: a.k + 1}) RETURN a.u AS a, b.u AS b",
    # A label and a type no node had before the statement.
    "UNWIND [1, 2] AS i OPTIONAL MATCH (a:P {u: i})-[:NEW]->(b:Fresh) RETURN i, count(b) AS n",
]


@pytest.mark.parametrize("query", CASES)
def test_each_row_matches_with_its_own_values(query):
    default, plain = both_plans(vyn.Graph, SETUP, query)
    assert default[0] == "rows" and default[1]
    assert default == plain


UPDATING = [
    # Each row adds to what the next row's walk may reach, under a label and
    # a type the store did not know.
    "UNWIND [1, 2, 3] AS i MATCH (a:P {u: i}) CREATE (a)-[:NEW]->(:Fresh {i: i}) "
    "WITH i MATCH (b:P {u: i})-[:NEW]->(f:Fresh) RETURN i, count(f) AS n",
    "UNWIND [1, 2, 1] AS i MATCH (a:P {u: i})-[:K]->(b) SET b.k = b.k + 10 "
    "WITH i MATCH (c:P {u: i})-[:K]->(d) WHERE d.k > 9 RETURN i, d.k AS k",
    "UNWIND [2, 3, 2] AS i MATCH (a:P {u: i})-[r:K]->(b) DELETE r "
    "WITH i OPTIONAL MATCH (c:P {u: i})-[:K]->(d) RETURN i, count(d) AS n",
]


@pytest.mark.parametrize("query", UPDATING)
def test_each_row_matches_the_store_as_the_rows_before_left_it(query):
    state = "MATCH (n) OPTIONAL MATCH (n)-[r]->() RETURN count(DISTINCT n) AS nodes, count(r) AS rels, sum(n.k) AS k"
    default, plain = both_plans_and_store(vyn.Graph, SETUP, query, state)
    assert default[0][0] == "rows" and default[0][1]
    assert default == plain


# A pattern's map is worked out once for all the candidates of a row: each
# row must still see its own values, wherever the map stands. Each query
# runs once over rows that each give VAL a value, and once for each value
# written as a literal; the two must agree.
PER_ROW_MAPS = [
    "MATCH (a:P {k: VAL}) RETURN min(a.u) AS lo, count(*) AS n",
    "MATCH (a {k: VAL})-[:K]->(b) RETURN min(b.u) AS lo, count(*) AS n",
    "MATCH (a:P)-[:K]->(b {k: VAL}) RETURN min(a.u) AS lo, count(*) AS n",
    "MATCH (a:P)-[:K {w: VAL % 3}]->(b) RETURN min(a.u) AS lo, count(*) AS n",
    "MATCH (a:P)-[:K]->(b)-[:K]->(c:P {k: VAL}) RETURN min(a.u) AS lo, count(*) AS n",
    "MATCH (a:P {u: 1})-[:K*1..3]->(b {k: VAL}) RETURN collect(b.u) AS lo, count(*) AS n",
    "MATCH (a:P)-[:K]-(b:P {k: VAL}) WHERE a.u < 9 RETURN min(a.u) AS lo, count(*) AS n",
    "MATCH (a:P) WHERE a.u < 4 MATCH (a)-[:K]->(b {k: (a.u + VAL) % 4}) RETURN min(b.u) AS lo, count(*) AS n",
]


@pytest.mark.parametrize("query", PER_ROW_MAPS)
def test_a_map_over_many_rows_reads_each_rows_values(query):
    ks = [2, 0, 3, 1]
    over_rows = ("UNWIND $ks AS k " + query.replace("VAL", "(k + 0)")).replace("RETURN ", "RETURN k, ")
    for plain in (False, True):
        with plain_plan(plain):
            g = vyn.Graph()
            for statement in SETUP:
                g.execute(statement)
            got = {row["k"]: (row["lo"], row["n"]) for row in g.execute(over_rows, {"ks": ks})}
            want = {}
            for k in ks:
                row = g.execute(query.replace("VAL", str(k)))[0]
                if row["n"]:
                    want[k] = (row["lo"], row["n"])
            assert got == want


def test_a_map_entry_fails_only_where_a_candidate_reaches_it():
    g = vyn.Graph()
    for statement in SETUP:
        g.execute(statement)
    # Row 2 reaches the entry, which fails there; row 1's value of it (10)
    # must not stand in for row 2's.
    entry = "k: CASE u WHEN 1 THEN 1 - 'x' ELSE 10 END"
    for query in [f"UNWIND [2, 1] AS u MATCH (a:P {{u: u, {entry}}}) RETURN a.u AS u",
                  f"UNWIND [2, 1] AS u MATCH (a:P)-[:K]->(b {{u: u, {entry}}}) RETURN b.u AS u"]:
        with pytest.raises(RuntimeError, match="Cannot subtract STRING from INTEGER"):
            g.execute(query)
    # No node has u = 99: the entry after it is never evaluated.
    assert g.execute("UNWIND [99] AS u MATCH (a:P {u: u, k: 1 - 'x'}) RETURN a.u AS u") == []


def test_a_relationship_list_named_twice():
    # Within one chain a relationship is used once: a variable-length
    # variable named by two of its steps matches nothing. Two parts of one
    # pattern may share relationships: there the second part walks exactly
    # the relationships the first bound.
    rows = {
        "MATCH (x)-[r*1..2]->(y)-[r*1..2]->(z) RETURN x.n AS x, y.n AS y, z.n AS z": [],
        "MATCH (x)-[r*1..2]->(y), (p)-[r*1..2]->(q) RETURN x.n AS x, y.n AS y, p.n AS p, q.n AS q ORDER BY x, y": [
            {"x": "a", "y": "b", "p": "a", "q": "b"},
            {"x": "a", "y": "c", "p": "a", "q": "c"},
            {"x": "b", "y": "c", "p": "b", "q": "c"},
        ],
    }
    for query, want in rows.items():
        default, plain = both_plans(vyn.Graph, "CREATE (:N {n: 'a'})-[:R]->(:N {n: 'b'})-[:R]->(:N {n: 'c'})", query)
        assert default == plain == ("rows", want)
