"""_vyn._explain: the plan of a query as text, one operator a line (the end
of the pipeline first), with the planner rules that shaped each."""

import re

import pytest

import vyn
from plan_pairs import PEOPLE, plain_plan, rules_off
from test_engine_choices import CASES as ENGINE_CASES
from vyn import _vyn

QUERIES = [
    "MATCH (a:P)-[:K]->(b) RETURN count(*) AS n",
    "MATCH (a:P) WITH a WHERE a.age > 3 RETURN a.name AS n ORDER BY n LIMIT 3",
    "MATCH (a:P) WHERE a.age > 3 RETURN a.name AS n ORDER BY a.age DESC LIMIT 3",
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
    "MATCH (a:P)-[:K]->(b) WHERE a.u < 3 SET b.seen = a.u + b.u RETURN count(*) AS n",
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
        ("MATCH (a:P) WHERE a.u >= $lo RETURN a.u AS u ORDER BY u DESC LIMIT 2",
         "Return a.u AS u ORDER BY u DESC LIMIT 2 (end) stops its ordered input at the limit  "
         "[TopK, WorkingBindings, StoredSortKeys, IndexOrder]"),
        ("MATCH (a:P) WHERE a.u >= $lo RETURN a.u AS u ORDER BY u DESC LIMIT 2",
         "  Match (a:P) WHERE a.u >= $lo (stream) records -> projection in the order of a.u descending  "
         "[StreamRows, EntityReads, ChainWalk, ScanFolds, IndexOrder]"),
        ("MATCH (a:P)-[:K]->(b) SET b.seen = a.u + b.u RETURN count(*) AS n",
         "    Match (a:P)-[:K]->(b) (stream) ids to the Set  [StreamRows, EntityReads, ChainWalk, SetRecords]"),
        ("MATCH (a) RETURN a.x AS x UNION MATCH (b) RETURN b.x AS x", "Union"),
        ("CREATE INDEX ON :P(name)", "CreateIndex :P(name)"),
        # An upsert whose items keep the table; one that sets the key does not take it.
        ("UNWIND $rows AS r MERGE (n:P {u: r.id}) ON CREATE SET n.name = r.name ON MATCH SET n.seen = true",
         "      Merge (n:P {...}), found through a table of the values merged  [MergeLookup]"),
        ("UNWIND $rows AS r MERGE (n:P {u: r.id}) ON MATCH SET n.u = r.id + 1", "      Merge (n:P {...})"),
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


# The operators below each clause: (query, {line start: rule or None} under
# the rules, [line starts] under the plain plan). A line matches where its
# text, without indentation and without the rules, starts so; the rule, when
# given, is among that line's rules.
OPERATORS = [
    ("MATCH (a:P)-[:K]->(b) RETURN b.u AS u",
     {"Expand(out) (a:P)-[:K]->(b)": "ChainWalk", "LabelScan (a:P)": None, "Project b.u AS u": None},
     ["Eager", "Expand(out) (a:P)-[:K]->(b)", "LabelScan (a:P)", "Project b.u AS u"]),
    ("MATCH (a:P)-[:K]->(b)-[:K]->(a) RETURN a.u AS u",
     {"ExpandInto(out) (b)-[:K]->(a)": "ExpandInto", "Expand(out) (a:P)-[:K]->(b)": None},
     ["Expand(out) (b)-[:K]->(a) then Filter on the bound a"]),
    ("MATCH (a:P {u: 1}) WHERE a.age > 3 RETURN a.u AS u",
     {"IndexSeek (a:P {...}) on :P(u = 1) or :P(age > 3) where indexed": "IndexSeek", "Filter a.age > 3": None},
     ["LabelScan (a:P {...})", "Filter a.age > 3"]),
    ("MATCH (a)-[:K*1..3]-(b:P) RETURN b.u AS u",
     {"VarExpand(both) (a)-[:K*1..3]-(b:P)": None, "NodeScan (a)": None},
     ["VarExpand(both) (a)-[:K*1..3]-(b:P)", "NodeScan (a)"]),
    ("MATCH (a:P {u: 1}), (b:P {u: 3}), p = shortestPath((a)-[:K*]->(b)) RETURN length(p) AS l",
     {"ShortestPath p = shortestPath((a)-[:K*..]->(b))": None, "CartesianProduct": None,
      "HashJoin on (a, b)": "HashJoin"},
     ["ShortestPath p = shortestPath((a)-[:K*..]->(b))", "CartesianProduct", "NestedLoopJoin on (a, b)"]),
    ("MATCH (a:P)-[:K]->(b), (b)<-[:K]-(c) RETURN c.u AS u",
     {"SlotPartJoin on (b)": "SlotPartJoin", "Expand(in) (b)<-[:K]-(c)": "ChainWalk"},
     ["NestedLoopJoin on (b)", "Expand(in) (b)<-[:K]-(c)"]),
    ("MATCH (a:P), (b:Q) WHERE a.u = b.u RETURN a.u AS x, b.u AS y",
     {"SlotPartJoin on a.u = b.u": "SlotPartJoin", "Filter a.u = b.u": None},
     ["CartesianProduct", "LabelScan (b:Q)"]),
    ("MATCH (a:P) MATCH (b:Q) WHERE b.u = a.u RETURN a.u AS u",
     {"MatchOnce: the pattern matched once": "MatchHashJoin", "LabelScan (b:Q)": None},
     ["Filter b.u = a.u", "LabelScan (b:Q)"]),
    ("MATCH (a:P) OPTIONAL MATCH (a)-[:K]->(b) RETURN a.u AS x, b.u AS y",
     {"Optional": None, "Argument (a)": None},
     ["Optional", "Argument (a)", "Expand(out) (a)-[:K]->(b)"]),
    # A later MATCH that shares a variable with its rows is not matched once.
    ("MATCH (a:P) WHERE a.u > 0 MATCH (a)-[:K]->(b) RETURN a.u AS x, b.u AS y",
     {"Argument (a)": None, "Expand(out) (a)-[:K]->(b)": "ChainWalk"},
     ["Argument (a)", "Expand(out) (a)-[:K]->(b)"]),
    ("MATCH (a:P) OPTIONAL MATCH (b:Q) WHERE b.u = a.u RETURN a.u AS u",
     {"Optional": None, "MatchOnce: the pattern matched once": "MatchHashJoin", "LabelScan (b:Q)": None},
     ["Optional", "Filter b.u = a.u", "LabelScan (b:Q)"]),
    ("MATCH (a:P) RETURN a.city AS c, count(*) AS n ORDER BY n DESC SKIP 1 LIMIT 2",
     {"TopK by n DESC": "TopK", "Limit 2": None, "Skip 1": None,
      "Aggregate keys [a.city AS c] aggregates [count(*) AS n]": None},
     ["Sort by n DESC", "Limit 2", "Skip 1", "Aggregate keys [a.city AS c] aggregates [count(*) AS n]"]),
    ("MATCH (a:P) WITH DISTINCT a.city AS c WHERE c IS NOT NULL RETURN c",
     {"Distinct": None, "Project a.city AS c": None},
     ["Distinct", "Filter c IS NOT NULL", "Project c"]),
    ("UNWIND range(1, 3) AS i RETURN sum(i) AS s",
     {"Unwind range(1, 3) AS i counting through the range": "UnwindRange"},
     ["Unwind range(1, 3) AS i"]),
    # Function names are read in any case.
    ("UNWIND Range(1, 3) AS i RETURN sum(i) AS s",
     {"Unwind Range(1, 3) AS i counting through the range": "UnwindRange"},
     ["Unwind Range(1, 3) AS i"]),
    ("UNWIND [1, 2] AS i MERGE (n:P {u: i})",
     {"Merge (n:P {...}), found through a table": "MergeLookup"},
     ["Merge (n:P {...})"]),
    ("MATCH (a:P) SET a.z = 1, a:R REMOVE a.age CREATE (a)-[:T]->(:X)",
     {"Set a.z = 1, a:R": None, "Remove a.age": None, "Create (a)-[:T]->(:X)": None},
     ["Set a.z = 1, a:R", "Remove a.age", "Create (a)-[:T]->(:X)", "Eager"]),
    ("MATCH (a:Q) DETACH DELETE a", {"DetachDelete a": None}, ["DetachDelete a"]),
    ("MATCH (a:P) FOREACH (x IN [1, 2] | CREATE (:Z {v: x}) FOREACH (y IN [x] | SET a.y = y))",
     {"Foreach x IN [1, 2]": None, "Apply: the body once per element": None, "Foreach y IN [x]": None,
      "Set a.y = y": None},
     ["Foreach x IN [1, 2]", "Create (:Z {...})", "Set a.y = y"]),
    ("MATCH (a:P) WHERE EXISTS { MATCH (a)-[:K]->(b) WHERE b.u = 3 } RETURN a.u AS u",
     {"SemiApply EXISTS: the chain walk, stopping at the first match": "ExistsFirstMatch", "Argument (a)": None},
     ["SemiApply EXISTS", "Filter b.u = 3", "Argument (a)"]),
    ("MATCH (a:P), (b:P) WHERE NOT (a)-[:K]->(b) RETURN count(*) AS n",
     {"AntiSemiApply pattern (a)-[:K]->(b): a hop probe": "BoundHopProbe"},
     ["AntiSemiApply pattern (a)-[:K]->(b): the matches counted", "Expand(out) (a)-[:K]->(b) then Filter"]),
    ("MATCH (a:P), (b:P) WHERE any(x IN [a] WHERE (x)-[:K]->(b)) RETURN count(*) AS n",
     {"SemiApply pattern (x)-[:K]->(b): a hop probe": "BoundHopProbe"},
     ["SemiApply pattern (x)-[:K]->(b): the matches counted"]),
    ("MATCH (a:P) WHERE NOT EXISTS { MATCH (a)-[:K]->(:Q) } RETURN a.u AS u",
     {"AntiSemiApply EXISTS": "ExistsFirstMatch"}, ["AntiSemiApply EXISTS"]),
    ("MATCH (a:P) RETURN a.u AS u, size([(a)-[:K]->(b) | b]) AS n",
     {"Apply collect [(a)-[:K]->(b) | b]: the chain walked": "ComprehensionCount"},
     ["Apply collect [(a)-[:K]->(b) | b]", "Project b", "Expand(out) (a)-[:K]->(b)"]),
    ("MATCH (a:P) RETURN [(a)-[:K]->(b) WHERE b.u > 1 | b.u] AS l",
     {"Apply collect [(a)-[:K]->(b) WHERE b.u > 1 | b.u]": "ComprehensionWalk", "Filter b.u > 1": None},
     ["Apply collect [(a)-[:K]->(b) WHERE b.u > 1 | b.u]", "Filter b.u > 1"]),
    ("CALL db.labels()", {"ProcedureCall db.labels": None}, ["ProcedureCall db.labels"]),
]


def operator_lines(text):
    """Each line's text without indentation, and its rules."""
    out = []
    for line in text.splitlines():
        found = RULES.search(line)
        rules = set(found.group(1).split(", ")) if found else set()
        out.append((line[: found.start()] if found else line).strip())
        out[-1] = (out[-1], rules)
    return out


@pytest.mark.parametrize("query, optimised, plain", OPERATORS)
def test_the_operators_that_run_are_shown_under_each_plan(query, optimised, plain):
    with plain_plan(False):
        lines = operator_lines(_vyn._explain(query))
    for start, rule in optimised.items():
        matching = [rules for text, rules in lines if text.startswith(start)]
        assert matching, (start, lines)
        if rule is not None:
            assert any(rule in rules for rules in matching), (start, rule, lines)
    with plain_plan():
        lines = operator_lines(_vyn._explain(query))
    for start in plain:
        assert any(text.startswith(start) for text, _ in lines), (start, lines)
    assert all(not rules for _, rules in lines)


def depth_of(line):
    return len(line) - len(line.lstrip(" "))


@pytest.mark.parametrize("plain", [False, True])
def test_an_exists_in_a_comprehension_prints_both_levels_nested(plain):
    query = "MATCH (a:P) RETURN [(a)-[:K]->(b) WHERE EXISTS { MATCH (b)-[:R]->(c:Q) } | b.u] AS l"
    with plain_plan(plain):
        lines = _vyn._explain(query).splitlines()

    def first(start, after=0):
        return next(i for i in range(after, len(lines)) if lines[i].strip().startswith(start))

    outer = first("Apply collect [(a)-[:K]->(b) WHERE EXISTS")
    exists = first("SemiApply EXISTS", outer)
    inner = first("Expand(out) (b)-[:R]->(c:Q)", exists)
    assert depth_of(lines[outer]) < depth_of(lines[exists]) < depth_of(lines[inner])
    # The comprehension's own walk comes after the inner plan, below the
    # comprehension and not below the EXISTS.
    walk = first("Expand(out) (a)-[:K]->(b)", inner)
    assert depth_of(lines[outer]) < depth_of(lines[walk]) <= depth_of(lines[exists])


@pytest.mark.parametrize("kind", ["exists", "comprehension", "foreach"])
def test_a_query_nested_two_hundred_levels_explains(kind):
    depth = 200
    if kind == "exists":
        inner = "MATCH (n{0})-[:K]->(n{1})".format(depth, depth + 1)
        for i in range(depth, 0, -1):
            inner = f"MATCH (n{i - 1})-[:K]->(n{i}) WHERE EXISTS {{ {inner} }}"
        query = inner + " RETURN count(*) AS c"
        want = "SemiApply EXISTS"
    elif kind == "comprehension":
        inner = "b.u"
        for i in range(depth):
            inner = f"[(a)-[:K]->(b) | {inner}]"
        query = f"MATCH (a:P) RETURN {inner} AS l"
        want = "Apply collect"
    else:
        inner = "SET a.x = 1"
        for i in range(depth):
            inner = f"FOREACH (x{i} IN [1] | {inner})"
        query = "MATCH (a:P) " + inner
        want = "Apply: the body once per element"
    for plain in (False, True):
        with plain_plan(plain):
            text = _vyn._explain(query)
        assert sum(line.strip().startswith(want) for line in text.splitlines()) == depth


# Every rule of the choices for the whole statement that an operator of
# the explained plan names as it uses the choice, with a query that uses
# it (test_engine_choices.CASES); the projections' rules alike.
OPERATOR_RULES = {
    "IndexSeek", "ChainWalk", "ExpandInto", "HashJoin", "EqualityJoin",
    "MatchOnce", "MatchHashJoin", "ExistsFirstMatch", "BoundHopProbe", "ComprehensionWalk",
    "ComprehensionCount", "ComprehensionSizes", "UnwindRange", "MergeLookup", "MergeBoundHop", "SlotPartJoin",
}
# Rules that take another's place where both apply, switched off while
# that one is looked for.
TAKES_THE_PLACE_OF = {"HashJoin": ["SlotPartJoin"], "EqualityJoin": ["SlotPartJoin"]}
PROJECTION_CASES = [
    ("TopK", "MATCH (a:P) RETURN a.u AS u ORDER BY u DESC LIMIT 3"),
    ("DistinctGroups", "MATCH (a:P) WITH DISTINCT a.k AS k RETURN count(*) AS n"),
]


STEP = re.compile(r" \((stream|eager|end)\)")


def operator_rules(text):
    """The rules named on the operators' lines, not on the steps' or the
    statement's."""
    return {r for line in text.splitlines()
            if not STEP.search(line) and not line.lstrip().startswith(("Techniques", "Rewritten"))
            and (m := RULES.search(line)) for r in m.group(1).split(", ")}


@pytest.mark.parametrize(
    "rule, query",
    [case for case in ENGINE_CASES if case[0] in OPERATOR_RULES] + PROJECTION_CASES,
)
def test_an_operator_names_the_rule_it_applies_and_only_while_it_is_on(rule, query):
    with plain_plan(False), rules_off(TAKES_THE_PLACE_OF.get(rule, [])):
        assert rule in operator_rules(_vyn._explain(query))
        with rules_off([rule, *TAKES_THE_PLACE_OF.get(rule, [])]):
            assert rule not in rules_of(_vyn._explain(query))
