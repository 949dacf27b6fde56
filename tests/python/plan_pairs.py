"""Running a query under the optimised plan and under the plain plan (every
planner rule off), for tests that compare the two."""

import contextlib

import pytest

import vyn

from vyn import _vyn

CLASSES = [vyn.Graph, vyn.NetworKitGraph, vyn.CommunityGraph, vyn.ToolkitGraph]

# People of mixed property kinds (a string age, a missing city), a self
# loop, a relationship without a weight and a node of another label.
PEOPLE = ("CREATE (a:P {u: 1, city: 'x', age: 30})-[:K {w: 1}]->(b:P {u: 2, city: 'y', age: 45}), "
          "(a)-[:K {w: 2}]->(c:P {u: 3, city: 'x', age: 61}), (b)-[:K {w: 3}]->(c), (c)-[:K]->(a), "
          "(:P {u: 4, city: 'y', age: 'old'}), (d:P {u: 5, age: 50})-[:K {w: 5}]->(d), (:Q {u: 6, city: 'x'})")

# PEOPLE, then a person gone with their relationships and a relationship of
# another type beside a K on one list: a start for tables after changes.
PEOPLE_CHANGED = [PEOPLE, "MATCH (n:P {u: 2}) DETACH DELETE n",
                  "MATCH (a:P {u: 1}), (c:P {u: 3}) CREATE (a)-[:L]->(c)"]


@contextlib.contextmanager
def plain_plan(on=True):
    before = _vyn._set_plain_plan(on)
    try:
        yield
    finally:
        _vyn._set_plain_plan(before)


def outcome(g, query, params=None, columns=False):
    """("rows", rows) or ("error", text); with `columns`, the first row's
    column order too."""
    try:
        result = g.execute(query, params)
    except RuntimeError as e:
        return ("error", str(e))
    return ("rows", result, list(result[0]) if result else None) if columns else ("rows", result)


def on_both_plans(cls, setup, run):
    """[run(g) under the optimised plan, run(g) under the plain plan], each on
    a fresh store of `cls` filled by `setup` (one statement or several)."""
    statements = [setup] if isinstance(setup, str) else setup
    out = []
    for plain in (False, True):
        with plain_plan(plain):
            g = cls()
            for statement in statements:
                g.execute(statement)
            out.append(run(g))
    return out


def both_plans(cls, setup, query, params=None, columns=False):
    """The outcome of `query` under the optimised and the plain plan, each on
    a fresh store of `cls` filled by `setup`."""
    return on_both_plans(cls, setup, lambda g: outcome(g, query, params, columns))


def both_plans_and_store(cls, setup, query, state_query, params=None):
    """Like both_plans, each outcome (with column order) paired with what
    `state_query` reads from its store afterwards."""
    return on_both_plans(cls, setup, lambda g: (outcome(g, query, params, columns=True), g.execute(state_query)))


@contextlib.contextmanager
def rules_off(names):
    before = _vyn._set_disabled_rules(names)
    try:
        yield
    finally:
        _vyn._set_disabled_rules(before)


def blame(cls, setup, run, plain):
    """The planner rules each of which, switched off alone, makes run(g) under
    the optimised plan give `plain` (its outcome under the plain plan): the
    rules that make a difference between the plans."""
    found = []
    for name in _vyn._rule_names():
        with rules_off([name]):
            if on_both_plans(cls, setup, run)[0] == plain:
                found.append(name)
    return found


def plans_differ(cls, setup, query, fast, plain, params=None, columns=False):
    """The message of a failed comparison: both outcomes and the rules that
    make the difference."""
    rules = blame(cls, setup, lambda g: outcome(g, query, params, columns), plain)
    return f"plans differ on {query!r}: optimised {fast!r}, plain {plain!r}; rules: {rules or 'none alone'}"


def same_outcome(cls, setup, query, params=None, columns=False):
    """Asserts that `query` gives the same outcome under both plans (see
    both_plans), rows or an error; returns it. A difference names the rules
    that make it."""
    fast, plain = both_plans(cls, setup, query, params, columns)
    assert fast == plain, plans_differ(cls, setup, query, fast, plain, params, columns)
    return fast


def same_rows(cls, setup, query, params=None, columns=False):
    """Asserts that `query` gives rows, the same under both plans; returns
    that outcome."""
    fast = same_outcome(cls, setup, query, params, columns)
    assert fast[0] == "rows"
    return fast


def same_failure(cls, setup, query, params=None):
    """Asserts that `query` fails, alike under both plans; returns the
    error text."""
    fast = same_outcome(cls, setup, query, params)
    assert fast[0] == "error"
    return fast[1]


def table(check, setup, queries, params=None, classes=CLASSES):
    """A test that runs every query of `queries` on a store of each of
    `classes` filled by `setup`, through `check` (same_rows, same_failure or
    same_outcome): `test_name = table(same_rows, GRAPH, [...])`."""

    @pytest.mark.parametrize("cls", classes)
    @pytest.mark.parametrize("query", queries)
    def test(cls, query):
        check(cls, setup, query, params)

    return test


def plan_names(text, cases):
    """A test that the optimised plan of each (query, expected) of `cases`
    names `text` (_explain) exactly where `expected`."""

    @pytest.mark.parametrize("query, expected", cases)
    def test(query, expected):
        with plain_plan(False):
            assert (text in _vyn._explain(query)) == expected

    return test
