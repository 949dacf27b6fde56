"""A statement run again from the statement cache takes the plan made at its
first run: what that plan decided must still hold when the store, the
parameters or the store class changed in between. Each case runs one text
again and again on a store, and beside it a text never run before (so
planned anew) on a twin store that takes the same steps: the two agree at
every step, under both plans."""

import uuid

import pytest

import vyn
from plan_pairs import CLASSES, PEOPLE, outcome, plain_plan


def fresh(text):
    """`text` made new to the statement cache."""
    return f"{text} // {uuid.uuid4()}"


# (name, the statement run again, steps): a step is ("run", params) to run
# the statement, or ("do", text) to change both stores alike.
CASES = [
    ("a label made between runs", "MATCH (a:L) RETURN a.x AS x, count(*) AS n ORDER BY x",
     [("run", None), ("do", "CREATE (:L {x: 1}), (:L {x: 2})"), ("run", None),
      ("do", "MATCH (a:L {x: 1}) REMOVE a:L"), ("run", None)]),
    ("an index made and dropped between runs", "MATCH (a:P {u: $u}) RETURN a.city AS c, a.age AS age",
     [("run", {"u": 3}), ("do", "CREATE INDEX ON :P(u)"), ("run", {"u": 3}), ("run", {"u": 2}),
      ("do", "CREATE (:P {u: 3, city: 'z'})"), ("run", {"u": 3}), ("do", "DROP INDEX ON :P(u)"),
      ("run", {"u": 3})]),
    ("a key the store first names between runs", "MATCH (a:P)-[:K]->(b) RETURN a.u AS a, b.fresh AS f ORDER BY a, f",
     [("run", None), ("do", "MATCH (b:P {u: 2}) SET b.fresh = 'yes'"), ("run", None)]),
    ("parameters of another type", "MATCH (a:P) WHERE a.age > $v RETURN a.u AS u ORDER BY u",
     [("run", {"v": 40}), ("run", {"v": "a"}), ("run", {"v": None}), ("run", {"v": 44.5}),
      ("run", {"v": [1]}), ("run", {"v": 40})]),
    ("a start value of another type", "UNWIND $us AS x MATCH (a:P {u: x}) RETURN count(*) AS c, sum(a.age) AS s",
     [("run", {"us": [1, 2]}), ("run", {"us": ["1", 2.0]}), ("run", {"us": [None, 3]}), ("run", {"us": [1, 2]})]),
    ("a failing run, then a good one", "MATCH (a:P) WHERE a.u = $u RETURN a.u / $d AS q, a.city AS c",
     [("run", {"u": 1, "d": 0}), ("run", {"u": 1, "d": 1}), ("run", {"u": 1, "d": "x"}), ("run", {"u": 2, "d": 2})]),
    ("a failing update, then a good one", "MATCH (a:P {u: $u}) SET a.seen = a.age + $add",
     [("run", {"u": 4, "add": 1}), ("run", {"u": 1, "add": 1}), ("do", "CREATE INDEX ON :P(u)"),
      ("run", {"u": 4, "add": 2}), ("run", {"u": 2, "add": 2}), ("do", "MATCH (a:P) RETURN a.u, a.seen")]),
    ("a delete whose rows were read before", "MATCH (a:P)-[r:K]->(b:P) WHERE a.u = $u DELETE r",
     [("run", {"u": 9}), ("do", "CREATE (:P {u: 9})-[:K]->(:P {u: 10})"), ("run", {"u": 9}), ("run", {"u": 1})]),
    ("thin records through a WITH", "MATCH (a:P)-[:K]->(b) WITH a, b, b.age - a.age AS gap WHERE gap > $g "
     "RETURN a.u AS a, b.u AS b, gap ORDER BY a, b",
     [("run", {"g": 0}), ("do", "CREATE (:P {u: 7, age: 1})-[:K]->(:P {u: 8, age: 99})"), ("run", {"g": 0}),
      ("run", {"g": "x"}), ("run", {"g": 10})]),
    ("a returned parameter of another type", "RETURN $x + 1 AS y, $x AS x, [$x] AS l",
     [("run", {"x": 1}), ("run", {"x": 1.5}), ("run", {"x": "a"}), ("run", {"x": None}), ("run", {"x": [2]}),
      ("run", {"x": 2})]),
    ("a parameter of another type through a WITH", "UNWIND range(1, 3) AS i WITH i, i * $x AS m, $x AS x "
     "WHERE m IS NOT NULL RETURN i, m, x ORDER BY m DESC LIMIT 2",
     [("run", {"x": 2}), ("run", {"x": 0.5}), ("run", {"x": None}), ("run", {"x": "s"}), ("run", {"x": -1})]),
    ("grouped by a parameter of another type", "MATCH (a:P) WITH $k AS k, count(*) AS n RETURN k, n, n + $k AS s",
     [("run", {"k": 1}), ("run", {"k": "a"}), ("run", {"k": None}), ("run", {"k": 2.5})]),
    ("a returned key the store first names between runs", "MATCH (a:P) WITH a, a.late AS l "
     "RETURN a.u AS u, l, a.late AS k, {late: a.late} AS m ORDER BY u",
     [("run", None), ("do", "MATCH (a:P {u: 3}) SET a.late = [1]"), ("run", None),
      ("do", "MATCH (a:P) SET a.late = a.u"), ("run", None)]),
    ("the columns of RETURN * after WITH *", "MATCH (a:P {u: $u}) WITH *, a.age AS age RETURN *",
     [("run", {"u": 1}), ("run", {"u": 99}), ("run", {"u": 2})]),
    ("groups sorted by an item's expression", "UNWIND $xs AS x RETURN x % 2 AS k, count(*) AS n ORDER BY x % 2 DESC, n",
     [("run", {"xs": [1, 2, 3]}), ("run", {"xs": [1.5, "a", None]}), ("run", {"xs": []}), ("run", {"xs": [4, 4]})]),
    ("a DISTINCT WITH filtered and sorted", "UNWIND $xs AS x WITH DISTINCT x % 3 AS m ORDER BY m DESC WHERE m >= $lo "
     "RETURN collect(m) AS ms",
     [("run", {"xs": [1, 2, 3, 4], "lo": 1}), ("run", {"xs": [5, 5, 6], "lo": 0}), ("run", {"xs": [1], "lo": "a"})]),
    ("the columns of RETURN * with items", "UNWIND $xs AS x WITH * RETURN *, x + 1 AS y",
     [("run", {"xs": [1, 2]}), ("run", {"xs": []}), ("run", {"xs": [3]})]),
]

STEPS = {name: (text, steps) for name, text, steps in CASES}


def states(g):
    return g.execute("MATCH (n) RETURN n.u AS u, n.seen AS seen, size([(n)-->(m) | m]) AS out ORDER BY u, seen, out")


@pytest.mark.parametrize("plain", [False, True], ids=["default", "plain"])
@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
@pytest.mark.parametrize("name", STEPS)
def test_a_cached_statement_agrees_with_a_new_one(name, cls, plain):
    text, steps = STEPS[name]
    with plain_plan(plain):
        cached, planned = cls(), cls()
        for g in (cached, planned):
            g.execute(PEOPLE)
        for at, (kind, arg) in enumerate(steps):
            if kind == "do":
                for g in (cached, planned):
                    g.execute(arg)
                continue
            got, want = outcome(cached, text, arg, columns=True), outcome(planned, fresh(text), arg, columns=True)
            assert got == want, f"step {at} with {arg!r}"
            assert states(cached) == states(planned), f"step {at} with {arg!r}"


@pytest.mark.parametrize("plain", [False, True], ids=["default", "plain"])
@pytest.mark.parametrize("name", STEPS)
def test_a_cached_statement_on_stores_of_every_class(name, plain):
    """One text run in turn on stores of every class, each with its twin."""
    text, steps = STEPS[name]
    with plain_plan(plain):
        pairs = [(cls(), cls()) for cls in CLASSES]
        for pair in pairs:
            for g in pair:
                g.execute(PEOPLE)
        for at, (kind, arg) in enumerate(steps):
            for cached, planned in pairs:
                if kind == "do":
                    cached.execute(arg)
                    planned.execute(arg)
                    continue
                got = outcome(cached, text, arg, columns=True)
                want = outcome(planned, fresh(text), arg, columns=True)
                assert got == want, f"{type(cached).__name__}, step {at} with {arg!r}"
