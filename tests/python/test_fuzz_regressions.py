"""Replays the cases the query fuzzer (tests/fuzz/fuzz.py) once found failing:
none may crash the worker, hang past Ctrl-C, raise PanicException or answer
differently under the two plans. Also checks the fuzzer's own parts: the
outcome classes, the plan comparison and the typed generator."""

import importlib.util
import json
import pathlib
import random
import signal
import types

import pytest

import vyn

FUZZ = pathlib.Path(__file__).resolve().parent.parent / "fuzz"
spec = importlib.util.spec_from_file_location("vyn_fuzz", FUZZ / "fuzz.py")
fuzz = importlib.util.module_from_spec(spec)
spec.loader.exec_module(fuzz)

CASES = sorted(fuzz.REGRESSIONS.glob("*.json"))


# Without saved cases the replay fails instead of collecting nothing.
@pytest.mark.parametrize("path", CASES or [None], ids=[p.stem for p in CASES] or ["none"])
def test_saved_case_no_longer_fails(path):
    assert path is not None, f"no saved cases in {fuzz.REGRESSIONS}"
    case = json.loads(path.read_text())["case"]
    worker = fuzz.Worker(3 << 30)
    try:
        kind, detail = worker.run(case, timeout=20)
    finally:
        worker.close()
    assert kind not in fuzz.FAILING and kind != "hang", detail


def test_worker_classifies_outcomes():
    worker = fuzz.Worker(3 << 30)
    try:
        assert worker.run({"q": "MATCH (n) RETURN n"}, 20) == ("ok", "4")
        assert worker.run({"q": "RETURN nope"}, 20) == ("error", "RuntimeError")
        assert worker.run({"q": "RETURN 1 +"}, 20) == ("parse", "RuntimeError")
        kind, _ = worker.run({"q": "RETURN reduce(s = 0, i IN range(1, 100000) | "
                              "s + reduce(t = 0, j IN range(1, 100000) | t + j)) AS x"}, 1)
        assert kind == "slow"
        assert worker.alive()
        # A Ctrl-C that comes when the case has already ended (the query
        # answered just as the timeout passed) leaves the worker running.
        worker.proc.send_signal(signal.SIGINT)
        worker.run({"q": "RETURN 1 AS x"}, 20)
        assert worker.alive()
        assert worker.run({"q": "MATCH (n) RETURN n"}, 20) == ("ok", "4")
    finally:
        worker.close()


def rows(*values):
    return "rows", [{"c0": v} for v in values]


def pairs(*items):
    return "rows", [{"c0": a, "c1": b} for a, b in items]


CAPPED = "Query execution error: Path error: Variable-length pattern matches more than 2000000 paths"
BAG = {"text": False, "loose": False, "order": None}
ORDERED = {"text": False, "loose": False, "order": ["c0"]}
PLAN_CASES = [
    # (first outcome, second outcome, what may be compared, whether they differ)
    ("same rows in another order", rows(1, 2, 2), rows(2, 1, 2), BAG, False),
    ("another row", rows(1, 2), rows(1, 3), BAG, True),
    ("a duplicate fewer", rows(1, 2, 2), rows(1, 1, 2), BAG, True),
    ("1 is not 1.0", rows(1), rows(1.0), BAG, True),
    ("a sum in another order", rows(0.1 + 0.2 + 0.3), rows(0.3 + 0.2 + 0.1), BAG, False),
    ("maps by content", rows({"a": 1, "b": [2]}), rows({"b": [2], "a": 1}), BAG, False),
    ("only one fails", rows(1), ("error", ("RuntimeError", "x")), BAG, True),
    ("other texts, not compared", ("error", ("RuntimeError", "x")), ("error", ("RuntimeError", "y")), BAG, False),
    ("other texts, compared", ("error", ("RuntimeError", "x")), ("error", ("RuntimeError", "y")),
     dict(BAG, text=True), True),
    ("loose: other rows", rows(1, 2), rows(3, 4), dict(BAG, loose=True), False),
    ("loose: a row more", rows(1, 2), rows(1, 2, 3), dict(BAG, loose=True), True),
    ("out of order", rows(1, 2), rows(2, 1), ORDERED, True),
    ("ties in either order", pairs((1, "a"), (1, "b"), (2, "c")), pairs((1, "b"), (1, "a"), (2, "c")), ORDERED,
     False),
    ("1 and 1.0 tie", rows(1, 1.0), rows(1.0, 1), ORDERED, False),
    ("another row among ties", pairs((1, "a"), (1, "b"), (2, "c")), pairs((1, "a"), (1, "a"), (2, "c")), ORDERED,
     True),
    ("LIMIT cuts the ties", pairs((1, "a"), (2, "b")), pairs((1, "a"), (2, "c")), dict(ORDERED, cut=True), False),
    ("LIMIT keeps the middle", pairs((1, "a"), (2, "b"), (3, "c")), pairs((1, "a"), (2, "x"), (3, "c")),
     dict(ORDERED, cut=True), True),
    # The optimised plan first: the plain plan may meet a path cap where the
    # optimised one stops early (an EXISTS answered by its first match).
    ("the plain plan at the path cap", rows(True), ("error", ("RuntimeError", CAPPED)), BAG, False),
    ("the plain plan at the path cap, another error", ("error", ("RuntimeError", "x")),
     ("error", ("RuntimeError", CAPPED)), dict(BAG, text=True), False),
    ("the optimised plan at the path cap", ("error", ("RuntimeError", CAPPED)), rows(True), BAG, True),
]


@pytest.mark.parametrize("first, second, cmp, differs", [c[1:] for c in PLAN_CASES], ids=[c[0] for c in PLAN_CASES])
def test_plan_difference(first, second, cmp, differs):
    assert (fuzz.plan_difference(first, second, cmp) is not None) == differs


def test_the_fuzzer_can_compare_the_plans_of_this_build():
    # Without the switch the comparison would be skipped without a word.
    assert fuzz.plans_switchable()


def test_runner_runs_compared_cases_under_both_plans():
    """With a module whose plans answer "Q" differently, a case with "cmp"
    is a plan difference, the same case without it is not, nor a path cap
    that only the plain plan meets, whichever plan runs first; and the
    switch ends as it began."""
    plain = [False]

    def switch(on):
        before, plain[0] = plain[0], on
        return before

    class Graph:
        def execute(self, q, params=None):
            if q == f"CAPPED {plain[0]}":
                raise RuntimeError(CAPPED)
            return [{"x": 2 if plain[0] and q == "Q" else 1}]

    fake = types.SimpleNamespace(Graph=Graph, _vyn=types.SimpleNamespace(_set_plain_plan=switch))
    run = fuzz.case_runner(fake, "setup")
    for start in (False, True):
        plain[0] = start
        assert run({"q": "Q", "cmp": BAG})[0] == "plandiff"
        assert run({"q": "Q"}) == ("ok", "1")
        assert run({"q": "SAME", "cmp": BAG}) == ("ok", "1")
        # A path cap met by the plain plan alone is no difference.
        assert run({"q": "CAPPED True", "cmp": BAG})[0] != "plandiff"
        assert run({"q": "CAPPED False", "cmp": BAG})[0] == "plandiff"
        assert plain == [start]


def test_cases_are_of_the_kinds_and_on_the_graph_asked_for():
    """--kinds narrows the cases after the tests' queries to the kinds named,
    in their shares; --graph-nodes makes a random graph of that many nodes,
    on which the typed queries fail only where meant to, as on SETUP."""
    rng = random.Random(7)
    gen = fuzz.Generator(rng)
    made = [fuzz.next_case(n, rng, [], gen, None, fuzz.kind_bounds(["counted", "grammar"])) for n in range(300)]
    counted = sum(c.get("shapes") == ["counted"] for c in made)
    grammar = sum("cmp" not in c for c in made)
    assert counted and grammar and counted + grammar == len(made)
    setup = fuzz.random_setup(rng, 9)
    for _ in range(200):
        typed = fuzz.Typed(rng)
        q = typed.query()
        g = vyn.Graph()
        g.execute(setup)
        assert g.execute("MATCH (n) RETURN count(n) AS c") == [{"c": 9}]
        try:
            g.execute(q)
        except RuntimeError as e:
            assert not str(e).startswith(fuzz.PARSE_ERROR), q
            # A path cap may stop a variable-length step on a dense random graph.
            assert typed.faults == 1 or any(cap in str(e) for cap in fuzz.PATH_CAPS), f"{e}: {q}"


def test_typed_queries_parse_and_fail_only_where_meant_to():
    """The typed generator's read queries reach the engine: none stops at a
    syntax error, and only those holding a failing expression fail."""
    rng = random.Random(5)
    for _ in range(300):
        typed = fuzz.Typed(rng)
        q = typed.query()
        g = vyn.Graph()
        g.execute(fuzz.SETUP)
        try:
            g.execute(q)
        except RuntimeError as e:
            assert not str(e).startswith(fuzz.PARSE_ERROR), q
            assert typed.faults == 1, f"{e}: {q}"
