"""The techniques the optimizer chooses for a whole statement (the matcher's,
the evaluator's and the updating clauses'): each rule switched off alone
leaves the statement's rows and store as the default plan has them, and the
explained plan names the rule only while it is on."""

import re

import pytest

import vyn
from plan_pairs import outcome, plain_plan, rules_off
from vyn import _vyn

# A ring of :K over 80 people, :R chords from every third, an index on u:
# enough records on both sides of a join for its hash table.
SETUP = [
    "CREATE INDEX ON :P(u)",
    "UNWIND range(1, 80) AS i CREATE (:P {u: i, k: i % 7, name: 'p' + toString(i)})",
    "MATCH (a:P), (b:P) WHERE b.u = a.u % 80 + 1 CREATE (a)-[:K {w: a.u % 5}]->(b)",
    "MATCH (a:P) WHERE a.u % 3 = 0 MATCH (b:P {u: (a.u * 7) % 80 + 1}) CREATE (a)-[:R]->(b)",
]
STATE = "MATCH (n) OPTIONAL MATCH (n)-[r]->() RETURN count(DISTINCT n) AS nodes, count(r) AS rels"

CASES = [
    ("IndexSeek", "MATCH (a:P {u: 5})-[:K]->(b) RETURN b.u AS u"),
    ("ComputedPins", "UNWIND [1, 2] AS i MATCH (a:P) WHERE a.u = i * 2 RETURN a.u AS u ORDER BY u"),
    ("ChainWalk", "MATCH (a:P)-[:K]->(b)-[:K]->(c) WHERE a.u < 5 RETURN a.u AS a, c.u AS c ORDER BY a"),
    ("ExpandInto", "MATCH (a)-[:K]->(b)-[:K]->(c)<-[:R]-(a) RETURN count(*) AS n"),
    ("StartFilters", "MATCH (a:P)-[:K]->(b) WHERE a.k = 2 RETURN a.u AS a, b.u AS b ORDER BY a"),
    ("StartVerdicts", "UNWIND [3] AS k MATCH (a:P) WHERE a.k = k RETURN a.u AS u ORDER BY u"),
    ("OperandFilters", "MATCH (a:P)-[:K]->(b) WHERE a.u + 1 = b.u * 1 AND a.k > 4 RETURN a.u AS u ORDER BY u"),
    ("FilteredNodeSets", "MATCH (a:P)-[:K]->(b)-[:K|R]->(c) WHERE a.u < 60 AND c.k = 1 RETURN count(*) AS n"),
    ("FarEndStarts", "MATCH (a:P)-[:K|R]-(b:P) WHERE b.k = 1 RETURN a.u AS a, b.u AS b"),
    ("BoundEndStarts", "MATCH (b:P) WHERE b.u < 4 MATCH (a:P)-[:K]->(b) RETURN b.u AS b, a.u AS a"),
    ("UniversalLabels", "MATCH (a)-[:K]->(b:P) RETURN count(*) AS n"),
    ("HopCounts", "MATCH (a:P)-[:K|R]->(:P) RETURN count(*) AS n"),
    ("LoneNodeScan", "MATCH (a:P) WHERE a.k = 1 RETURN a.name AS name ORDER BY name"),
    ("BoundChainWalk", "MATCH (a:P) WHERE a.u < 10 MATCH (a)-[:K]->(b)-[:K]->(c) RETURN a.u AS a, c.u AS c ORDER BY a"),
    # The start bound outside the subquery, not by its rows.
    ("BoundChainWalk", "MATCH (a:P) WHERE a.u < 12 RETURN a.u AS u, "
                       "EXISTS { UNWIND [3, 5] AS i MATCH (a)-[:K]->(b)-[:K]->(c) WHERE c.k = i } AS e ORDER BY u"),
    ("HashJoin", "MATCH (a)-[:K]->(b), (c)-[:K]->(b) RETURN count(*) AS n"),
    ("EqualityJoin", "MATCH (a:P), (b:P) WHERE a.u = b.k RETURN count(*) AS n"),
    ("SlotPartJoin", "MATCH (a:P)-[:K]->(b), (b)-[:K]->(c) RETURN count(*) AS n"),
    ("SlotPartJoin", "MATCH (a:P)-[:R]->(b), (a)-[:K]->(c)-[:K]->(b) RETURN count(*) AS n"),
    ("SlotPartJoin", "MATCH (a:P) WHERE a.u < 9 MATCH (a)-[:K]->(b), (b)-[:K]->(c) RETURN a.u AS a, c.u AS c"),
    ("SlotPartJoin", "MATCH (a:P)-[:K]->(b), (c:P)-[:K|R]->(b) WHERE a.u < 40 AND a <> c RETURN a.u AS a, c.u AS c"),
    ("PartFilters", "MATCH (a:P), (b:P) WHERE a.k = 1 AND b.k = 2 RETURN count(*) AS n"),
    ("MatchOnce", "UNWIND [1, 2, 3] AS i MATCH (a:P) WHERE a.k = 0 RETURN i, count(a) AS n ORDER BY i"),
    ("MatchHashJoin", "UNWIND range(1, 5) AS i MATCH (a:P) WHERE a.k = i RETURN i, count(*) AS n ORDER BY i"),
    # A key read from outside the subquery, another conjunct from its rows.
    ("MatchHashJoin", "MATCH (a:P) WHERE a.u < 12 RETURN a.u AS u, "
                      "EXISTS { UNWIND [3, 5] AS i MATCH (b:P) WHERE b.k = a.k AND b.u < i } AS e ORDER BY u"),
    ("WorkingBindings", "MATCH (a:P)-[:K]->(b) WHERE a.u < 4 RETURN a.u AS a, b.u AS b ORDER BY a"),
    ("EntityReads", "MATCH (a:P) WHERE a.u < 5 RETURN a.u AS u, [(a)-[:K]->(b) WHERE b.k > 1 | b.name] AS l ORDER BY u"),
    ("OptionalThin", "MATCH (a:P) WHERE a.u < 8 OPTIONAL MATCH (a)-[:R]->(b) RETURN a.u AS a, b.u AS b ORDER BY a"),
    ("ThinGroupKeys", "MATCH (a:P)-[:K|R]->(b) WITH a, count(b) AS c RETURN a.u AS u, c ORDER BY c DESC, u LIMIT 5"),
    ("TopKRecords", "MATCH (a:P) RETURN a ORDER BY a.k DESC, a.u LIMIT 3"),
    ("EntityFunctions", "MATCH (a:P)-[r:K]->(b) RETURN type(r) AS t, labels(b) AS l, count(*) AS n"),
    ("UnshadowedColumns", "MATCH (c:P) RETURN count(DISTINCT c) AS c"),
    ("CountBound", "MATCH (a:P)-[:K]->(b) RETURN count(b) AS n"),
    ("CountDistinctRecords", "MATCH (a:P)-[:K|R]->(b) RETURN a.k AS k, count(DISTINCT b) AS n ORDER BY k"),
    ("ItemReads", "MATCH (a:P) WHERE a.k = 2 RETURN a.u, a.name ORDER BY a.u"),
    ("ThinPredicateEnds", "MATCH (a:P)-[:K]->(b) WHERE NOT (b)-[:R]->(a) RETURN count(*) AS n"),
    ("ThinExistsStarts", "MATCH (a:P) WHERE EXISTS { MATCH (a)-[:R]->(b) WHERE b.k > 1 } RETURN count(*) AS n"),
    ("ThinComprehensionStarts", "MATCH (a:P) RETURN sum(size([(a)-[:K|R]->(b) | b])) AS n"),
    ("DeleteRecords", "MATCH (a:P)-[:R]->(b) DETACH DELETE a"),
    ("ExistsFirstMatch", "MATCH (a:P) WHERE EXISTS { MATCH (a)-[:K]->(b) WHERE b.k = 3 } RETURN count(*) AS n"),
    ("BoundHopProbe", "MATCH (a:P), (b:P) WHERE a.u < 10 AND b.u < 10 AND (a)-[:K]->(b) RETURN count(*) AS n"),
    ("ComprehensionWalk", "MATCH (a:P) WHERE a.u < 5 RETURN a.u AS u, [(a)-[:K]->(b)-[:K]->(c) | c.u] AS l ORDER BY u"),
    ("ComprehensionCount", "MATCH (a:P) WHERE a.u < 5 RETURN a.u AS u, size([(a)-[:K|R]->(b) | b]) AS n ORDER BY u"),
    ("ComprehensionSizes", "MATCH (a:P) WHERE a.u < 5 RETURN a.u AS u, size([(a)-[:K|R]->(b) | b.name]) AS n ORDER BY u"),
    ("UnwindRange", "UNWIND range(1, 100, 3) AS i RETURN sum(i) AS s, count(*) AS n"),
    ("MergeLookup", "UNWIND range(75, 85) AS i MERGE (n:P {u: i}) RETURN count(*) AS c"),
    ("MergeBoundHop", "MATCH (a:P)-[:K]->(b) WHERE a.u < 10 MERGE (b)-[:K]->(a) RETURN count(*) AS c"),
    ("CompiledExpressions", "MATCH (a:P) RETURN sum(a.u * 2 + a.k) AS s, max(a.u % 9) AS m"),
    ("ConstantCalls", "MATCH (a:P) WHERE a.name = toLower('P5') OR a.u = abs(-3) RETURN a.u AS u ORDER BY u"),
    ("ConstantInSets", "MATCH (a:P) WHERE a.u IN [3, 5, 7, 'x'] RETURN a.u AS u ORDER BY u"),
]
TECHNIQUES = re.compile(r"^Techniques  \[([A-Za-z, ]+)\]$", re.MULTILINE)


def techniques(query):
    found = TECHNIQUES.search(_vyn._explain(query))
    return set(found.group(1).split(", ")) if found else set()


def run(query):
    g = vyn.Graph()
    for statement in SETUP:
        g.execute(statement)
    return outcome(g, query), g.execute(STATE)


@pytest.mark.parametrize("rule, query", CASES)
def test_a_technique_switched_off_alone_keeps_the_rows(rule, query):
    with plain_plan(False):
        expected = run(query)
        assert expected[0][0] == "rows"
        assert rule in techniques(query)
        with rules_off([rule]):
            assert run(query) == expected
            assert rule not in techniques(query)
        with plain_plan():
            assert run(query) == expected


def test_the_plain_plan_chooses_no_technique():
    with plain_plan():
        assert techniques("MATCH (a)-[:K]->(b) RETURN count(*) AS n") == set()
