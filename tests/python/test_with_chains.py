"""WITH clauses that pass a MATCH's variables on beside items they compute
(`WITH a, b, b.age - a.age AS gap`): the variables go on as store records
under the optimised plan, bound whole under the plain one, with the same
rows, columns and errors."""

import pytest

from plan_pairs import CLASSES, PEOPLE, plain_plan, rules_off, same_outcome, same_rows, table

from vyn import _vyn

CHAIN = "MATCH (a:P)-[:K]->(b:P) "

test_computed_beside_records = table(
    same_outcome,
    PEOPLE,
    [
        # A string age: the computed item fails as the plain plan's does.
        CHAIN + "WITH a, b, b.age - a.age AS gap WITH a.city AS city, gap WHERE gap > 10 RETURN city, gap",
        CHAIN + "WHERE a.age < b.age WITH a, b, b.age - a.age AS gap WITH a.city AS city, gap WHERE gap > 10 "
        "RETURN city, gap ORDER BY city, gap",
        CHAIN + "WITH a, b, a.city AS c WHERE c IS NULL RETURN a.u AS a, b.u AS b, c ORDER BY a, b",
        CHAIN + "WITH a, b.city AS bc WHERE bc = a.city RETURN a.u AS u, bc ORDER BY u",
        # Renamed variables and names shadowed by computed items.
        CHAIN + "WITH a AS x, b, b.u AS bu RETURN x.u AS x, bu ORDER BY x, bu",
        CHAIN + "WITH a, a.u AS b RETURN a.u AS a, b ORDER BY a, b",
        CHAIN + "WITH a, {u: a.u + 100} AS b RETURN b.u AS bu ORDER BY bu",
        CHAIN + "WITH a, a.u AS b WHERE b > 1 RETURN a.u AS au, b ORDER BY au",
        CHAIN + "WITH b, a.city AS a RETURN a, b.u AS bu ORDER BY a, bu",
        CHAIN + "WITH a, 1 AS b RETURN a.u AS u, b ORDER BY u",
        CHAIN + "WITH a, b.u + 10 AS `a.u` RETURN a.u AS u ORDER BY u",
        CHAIN + "WITH b AS `a.u`, a, 1 AS one RETURN a.u AS u, one ORDER BY u",
        # Whole nodes read after the WITH: returned, ordered, compared, keyed.
        CHAIN + "WITH a, b.u AS bu RETURN a, bu ORDER BY a.u, bu",
        CHAIN + "WITH a, b.u AS bu RETURN a ORDER BY a.age DESC, bu LIMIT 3",
        CHAIN + "WITH a, b, a.u AS au WHERE a <> b RETURN au, b.u AS bu ORDER BY au, bu",
        CHAIN + "WITH a, b.u AS bu RETURN DISTINCT a.city AS city, bu ORDER BY city, bu",
        CHAIN + "WITH a, b.u AS bu RETURN DISTINCT a ORDER BY a.u",
        CHAIN + "WITH a, b.u AS bu RETURN a, collect(bu) AS bus ORDER BY a.u",
        CHAIN + "WITH a, b.u AS bu WITH a, count(bu) AS n RETURN a.u AS u, n ORDER BY u",
        CHAIN + "WITH a, b.age AS ba RETURN a.city AS city, count(*) AS n, sum(ba) AS s ORDER BY city",
        CHAIN + "WITH a, b.u AS bu RETURN id(a) = id(a) AS same, labels(a) AS l, keys(a) AS k, bu ORDER BY bu",
        CHAIN + "WITH a, b, CASE WHEN a.age < b.age THEN 1 ELSE 0 END AS up RETURN sum(up) AS s, count(a) AS c",
        # Chains of such WITHs, and a WITH passing a computed column on.
        CHAIN + "WITH a, b, b.u - a.u AS gap WITH a, gap, a.u * 10 AS t WHERE gap > 0 RETURN a.u AS u, gap, t "
        "ORDER BY u, gap",
        CHAIN + "WITH a, b, a.u AS au WITH a, au RETURN a.u AS u, au ORDER BY u, au",
        CHAIN + "WITH a, b, a.u AS au WITH b, au WHERE au < 3 RETURN b.u AS u, au ORDER BY u, au",
        CHAIN + "WITH a, b.u AS bu WITH a, bu, bu + 1 AS next RETURN a.u AS u, next ORDER BY u, next",
        CHAIN + "WITH a, b.u AS bu ORDER BY bu LIMIT 3 RETURN a.u AS u, bu",
        # A WITH passing computed columns on, alone or beside records:
        # filtered, reordered, some dropped, Null, then grouped, DISTINCT,
        # ordered, or under a LIMIT.
        CHAIN + "WITH a, b, b.u - a.u AS gap WITH gap WHERE gap > 0 RETURN gap ORDER BY gap",
        CHAIN + "WITH a, b, b.age - a.age AS gap WITH gap WHERE gap > 10 RETURN count(*) AS c, sum(gap) AS s",
        CHAIN + "WITH a, b, b.u - a.u AS gap, a.u AS au WITH au, b, gap WHERE gap <> 0 WITH b, gap "
        "RETURN b.u AS bu, gap ORDER BY bu, gap",
        CHAIN + "WITH a, b, b.city AS bc WITH a, bc WHERE bc IS NULL RETURN a.u AS u, bc ORDER BY u",
        CHAIN + "WITH a, b, b.u % 2 AS odd WITH a, odd RETURN DISTINCT odd, a.city AS city ORDER BY odd, city",
        CHAIN + "WITH a, b, b.u AS bu WITH bu, a WITH a.city AS city, bu % 2 AS odd, count(*) AS c "
        "RETURN city, odd, c ORDER BY city, odd",
        CHAIN + "WITH a, b, b.u AS bu WITH a, bu RETURN a, bu ORDER BY a.u, bu",
        CHAIN + "WITH a, b, b.u AS bu WITH a, bu ORDER BY bu DESC, a.u RETURN a.u AS au, bu",
        CHAIN + "WITH a, b, b.u AS bu WITH a, bu LIMIT 2 RETURN count(a) AS c",
        CHAIN + "WITH a, b, b.u AS bu WITH b, bu OPTIONAL MATCH (b)-[:K]->(c:P) WITH b, bu, c.u AS cu "
        "RETURN b.u AS u, bu, cu ORDER BY u, bu, cu",
        # Relationships, earlier bindings, OPTIONAL MATCH rows with Null nodes.
        "MATCH (a:P)-[r:K]->(b:P) WITH r, a.u AS au RETURN r.w AS w, au ORDER BY au, w",
        "MATCH (a:P)-[r:K]->(b:P) WITH r, a.u AS au RETURN r, type(r) AS t, au ORDER BY au, r.w",
        "UNWIND [1, 2] AS x MATCH (a:P)-[:K]->(b:P) WITH a, x, b.u + x AS s RETURN a.u AS u, x, s ORDER BY u, x, s",
        "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:Q) WITH a, b, a.u AS au RETURN au, b ORDER BY au",
        "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) WITH a, b, b.u AS bu RETURN a.u AS au, b.u AS b, bu "
        "ORDER BY au, bu",
        "OPTIONAL MATCH (a:P)-[:K]->(b {u: 99}) WITH a, b, 1 AS one RETURN a, b, one",
        # Reads that fail, a variable read after the WITH dropped it.
        CHAIN + "WITH a, b.city AS c RETURN a.u + c AS s",
        CHAIN + "WITH a, b.u AS bu RETURN b.u",
        CHAIN + "WITH a, b.u / 0 AS q RETURN count(*) AS c",
    ],
)

test_computed_columns_in_order = table(
    lambda cls, setup, query, params: same_rows(cls, setup, query, params, columns=True),
    PEOPLE,
    [
        CHAIN + "WITH a, b.u AS bu, a.u AS au RETURN * ORDER BY au, bu",
        CHAIN + "WITH b.u AS bu, a, b RETURN * ORDER BY bu, a.u",
        CHAIN + "WITH a, b.u AS bu WITH * WHERE bu > 1 RETURN * ORDER BY bu, a.u",
        CHAIN + "WITH a, b, a.u AS au, b.u AS bu WITH bu, b WHERE bu > 1 RETURN * ORDER BY bu, b.u",
        CHAIN + "WITH a, b, a.u AS au, b.u AS bu WITH bu, au, a RETURN * ORDER BY au, bu",
    ],
)


# A node deleted after the WITH that passed it on: the later read fails alike.
@pytest.mark.parametrize("cls", CLASSES)
def test_a_node_deleted_after_the_with(cls):
    same_outcome(cls, PEOPLE, CHAIN + "WITH a, b.u AS bu DETACH DELETE a RETURN a.u AS u, bu")
    same_outcome(cls, PEOPLE, CHAIN + "WITH a, b.u AS bu DETACH DELETE a WITH a, bu RETURN bu")


def test_the_with_hands_the_records_on():
    with plain_plan(False), rules_off([]):
        plan = _vyn._explain(CHAIN + "WITH a, b, b.age - a.age AS gap WITH a.city AS city, gap RETURN count(*)")
    assert "ThinComputingWith" in plan


# Long chains: a WITH renaming entity reads beside computed columns it
# passes on (`WITH a.city AS city, gap`) lets the next clause read
# `a.city` itself; neighbours with `*`, DISTINCT, ORDER BY ... LIMIT,
# shadowed names, Nulls, OPTIONAL MATCH rows, nodes read later and items
# failing on some rows.
test_long_chains = table(
    same_outcome,
    PEOPLE,
    [
        CHAIN + "WITH a, b WHERE a.age < b.age WITH a, b, b.age - a.age AS gap WITH a.city AS city, gap "
        "WHERE gap > 10 WITH city, gap % 5 AS bucket, count(*) AS c WITH city, bucket, c WHERE c > 0 "
        "WITH city, sum(c) AS total, count(bucket) AS buckets "
        "RETURN count(*) AS cities, sum(total) AS total, max(buckets) AS buckets",
        CHAIN + "WITH a, b, b.u - a.u AS gap WITH a.city AS city, gap WHERE gap > 0 "
        "RETURN city, gap % 2 AS odd, count(*) AS c ORDER BY city, odd",
        CHAIN + "WITH a, b, b.u - a.u AS gap WITH a.city AS city, gap WITH * WHERE gap <> 0 "
        "RETURN city, gap ORDER BY city, gap",
        CHAIN + "WITH a, b, b.u - a.u AS gap WITH DISTINCT a.city AS city, gap RETURN city, gap ORDER BY city, gap",
        CHAIN + "WITH a, b, b.u - a.u AS gap WITH a.city AS city, gap WITH DISTINCT city, gap % 2 AS odd "
        "RETURN city, odd ORDER BY city, odd",
        CHAIN + "WITH a, b, b.u - a.u AS gap WITH a.city AS city, gap ORDER BY gap DESC, city LIMIT 3 "
        "WITH city, gap WHERE gap > -5 RETURN city, gap",
        CHAIN + "WITH a, b, b.u - a.u AS gap WITH a.city AS city, gap WHERE gap > -5 "
        "RETURN city, gap ORDER BY gap, city LIMIT 2",
        CHAIN + "WITH a, b, b.u - a.u AS gap WITH a.age AS a, gap WHERE gap > 0 RETURN a, gap ORDER BY a, gap",
        CHAIN + "WITH a, b, b.u AS gap WITH a.age AS b, gap WITH b, gap WHERE b > gap RETURN b, gap ORDER BY b, gap",
        CHAIN + "WITH a, b, b.u AS gap WITH a.u AS gap, gap AS g RETURN gap, g ORDER BY gap, g",
        CHAIN + "WITH a, b, b.city AS bc WITH a.city AS ac, bc WHERE bc IS NULL OR ac IS NULL "
        "RETURN ac, bc ORDER BY ac, bc",
        CHAIN + "WITH a, b, b.city AS bc WITH a.nope AS n, bc WHERE n IS NULL RETURN n, bc ORDER BY bc",
        "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) WITH a, b, b.u AS bu WITH a.city AS city, bu "
        "WHERE bu IS NULL OR bu > 1 RETURN city, bu ORDER BY city, bu",
        "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:Q) WITH a, b.u AS bu WITH a.u AS u, bu RETURN u, bu ORDER BY u",
        "MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b:P) WITH a, b, a.u AS au WITH b.city AS bc, au "
        "RETURN bc, au ORDER BY au, bc",
        CHAIN + "WITH a, b, b.u - a.u AS gap WITH a.city AS city, gap, b WHERE gap > 0 "
        "RETURN city, gap, b ORDER BY city, gap",
        CHAIN + "WITH a, b, b.u - a.u AS gap WITH a.city AS city, gap, a WITH city, gap, a "
        "RETURN a, city, gap ORDER BY a.u, gap",
        CHAIN + "WITH a, b, [a.u, b.u] AS pair WITH a.city AS city, pair WHERE size(pair) = 2 "
        "RETURN city, pair ORDER BY city, pair",
        "UNWIND [1, 2] AS x MATCH (a:P) WITH a.u AS u, x WHERE x > 1 RETURN u, x ORDER BY u, x",
        "MATCH (n:P) WITH collect(n) AS ns UNWIND ns AS m MATCH (a:P {u: m.u}) WITH a.city AS c, m "
        "RETURN c, m.u AS mu ORDER BY mu",
        # Items failing on some rows (a string minus a number), also where
        # a later WHERE would drop every row.
        CHAIN + "WITH a, b, b.u - a.u AS gap WITH a.city AS city, gap WITH city - gap AS bad RETURN bad",
        CHAIN + "WITH a, b, b.u AS bu WITH a.city AS city, bu WITH city, bu, city - bu AS bad WHERE bu > 100 "
        "RETURN count(*) AS c",
        CHAIN + "WITH a, b, b.u AS bu WITH a.city AS city, bu WHERE city - bu > 0 RETURN count(*) AS c",
        CHAIN + "WITH a, b, b.city - a.u AS bad WITH a.city AS city, bad RETURN count(*) AS c",
        CHAIN + "WITH a, b, b.u AS bu WITH a.city AS city, bu, undefinedFunction(bu) AS x RETURN x",
        # A WITH passing some columns of the one before on: merged with it
        # where the rows meet the same items, and left where a dropped item
        # or two failing items in another order would fail differently.
        CHAIN + "WITH a, b, b.u - a.u AS gap WITH a, gap WHERE gap > 0 RETURN a.u AS u, gap ORDER BY u, gap",
        CHAIN + "WITH a, b, b.u - a.u AS gap, a.u AS au WITH gap, au, b WHERE au < gap "
        "RETURN gap, au, b.u AS bu ORDER BY gap, au",
        CHAIN + "WITH a, b, b.u - a.u AS gap, a.city - 1 AS bad WITH a, gap WHERE gap > 0 RETURN count(*) AS c",
        CHAIN + "WITH a, b, a.city - 1 AS x, b.city * 2 AS y WITH y, x RETURN count(*) AS c",
        CHAIN + "WITH a, b, a.city - 1 AS x, b.city * 2 AS y WITH x, y RETURN count(*) AS c",
        CHAIN + "WITH a, b, b.u AS bu WITH bu, bu * 2 AS d RETURN bu, d ORDER BY bu",
        CHAIN + "WITH a, b, b.u AS bu WITH bu WHERE a.u > 1 RETURN bu ORDER BY bu",
        CHAIN + "WITH a, b, b.u AS bu WITH DISTINCT bu RETURN bu ORDER BY bu",
        CHAIN + "WITH a, b, b.u AS bu WITH bu ORDER BY bu DESC LIMIT 2 RETURN bu",
        CHAIN + "WITH a, count(b) AS n WITH n WHERE n > 1 RETURN n ORDER BY n",
        CHAIN + "WITH a, b, rand() AS r WITH a WHERE a.u > 1 RETURN count(*) AS c",
        "MATCH (a:P) SET a.v = a.u WITH a, a.v + 1 AS w WITH w WHERE w > 2 RETURN w ORDER BY w",
    ],
)


def test_a_renaming_with_passes_computed_columns_on():
    with plain_plan(False), rules_off([]):
        plan = _vyn._explain(CHAIN + "WITH a, b, b.age - a.age AS gap WITH a.city AS city, gap WHERE gap > 10 "
                             "RETURN city, count(*) AS c")
    assert "Return a.city AS city, count(*) AS c (end)" in plan


def test_a_with_passing_columns_on_merges_with_the_one_before():
    with plain_plan(False), rules_off([]):
        plan = _vyn._explain(CHAIN + "WITH a, b, b.age - a.age AS gap WITH a, gap WHERE gap > 10 RETURN count(*)")
    # ... and the merged WITH gives its WHERE to the MATCH.
    assert "With a, b.age - a.age AS gap (stream)" in plan
    assert "Match (a:P)-[:K]->(b:P) WHERE b.age - a.age > 10" in plan
    assert "MergeProjections, WhereIntoMatch" in plan
