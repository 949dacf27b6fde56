"""_vyn._explain: the plan of a query as text, one operator a line (the end
of the pipeline first), with the planner rules that shaped each."""

import re

import pytest

import vyn
from plan_pairs import PEOPLE, plain_plan, rules_off
from vyn import _vyn

QUERIES = [
    "MATCH (a:P)-[:K]->(b) RETURN count(*) AS n",
    "MATCH (a:P) WITH a WHERE a.age > 3 RETURN a.name AS n ORDER BY n LIMIT 3",
    "MATCH (n) WITH n.name AS name WHERE n.age > 30 RETURN *",
    "UNWIND range(1, 3) AS i MATCH (c:C) SET c.n = c.n + 1",
    "MATCH (a) RETURN a.x AS x UNION ALL MATCH (b) RETURN b.x AS x",
    "CREATE INDEX ON :P(name); MATCH (n:P {name: 'x'})-[r:K*1..3]->(m) DELETE r",
    "MATCH (a:P), (b:Q) WITH a, count(b) AS c RETURN c",
    "MATCH (a:P) MATCH (a)-[:K]->(b) OPTIONAL MATCH (b)-->(c) RETURN a.u, count(c) AS n",
    "CALL db.labels()",
    "UNWIND range(1, 9) AS i WITH i % 3 AS g, count(*) AS c, max(i) AS m WHERE c > 1 "
    "RETURN DISTINCT g, m ORDER BY m DESC LIMIT 2",
    "MATCH (a:P) WITH DISTINCT a.u AS u RETURN count(*) AS n, sum(u) AS s",
]
RULES = re.compile(r"  \[([A-Za-z, ]+)\]$")


def rules_of(text):
    return {r for line in text.splitlines() if (m := RULES.search(line)) for r in m.group(1).split(", ")}


@pytest.mark.parametrize("query", QUERIES)
def test_the_plain_plan_is_a_barrier_per_clause_without_rules(query):
    with plain_plan():
        text = _vyn._explain(query)
    assert rules_of(text) == set()
    assert "(stream)" not in text
    # The end first, every input one level deeper, ending at the start.
    lines = [line for line in text.splitlines() if not line.startswith(("CreateIndex", "Union"))]
    assert lines[-1].strip() == "Start"


@pytest.mark.parametrize("query", QUERIES)
def test_every_rule_named_shapes_the_plan_and_goes_when_switched_off(query):
    with plain_plan(False):
        text = _vyn._explain(query)
        assert rules_of(text) <= set(_vyn._rule_names())
        for rule in rules_of(text):
            with rules_off([rule]):
                assert rule not in rules_of(_vyn._explain(query)), rule


@pytest.mark.parametrize(
    "query, line",
    [
        ("MATCH (a:P)-[:K]->(b) RETURN count(*) AS n",
         "  Match (a:P)-[:K]->(b) (stream) counted  [StreamRows, CountOnly]"),
        ("MATCH (a:P) WITH a WHERE a.age > 3 RETURN a.name AS n ORDER BY n LIMIT 3",
         "Rewritten  [WhereIntoMatch, InlineProjections]"),
        ("MATCH (a:P) RETURN a.u AS u LIMIT 2",
         "Return a.u AS u LIMIT 2 (end) stops its input at the limit  [LimitStops]"),
        ("MATCH (a) RETURN a.x AS x UNION MATCH (b) RETURN b.x AS x", "Union"),
        ("CREATE INDEX ON :P(name)", "CreateIndex :P(name)"),
    ],
)
def test_lines(query, line):
    with plain_plan(False):
        assert line in _vyn._explain(query).splitlines()


def test_explain_fails_as_execute_does_and_runs_nothing():
    with pytest.raises(RuntimeError) as explained:
        _vyn._explain("MATCH (n RETURN n")
    with pytest.raises(RuntimeError) as executed:
        vyn.execute("MATCH (n RETURN n")
    assert str(explained.value) == str(executed.value)
    # Nothing runs: no failure of a row, no parameter needed.
    assert "Unwind" in _vyn._explain("UNWIND $missing AS x RETURN nosuch(x)")


KEPT = [
    ("MATCH (a:P) WITH a LIMIT 2 RETURN a.u AS u", "ThinWindows"),
    ("MATCH (a:P) WITH a.u AS u, a WHERE u > 1 RETURN u", "InlineProjections"),
    ("MATCH (a:P)-[:K]->(b) RETURN count(*) AS n", "CountOnly"),
]


@pytest.mark.parametrize("query,rule", KEPT)
def test_the_plan_kept_with_a_statement_follows_the_rule_switches(query, rule):
    with plain_plan(False):
        g = vyn.Graph()
        g.execute(PEOPLE)
        rows = g.execute(query)
        text = _vyn._explain(query)
        assert rule in rules_of(text)
        # Run first, then explained: the run made the plan the explanation shows.
        with rules_off([rule]):
            assert g.execute(query) == rows
            assert rule not in rules_of(_vyn._explain(query))
        with plain_plan():
            assert g.execute(query) == rows
            assert rules_of(_vyn._explain(query)) == set()
        assert g.execute(query) == rows
        assert _vyn._explain(query) == text
