#!/usr/bin/env python3
"""Query fuzzer for vyn.

Makes queries four ways: the queries of our own tests, each once; a typed
generator that writes well-formed, well-typed queries over the worker's graph
(variables bound before use, the graph's labels, types and properties,
function arguments of the right kinds), most of them read-only; a grammar
generator (clauses, patterns and expressions of the query language in any
order, with edge-case literals); and a mutator over test and typed queries
(token deletion, duplication, swaps, splices, deeper nesting, edge-case
numbers). The last two keep a share of malformed text. A few cases sort a
range of a property index under a LIMIT, over their own small graph, the
query run several times (index_order_case). Each case runs in a worker
subprocess on a small fresh graph (SETUP, or with --graph-nodes a random
one of that size, random_setup); the parent enforces a per-case timeout
and classifies every outcome:

  ok           the query returned rows
  error        the engine ran it and it failed (an ordinary exception)
  parse        it stopped at a syntax error
  oom          MemoryError (the worker runs under an address-space limit)
  slow         the timeout passed, and SIGINT stopped the query (KeyboardInterrupt)
  hang         the timeout passed and SIGINT did not stop it: the worker is killed
  panic        vyn.PanicException
  crash        the worker died (signal, abort, sanitizer report)
  plandiff     the plain and the optimised plan disagreed

Typed queries run under both plans of the engine when the module has its
plan switch (_vyn._set_plain_plan): both must fail or both answer, with the
same rows (as multisets; in ORDER BY's order when the query sorts on every
column; in exactly the same order, ties too, for index_order_case; only
their number where the row order decides them, or where the query updates
the graph), and an updating query must leave the same graph
(ids aside). A difference names the planner rules that make it (each
switched off alone, _vyn._set_disabled_rules). Error texts
must match only for a typed query that holds one failing expression: with
more than one, the plans may meet them in another order. The plain plan may
fail at a path cap where the optimised plan stops its search early
(plain_capped).

The run fails (exit 1) on crash, panic and plandiff. Failing cases are printed, and with
--save-failures written to tests/fuzz/regressions/ where
tests/python/test_fuzz_regressions.py replays them. --corpus-out writes the
cases that finished quickly, one escaped query per line, for the sanitizer
build's C++ replay (tests/cpp/fuzz/fuzz_corpus_test.cc).

Usage: fuzz.py [--seconds N] [--seed S] [--timeout T] [--memory BYTES] [--save-failures] [--corpus-out FILE]
               [--kinds KIND,...] [--grown P] [--graph-nodes N]
"""

from __future__ import annotations

import argparse
import hashlib
import json
import os
import pathlib
import random
import re
import select
import signal
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
REPO = HERE.parent.parent
REGRESSIONS = HERE / "regressions"

SETUP = (
    "CREATE (a:A {name: 'a', n: 1, f: 1.5, l: [1, 2, 3], s: 'x'}),"
    " (b:B {name: 'b', n: 2, flag: true}), (c:A:B {name: 'c', n: -3}), (d {n: 0}),"
    " (a)-[:R {w: 1}]->(b), (b)-[:R {w: 2}]->(c), (c)-[:S]->(a), (a)-[:S {w: 3}]->(a), (d)-[:R]->(a)"
)

# Added for some cases: enough nodes that the engine's plan joins pattern
# parts through a hash table, and groups and sorts more than a handful.
GROW = ("UNWIND range(1, 70) AS i CREATE (:A {name: 'a' + toString(i % 7), n: i % 5})"
        "-[:R {w: i % 3}]->(:B {n: i % 4, flag: i % 2 = 0})")


def random_setup(rng: random.Random, nodes: int) -> str:
    """A CREATE of a random graph in SETUP's terms (labels A, B and C, each
    property always of SETUP's kind, or missing) with `nodes` nodes and
    about twice as many R and S relationships, loops and parallel ones among
    them; for --graph-nodes, in place of SETUP."""
    props = {"name": lambda: repr(rng.choice("abcx")), "n": lambda: str(rng.randint(-3, 4)),
             "f": lambda: rng.choice(["1.5", "-0.5", "2.0", "0.0"]), "s": lambda: rng.choice(["'x'", "'a'", "''"]),
             "l": lambda: str(rng.sample(range(-1, 4), rng.randint(0, 3))), "flag": lambda: rng.choice(["true", "false"])}
    parts = []
    for i in range(nodes):
        labels = "".join(f":{label}" for label in "ABC" if rng.random() < 0.4)
        kv = ", ".join(f"{k}: {v()}" for k, v in props.items() if rng.random() < 0.5)
        parts.append(f"(v{i}{labels} {{{kv}}})")
    for _ in range(rng.randint(nodes, 3 * nodes)):
        w = f" {{w: {rng.randint(0, 3)}}}" if rng.random() < 0.6 else ""
        parts.append(f"(v{rng.randrange(nodes)})-[:{rng.choice('RRS')}{w}]->(v{rng.randrange(nodes)})")
    return "CREATE " + ", ".join(parts)


# ---- the worker -----------------------------------------------------------------

# The engine's own syntax errors (and the syntax tree builder's) all read so;
# every other failure came from a query that the engine ran.
PARSE_ERROR = "Query execution error: Parse error: "


def canon(v):
    """A hashable, exactly comparable form of a result value. Floats keep 12
    significant digits: a sum over rows in another order may differ in the
    last bits, which is no fault of a plan."""
    if isinstance(v, bool) or v is None or isinstance(v, (int, str)):
        return v
    if isinstance(v, float):
        return ("float", format(v, ".12g"))
    if isinstance(v, list):
        return ("list", tuple(canon(x) for x in v))
    if isinstance(v, dict):
        return ("map", tuple(sorted((k, canon(x)) for k, x in v.items())))
    return (type(v).__name__, repr(v))


def order_key(v):
    """canon() with integers and floats alike: ORDER BY does not tell 1 from
    1.0, so rows it holds equal may come in either order."""
    if isinstance(v, bool) or v is None or isinstance(v, str):
        return v
    if isinstance(v, (int, float)):
        return ("number", format(float(v), ".12g"))
    if isinstance(v, list):
        return ("list", tuple(order_key(x) for x in v))
    if isinstance(v, dict):
        return ("map", tuple(sorted((k, order_key(x)) for k, x in v.items())))
    return canon(v)


def outcome(run):
    """("rows", rows) or ("error", (exception type, message)) of one run of a
    query; MemoryError and what is not an Exception pass."""
    try:
        return "rows", run()
    except MemoryError:
        raise
    except Exception as e:  # noqa: BLE001 - the engine's failures are results here
        return "error", (type(e).__name__, str(e))


# The ORDER BY keys computed from a column (Typed.order_by), as far as they
# tell rows apart: rows with equal keys may come in either order.
KEY_FUNCTIONS = {
    "upper": lambda v: v.upper() if isinstance(v, str) else v,
    "size": lambda v: len(v) if isinstance(v, (str, list)) else v,
    "first": lambda v: v[:1] if isinstance(v, str) else v,
    "gt1": lambda v: 0 if isinstance(v, (int, float)) and not isinstance(v, bool) and v > 1 else 1,
    "yes": lambda v: "y" if v is True else "n",
}


def sort_key(row: dict, column):
    """The value of one ORDER BY key of a result row: a column's value, or
    ["function", column] for a key computed from one."""
    if isinstance(column, list):
        return KEY_FUNCTIONS[column[0]](row.get(column[1]))
    return row.get(column)


def state_difference(first, second) -> str | None:
    """Why the graphs two plans left differ, or None. Ids are left out: the
    plans may create nodes in another order."""
    return None if first == second else f"graphs differ: {str(first)[:300]} / {str(second)[:300]}"


# The plain plan hands a MATCH's rows on only when it has them all: where
# the optimised plan stops a search early (a LIMIT, an EXISTS answered by its
# first match), the plain plan may meet the cap on the paths one step finds.
PATH_CAPS = ("Variable-length pattern matches more than ", "found too many shortest paths")


def plain_capped(plain) -> bool:
    """Whether the plain plan's outcome is a failure at a path cap (which
    the optimised plan may rightly not meet: no difference)."""
    kind, value = plain
    return kind == "error" and any(cap in value[1] for cap in PATH_CAPS)


def plan_difference(first, second, cmp: dict) -> str | None:
    """Why two outcomes of one query, under the optimised plan (first) and
    the plain plan (second), disagree, or None; the plain plan's failure at
    a path cap (plain_capped) is none.

    cmp says what may be compared: "text" (bool) whether the error texts must
    match too (else only that both failed), "loose" (bool) whether only the
    row count is fixed (rows that row order decides: collect(), LIMIT without
    a full ORDER BY), "exact" (bool) whether the rows must come in the same
    order, ties too (a sort the engine keeps stable over the label's scan
    order), "order" (list of columns or None) the columns of a final
    ORDER BY (or ["function", column] for a key computed from a column,
    KEY_FUNCTIONS). Rows are otherwise compared as multisets; under ORDER BY the
    sequence of sort keys must match and, within each run of equal keys, the
    rows as multisets (the first and last run only by their length when
    "cut": SKIP or LIMIT may cut a run of ties anywhere)."""
    (k1, v1), (k2, v2) = first, second
    if plain_capped(second):
        return None
    if k1 != k2:
        return f"one plan failed, the other did not: {str(v1)[:300]!r} / {str(v2)[:300]!r}"
    if k1 == "error":
        return None if v1 == v2 or not cmp.get("text") else f"errors differ: {v1!r} / {v2!r}"
    if len(v1) != len(v2):
        return f"{len(v1)} rows / {len(v2)} rows"
    if cmp.get("loose"):
        return None
    rows1 = [tuple((k, canon(x)) for k, x in row.items()) for row in v1]
    rows2 = [tuple((k, canon(x)) for k, x in row.items()) for row in v2]
    if cmp.get("exact"):
        at = next((i for i, (a, b) in enumerate(zip(rows1, rows2)) if a != b), None)
        return None if at is None else f"rows differ from row {at} on: {v1[at:at + 3]!r} / {v2[at:at + 3]!r}"
    order = cmp.get("order")
    if not order:
        if sorted(rows1, key=repr) != sorted(rows2, key=repr):
            return f"rows differ: {v1[:5]!r} / {v2[:5]!r}"
        return None
    keys1 = [tuple(order_key(sort_key(row, c)) for c in order) for row in v1]
    keys2 = [tuple(order_key(sort_key(row, c)) for c in order) for row in v2]
    if keys1 != keys2:
        return f"ORDER BY sequence differs: {keys1[:5]!r} / {keys2[:5]!r}"
    runs = []
    for i, key in enumerate(keys1):
        if i and key == keys1[i - 1]:
            runs[-1].append(i)
        else:
            runs.append([i])
    for j, run in enumerate(runs):
        if cmp.get("cut") and j in (0, len(runs) - 1):
            continue
        a = sorted((rows1[i] for i in run), key=repr)
        b = sorted((rows2[i] for i in run), key=repr)
        if a != b:
            return f"rows with equal sort keys differ: {a[:3]!r} / {b[:3]!r}"
    return None


def blame_rules(vyn, differs, seconds=5.0):
    """The planner rules each of which, switched off alone, makes the plans
    agree (differs() under the optimised plan returns None): the rules that
    make a difference. "unknown" where the module cannot switch single rules,
    or none alone does; the search stops after `seconds`."""
    switch = getattr(vyn._vyn, "_set_disabled_rules", None)
    if switch is None:
        return "unknown"
    found = []
    deadline = time.monotonic() + seconds
    for name in vyn._vyn._rule_names():
        if time.monotonic() > deadline:
            found.append("...")
            break
        before = switch([name])
        try:
            if differs() is None:
                found.append(name)
        finally:
            switch(before)
    return ", ".join(found) or "none alone"


def case_runner(vyn, setup: str):
    """run(case) -> (kind, detail): one case on a fresh graph of `setup`. A
    case with "cmp" runs again under the other plan of the engine when the
    module can switch them (_vyn._set_plain_plan), and answers "plandiff"
    when the two disagree."""
    switch = getattr(vyn._vyn, "_set_plain_plan", None)

    def once(case):
        g = vyn.Graph()
        g.execute(case.get("setup", setup))
        if case.get("grow"):
            g.execute(GROW)
        if "steps" in case:
            # Statements run one by one (q shows them joined): the rows of
            # each, marked with its number.
            params = case.get("p")
            return [{"#": i, **row} for i, step in enumerate(case["steps"]) for row in g.execute(step, params)]
        rows = g.execute(case["q"], case.get("p"))
        if case.get("state"):
            states.append(graph_state(g))
        return rows

    states: list = []

    def run(case):
        try:
            states.clear()
            kind, value = outcome(lambda: once(case))
            if case.get("cmp") is not None and switch is not None:
                plain = switch(True)  # the setting of the first run
                switch(not plain)
                try:
                    other = outcome(lambda: once(case))
                finally:
                    switch(plain)
                other_state = states[-1] if len(states) == 2 else None
                first_state = states[0] if len(states) == 2 else None

                def compare(first):
                    # `first` under the setting of the first run, `other`
                    # under the other one.
                    optimised, plain_one = (other, first) if plain else (first, other)
                    return plan_difference(optimised, plain_one, case["cmp"]), plain_capped(plain_one)

                def differs(first):
                    why, capped = compare(first)
                    if why is None and not capped and other_state is not None and states:
                        why = state_difference(states[-1], other_state)
                    return why

                why, capped = compare((kind, value))
                if why is None and not capped and first_state is not None:
                    why = state_difference(first_state, other_state)
                if why is not None:
                    def again():
                        states.clear()
                        return differs(outcome(lambda: once(case)))

                    rules = blame_rules(vyn, again)
                    return "plandiff", f"{why} (rules: {rules})"
            if kind == "rows":
                return "ok", str(len(value))
            name, message = value
            return ("parse" if message.startswith(PARSE_ERROR) else "error"), name
        except MemoryError as e:
            return "oom", str(e)[:200]
        except KeyboardInterrupt:
            return "slow", ""
        except BaseException as e:
            # vyn.PanicException, made on first need, derives from BaseException.
            if type(e).__name__ != "PanicException":
                raise
            return "panic", str(e)[:500]

    return run


def graph_state(g) -> list:
    """What a graph holds, without ids: its nodes (labels and properties)
    and relationships (type, properties and both ends' labels and
    properties), each sorted."""
    nodes = g.execute("MATCH (n) RETURN labels(n) AS l, properties(n) AS p")
    rels = g.execute("MATCH (a)-[r]->(b) RETURN type(r) AS t, properties(r) AS p, labels(a) AS al, "
                     "properties(a) AS ap, labels(b) AS bl, properties(b) AS bp")
    return [sorted(repr(canon(n)) for n in nodes), sorted(repr(canon(r)) for r in rels)]


def worker_main(setup: str) -> None:
    """The worker process: one JSON case per line on stdin, one JSON answer
    per line on stdout."""
    import logging
    import resource

    logging.disable(logging.CRITICAL)
    # The parent stops a slow query with SIGINT: a worker started from a
    # shell that ignores it (a background job) must not inherit that, or
    # every slow query would read as a hang. A SIGINT that comes once a case
    # has ended (its answer being written, or the next case awaited) is
    # dropped: raised there, it would end the worker.
    running = False

    def on_sigint(signum, frame):
        if running:
            raise KeyboardInterrupt

    signal.signal(signal.SIGINT, on_sigint)
    limit = int(os.environ.get("VYN_FUZZ_MEMORY", "0"))
    if limit:
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    import vyn

    run = case_runner(vyn, setup)
    out = sys.stdout
    for line in sys.stdin:
        case = json.loads(line)
        try:
            running = True
            kind, detail = run(case)
            running = False
        except KeyboardInterrupt:
            running = False
            # The parent's Ctrl-C came after the query had already ended.
            kind, detail = "slow", ""
        out.write(json.dumps({"kind": kind, "detail": detail}) + "\n")
        out.flush()


class Worker:
    def __init__(self, memory_limit: int):
        env = dict(os.environ)
        env["VYN_FUZZ_MEMORY"] = str(memory_limit)
        # A file, not a pipe: a worker that writes much (log warnings) must
        # not block on a full pipe.
        self.stderr = tempfile.TemporaryFile(mode="w+")
        self.proc = subprocess.Popen(
            [sys.executable, str(pathlib.Path(__file__).resolve()), "--worker"],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            stderr=self.stderr,
            env=env,
            text=True,
            bufsize=1,
        )

    def run(self, case: dict, timeout: float) -> tuple[str, str]:
        """Runs one case; returns (kind, detail). A dead or hung worker is
        left for the caller to replace (alive() is then False)."""
        try:
            self.proc.stdin.write(json.dumps(case) + "\n")
            self.proc.stdin.flush()
        except (BrokenPipeError, OSError):
            return self.died()
        answer = self.read(timeout)
        if answer is not None:
            return answer
        if self.proc.poll() is not None:
            return self.died()
        # Too slow: Ctrl-C must stop it (freeing what it built may take a moment).
        self.proc.send_signal(signal.SIGINT)
        answer = self.read(5.0)
        if answer is not None:
            return answer if answer[0] != "slow" else ("slow", f"stopped by SIGINT after {timeout}s")
        if self.proc.poll() is not None:
            return self.died()
        self.proc.kill()
        self.proc.wait()
        return "hang", f"no answer {timeout}s after the start nor 5s after SIGINT"

    def read(self, timeout: float):
        ready, _, _ = select.select([self.proc.stdout], [], [], timeout)
        if not ready:
            return None
        line = self.proc.stdout.readline()
        if not line:
            # The worker is ending: wait for it, so that the caller finds it
            # dead and died() tells how it ended, not a hang.
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                pass
            return None
        answer = json.loads(line)
        return answer["kind"], answer["detail"]

    def died(self) -> tuple[str, str]:
        self.proc.wait()
        self.stderr.seek(0)
        err = self.stderr.read()[-3000:]
        code = self.proc.returncode
        if code == -signal.SIGINT:
            return "slow", "ended by the SIGINT sent after the timeout"
        why = f"signal {signal.Signals(-code).name}" if code < 0 else f"exit {code}"
        return "crash", f"{why}\n{err}"

    def alive(self) -> bool:
        return self.proc.poll() is None

    def close(self):
        self.stderr.close()
        if self.alive():
            self.proc.stdin.close()
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


# ---- the seed corpus: queries from our own tests ----------------------------------

QUERY_START = re.compile(r"^\s*(MATCH|OPTIONAL|RETURN|CREATE|MERGE|UNWIND|WITH|CALL|FOREACH|DELETE|DETACH)\b", re.I)
STRING = re.compile(r'"((?:[^"\\\n]|\\.){6,400})"')


def seed_corpus() -> list[str]:
    found: set[str] = set()
    files = sorted((REPO / "tests").rglob("*.py")) + sorted((REPO / "tests").rglob("*.cc"))
    for f in files:
        if "fuzz" in f.parts:
            continue
        try:
            text = f.read_text(encoding="utf-8")
        except (OSError, UnicodeDecodeError):
            continue
        for m in STRING.finditer(text):
            raw = m.group(1)
            try:
                q = json.loads('"' + raw + '"')
            except ValueError:
                continue
            if QUERY_START.match(q):
                found.add(q)
    return sorted(found)


# ---- the generator ----------------------------------------------------------------

EDGE_INTS = ["0", "1", "-1", "2", "9223372036854775807", "-9223372036854775808", "4294967296", "0x7fffffffffffffff",
             "0o777", "1000000", "33554433"]
EDGE_FLOATS = ["0.0", "-0.0", "1.5", "1e308", "-1e308", "1e-320", "0.1", "1e400"]
EDGE_STRINGS = ["''", "'a'", "'x'", "'\\u00e9t\\u00e9'", "'\\ud800'", "'a,b,,c'", "'  pad  '", "'%'", "'日本'",
                "'\\n'", "'ß'"]
FUNCTIONS = {
    1: ["abs", "ceil", "floor", "round", "sign", "sqrt", "exp", "log", "log10", "sin", "toInteger", "toFloat",
        "toString", "toBoolean", "size", "length", "head", "last", "tail", "reverse", "keys", "labels", "type", "id",
        "nodes", "relationships", "properties", "toLower", "toUpper", "trim", "ltrim", "rtrim", "isEmpty",
        "coalesce", "date", "datetime", "localtime", "time", "duration", "startNode", "endNode", "exists"],
    2: ["range", "split", "left", "right", "substring", "coalesce", "startsWith", "endsWith", "contains", "atan2",
        "round"],
    3: ["range", "replace", "substring"],
}
AGGREGATES = ["count", "sum", "avg", "min", "max", "collect", "stDev", "stDevP"]
OPERATORS = ["+", "-", "*", "/", "%", "^", "=", "<>", "<", "<=", ">", ">=", "AND", "OR", "XOR", "IN",
             "STARTS WITH", "ENDS WITH", "CONTAINS", "=~"]
VARS = ["a", "b", "c", "n", "m", "r", "x", "y", "p"]
LABELS = ["A", "B", "C"]
PROPS = ["name", "n", "f", "l", "s", "flag", "w", "missing"]


class Generator:
    def __init__(self, rng: random.Random):
        self.r = rng

    def pick(self, seq):
        return self.r.choice(seq)

    def literal(self) -> str:
        k = self.r.randrange(7)
        if k == 0:
            return self.pick(EDGE_INTS)
        if k == 1:
            return self.pick(EDGE_FLOATS)
        if k == 2:
            return self.pick(EDGE_STRINGS)
        if k == 3:
            return self.pick(["true", "false", "null"])
        if k == 4:
            return str(self.r.randint(-5, 20))
        if k == 5:
            return "$" + self.pick(["p", "q", "missing"])
        return f"{self.r.randint(0, 9)}.{self.r.randint(0, 99)}"

    def expr(self, depth: int = 0) -> str:
        if depth > 4 or self.r.random() < 0.25:
            return self.pick([self.literal(), self.pick(VARS), f"{self.pick(VARS)}.{self.pick(PROPS)}"])
        k = self.r.randrange(16)
        e = lambda: self.expr(depth + 1)  # noqa: E731
        if k == 0:
            return f"({e()}) {self.pick(OPERATORS)} ({e()})"
        if k == 1:
            return f"[{', '.join(e() for _ in range(self.r.randrange(4)))}]"
        if k == 2:
            return "{" + ", ".join(f"{self.pick(PROPS)}: {e()}" for _ in range(self.r.randrange(3))) + "}"
        if k == 3:
            n = self.pick(list(FUNCTIONS))
            return f"{self.pick(FUNCTIONS[n])}({', '.join(e() for _ in range(n))})"
        if k == 4:
            return f"CASE WHEN {e()} THEN {e()} ELSE {e()} END"
        if k == 5:
            return f"CASE {e()} WHEN {e()} THEN {e()} END"
        if k == 6:
            v = self.pick(VARS)
            return f"[{v} IN {e()} WHERE {e()} | {e()}]"
        if k == 7:
            v = self.pick(VARS)
            return f"reduce(acc = {e()}, {v} IN {e()} | acc + {e()})"
        if k == 8:
            return f"{self.pick(['all', 'any', 'none', 'single'])}({self.pick(VARS)} IN {e()} WHERE {e()})"
        if k == 9:
            return f"EXISTS {{ MATCH {self.pattern()} WHERE {e()} }}"
        if k == 10:
            return f"[{self.node()}{self.rel()}{self.node()} | {e()}]"
        if k == 11:
            return f"({e()})[({e()})]"
        if k == 12:
            return f"({e()})[{self.pick(['', f'({e()})'])}..{self.pick(['', f'({e()})'])}]"
        if k == 13:
            return f"{self.pick(['NOT ', '-', '+'])}({e()})"
        if k == 14:
            return f"({e()}) IS {self.pick(['', 'NOT '])}NULL"
        return f"({e()})"

    def node(self) -> str:
        parts = [self.pick(VARS + [""])]
        for _ in range(self.r.randrange(3)):
            parts.append(":" + self.pick(LABELS))
        if self.r.random() < 0.3:
            parts.append(" {" + f"{self.pick(PROPS)}: {self.literal()}" + "}")
        return "(" + "".join(parts) + ")"

    def rel(self) -> str:
        inner = self.pick(VARS + [""])
        if self.r.random() < 0.5:
            inner += ":" + "|".join(self.pick(["R", "S", "T"]) for _ in range(self.r.randint(1, 2)))
        if self.r.random() < 0.3:
            inner += self.pick(["*", "*1..3", "*..2", "*0..", "*2", "*3..1"])
        body = f"[{inner}]" if inner or self.r.random() < 0.5 else ""
        return self.pick([f"-{body}->", f"<-{body}-", f"-{body}-"])

    def pattern(self) -> str:
        out = self.node()
        for _ in range(self.r.randrange(3)):
            out += self.rel() + self.node()
        if self.r.random() < 0.1:
            out = f"p = {self.pick(['shortestPath', 'allShortestPaths'])}({self.node()}{self.rel()}{self.node()})"
        return out

    def clause(self) -> str:
        k = self.r.randrange(14)
        if k <= 2:
            where = f" WHERE {self.expr()}" if self.r.random() < 0.5 else ""
            return f"{self.pick(['MATCH', 'OPTIONAL MATCH'])} {self.pattern()}{where}"
        if k == 3:
            return f"UNWIND {self.expr()} AS {self.pick(VARS)}"
        if k == 4:
            return f"WITH {self.projection()}"
        if k == 5:
            return f"CREATE {self.pattern()}"
        if k == 6:
            return f"MERGE {self.pattern()}"
        if k == 7:
            return f"SET {self.pick(VARS)}.{self.pick(PROPS)} = {self.expr()}"
        if k == 8:
            return f"{self.pick(['DELETE', 'DETACH DELETE'])} {self.pick(VARS)}"
        if k == 9:
            return f"REMOVE {self.pick(VARS)}:{self.pick(LABELS)}"
        if k == 10:
            return f"FOREACH ({self.pick(VARS)} IN {self.expr()} | CREATE ({self.pick(VARS)}:C))"
        if k == 11:
            return self.pick(["CALL db.labels()", "CALL db.relationshipTypes() YIELD relationshipType",
                              "CALL db.propertyKeys()"])
        if k == 12:
            return f"WITH * WHERE {self.expr()}"
        return f"SET {self.pick(VARS)}:{self.pick(LABELS)}"

    def projection(self) -> str:
        items = []
        for i in range(self.r.randint(1, 3)):
            e = self.expr()
            if self.r.random() < 0.2:
                e = f"{self.pick(AGGREGATES)}({self.pick(['', 'DISTINCT '])}{self.expr(3)})"
            items.append(f"{e} AS c{i}")
        text = ("DISTINCT " if self.r.random() < 0.2 else "") + ", ".join(items)
        if self.r.random() < 0.3:
            text += f" ORDER BY c0 {self.pick(['', 'DESC'])}"
        if self.r.random() < 0.2:
            text += f" SKIP {self.pick(['0', '1', '-1', '$p'])}"
        if self.r.random() < 0.2:
            text += f" LIMIT {self.pick(['0', '2', '-1', '$p', '1.5'])}"
        return text

    # Binds every name of VARS, so that more generated queries get past
    # their first variable.
    PRELUDE = ("OPTIONAL MATCH (a)-[r]->(b) OPTIONAL MATCH (c:B) "
               "WITH a, b, r, c, a AS n, b AS m, 1 AS x, [1, 2.5, 'z'] AS y, null AS p ")

    def query(self) -> str:
        clauses = [self.clause() for _ in range(self.r.randint(1, 4))]
        q = " ".join(clauses) + " RETURN " + self.projection()
        if self.r.random() < 0.6:
            q = self.PRELUDE + q
        if self.r.random() < 0.1:
            q += " UNION " + self.pick(["", "ALL "]) + "RETURN " + self.projection()
        if self.r.random() < 0.05:
            q = "CREATE (:Z); " + q
        return q


# ---- the typed generator ----------------------------------------------------------

# What the worker's graph (SETUP) holds, so that patterns match and property
# reads find values.
NODE_PROPS = {"name": "str", "n": "int", "f": "float", "l": "list:int", "s": "str", "flag": "bool"}
NODE_VALUES = {"name": ["'a'", "'b'", "'c'"], "n": ["1", "2", "-3", "0"], "s": ["'x'"], "flag": ["true"],
               "f": ["1.5"]}
REL_PROPS = {"w": "int"}
GRAPH_LABELS = ["A"] * 6 + ["B"] * 6 + ["C"]  # C: no node has it
GRAPH_TYPES = ["R", "S"]
SCALARS = ["int", "float", "str", "bool"]
ORDERED = ["int", "float", "str"]  # what <, min and max take
# An expression that fails whichever row reaches it, with the same message on
# every row: a query holds at most one of them.
FAULTS = ["-({s})", "nosuch({s})", "{s} + undefined_name"]
REGEXES = ["'a.*'", "'^[a-c]$'", "'x|b'"]
SEPARATORS = ["','", "'a'", "''"]


class Typed:
    """One well-formed, well-typed query over the worker's graph: variables
    are bound before use and keep their kind (node, relationship, path,
    scalar, list, map), properties are the graph's, functions get arguments
    of the kinds they take. About one query in ten holds one expression that
    fails (FAULTS). After query() of a read-only query, `cmp` tells how far
    its rows are fixed (plan_difference)."""

    def __init__(self, rng: random.Random, grown: bool = False):
        """grown: for the graph with GROW added (query() says more)."""
        self.r = rng
        self.grown = grown
        self.scope: dict[str, str] = {}
        self.count = 0
        self.faults = 0
        self.fault_left = rng.random() < 0.1
        self.loose = False
        # The shapes of SHAPES this query has (counted by the run).
        self.shapes: set[str] = set()
        self.carried = False  # a WITH's WHERE read what it did not project

    # -- names and scope

    def fresh(self, prefix: str, kind: str) -> str:
        name = f"{prefix}{self.count}"
        self.count += 1
        self.scope[name] = kind
        return name

    def bound(self, kind: str) -> list[str]:
        if kind == "num":
            return [v for v, k in self.scope.items() if k in ("int", "float")]
        return [v for v, k in self.scope.items() if k == kind]

    def pick(self, seq):
        return self.r.choice(seq)

    def chance(self, p: float) -> bool:
        return self.r.random() < p

    # -- expressions

    def expr(self, kind: str, depth: int = 0) -> str:
        if kind == "any":
            kind = self.pick(SCALARS + ["list:int", "list:str", "map"] + [k for k in ("node", "rel", "path")
                                                                          if self.bound(k)])
        if kind == "num":
            kind = self.pick(["int", "float"])
        if self.fault_left and depth > 0 and self.chance(0.15):
            self.fault_left = False
            self.faults += 1
            return self.pick(FAULTS).format(s=self.expr("str", depth + 1))
        if kind in ("node", "rel", "path") or depth >= 3 or self.chance(0.3):
            return self.leaf(kind)
        if self.chance(0.03):
            return "null"
        return getattr(self, "make_" + kind.replace(":", "_"))(depth + 1)

    def leaf(self, kind: str) -> str:
        names = self.bound(kind)
        props = [f"{v}.{k}" for v in self.bound("node") for k, t in NODE_PROPS.items() if t == kind]
        props += [f"{v}.{k}" for v in self.bound("rel") for k, t in REL_PROPS.items() if t == kind]
        if (names or props) and (kind in ("node", "rel", "path") or self.chance(0.6)):
            return self.pick(names + props)
        return {
            "int": lambda: self.pick(["0", "1", "2", "-1", "3", "7", "-3", "9223372036854775807"]),
            "float": lambda: self.pick(["0.5", "1.5", "-2.25", "0.0", "1e3", "3.0"]),
            "str": lambda: self.pick(["'a'", "'b'", "'x'", "''", "'a,b'", "' pad '", "'\u00e9'"]),
            "bool": lambda: self.pick(["true", "false"]),
            "list:int": lambda: self.pick(["[1, 2, 3]", "[]", "[0]", "[3, -1, 2]"]),
            "list:str": lambda: self.pick(["['a', 'b']", "[]", "['x']"]),
            "map": lambda: self.pick(["{a: 1}", "{}", "{a: 'x', b: [1]}"]),
        }[kind]()

    def local(self, elem: str, body) -> tuple[str, str]:
        """Binds a fresh name of kind `elem` while `body(name)` builds text."""
        name = self.fresh("x", elem)
        try:
            return name, body(name)
        finally:
            del self.scope[name]

    def comprehension_source(self, depth: int) -> tuple[str, str]:
        elem = self.pick(["int", "int", "str", "node"] if self.bound("node") else ["int", "str"])
        if elem == "node":
            if self.bound("path"):
                return "node", f"nodes({self.expr('path', depth)})"
            return "node", f"[({self.pick(self.bound('node'))})-->(y) | y]"
        return elem, self.expr("list:" + elem, depth)

    def make_int(self, d: int) -> str:
        e = self.expr
        k = self.r.randrange(15)
        if k == 0:
            return f"({e('int', d)}) {self.pick(['+', '-', '*', '%', '/'])} ({e('int', d)})"
        if k == 1:
            return f"size({e(self.pick(['list:int', 'list:str', 'str']), d)})"
        if k == 2 and self.bound("path"):
            return f"length({e('path', d)})"
        if k == 3 and (self.bound("node") or self.bound("rel")):
            return f"id({e(self.pick([t for t in ('node', 'rel') if self.bound(t)]), d)})"
        if k == 4:
            return f"toInteger({e(self.pick(['float', 'str', 'int']), d)})"
        if k == 5:
            return f"{self.pick(['head', 'last'])}({e('list:int', d)})"
        if k == 6:
            return f"({e('list:int', d)})[{self.pick(['0', '1', '-1', '5'])}]"
        if k == 7:
            x, body = self.local("int", lambda x: f"acc + {x} * {e('int', d)}")
            return f"reduce(acc = 0, {x} IN {e('list:int', d)} | {body})"
        if k == 8:
            return f"CASE WHEN {e('bool', d)} THEN {e('int', d)} ELSE {e('int', d)} END"
        if k == 9:
            return f"coalesce({e('int', d)}, {e('int', d)})"
        if k == 10 and self.bound("node"):
            return f"size([({self.pick(self.bound('node'))})-[:{self.pick(GRAPH_TYPES)}]-(y) | y])"
        if k == 11:
            return f"{self.pick(['abs', 'sign'])}({e('num', d)})"
        if k == 12:
            return f"{{k: {e('int', d)}}}.k"
        if k == 13:
            return f"CASE {e('str', d)} WHEN 'a' THEN 1 WHEN 'b' THEN 2 ELSE {e('int', d)} END"
        return f"-({e('int', d)})"

    def make_float(self, d: int) -> str:
        e = self.expr
        k = self.r.randrange(8)
        if k == 0:
            return f"toFloat({e('int', d)})"
        if k == 1:
            return f"({e('float', d)}) {self.pick(['+', '-', '*', '/'])} ({e('num', d)})"
        if k == 2:
            return f"{self.pick(['round', 'ceil', 'floor', 'sin', 'exp', 'sqrt', 'abs'])}({e('float', d)})"
        if k == 3:
            return f"{self.pick(['log', 'log10', 'sqrt'])}(abs({e('num', d)}) + 1)"
        if k == 4:
            return f"atan2({e('num', d)}, {e('num', d)})"
        if k == 5:
            return self.pick(["pi()", "e()"])
        if k == 6:
            return f"({e('int', d)}) / 2.0"
        return f"CASE WHEN {e('bool', d)} THEN {e('float', d)} ELSE {e('float', d)} END"

    def make_str(self, d: int) -> str:
        e = self.expr
        k = self.r.randrange(12)
        if k == 0:
            return f"({e('str', d)}) + ({e('str', d)})"
        if k == 1:
            return f"toString({e(self.pick(['int', 'float', 'bool', 'str']), d)})"
        if k == 2:
            return f"{self.pick(['toUpper', 'toLower', 'trim', 'ltrim', 'rtrim', 'reverse'])}({e('str', d)})"
        if k == 3:
            return f"{self.pick(['left', 'right'])}({e('str', d)}, {self.pick(['0', '1', '2', '9'])})"
        if k == 4:
            return f"substring({e('str', d)}, {self.pick(['0', '1', '2'])}, {self.pick(['0', '1', '3'])})"
        if k == 5:
            return f"replace({e('str', d)}, {e('str', d)}, {e('str', d)})"
        if k == 6 and self.bound("rel"):
            return f"type({e('rel', d)})"
        if k == 7 and self.bound("node"):
            return f"head(labels({e('node', d)}))"
        if k == 8:
            return f"split({e('str', d)}, ',')[0]"
        if k == 9:
            return f"coalesce({e('str', d)}, 'z')"
        if k == 10:
            return self.pick(["toString(date('2024-03-01') + duration('P1D'))",
                              "toString(localdatetime('2024-02-29T12:00') + duration('PT90M'))",
                              "toString(duration.between(date('2024-01-01'), date('2024-03-01')))"])
        return f"CASE WHEN {e('bool', d)} THEN {e('str', d)} ELSE {e('str', d)} END"

    def make_bool(self, d: int) -> str:
        e = self.expr
        k = self.r.randrange(14)
        if k <= 1:
            t = self.pick(ORDERED)
            return f"(({e(t, d)}) {self.pick(['=', '<>', '<', '<=', '>', '>='])} ({e(t, d)}))"
        if k == 2:
            return f"(NOT {e('bool', d)})"
        if k == 3:
            return f"(({e('bool', d)}) {self.pick(['AND', 'OR', 'XOR'])} ({e('bool', d)}))"
        # Parenthesised: the predicates bind tighter than arithmetic and signs.
        if k == 4:
            return f"(({e('any', d)}) IS {self.pick(['', 'NOT '])}NULL)"
        if k == 5:
            return f"(({e('str', d)}) {self.pick(['STARTS WITH', 'ENDS WITH', 'CONTAINS'])} ({e('str', d)}))"
        if k == 6:
            return f"(({e('str', d)}) =~ {self.pick(REGEXES)})"
        if k == 7:
            return f"(({e('int', d)}) IN ({e('list:int', d)}))"
        if k == 8 and self.bound("node"):
            return f"({self.pick(self.bound('node'))}:{self.pick(GRAPH_LABELS)})"
        if k == 9 and self.bound("node"):
            return f"({self.pick(self.bound('node'))}){self.rel_pattern(False)}()"
        if k == 10 and self.bound("node"):
            inner = self.pick(self.bound("node"))
            y, where = self.local("node", lambda y: self.expr("bool", d))
            return f"EXISTS {{ MATCH ({inner}){self.rel_pattern(False)}({y}) WHERE {where} }}"
        if k == 11:
            elem, source = self.comprehension_source(d)
            x, cond = self.local(elem, lambda x: self.expr("bool", d))
            return f"{self.pick(['all', 'any', 'none', 'single'])}({x} IN {source} WHERE {cond})"
        if k == 12:
            return f"(size({e(self.pick(['list:int', 'str']), d)}) = 0)"
        return f"(({e('any', d)}) = ({e('any', d)}))"

    def make_list_int(self, d: int) -> str:
        e = self.expr
        k = self.r.randrange(8)
        if k == 0:
            return f"[{', '.join(e('int', d) for _ in range(self.r.randrange(4)))}]"
        if k == 1:
            return f"range({self.pick(['0', '1', '-2'])}, {self.pick(['3', '5', '0'])}" + \
                self.pick(["", ", 2", ", -1"]) + ")"
        if k == 2:
            return f"({e('list:int', d)}) + ({e('list:int', d)})"
        if k == 3:
            return f"{self.pick(['tail', 'reverse'])}({e('list:int', d)})"
        if k == 4:
            elem, source = self.comprehension_source(d)
            x, (cond, out) = self.local(elem, lambda x: (self.expr("bool", d), self.expr("int", d)))
            return f"[{x} IN {source} WHERE {cond} | {out}]"
        if k == 5:
            return f"({e('list:int', d)})[{self.pick(['0', '1', ''])}..{self.pick(['2', '-1', ''])}]"
        if k == 6 and self.bound("node"):
            return f"[({self.pick(self.bound('node'))})-->(y) | y.n]"
        return f"coalesce({e('list:int', d)}, [])"

    def make_list_str(self, d: int) -> str:
        e = self.expr
        k = self.r.randrange(4)
        if k == 0 and self.bound("node"):
            return f"{self.pick(['labels', 'keys'])}({e('node', d)})"
        if k == 1:
            return f"split({e('str', d)}, {self.pick(SEPARATORS)})"
        if k == 2:
            return f"[{', '.join(e('str', d) for _ in range(self.r.randrange(3)))}]"
        return f"[x IN {e('list:int', d)} | toString(x)]"

    def make_map(self, d: int) -> str:
        if self.chance(0.4) and (self.bound("node") or self.bound("rel")):
            return f"properties({self.expr(self.pick([t for t in ('node', 'rel') if self.bound(t)]), d)})"
        keys = self.r.sample(["a", "b", "k"], self.r.randrange(1, 3))
        return "{" + ", ".join(f"{k}: {self.expr(self.pick(SCALARS), d)}" for k in keys) + "}"

    # -- patterns

    def node_pattern(self, bind: bool, reuse: bool = True, joined: bool = False) -> str:
        """joined: reuse a bound node if there is one."""
        nodes = self.bound("node")
        if reuse and nodes and (joined or self.chance(0.2)):
            return f"({self.pick(nodes)})"
        name = self.fresh("n", "node") if bind and (self.grown or self.chance(0.85)) else ""
        labels = "".join(":" + self.pick(GRAPH_LABELS) for _ in range(self.r.choice([0, 0, 0, 1, 1, 2])))
        props = ""
        if self.chance(0.12):
            key = self.pick(list(NODE_VALUES))
            props = f" {{{key}: {self.pick(NODE_VALUES[key])}}}"
        return f"({name}{labels}{props})"

    def rel_pattern(self, bind: bool) -> str:
        inner = ""
        varlen = self.chance(0.15)
        if bind and self.chance(0.6):
            inner = self.fresh("r", "list:rel" if varlen else "rel")
        if self.chance(0.6):
            inner += ":" + "|".join(self.r.sample(GRAPH_TYPES, self.r.randint(1, 2)))
        if varlen:
            inner += self.pick(["*1..2", "*2"] if self.grown else ["*", "*1..2", "*..3", "*0..2", "*2"])
        elif self.chance(0.08):
            inner += f" {{w: {self.pick(['1', '2'])}}}"
        body = f"[{inner}]" if inner else ""
        return self.pick([f"-{body}->", f"<-{body}-", f"-{body}-"])

    def pattern(self) -> str:
        # On the grown graph, shortest paths between all pairs and patterns
        # unconnected to the rows so far would make too much work.
        if not self.grown and self.chance(0.04):
            a, b = self.node_pattern(True, reuse=False), self.node_pattern(True, reuse=False)
            fn = self.pick(["shortestPath", "allShortestPaths"])
            return f"{self.fresh('p', 'path')} = {fn}({a}-[*..3]->{b})"
        text = self.node_pattern(True, joined=self.grown)
        for _ in range(self.r.choice([0, 1, 1, 1, 2])):
            text += self.rel_pattern(True) + self.node_pattern(True)
        if self.chance(0.15):
            text = f"{self.fresh('p', 'path')} = {text}"
        return text

    # -- clauses

    def match(self) -> str:
        optional = bool(self.scope) and self.chance(0.25)
        # One part only under OPTIONAL: a part without a match is left out
        # there, its variables unbound rather than null.
        parts = [self.pattern() for _ in range(1 if optional else self.r.choice([1, 1, 1, 2]))]
        where = f" WHERE {self.expr('bool')}" if self.chance(0.3) else ""
        if self.bound("node") and self.chance(0.15):
            key = self.pick(list(NODE_VALUES))
            where = f" WHERE {self.pick(self.bound('node'))}.{key} = {self.pick(NODE_VALUES[key])}"
        return f"{'OPTIONAL ' if optional else ''}MATCH {', '.join(parts)}{where}"

    def unwind(self) -> str:
        options = [("int", "list:int"), ("str", "list:str")]
        if self.bound("path"):
            options.append(("node", "path"))
        elem, source = self.pick(options)
        text = self.expr(source)
        if source == "path":
            text = f"nodes({text})"
        return f"UNWIND {text} AS {self.fresh('v', elem)}"

    def items(self, aggregate: bool, final: bool) -> tuple[list[str], dict[str, str]]:
        """Projection items and the scope they make; self.sources: the
        expression of each column."""
        out: list[str] = []
        scope: dict[str, str] = {}
        self.sources: dict[str, str] = {}
        keep = list(self.scope)
        self.r.shuffle(keep)
        for name in keep[: self.r.randint(0 if aggregate else 1, 2)]:
            alias = f"c{len(out)}" if final else name
            out.append(name if alias == name else f"{name} AS {alias}")
            scope[alias] = self.scope[name]
            self.sources[alias] = name
        for _ in range(self.r.randint(0 if out else 1, 2)):
            kind = self.pick(SCALARS + ["list:int", "map"])
            alias = f"c{len(out)}" if final else f"v{self.count}"
            self.count += 1
            text = self.expr(kind)
            out.append(f"{text} AS {alias}")
            scope[alias] = kind
            self.sources[alias] = text
        if aggregate:
            alias = f"c{len(out)}" if final else f"v{self.count}"
            self.count += 1
            text, kind = self.aggregate()
            out.append(f"{text} AS {alias}")
            scope[alias] = kind
        return out, scope

    def aggregate(self) -> tuple[str, str]:
        k = self.r.randrange(8)
        distinct = "DISTINCT " if self.chance(0.2) else ""
        if k == 0:
            return "count(*)", "int"
        if k == 1:
            return f"count({distinct}{self.expr('any')})", "int"
        if k == 2:
            t = self.pick(["int", "float"])
            if self.chance(0.5):
                return f"sum({distinct}{self.expr(t)})", t
            return f"avg({distinct}{self.expr(t)})", "float"
        if k == 3:
            t = self.pick(ORDERED)
            return f"{self.pick(['min', 'max'])}({self.expr(t)})", t
        if k == 4:
            return f"size(collect({distinct}{self.expr('any')}))", "int"
        if k == 5:
            return f"{self.pick(['stDev', 'stDevP'])}({self.expr('num')})", "float"
        self.loose = True  # the order of collect() follows the rows'
        return f"collect({distinct}{self.expr('int')})", "list:int"

    # ORDER BY keys computed from a column of a kind: the text (of the
    # column's name or its expression) and the function of KEY_FUNCTIONS
    # that tells the same rows apart. Arithmetic keys sort the column's
    # values in another order but tell the same ones apart ("id").
    COMPUTED_KEYS = {
        "str": [("toUpper({})", "upper"), ("size({})", "size"), ("substring({}, 0, 1)", "first")],
        "int": [("{} * 3 + 1", None), ("-{}", None), ("CASE WHEN {} > 1 THEN 0 ELSE 1 END", "gt1")],
        "bool": [("CASE {} WHEN true THEN 'y' ELSE 'n' END", "yes")],
    }

    def order_by(self, scope: dict[str, str]) -> tuple[str, list]:
        """An ORDER BY over every column (a total order), its first key
        sometimes computed from a column, by its name or by the expression
        it projects (a grouping key, after aggregation); the keys as
        plan_difference reads them."""
        keys: list = []
        texts: list[str] = []
        computable = [c for c in scope if scope[c] in self.COMPUTED_KEYS]
        if computable and self.chance(0.4):
            column = self.pick(computable)
            template, function = self.pick(self.COMPUTED_KEYS[scope[column]])
            source = self.sources.get(column, column)
            ref = source if re.fullmatch(r"[a-z]\w*(\.\w+)?", source) and self.chance(0.5) else column
            texts.append(template.format(ref) + self.pick(["", " DESC"]))
            if function is not None:
                keys.append([function, column])
            self.shapes.add("order-computed")
        for c in scope:
            texts.append(f"{c}{self.pick(['', ' DESC'])}")
            keys.append(c)
        return " ORDER BY " + ", ".join(texts), keys

    def projection(self, final: bool) -> tuple[str, list | None, bool]:
        """The text after WITH or RETURN; the ORDER BY keys when every
        column is sorted on, and whether SKIP or LIMIT cuts the rows."""
        items, scope = self.items(self.chance(0.25), final)
        text = ("DISTINCT " if self.chance(0.15) else "") + ", ".join(items)
        order = None
        if self.chance(0.35):
            order_text, order = self.order_by(scope)
            text += order_text
        cut = False
        if self.chance(0.2):
            cut = True
            text += self.pick([" SKIP 1", " LIMIT 2", " SKIP 1 LIMIT 1", " LIMIT 0"])
            if order is None:
                self.loose = True
        self.scope = scope
        return text, order, cut

    def update(self) -> str:
        nodes, rels = self.bound("node"), self.bound("rel")
        k = self.r.randrange(9)
        if k == 0 and nodes:
            return f"SET {self.pick(nodes)}.{self.pick(list(NODE_PROPS))} = {self.expr(self.pick(SCALARS + ['list:int']))}"
        if k == 1 and nodes:
            return f"SET {self.pick(nodes)} {self.pick(['+=', '='])} {self.expr('map')}"
        if k == 2 and nodes:
            return f"{self.pick(['SET', 'REMOVE'])} {self.pick(nodes)}:{self.pick(GRAPH_LABELS)}"
        if k == 3 and nodes:
            return f"REMOVE {self.pick(nodes)}.{self.pick(list(NODE_PROPS))}"
        if k == 4 and rels:
            return f"SET {self.pick(rels)}.w = {self.expr('int')}"
        if k == 5 and nodes:
            src = self.pick(nodes)
            return f"MERGE ({src})-[{self.fresh('r', 'rel')}:{self.pick(GRAPH_TYPES)}]->({self.fresh('n', 'node')}:C)"
        if k == 6 and (nodes or rels):
            victim = self.pick(nodes + rels)
            del self.scope[victim]
            return f"{'DETACH ' if victim in nodes else ''}DELETE {victim}"
        if k == 7:
            x, body = self.local("int", lambda x: f"CREATE (:C {{n: {x}}})")
            return f"FOREACH ({x} IN {self.expr('list:int')} | {body})"
        if k == 8 and self.chance(0.6):
            return self.repeated_update()
        value = self.leaf("int")  # a value MERGE can match (not null), before the names it binds
        if nodes and self.chance(0.5):
            return (f"CREATE ({self.pick(nodes)})-[{self.fresh('r', 'rel')}:{self.pick(GRAPH_TYPES)} "
                    f"{{w: {value}}}]->({self.fresh('n', 'node')}:C)")
        return f"{self.pick(['CREATE', 'MERGE'])} ({self.fresh('n', 'node')}:C {{n: {value}}})"

    # Numbers that are equal across kinds, or only just apart.
    MERGE_NUMBERS = ["1", "2", "2.0", "0", "-0.0", "0.0", "9.0", "9", "9007199254740992.0", "9007199254740993",
                     "-1", "-1.0"]

    def repeated_update(self) -> str:
        """An update over rows that meet one node several times, or a MERGE
        over values equal across number kinds."""
        nodes = self.bound("node")
        k = self.r.randrange(3)
        if k == 0 or not nodes:
            values = [self.pick(self.MERGE_NUMBERS) for _ in range(self.r.randint(2, 6))]
            u = self.fresh("u", "num")
            n = self.fresh("n", "node")
            self.shapes.add("merge-mixed-numbers")
            on_match = ""
            if self.chance(0.4):
                on_match = f" ON MATCH SET {n}.hits = coalesce({n}.hits, 0) + 1"
                self.shapes.add("merge-on-match")
            return f"UNWIND [{', '.join(values)}] AS {u} MERGE ({n}:C {{n: {u}}}){on_match}"
        node = self.pick(nodes)
        u = self.fresh("u", "int")
        self.shapes.add("update-repeated-rows")
        if k == 1:
            return f"UNWIND range(1, {self.r.randint(2, 3)}) AS {u} SET {node}.n = coalesce({node}.n, 0) + {u}"
        m = self.fresh("n", "node")
        self.shapes.add("merge-on-match")
        return (f"UNWIND range(1, {self.r.randint(2, 3)}) AS {u} MERGE ({m}:C {{n: {u} % 2}}) "
                f"ON MATCH SET {m}.hits = coalesce({m}.hits, 0) + 1, {node}.k = {u}")

    def query(self, write: bool = False) -> str:
        """On the graph with GROW added (self.grown), patterns join the rows
        so far through a bound node, without shortest paths or long
        variable-length steps, so that the query stays quick."""
        clauses = []
        first = self.r.random()
        if first < 0.85:
            clauses.append(self.match())
        elif first < 0.95:
            clauses.append(self.unwind())
        else:
            proc, col = self.pick([("db.labels", "label"), ("db.relationshipTypes", "relationshipType"),
                                   ("db.propertyKeys", "propertyKey")])
            clauses.append(f"CALL {proc}() YIELD {col}")
            self.scope[col] = "str"
        steps = ["read"] * self.r.choice([0, 1] if self.grown else [0, 1, 1, 2]) + ["update"] * (self.r.randint(1, 2) if write else 0)
        self.r.shuffle(steps)
        for step in steps:
            k = self.r.random()
            if step == "update":
                clauses.append(self.update())
            elif k < 0.4:
                clauses.append(self.match())
            elif k < 0.6:
                clauses.append(self.unwind())
            else:
                before = dict(self.scope)
                text, _, _ = self.projection(False)
                where = ""
                dropped = {v: k for v, k in before.items() if v not in self.scope}
                if dropped and self.chance(0.25):
                    # A WHERE that reads what the WITH does not project: the
                    # row-by-row WITH carries it on, a grouping one reads the
                    # loop scope's first row.
                    after = self.scope
                    self.scope = {**dropped, **after}
                    where = f" WHERE {self.expr('bool')}"
                    self.scope = after
                    self.shapes.add("where-reads-dropped")
                    if "count(" in text or "sum(" in text or "collect(" in text or "avg(" in text:
                        self.shapes.add("grouping-where-reads-dropped")
                    self.carried = True
                elif self.chance(0.3):
                    where = f" WHERE {self.expr('bool')}"
                clauses.append(f"WITH {text}{where}")
        if write and self.chance(0.3):
            return " ".join(clauses)
        if self.chance(0.06):
            text, order, cut = "count(*) AS c0", None, False
        elif self.carried and self.chance(0.5):
            # RETURN * shows what a WITH carried on.
            text, order, cut = "*", None, False
            self.shapes.add("return-star-after-carry")
        else:
            text, order, cut = self.projection(True)
        query = " ".join(clauses) + " RETURN " + text
        if self.chance(0.15):
            label, key = self.pick([("A", "name"), ("B", "n"), ("A", "n"), ("B", "flag")])
            query = f"CREATE INDEX ON :{label}({key}); {query}"
        if self.chance(0.08):
            columns = list(self.scope)
            self.scope = {}
            second = Typed(self.r)
            second.fault_left = False
            match = second.match()
            query += (f" UNION {self.pick(['', 'ALL '])}{match} RETURN "
                      + ", ".join(f"{second.expr(self.pick(SCALARS))} AS {c}" for c in columns))
            order = None
        self.cmp = {"text": self.faults == 1, "loose": self.loose, "order": order, "cut": cut}
        return query


# ---- ordered index walks -----------------------------------------------------------

# Values of the indexed key k: numbers equal across kinds (3 and 3.0, 0 and
# -0.0), numbers too wide for exact doubles, NaN, strings, values no range
# holds (true, a list) and none at all.
ORDER_VALUES = ["0", "-0.0", "0.0", "1", "1.5", "2", "3", "3.0", "-1", "9007199254740993", "9007199254740992.0",
                "0.0 / 0.0", "''", "'a'", "'b'", "'ba'", "'B'", "'\u00e9'", "true", "[1]", None]
# Bounds, both ends of one kind: negative numbers and NaN mostly as
# parameters, as the rule takes only a WHERE that cannot fail (a sign or a
# division might).
ORDER_BOUNDS = [["0", "$zero", "1", "1.5", "2", "3", "3.0", "$neg", "9007199254740992", "$nan", "-1", "0.0 / 0.0"],
                ["''", "'a'", "'b'", "'ba'", "'c'"]]
ORDER_PARAMS = {"neg": -1, "zero": -0.0, "nan": float("nan")}


def repeat_with_changes(rng: random.Random, steps: list[str], query, change, runs: int, changed: float,
                        same: float) -> None:
    """Appends `runs` queries to steps, each after a change to the graph with
    chance `changed`; each the first query again with chance `same`, else a
    new one (a plan kept with the statement meets the changed graph)."""
    q = query()
    for _ in range(runs):
        if rng.random() < changed:
            steps.append(change())
        steps.append(q if rng.random() < same else query())


def index_order_case(rng: random.Random) -> dict:
    """A case for rule IndexOrder: a small graph of :P nodes (some also :Q)
    with an index on k, then a MATCH of one labelled node whose WHERE bounds
    n.k, sorted by n.k alone under a LIMIT, run several times (the ordered
    walk starts once the index's sorted view is made, after a few range
    queries), sometimes with a change to the graph in between. Ties in n.k
    must come in the plain plan's order, so the rows are compared exactly."""
    pick = rng.choice
    hot = pick(ORDER_VALUES[:-1])  # a value many nodes share
    nodes = []
    for i in range(rng.randint(6, 16)):
        value = hot if rng.random() < 0.4 else pick(ORDER_VALUES)
        props = f"i: {i}, o: {i % 3}" + ("" if value is None else f", k: {value}")
        nodes.append(f"(:P{':Q' if rng.random() < 0.5 else ''} {{{props}}})")
    data = "CREATE " + ", ".join(nodes)
    indexes = [f"CREATE INDEX ON :{label}(k)" for label in pick([["P"]] * 3 + [["Q"], ["P", "Q"], ["P", "Q"], []])]
    steps = [data] + indexes if rng.random() < 0.5 else indexes + [data]

    def query() -> str:
        labels = pick([":P", ":P", ":P", ":Q", ":P:Q", ":Q:P"])
        # Mostly of the kind of the value many nodes share.
        bounds = ORDER_BOUNDS[hot.startswith("'") != (rng.random() < 0.2)]
        low, high = pick(bounds), pick(bounds)
        conds = [pick([f"n.k > {low}", f"n.k >= {low}", f"n.k < {high}", f"n.k <= {high}",
                       f"n.k {pick(['>', '>='])} {low} AND n.k {pick(['<', '<='])} {high}", f"{low} < n.k"])]
        if rng.random() < 0.4:
            conds.append(pick(["n.o = 1", "n.o <> 0", "n.i > 3", "false", "n.o = 7", "n.k <> 3", "n.k IS NOT NULL",
                               "(n.o = 2 OR n.i < 4)", "n:Q"]))
        rng.shuffle(conds)
        # A WITH names its items; RETURN may sort by n.k or by its alias.
        with_ = rng.random() < 0.3
        alias = with_ or rng.random() < 0.4
        items = ["n.k AS key" if alias else "n.k"]
        items += rng.sample(["n", "n.o AS o", "n.i AS i"] + ([] if with_ else ["n.i"]), rng.randint(0, 2))
        rng.shuffle(items)
        order = pick(["key", "n.k"]) if alias else "n.k"
        cut = pick(["", "", "", " SKIP 1", " SKIP 2"]) + f" LIMIT {pick(['1', '2', '3', '3', '5', '0', '100'])}"
        tail = f"{', '.join(items)} ORDER BY {order}{pick(['', ' ASC', ' DESC'])}{cut}"
        query = f"MATCH (n{labels}) WHERE {' AND '.join(conds)} "
        if with_:
            return query + f"WITH {tail} RETURN {', '.join(item.split(' AS ')[-1] for item in items)}"
        return query + f"RETURN {tail}"

    def change() -> str:
        node = f"MATCH (n:P {{i: {rng.randrange(len(nodes))}}})"
        return pick([f"{node} SET n.k = {pick(ORDER_VALUES[:-1])}", f"{node} REMOVE n.k", f"{node} SET n:Q",
                     f"{node} REMOVE n:Q", f"{node} SET n.o = 1", f"{node} DETACH DELETE n",
                     f"CREATE (:P {{i: 99, o: 1, k: {hot}}})"])

    repeat_with_changes(rng, steps, query, change, rng.randint(3, 5), 0.25, 0.7)
    return {"q": "; ".join(steps), "steps": steps, "p": ORDER_PARAMS, "cmp": {"exact": True},
            "shapes": ["index-order"]}


def counted_case(rng: random.Random) -> dict:
    """A case for the counted shapes (rules CountsPerNode, TypeCounts and
    CountFromBoundEnd): a small graph of :P and :Q nodes joined by :K and :L
    relationships (loops and parallel ones among them), then a MATCH whose
    matches are only counted, by one node of the pattern or all together,
    run several times with changes to the graph in between (labels put on
    and taken off, relationships and nodes deleted and made)."""
    pick = rng.choice
    size = rng.randint(4, 12)
    labels = [pick([":P", ":P", ":Q", ":P:Q", ""]) for _ in range(size)]
    nodes = [f"(n{i}{label} {{i: {i}, o: {i % 3}}})" for i, label in enumerate(labels)]
    rels = [f"(n{rng.randrange(size)})-[:{pick('KKKL')} {{j: {j}}}]->(n{rng.randrange(size)})"
            for j in range(rng.randint(size, 3 * size))]
    steps = ["CREATE " + ", ".join(nodes + rels)]

    def node(name: str) -> str:
        return f"({name}{pick(['', ':P', ':P', ':Q', ':P:Q', ':R'])})"

    def hop(name: str = "") -> str:
        types = pick([":K", ":K", ":L", ":K|L", ":K|K", ":M", ""])
        extent = pick(["", "", "", "", "*1..2", "*0..1"])
        body = f"[{name}{types}{extent}]" if name and not extent else f"[{types}{extent}]"
        return pick([f"-{body}->", f"-{body}->", f"<-{body}-", f"-{body}-"])

    def query() -> str:
        if rng.random() < 0.3:
            # All the matches counted together: a hop the type counts may
            # answer, or a longer pattern walked.
            pattern = f"{node('a')}{hop()}{node('b')}"
            if rng.random() < 0.3:
                pattern += f"{hop()}{node('c')}"
            item = pick(["count(*)", "count(a)", "count(b)"])
            # The last node bound before: the chain may be walked from it.
            end = "c" if "(c" in pattern else "b"
            before = pick(["", "", "UNWIND [1, 2] AS x ", "MATCH (z:Q) WHERE z.i < 3 ",
                           f"MATCH ({end}:P) WHERE {end}.i % 3 <> 1 "])
            path = "q = " if rng.random() < 0.15 else ""
            # Mostly a WHERE on the start alone: its starts are counted.
            where = pick(["", "", " WHERE a.i > 2", " WHERE a.o <> 1 AND a.i < 9", " WHERE a:Q", " WHERE a.i % 2 = 0",
                          " WHERE NOT a.o = 0", " WHERE b.i > 1"])
            return f"{before}MATCH {path}{pattern}{where} RETURN {item} AS c"
        named = ["a", "b"]
        pattern = f"{node('a')}{hop('r')}{node('b')}"
        if rng.random() < 0.35:
            pattern += f"{hop()}{node('c')}"
            named.append("c")
        if rng.random() < 0.15:
            pattern += f", (b){hop()}{node('d')}"
            named.append("d")
        where = pick(["", "", "", " WHERE a.i > 2", " WHERE b.o <> 1", " WHERE a <> b", " WHERE a.i < b.i"])
        before = ""
        if rng.random() < 0.3:
            # The grouping node, or the chain's last, bound by a clause before the MATCH.
            bound = pick(["a", "a", named[2] if len(named) == 3 else "b"])
            before = f"MATCH ({bound}{pick([':P', ':Q', ''])}) WHERE {bound}.i {pick(['>', '<'])} {rng.randint(0, size)} "
        by = pick(named)
        keys = pick([[(by, by)], [(by, by)], [(f"{by}.i AS k", "k")], [(f"{by}.o AS k", "k")],
                     [(f"{by}.i AS k", "k"), (f"{by}.o AS o", "o")]])
        counts = rng.sample([("count(*) AS c", "c"), (f"count({pick(named)}) AS d", "d")]
                            + ([("count(r) AS e", "e")] if "*" not in pattern else []), rng.randint(1, 2))
        items = keys + counts
        rng.shuffle(items)
        texts = ", ".join(text for text, _ in items)
        names = [name for _, name in items]
        out = ", ".join(f"{name}.i AS bi" if name == by else name for name in names)
        tail = pick([f"RETURN {texts}",
                     f"WITH {texts} WHERE {names[-1]} IS NOT NULL RETURN {out}",
                     f"WITH {texts} RETURN count(*) AS groups",
                     f"RETURN {texts} ORDER BY {names[0]} LIMIT {rng.randint(0, 4)}"])
        return f"{before}MATCH {pattern}{where} {tail}"

    def change() -> str:
        a, b = rng.randrange(size), rng.randrange(size)
        return pick([f"MATCH (n {{i: {a}}}) SET n:Q", f"MATCH (n {{i: {a}}}) REMOVE n:P", f"MATCH (n {{i: {a}}}) SET n:P",
                     f"MATCH (n {{i: {a}}}) DETACH DELETE n", f"MATCH ()-[r {{j: {a}}}]->() DELETE r",
                     f"MATCH (x {{i: {a}}}), (y {{i: {b}}}) CREATE (x)-[:{pick('KL')} {{j: 99}}]->(y)",
                     f"CREATE (:{pick('PQ')} {{i: {size + a}, o: 0}})-[:K]->(:P {{i: {size + b}, o: 1}})"])

    repeat_with_changes(rng, steps, query, change, rng.randint(2, 4), 0.4, 0.6)
    # Rows as multisets: ties under the ORDER BY ... LIMIT are cut anywhere,
    # so there only the number of rows.
    loose = any("LIMIT" in step for step in steps)
    return {"q": "; ".join(steps), "steps": steps, "cmp": {"text": True, "loose": loose, "order": None},
            "shapes": ["counted"]}


# ---- the mutator ------------------------------------------------------------------

TOKEN = re.compile(r"'(?:[^'\\]|\\.)*'|\"(?:[^\"\\]|\\.)*\"|[A-Za-z_][A-Za-z_0-9]*|\d+(?:\.\d+)?|\S")
INSERTS = ["(", ")", "[", "]", "{", "}", ",", ".", "..", "|", ":", "-", "->", "<-", "*", "$p", "null", "'", "\"",
           "WHERE", "RETURN", "MATCH", "AS", "CASE", "END", "IN", "`", "\\", "/*", "//", ";", "\n", "\u00e9", "\x00"]


class Mutator:
    def __init__(self, rng: random.Random, gen: Generator):
        self.r = rng
        self.gen = gen

    def mutate(self, q: str, donor: str) -> str:
        tokens = TOKEN.findall(q)
        if not tokens:
            return q
        for _ in range(self.r.randint(1, 3)):
            if not tokens:
                break
            i = self.r.randrange(len(tokens))
            k = self.r.randrange(9)
            if k == 0:
                del tokens[i]
            elif k == 1:
                tokens.insert(i, tokens[i])
            elif k == 2:
                j = self.r.randrange(len(tokens))
                tokens[i], tokens[j] = tokens[j], tokens[i]
            elif k == 3:
                tokens.insert(i, self.r.choice(INSERTS))
            elif k == 4 and re.fullmatch(r"\d+(?:\.\d+)?", tokens[i]):
                tokens[i] = self.r.choice(EDGE_INTS + EDGE_FLOATS)
            elif k == 5:
                other = TOKEN.findall(donor)
                if other:
                    a = self.r.randrange(len(other))
                    tokens[i:i] = other[a:a + self.r.randint(1, 8)]
            elif k == 6:
                tokens[i] = self.gen.expr(2) if self.r.random() < 0.5 else self.gen.literal()
            elif k == 7:
                depth = self.r.choice([10, 100, 600])
                o, c = self.r.choice([("(", ")"), ("[", "]"), ("{a: ", "}"), ("[x IN ", " | x]")])
                tokens[i] = o * depth + tokens[i] + c * depth
            else:
                del tokens[i:]
        return " ".join(tokens)


# ---- the run ----------------------------------------------------------------------

# Query shapes the generators must reach, for the plan comparison to
# see them (a planner rule once answered them wrongly): ORDER BY keys
# computed from columns, a WITH whose WHERE reads what it does not project
# (also a grouping one), RETURN * after such a WITH, MERGE over numbers
# equal across kinds, MERGE ... ON MATCH and SET over rows that meet one
# node several times, a range of an index sorted under a LIMIT
# (index_order_case), matches only counted (counted_case).
SHAPES = ["order-computed", "where-reads-dropped", "grouping-where-reads-dropped", "return-star-after-carry",
          "merge-mixed-numbers", "merge-on-match", "update-repeated-rows", "index-order", "counted"]

# A plan difference is a wrong result of one of the two plans.
FAILING = {"crash", "panic", "plandiff"}
# What ran to a result: rows, or a failure of the engine past the parser.
REACHED = {"ok", "error"}
# Read-only query text (a rough test, for the queries of the tests).
WRITES = re.compile(r"\b(CREATE|MERGE|SET|DELETE|REMOVE|FOREACH|CALL|DROP)\b", re.I)
# What makes the rows of a test's query depend on row order or the clock.
ORDER_DEPENDENT = re.compile(r"\b(ORDER|SKIP|LIMIT|collect|rand|randomUUID|timestamp|date|time|datetime|"
                             r"localtime|localdatetime)\b", re.I)


# The kinds of case after the tests' queries, each with the top of its share
# of [0, 1) (next_case): a few index_order_case and counted_case, mostly
# typed read-only queries, some typed updates, and the grammar generator's
# and the mutator's often malformed queries.
KINDS = {"index-order": 0.06, "counted": 0.1, "typed": 0.6, "write": 0.72, "grammar": 0.86, "mutate": 1.0}


def kind_bounds(kinds) -> dict[str, float]:
    """KINDS narrowed to `kinds`, each keeping the width of its share, the
    shares stretched to fill [0, 1)."""
    widths, low = {}, 0.0
    for kind, high in KINDS.items():
        if kind in kinds:
            widths[kind] = high - low
        low = high
    total, top, bounds = sum(widths.values()), 0.0, {}
    for kind, width in widths.items():
        top += width / total
        bounds[kind] = top
    bounds[kind] = 1.0
    return bounds


def next_case(n: int, rng: random.Random, corpus: list[str], gen, mut, kinds=KINDS, grown=0.15) -> dict:
    """The n-th case: every query of the tests once, early (half the cases
    until then); after that one of `kinds` (kind_bounds), a typed read-only
    query on the graph with GROW added with chance `grown`."""
    if n < 2 * len(corpus) and n % 2 == 0:
        q = corpus[n // 2]
        case = {"q": q}
        if not WRITES.search(q):
            # Only whether it fails and how many rows: the tests' queries
            # were not written for this graph, nor for a fixed row order.
            case["cmp"] = {"text": False, "loose": bool(ORDER_DEPENDENT.search(q)), "order": None}
        return case
    k = rng.random()
    if k < kinds.get("index-order", -1):
        return index_order_case(rng)
    if k < kinds.get("counted", -1):
        return counted_case(rng)
    if k < kinds.get("typed", -1):
        typed = Typed(rng, grown=rng.random() < grown)
        case = {"q": typed.query(), "cmp": typed.cmp, "shapes": sorted(typed.shapes)}
        if typed.grown:
            case["grow"] = True
        return case
    if k < kinds.get("write", -1):
        # Updating queries: the rows only by their number (they may hold
        # ids, which the plans may give out in another order), and the graph
        # they leave.
        # A DELETE is a second place to fail: a later read of what it
        # deleted fails when a row reaches it, and the plans reach the two
        # places in another order.
        typed = Typed(rng)
        q = typed.query(write=True)
        return {"q": q, "cmp": {"text": typed.faults == 1 and "DELETE" not in q, "loose": True, "order": None},
                "state": True,
                "shapes": sorted(typed.shapes)}
    if k < kinds.get("grammar", -1) or not corpus:
        q = gen.query()
    else:
        donor = Typed(rng).query() if rng.random() < 0.5 else rng.choice(corpus)
        q = mut.mutate(rng.choice(corpus + [donor]), donor)
    case = {"q": q}
    p = params_for(rng)
    if p is not None:
        case["p"] = p
    return case


def params_for(rng: random.Random):
    if rng.random() < 0.7:
        return None
    return {"p": rng.choice([1, -1, 2**63 - 1, 1.5, "x", [1, 2], {"k": [None]}, None, True]),
            "q": rng.choice([[], {}, "", 0])}


def save_failure(case: dict, kind: str, detail: str) -> pathlib.Path:
    REGRESSIONS.mkdir(parents=True, exist_ok=True)
    digest = hashlib.sha256(json.dumps(case, sort_keys=True).encode()).hexdigest()[:16]
    path = REGRESSIONS / f"{kind}-{digest}.json"
    path.write_text(json.dumps({"case": case, "kind": kind, "detail": detail[:2000]}, indent=1) + "\n")
    return path


def escape_line(q: str) -> str | None:
    """One line of the corpus file; None for a text UTF-8 cannot hold."""
    try:
        q.encode("utf-8")
    except UnicodeEncodeError:
        return None
    return q.replace("\\", "\\\\").replace("\n", "\\n").replace("\r", "\\r")


def plans_switchable() -> bool:
    """Whether this build can switch between its plans (the workers then
    compare them)."""
    import vyn

    return hasattr(vyn._vyn, "_set_plain_plan")


def main() -> int:
    if sys.argv[1:] == ["--worker"]:
        worker_main(SETUP)
        return 0
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--seconds", type=float, default=60)
    ap.add_argument("--seed", type=int, default=None)
    ap.add_argument("--timeout", type=float, default=5.0)
    ap.add_argument("--memory", type=int, default=3 << 30, help="address-space limit of a worker, bytes")
    ap.add_argument("--save-failures", action="store_true")
    ap.add_argument("--corpus-out", type=pathlib.Path)
    ap.add_argument("--require-shapes", action="store_true",
                    help="fail unless every shape of SHAPES ran under both plans")
    ap.add_argument("--kinds", default=",".join(KINDS),
                    help=f"the kinds of case to make after the tests' queries, of {', '.join(KINDS)}")
    ap.add_argument("--grown", type=float, default=0.15,
                    help="the share of typed read-only queries on the graph with GROW added")
    ap.add_argument("--graph-nodes", type=int, default=0,
                    help="run the cases on a random graph of this many nodes (random_setup), not on SETUP")
    args = ap.parse_args()
    kinds = args.kinds.split(",")
    if not kinds or any(k not in KINDS for k in kinds):
        ap.error(f"--kinds takes some of {', '.join(KINDS)}")
    bounds = KINDS if set(kinds) == set(KINDS) else kind_bounds(kinds)
    seed = args.seed if args.seed is not None else random.SystemRandom().randrange(1 << 32)
    rng = random.Random(seed)
    gen = Generator(rng)
    mut = Mutator(rng, gen)
    # Its own generator, so that the cases are those of the seed on SETUP.
    setup = random_setup(random.Random(seed), args.graph_nodes) if args.graph_nodes > 0 else None
    corpus = seed_corpus()
    print(f"fuzz: seed {seed}, {len(corpus)} queries from the tests, {args.seconds:.0f}s", flush=True)

    counts: dict[str, int] = {}
    failures: list[tuple[dict, str, str]] = []
    quick: list[str] = []
    compared = 0
    shapes = dict.fromkeys(SHAPES, 0)
    worker = Worker(args.memory)
    comparing = plans_switchable()
    deadline = time.monotonic() + args.seconds
    n = 0
    try:
        while time.monotonic() < deadline:
            case = next_case(n, rng, corpus, gen, mut, bounds, args.grown)
            q = case["q"]
            if setup is not None:
                case["setup"] = setup
            n += 1
            start = time.monotonic()
            # The tests' own slow queries (interrupt tests) need not use
            # the whole timeout to show that Ctrl-C stops them.
            kind, detail = worker.run(case, min(args.timeout, 0.3) if n <= 2 * len(corpus) else args.timeout)
            took = time.monotonic() - start
            counts[kind] = counts.get(kind, 0) + 1
            if comparing and "cmp" in case and kind in REACHED | {"plandiff"}:
                compared += 1
                for shape in case.get("shapes", ()):
                    shapes[shape] += 1
            if kind in FAILING:
                failures.append((case, kind, detail))
                print(f"\n*** {kind}: {q[:300]!r}\n{detail}", flush=True)
            elif kind == "hang":
                print(f"fuzz: hang (not a failure): {q[:3000]!r}", flush=True)
            elif kind in REACHED | {"parse"} and took < 0.2 and "p" not in case:
                quick.append(q)
            if not worker.alive():
                worker = Worker(args.memory)
    finally:
        worker.close()

    summary = ", ".join(f"{k} {v}" for k, v in sorted(counts.items()))
    print(f"fuzz: {n} cases ({summary})")
    reached = sum(counts.get(k, 0) for k in REACHED)
    print(f"fuzz: {reached} of {n} cases ({100 * reached / max(n, 1):.0f} %) ran to a result "
          f"(rows {counts.get('ok', 0)}, engine errors {counts.get('error', 0)}); "
          f"{counts.get('parse', 0)} stopped at a parse error")
    if comparing:
        print(f"fuzz: {compared} cases ran under both plans, "
              f"{counts.get('plandiff', 0)} with different results")
        print("fuzz: shapes compared: " + ", ".join(f"{k} {v}" for k, v in shapes.items()))
    else:
        print("fuzz: plans not compared (this build has no plan switch)")
    if args.corpus_out:
        args.corpus_out.parent.mkdir(parents=True, exist_ok=True)
        lines = [line for line in map(escape_line, quick) if line is not None]
        args.corpus_out.write_text("".join(line + "\n" for line in lines), encoding="utf-8")
        print(f"fuzz: {len(lines)} quick cases written to {args.corpus_out}")
    if args.save_failures:
        for case, kind, detail in failures:
            print(f"fuzz: saved {save_failure(case, kind, detail)}")
    missing = [k for k, v in shapes.items() if v == 0] if comparing and args.require_shapes else []
    if missing:
        print(f"fuzz: shapes never compared: {', '.join(missing)}")
    print(f"{len(failures)} failed" if failures else "fuzz: no crash, abort, panic or plan difference")
    return 1 if failures or missing else 0


if __name__ == "__main__":
    sys.exit(main())
