"""A node or relationship variable bound to null (as after an OPTIONAL MATCH
that found nothing) matches nothing wherever it stands in a pattern, in every
construct that matches one, alike under both plans on every store class."""

import pytest

from plan_pairs import CLASSES, both_plans_and_store, same_rows

# A -> B -> C and A -> C.
ABC = "CREATE (a:A {n: 1})-[:R]->(b:B {n: 2}), (b)-[:R]->(c:C {n: 3}), (a)-[:R]->(c)"
NODE = "OPTIONAL MATCH (x:Nope) "
REL = "OPTIONAL MATCH ()-[x:Nope]->() "
COUNT = " RETURN count(*) AS c"


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize(
    "query, expected",
    [
        # Where the variable stands in one chain.
        (NODE + "MATCH (x)<-[:R]-(a)" + COUNT, [(0,)]),
        (NODE + "MATCH (a)-[:R]->(x)" + COUNT, [(0,)]),
        (NODE + "MATCH (a:A)-[:R]->(x)" + COUNT, [(0,)]),
        (NODE + "MATCH (a)-[:R]-(x)" + COUNT, [(0,)]),
        (NODE + "MATCH (a)-[:R]->(x)-[:R]->(b)" + COUNT, [(0,)]),
        (NODE + "MATCH (a)-[:R]->(x) RETURN a.n AS n", []),
        (REL + "MATCH (a)-[x]->(b)" + COUNT, [(0,)]),
        (REL + "MATCH (a)-[:R]->(b)-[x]->(c)" + COUNT, [(0,)]),
        # Variable-length steps: a null end, a null relationship list.
        (NODE + "MATCH (a)-[:R*]->(x)" + COUNT, [(0,)]),
        (NODE + "MATCH (a)-[:R*0..]->(x)" + COUNT, [(0,)]),
        (REL + "MATCH (a)-[x*]->(b)" + COUNT, [(0,)]),
        ("WITH null AS x MATCH (a)-[x:R*]->()" + COUNT, [(0,)]),
        # Bound otherwise than by an OPTIONAL MATCH, through a WITH.
        ("WITH null AS x MATCH (a)-[:R]->(x)" + COUNT, [(0,)]),
        ("UNWIND [null] AS x MATCH (a)-[x:R]->()" + COUNT, [(0,)]),
        (NODE + "WITH x, 1 AS k MATCH (a)-[:R]->(x)" + COUNT, [(0,)]),
        (NODE + "MATCH (a) MATCH (a)-[:R]->(x)" + COUNT, [(0,)]),
        # Bound, or not, by the clauses before: through WITH *, MERGE,
        # UNWIND and CALL ... YIELD; a WITH that drops it makes it new.
        ("WITH null AS x WITH * MATCH (a)-[:R]->(x)" + COUNT, [(0,)]),
        ("WITH null AS x, 1 AS k WITH k MATCH (x)-[:R]->(a)" + COUNT, [(3,)]),
        (NODE + "MERGE (m:A {n: 1}) WITH x, m MATCH (m)-[:R]->(x)" + COUNT, [(0,)]),
        (NODE + "WITH x UNWIND [1, 2] AS i MATCH (a)-[:R]->(x)" + COUNT, [(0,)]),
        ("WITH null AS x CALL db.labels() YIELD label MATCH (a)-[:R]->(x)" + COUNT, [(0,)]),
        ("OPTIONAL MATCH (x:Nope) WITH x AS y MATCH (x)-[:R]->(a)" + COUNT, [(3,)]),
        # In an EXISTS: the outer row's variables, after a WITH too.
        (NODE + "MATCH (a) WHERE EXISTS { MATCH (a)-[:R]->(b) MATCH (b)-[:R]->(x) }" + COUNT, [(0,)]),
        (NODE + "MATCH (a) WHERE EXISTS { WITH a, x MATCH (a)-[:R]->(x) }" + COUNT, [(0,)]),
        (NODE + "MATCH (a) WHERE EXISTS { WITH a MATCH (a)-[:R]->(x) }" + COUNT, [(0,)]),
        (NODE + "MATCH (a) WHERE EXISTS { (a)-[:R]->(b), (b)-[:R]->(x) }" + COUNT, [(0,)]),
        # A later part of the pattern.
        (NODE + "MATCH (a:A)-[:R]->(b), (b)-[:R]->(x)" + COUNT, [(0,)]),
        (NODE + "MATCH (n3:A)<-[r4]-(x), (x)<-[r5]-(n6)" + COUNT, [(0,)]),
        (NODE + "MATCH (a:A), (b:B) MATCH (a)-[:R]->(b), (b)-[:R]->(x)" + COUNT, [(0,)]),
        (NODE + "MATCH (a), (b) MATCH (a)-[:R]->(x)<-[:R]-(b)" + COUNT, [(0,)]),
        # EXISTS and pattern predicates: false, so NOT keeps every row.
        (NODE + "MATCH (a) WHERE EXISTS { MATCH (a)-[:R]->(x) }" + COUNT, [(0,)]),
        (NODE + "MATCH (a) WHERE EXISTS { (a)-[:R]->(x) }" + COUNT, [(0,)]),
        (NODE + "MATCH (a) WHERE NOT EXISTS { (a)-[:R]->(x) }" + COUNT, [(3,)]),
        (NODE + "MATCH (a) WHERE (a)-[:R]->(x)" + COUNT, [(0,)]),
        (NODE + "MATCH (a) WHERE NOT (a)-->(x)" + COUNT, [(3,)]),
        (NODE + "MATCH (a)-[:R]->(b) WHERE (b)-[:R]->(x)" + COUNT, [(0,)]),
        (NODE + "MATCH (a) RETURN EXISTS { (a)-[:R]->(x) } AS e, a.n AS n ORDER BY n",
         [(False, 1), (False, 2), (False, 3)]),
        # Pattern comprehensions: empty.
        (NODE + "MATCH (a) RETURN [(a)-[:R]->(x) | a.n] AS l, a.n AS n ORDER BY n", [([], 1), ([], 2), ([], 3)]),
        (NODE + "MATCH (a) RETURN sum(size([(a)-[:R]->(x) | 1])) AS c", [(0,)]),
        (NODE + "MATCH (a) UNWIND [(a)-[:R]->(x) | a.n] AS k" + COUNT, [(0,)]),
        # Shortest paths.
        (NODE + "MATCH p = shortestPath((a)-[:R*]->(x))" + COUNT, [(0,)]),
        (NODE + "MATCH p = allShortestPaths((x)-[:R*]->(a))" + COUNT, [(0,)]),
        # An OPTIONAL MATCH after: the row without a match; of several
        # parts, the part with the null leaves the whole pattern without one.
        (NODE + "MATCH (a:A) OPTIONAL MATCH (a)-[r:R]->(x) RETURN a.n AS n, r, x", [(1, None, None)]),
        (NODE + "MATCH (a:A) OPTIONAL MATCH (a)-[r:R]->(b:B), (b)-[:R]->(x) RETURN a.n AS n, b.n AS m, x",
         [(1, None, None)]),
        # Null for some rows only: the others match as before.
        ("MATCH (a) OPTIONAL MATCH (a)-[:R]->(x:C) WITH a, x MATCH (y)-[:R]->(x)" + COUNT, [(4,)]),
        ("MATCH (a) OPTIONAL MATCH (a)-[:R]->(x:C) WITH a, x MATCH (x)<-[:R]-(y) RETURN a.n AS n, y.n AS m ORDER BY n, m",
         [(1, 1), (1, 2), (2, 1), (2, 2)]),
        ("MATCH (a) OPTIONAL MATCH (a)-[r:R]->(:C) WITH a, r MATCH ()-[r]->()" + COUNT, [(2,)]),
        ("MATCH (a) OPTIONAL MATCH (a)-[:R]->(x:C) RETURN a.n AS n, size([(y)-[:R]->(x) | y]) AS s ORDER BY n",
         [(1, 2), (2, 2), (3, 0)]),
        ("MATCH (a) OPTIONAL MATCH (a)-[:R]->(x:C) WITH a, x WHERE EXISTS { (y)-[:R]->(x) } RETURN a.n AS n ORDER BY n",
         [(1,), (2,)]),
        ("MATCH (a) OPTIONAL MATCH (a)-[:R]->(x:C) WITH a, x WHERE EXISTS { MATCH (y)-[:R]->(b), (b)-[:R]->(x) } "
         "RETURN a.n AS n ORDER BY n", [(1,), (2,)]),
    ],
)
def test_a_null_bound_variable_matches_nothing(cls, query, expected):
    kind, rows = same_rows(cls, ABC, query)
    assert [tuple(r.values()) for r in rows] == expected


# An updating clause after such a MATCH has no row to work on.
@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize(
    "query",
    [
        NODE + "MATCH (a)-[:R]->(x) DETACH DELETE a RETURN count(*) AS c",
        NODE + "MATCH (b:B)<-[r]-(x), (x)<-[r5]-(n6) DETACH DELETE b RETURN count(*) AS c",
        NODE + "MATCH (a)-[:R]->(x) SET a.hit = true RETURN count(*) AS c",
    ],
)
def test_an_update_after_a_null_bound_match_changes_nothing(cls, query):
    fast, plain = both_plans_and_store(cls, ABC, query, "MATCH (n) WHERE n.hit IS NULL RETURN count(*) AS n")
    assert fast == plain
    assert fast[0][1] == [{"c": 0}]
    assert fast[1] == [{"n": 3}]
