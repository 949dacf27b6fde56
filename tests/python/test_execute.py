"""Query execution from Python: Graph.execute and the module function execute."""

import datetime as dt
import logging

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import vyn
from vyn import Graph

RUNNERS = {
    "Graph": lambda *a, **k: Graph().execute(*a, **k),
    "function": lambda *a, **k: vyn.execute(*a, **k),
}
runners = pytest.mark.parametrize("run", RUNNERS.values(), ids=RUNNERS.keys())


@runners
def test_return_literal(run):
    assert run("RETURN 1 AS num") == [{"num": 1}]


@runners
def test_keys_follow_the_columns(run):
    (row,) = run("RETURN 2 AS b, 1 AS a")
    assert list(row) == ["b", "a"]


@runners
def test_query_without_return_gives_no_rows(run):
    assert run("CREATE (:N)") == []


@runners
def test_parameters(run):
    for params in ((), (None,), ({},)):
        assert run("RETURN 1 AS one", *params) == [{"one": 1}]
    assert run("RETURN $x AS v", {"x": 5}) == [{"v": 5}]
    assert run("RETURN $x AS v", params={"x": [1, {"k": "v"}]}) == [{"v": [1, {"k": "v"}]}]
    assert run(query="RETURN $Name AS v", params={"Name": "case kept"}) == [{"v": "case kept"}]


@runners
@pytest.mark.parametrize(
    "args, error, message",
    [
        ((b"RETURN 1",), TypeError, r"argument 'query': expected str, got bytes"),
        (("RETURN 1", [("x", 1)]), TypeError, r"argument 'params': expected dict or None, got list"),
        (("RETURN 1", {1: 2}), TypeError, r"^expected str, got int$"),
        (("RETURN $x", {"x": (1,)}), ValueError, r"^Unsupported Python type for Cypher value: <class 'tuple'>$"),
        (("RETURN 1", None, 3), TypeError, r"takes from 1 to 2 positional arguments but 3 were given"),
        ((), TypeError, r"missing 1 required positional argument: 'query'"),
        (("RETURN \ud800",), UnicodeEncodeError, ""),
    ],
)
def test_argument_errors(run, args, error, message):
    with pytest.raises(error, match=message or None):
        run(*args)


def test_failed_parameters_do_not_run_the_query():
    g = Graph()
    with pytest.raises(ValueError):
        g.execute("CREATE (:N {v: $v})", {"v": {1, 2}})
    with pytest.raises(TypeError):
        g.execute("CREATE (:N)", [1])
    assert g.node_count() == 0


@runners
def test_syntax_error(run):
    with pytest.raises(RuntimeError) as info:
        run("RETURN 1 +")
    assert str(info.value).startswith("Query execution error: Parse error: ")


@runners
def test_union_takes_the_first_columns(run):
    assert run("RETURN 1 AS a UNION RETURN 2 AS b") == [{"a": 1}, {}]


def test_module_function_starts_from_an_empty_graph_every_time():
    assert vyn.execute("CREATE (:L)") == []
    assert vyn.execute("MATCH (n:L) RETURN count(n) AS c") == [{"c": 0}]


def test_graph_keeps_what_queries_create():
    g = Graph()
    g.execute("CREATE (:L)")
    assert g.execute("MATCH (n:L) RETURN count(n) AS c") == [{"c": 1}]


def test_counts_are_live_counts():
    g = Graph()
    g.execute("CREATE (a:X {i: 1})-[:R]->(b:X {i: 2}), (c:X {i: 3})")
    g.execute("MATCH (c:X {i: 3}) DELETE c")
    assert (g.node_count(), g.edge_count()) == (2, 1)
    assert repr(g) == "Graph(nodes=2, relationships=1)"
    assert g.create_node([]) == 4


def test_nodes_relationships_and_paths():
    g = Graph()
    (row,) = g.execute("CREATE (a:A {x: 1})-[r:R {w: 2}]->(b:B) RETURN a, r, b")
    assert row["a"] == {"id": 1, "labels": ["A"], "properties": {"x": 1}}
    assert row["r"] == {"id": 1, "start_node_id": 1, "end_node_id": 2, "type": "R", "properties": {"w": 2}}
    assert list(row["r"]) == ["id", "start_node_id", "end_node_id", "type", "properties"]
    (p,) = g.execute("MATCH p = (:A)-[:R]->(:B) RETURN p")
    assert [n["id"] for n in p["p"]["nodes"]] == [1, 2]
    assert [r["id"] for r in p["p"]["relationships"]] == [1]


def test_direct_creation_is_visible_to_queries_with_property_order():
    g = Graph()
    a = g.create_node(["Person"], {"name": "Alice", "b": 1, "a": [{"x": None}]})
    b = g.create_node(("Person", "Admin", "Admin"), {})
    g.create_relationship(a, b, "KNOWS", {"since": 2020})
    (row,) = g.execute("MATCH (n:Person {name: 'Alice'}) RETURN n")
    assert list(row["n"]["properties"]) == ["name", "b", "a"]
    assert row["n"]["properties"]["a"] == [{"x": None}]
    (row,) = g.execute("MATCH (n:Admin) RETURN labels(n) AS l")
    assert sorted(row["l"]) == ["Admin", "Person"]
    assert g.execute("MATCH (:Person)-[k:KNOWS]->(:Person) RETURN k.since AS s") == [{"s": 2020}]


def test_temporal_results():
    (row,) = vyn.execute(
        "RETURN date('2024-01-02') AS d, localtime('10:30:00') AS lt, duration('P1D') AS du, duration('P1M') AS dm"
    )
    assert row["d"] == dt.date(2024, 1, 2)
    assert row["lt"] == dt.time(10, 30)
    assert row["du"] == dt.timedelta(days=1)
    assert row["dm"] == {"months": 1, "days": 0, "seconds": 0, "nanoseconds": 0}


def test_reentry_during_execute_is_refused():
    g = Graph()
    seen = []

    class Hook:
        def __index__(self):
            for call in (g.node_count, lambda: g.execute("RETURN 1")):
                try:
                    call()
                except RuntimeError as e:
                    seen.append(str(e))
            return 3

    assert g.execute("RETURN $x AS x", {"x": Hook()}) == [{"x": 3}]
    assert [s.split(":")[0] for s in seen] == ["Already mutably borrowed", "Already borrowed"]
    assert g.execute("RETURN 1 AS one") == [{"one": 1}]


def test_engine_events_reach_python_logging(caplog):
    caplog.set_level(logging.DEBUG, logger="vyn")
    Graph().execute("RETURN 1")
    messages = [r.getMessage() for r in caplog.records if r.name == "vyn"]
    assert any(m.startswith("AST built") for m in messages)
    assert any(m.startswith("Query completed") for m in messages)


scalars = (
    st.none()
    | st.booleans()
    | st.integers(min_value=-(2**63), max_value=2**63 - 1)
    | st.floats(allow_nan=False)
    | st.text()
)
values = st.recursive(
    scalars,
    lambda children: st.lists(children, max_size=4) | st.dictionaries(st.text(max_size=6), children, max_size=4),
    max_leaves=20,
)


@settings(max_examples=200, deadline=None)
@given(values)
def test_generated_values_roundtrip_through_return(value):
    (row,) = vyn.execute("RETURN $x AS x", {"x": value})
    assert row["x"] == value
    assert repr(row["x"]) == repr(value)


def _people(indexed):
    g = Graph()
    g.execute(
        "UNWIND range(0, 59) AS i "
        "CREATE (:Person {uid: CASE i % 4 WHEN 0 THEN i WHEN 1 THEN toFloat(i) WHEN 2 THEN toString(i) "
        "ELSE i % 3 END, city: 'c' + toString(i % 5)})"
    )
    if indexed:
        g.execute("CREATE INDEX ON :Person(uid)")
        g.execute("CREATE CONSTRAINT ON (c:City) ASSERT c.name IS UNIQUE")
    g.execute("UNWIND range(0, 4) AS i CREATE (:City {name: 'c' + toString(i)})")
    g.execute("MATCH (a:Person), (c:City) WHERE a.city = c.name CREATE (a)-[:LIVES_IN]->(c)")
    g.execute("MATCH (n:Person {uid: 8}) SET n.uid = 1000")
    g.execute("MATCH (n:Person {uid: 12}) DETACH DELETE n")
    g.execute("MATCH (n:Person {uid: 16}) REMOVE n:Person")
    return g


INDEX_QUERIES = [
    ("MATCH (n:Person {uid: $v}) RETURN n.uid AS u, n.city AS c", {"v": 1}),
    ("MATCH (n:Person {uid: $v}) RETURN n.uid AS u", {"v": 5.0}),
    ("MATCH (n:Person {uid: $v}) RETURN n.uid AS u", {"v": "6"}),
    ("MATCH (n:Person {uid: 1000}) RETURN n.uid AS u", None),
    ("MATCH (n:Person {uid: 8}) RETURN n.uid AS u", None),
    ("MATCH (n:Person {uid: 12}) RETURN n.uid AS u", None),
    ("MATCH (n:Person {uid: 16}) RETURN n.uid AS u", None),
    ("MATCH (n:Person {uid: null}) RETURN count(*) AS c", None),
    ("MATCH (n:Person) WHERE n.uid = $v RETURN n.uid AS u", {"v": 2}),
    ("MATCH (n:Person) WHERE n.uid = 1 OR n.uid = 4 RETURN n.uid AS u", None),
    ("UNWIND $vs AS v MATCH (n:Person {uid: v})-[:LIVES_IN]->(c:City) RETURN v, c.name AS c", {"vs": [0, 1, 4.0, "10"]}),
    ("MATCH (c:City {name: 'c2'})<-[:LIVES_IN]-(n) RETURN n.uid AS u", None),
]


@pytest.mark.parametrize(("query", "params"), INDEX_QUERIES)
def test_index_lookups_give_the_scans_rows(query, params):
    assert _people(True).execute(query, params) == _people(False).execute(query, params)


def test_index_lookup_with_a_missing_parameter_fails_as_the_scan():
    for g in (_people(True), _people(False)):
        with pytest.raises(RuntimeError, match=r"\$nosuch"):
            g.execute("MATCH (n:Person {uid: $nosuch}) RETURN n")


# Row after row through UNWIND, WITH ... WHERE and CREATE: each row sees only
# its own bindings, and every call site answers every row alike.
ROW_BY_ROW = [
    ("UNWIND [1, 2, 3] AS x CREATE (n:T {v: x}) RETURN n.v AS v", [{"v": 1}, {"v": 2}, {"v": 3}]),
    ("UNWIND [1, 2] AS x CREATE (a:A {v: x})-[:R]->(b:B {v: x * 10}) RETURN a.v AS a, b.v AS b",
     [{"a": 1, "b": 10}, {"a": 2, "b": 20}]),
    ("UNWIND [1, 2] AS x UNWIND [x, x * 10] AS y RETURN x, y",
     [{"x": 1, "y": 1}, {"x": 1, "y": 10}, {"x": 2, "y": 2}, {"x": 2, "y": 20}]),
    ("UNWIND [[1, 2], null, [], [3]] AS l UNWIND l AS x RETURN collect(x) AS c", [{"c": [1, 2, 3]}]),
    ("UNWIND range(1, 6) AS i WITH i, i % 2 AS odd WHERE odd = 1 RETURN collect(i) AS c", [{"c": [1, 3, 5]}]),
    ("UNWIND [1, 2, 3] AS x WITH x AS y WHERE x > 1 RETURN y", [{"y": 2}, {"y": 3}]),
    ("UNWIND [1, 2, 3] AS x WITH count(*) AS c WHERE c > 2 RETURN c", [{"c": 3}]),
    ("UNWIND ['a', 'b'] AS s RETURN toUpper(s) + ToLower('Q') + 'z' AS u", [{"u": "Aqz"}, {"u": "Bqz"}]),
    ("UNWIND [1, 2, 3] AS x RETURN reduce(t = '', i IN range(1, x) | t + 'ab') AS t",
     [{"t": "ab"}, {"t": "abab"}, {"t": "ababab"}]),
    ("UNWIND [1, 2] AS x RETURN x AS v, count(*) AS c ORDER BY v DESC SKIP 1", [{"v": 1, "c": 1}]),
    ("UNWIND [3, 1, 2] AS x RETURN DISTINCT x % 2 AS m ORDER BY m LIMIT 5", [{"m": 0}, {"m": 1}]),
    ("UNWIND [] AS x RETURN count(*) AS c, collect(x) AS l", [{"c": 0, "l": []}]),
    ("UNWIND null AS x RETURN x", []),
    ("WITH 1 AS a UNWIND [a, a + 1] AS b RETURN *", [{"a": 1, "b": 1}, {"a": 1, "b": 2}]),
]


@pytest.mark.parametrize(("query", "expected"), ROW_BY_ROW)
def test_each_row_sees_only_its_own_bindings(query, expected):
    g = Graph()
    assert g.execute(query) == expected
    assert g.execute(query) == expected


def test_unknown_function_fails_when_a_row_reaches_it():
    query = "UNWIND [1, 2, 3] AS x RETURN CASE WHEN x = $bad THEN Nope.Fn(x) ELSE toString(x) END AS v"
    assert Graph().execute(query, {"bad": 0}) == [{"v": "1"}, {"v": "2"}, {"v": "3"}]
    for _ in range(2):
        with pytest.raises(RuntimeError, match=r"^Query execution error: Unknown function: nope\.fn$"):
            Graph().execute(query, {"bad": 3})


def test_a_query_failing_in_two_places_reports_the_first_one_its_plan_reaches():
    # Row 1 alone would fail in RETURN, the list of row 2 in the UNWIND. The
    # plain plan runs the UNWIND over every row first; the streamed plan
    # hands row 1 on to RETURN before it reads row 2.
    from vyn import _vyn

    query = "UNWIND [[1], 5] AS l UNWIND l AS x RETURN x.name AS v"
    before = _vyn._set_plain_plan(True)
    try:
        with pytest.raises(RuntimeError, match=r"UNWIND requires a list, got INTEGER$"):
            Graph().execute(query)
        _vyn._set_plain_plan(False)
        with pytest.raises(RuntimeError, match=r"Cannot access property 'name' on type INTEGER$"):
            Graph().execute(query)
    finally:
        _vyn._set_plain_plan(before)
    with pytest.raises(RuntimeError, match=r"Cannot access property 'name' on type INTEGER$"):
        Graph().execute("UNWIND [[1], [5]] AS l UNWIND l AS x RETURN x.name AS v")
