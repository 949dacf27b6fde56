"""A MATCH whose matches only a grouping by their start node counts hands the
grouping one row per start node, standing for all of its matches: the
groups, their counts and their order must be the plain plan's, on every
kind of chain, and the shapes whose rows must be read one by one keep
them."""

import pytest

from plan_pairs import PEOPLE, plain_plan, same_outcome, same_rows, table
from vyn import _vyn

# PEOPLE, then a person gone with their relationships, a relationship of
# another type beside a K on one list, and a pair joined only by L.
CHANGED = [PEOPLE, "MATCH (n:P {u: 2}) DETACH DELETE n", "MATCH (a:P {u: 1}), (c:P {u: 3}) CREATE (a)-[:L]->(c)",
           "CREATE (:P {u: 7})-[:L]->(:Q {u: 8})"]

COUNTED = [
    "MATCH (a:P)-[:K]->(b) WITH a, count(b) AS n RETURN a.u AS a, n",
    "MATCH (a:P)-[:K]->(b) RETURN a.u AS u, count(*) AS n",
    "MATCH (a:P)-[:K]->(b:P) WITH a, count(*) AS n WHERE n > 1 RETURN a.u AS u, n",
    "MATCH (a:P)<-[:K]-(b:P) RETURN a.u AS u, count(b) AS n",
    "MATCH (a)-[r]-(b) RETURN a.u AS u, count(r) AS n, count(*) AS m",
    "MATCH (a)-[r:K|L]->(b) RETURN a.u AS u, count(r) AS n",
    "MATCH (a:P)-[:L]->(b) RETURN a.u AS u, count(*) AS n",
    "MATCH (a:P)-[:K]->(b:Q) RETURN a.u AS u, count(*) AS n",
    "MATCH (a:Nope)-[:K]->(b) RETURN a.u AS u, count(*) AS n",
    "MATCH (a:P)-[:K]->(b) RETURN a, count(a) AS n",
    "MATCH (a:P)-[:K]->(b) RETURN a.city AS city, count(*) AS n",
    "MATCH (a:P)-[:K]->(b) RETURN a.city AS city, a.age AS age, count(b) AS n",
    "MATCH (a:P {city: 'x'})-[:K {w: 1}]->(b) RETURN a.u AS u, count(*) AS n",
    "MATCH (a:P)-[:K]->(b {city: 'x'}) RETURN a.u AS u, count(*) AS n",
    # More than one step: the walker counts, each relationship once a match.
    "MATCH (a:P)-[:K]->(b)-[:K]->(c) RETURN a.u AS u, count(c) AS n",
    "MATCH (a)-[:K]-(b)-[:K]-(c) RETURN a.u AS u, count(*) AS n",
    "MATCH (a)-[:K]->(b)-[:K]->(a) RETURN a.u AS u, count(*) AS n",
    "MATCH (a:P)-[:K*1..2]->(b) RETURN a.u AS u, count(b) AS n",
    "MATCH (a:P)-[:K*0..1]-(b) RETURN a.u AS u, count(*) AS n",
    # Ordered, limited and filtered groupings, and clauses after.
    "MATCH (a:P)-[:K]->(b) WITH a, count(b) AS n ORDER BY n DESC, a.u LIMIT 2 RETURN a.u AS u, n",
    "MATCH (a:P)-[:K]-(b) RETURN a.u AS u, count(*) AS n ORDER BY n DESC, u",
    "MATCH (a:P)-[:K]-(b) RETURN a.u AS u, count(*) AS n ORDER BY n DESC, u SKIP 1 LIMIT 2",
    "MATCH (a:P)-[:K]->(b) WITH a, count(b) AS n WHERE n > 1 RETURN count(*) AS c",
    "MATCH (a:P)-[:K]->(b) WITH a, count(b) AS n MATCH (a)<-[:K]-(c) RETURN a.u AS u, n, c.u AS c",
    "MATCH (a:P)-[:K]->(b) WITH a, count(b) AS n SET a.n = n RETURN a.u AS u, a.n AS n",
    # Shapes whose rows are read one by one.
    "MATCH (a:P)-[:K]->(b) RETURN a.u AS u, count(*) * 2 AS n",
    "MATCH (a:P)-[:K]->(b) RETURN a.u AS u, count(DISTINCT b) AS n",
    "MATCH (a:P)-[:K]->(b) RETURN a.u AS u, count(b.city) AS n",
    "MATCH (a:P)-[:K]->(b) RETURN b.u AS u, count(*) AS n",
    "MATCH (a:P)-[:K]->(b) RETURN a.u + 1 AS u, count(*) AS n",
    "MATCH (a:P)-[:K]->(b) WHERE b.age > 40 RETURN a.u AS u, count(*) AS n",
    "MATCH p = (a:P)-[:K]->(b) RETURN a.u AS u, count(p) AS n",
    "MATCH (a:P)-[:K]->(b), (c:Q) RETURN a.u AS u, count(*) AS n",
    "MATCH (x:Q) MATCH (a:P)-[:K]->(b) RETURN a.u AS u, count(*) AS n",
    "MATCH (a:P)-[:K]->(b) RETURN DISTINCT a.u AS u, count(*) AS n",
    "MATCH (a:P)-[:K]->(b) WITH a, b, count(*) AS n RETURN a.u AS a, b.u AS b, n",
    "OPTIONAL MATCH (a:P)-[:K]->(b) RETURN a.u AS u, count(b) AS n",
]

test_counted_groups_give_the_plain_outcome = table(same_outcome, PEOPLE, COUNTED)
test_counted_groups_after_changes = table(same_rows, CHANGED, COUNTED)


@pytest.mark.parametrize("query, counted", [
    (COUNTED[0], True), (COUNTED[4], True), (COUNTED[11], True), (COUNTED[14], True), (COUNTED[17], True),
    (COUNTED[19], True), (COUNTED[25], False), (COUNTED[26], False), (COUNTED[27], False), (COUNTED[28], False),
    (COUNTED[29], False), (COUNTED[30], False), (COUNTED[31], False), (COUNTED[33], False), (COUNTED[34], False),
    (COUNTED[35], False), (COUNTED[36], False),
])
def test_the_plan_says_where_matches_are_counted_per_start(query, counted):
    with plain_plan(False):
        text = _vyn._explain(query)
    assert ("CountsPerStart" in text) == counted


def test_a_start_of_many_matches_counts_them_all():
    # Lists long enough to be kept by one shared type, and one that mixes two.
    import vyn
    for cls in (vyn.Graph, vyn.NetworKitGraph, vyn.CommunityGraph, vyn.ToolkitGraph):
        setup = ["UNWIND range(1, 40) AS i CREATE (:H {u: i})",
                 "MATCH (a:H), (b:H) WHERE a.u <= 3 AND b.u > 3 CREATE (a)-[:K]->(b)",
                 "MATCH (a:H {u: 2}), (b:H {u: 40}) CREATE (a)-[:L]->(b)"]
        for query in ["MATCH (a:H)-[:K]->(b) RETURN a.u AS u, count(b) AS n",
                      "MATCH (a:H)-[:K]->(b) WITH a, count(*) AS n RETURN sum(n) AS total",
                      "MATCH (a:H)<-[]-(b) RETURN a.u AS u, count(*) AS n ORDER BY u"]:
            rows = same_rows(cls, setup, query)[1]
            assert rows
