"""Hostile inputs: out of memory, runaway growth, Ctrl-C, the interpreter lock,
deep nesting and huge or broken texts. Nothing may crash or hang the
interpreter, and a failed query leaves the graph as any failed statement."""

import json
import logging
import os
import signal
import subprocess
import sys
import textwrap
import threading
import time

import pytest

import vyn
from vyn import Graph


def run_child(code, timeout=120):
    """Runs `code` in a fresh interpreter that imports the same vyn."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)],
        capture_output=True,
        text=True,
        timeout=timeout,
        env=env,
    )


# ---- out of memory ---------------------------------------------------------------

OOM_CHILD = """
import resource, threading
import vyn
resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))
g = vyn.Graph()
g.execute("CREATE (:Kept)")

def probe():
    v = [1]
    for _ in range(24):
        v = [v, v]
    # The parameter itself does not fit.
    try:
        g.execute("RETURN size($x) AS x", {"x": v})
        print("no error")
    except MemoryError as e:
        print("MemoryError:", e)
    del v
    # Out of memory inside the engine: the failing statement keeps what it
    # changed, the earlier statements lose their creations.
    try:
        g.execute("CREATE (:Earlier); CREATE (:Partial) WITH 1 AS one "
                  "UNWIND range(1, 30000000) AS i WITH i, [i, i, i, i] AS l ORDER BY i DESC RETURN count(*)")
        print("no error")
    except MemoryError as e:
        print("MemoryError:", e)
    rows = g.execute("MATCH (n) RETURN labels(n)[0] AS l ORDER BY l")
    print("labels", [r["l"] for r in rows])

if THREAD:
    t = threading.Thread(target=probe)
    t.start()
    t.join()
else:
    probe()
print("done")
"""


@pytest.mark.slow
@pytest.mark.parametrize("thread", [False, True], ids=["main thread", "new thread"])
def test_out_of_memory_is_memory_error(thread):
    out = run_child(OOM_CHILD.replace("THREAD", str(thread)), timeout=300)
    assert out.returncode == 0, out.stderr[-2000:]
    expected_error = "MemoryError: out of memory while running the query"
    assert out.stdout.splitlines() == [expected_error, expected_error, "labels ['Kept', 'Partial']", "done"], out.stdout


# For a child: runs probe() with the address space full but for 1 to `most`
# MiB given back in turn (taken again after each); with `small_pieces`, the
# space is filled down to the last 4 KiB piece.
MEMORY_FULL = """
def with_memory_full(most, probe, small_pieces=False):
    hold = []
    while True:
        try:
            hold.append(bytearray(1 << 20))
        except MemoryError:
            break
    size = 1 << 19
    while small_pieces and size >= 4096:
        try:
            hold.insert(0, bytearray(size))
        except MemoryError:
            size //= 2
    for free in range(1, most + 1):
        del hold[-free:]
        probe()
        for _ in range(free):
            try:
                hold.append(bytearray(1 << 20))
            except MemoryError:
                break
"""


# Grouping keys, DISTINCT and comparisons walk nested values with a stack of
# their own, which needs memory for long lists. With 1 to 23 MiB left of the
# address space, each query either answers right or fails with MemoryError;
# running out inside such a walk once ended the process.
KEY_WALK_CHILD = MEMORY_FULL + """
import resource
import vyn
resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))
g = vyn.Graph()
two = "WITH range(1, 200000) AS r UNWIND [r, [x IN r | x]] AS l "
cases = [
    (two + "RETURN count(DISTINCT l) AS c", [{"c": 1}]),
    (two + "WITH l, count(*) AS n RETURN n", [{"n": 2}]),
    (two + "RETURN DISTINCT size(l) AS s", [{"s": 200000}]),
    (two + "WITH l ORDER BY l RETURN count(*) AS c", [{"c": 2}]),
    ("WITH range(1, 200000) AS r UNWIND [[r], [[x IN r | x]]] AS l RETURN count(DISTINCT l) AS c", [{"c": 1}]),
    ("WITH range(1, 200000) AS r RETURN r = [x IN r | x] AS e", [{"e": True}]),
]
for q, expected in cases:
    assert g.execute(q) == expected, q
outcomes = set()
def probe():
    for q, expected in cases:
        try:
            outcomes.add("right" if g.execute(q) == expected else "wrong: " + q)
        except MemoryError:
            outcomes.add("MemoryError")
with_memory_full(23, probe, small_pieces=True)
print(sorted(outcomes))
print("after:", all(g.execute(q) == expected for q, expected in cases))
"""


@pytest.mark.slow
def test_running_out_of_memory_while_comparing_keys_is_memory_error():
    out = run_child(KEY_WALK_CHILD, timeout=600)
    assert out.returncode == 0, out.stderr[-2000:]
    assert out.stdout.splitlines() == ["['MemoryError', 'right']", "after: True"], out.stdout


# Queries nested near the parser's limit recurse deep on the main thread,
# whose stack is mapped as it grows: with the address space full, a growth
# past what was mapped once ended the process (SIGSEGV) in the parser. With
# 1 to 8 MiB left, each shape answers right or fails with MemoryError.
DEEP_FULL_CHILD = MEMORY_FULL + """
import resource
import vyn
resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))
g = vyn.Graph()
n = 999
def nest(open_, close, leaf="1"):
    return open_ * n + leaf + close * n
mixed = "1"
for i in range(n):
    mixed = "[" + mixed + "]" if i % 2 else "{a: " + mixed + "}"
deep_list = 1
for _ in range(n):
    deep_list = [deep_list]
cases = [
    ("UNWIND [" + nest("{a: ", "}") + "] AS x RETURN 1 AS one", None),
    ("RETURN size(" + nest("[", "]") + ") AS one", None),
    ("RETURN CASE WHEN " + mixed + " = " + mixed + " THEN 1 END AS one", None),
    ("RETURN " + nest("(", ")") + " AS one", None),
    ("RETURN size($p) AS one", {"p": deep_list}),
    ("CREATE (a:A {p: " + nest("[", "]") + "}) RETURN size(a.p) AS one", None),
]
g.execute("RETURN 1 AS one")  # no deep query before the address space is full
outcomes = set()
def probe():
    for q, p in cases:
        try:
            outcomes.add("right" if g.execute(q, p) == [{"one": 1}] else "wrong: " + q[:40])
        except MemoryError:
            outcomes.add("MemoryError")
with_memory_full(8, probe)
print(sorted(outcomes - {"MemoryError"}))
print("after:", all(g.execute(q, p) == [{"one": 1}] for q, p in cases))
"""


@pytest.mark.slow
def test_deep_queries_with_the_address_space_full_fail_cleanly():
    out = run_child(DEEP_FULL_CHILD, timeout=600)
    assert out.returncode == 0, (out.returncode, out.stderr[-2000:])
    assert out.stdout.splitlines() in (["['right']", "after: True"], ["[]", "after: True"]), out.stdout


# Regular expressions, case mapping, string functions and time zones run in a process
# whose address space is full: every query is answered right or fails with
# MemoryError, the process lives on, and the same queries answer once memory
# is free again. Nothing done while memory is full may allocate unchecked,
# so the outcomes are kept in lists made beforehand.
FULL_MEMORY_CHILD = """
import resource, sys, threading
import vyn
limit = 3 << 30
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
g = vyn.Graph()
g.execute("CREATE INDEX ON :B(n)")
g.execute("UNWIND range(1, 50) AS i CREATE (:B {n: i, f: 'x' + toString(i) + 'É'})")
word = "ÉTÉ" * 2000
cases = []
for i in range(1, 51):
    cases += [
        (f"MATCH (n:B) WHERE n.f =~ '^x{i}É$|^b{i}(a|b)*c$' RETURN count(n) AS c", None, [{"c": 1}]),
        ("MATCH p1 = (n0:B) WITH DISTINCT n0, toLower('x') AS v2, {a: n0.f} AS v3 "
         f"WHERE ((head(labels(n0))) =~ 'x|b{i}') RETURN *", None, []),
        (f"RETURN toLower($w) AS l, toUpper($w + '{i}') AS u", {"w": word},
         [{"l": word.lower(), "u": word + str(i)}]),
        (f"RETURN size(split($w, 'T')) AS s, replace($w, 'T', '{i}') AS r", {"w": word},
         [{"s": 2001, "r": word.replace("T", str(i))}]),
        # A function name is lowered (by ICU when it is not ASCII) to be looked up.
        (f"RETURN `tÖlower{i}`('x') AS l", None, f"Query execution error: Unknown function: tölower{i}"),
        # Time zones come from a database loaded once for the process.
        (f"RETURN datetime({{year: 2020, month: {1 + i % 12}, day: 3, timezone: 'Europe/Paris'}}).offset AS o",
         None, [{"o": "+02:00" if 4 <= 1 + i % 12 <= 10 else "+01:00"}]),
    ]
wrong = [None] * len(cases)
failed = [False] * len(cases)

def run_all():
    for k, (query, params, expected) in enumerate(cases):
        try:
            rows = g.execute(query, params) if params else g.execute(query)
            if rows != expected:
                wrong[k] = rows
        except MemoryError:
            failed[k] = True
        except RuntimeError as e:
            if str(e) != expected:
                wrong[k] = str(e)

def fill_then_run(spare):
    hold = []
    size = 256 << 20
    while size >= 4096:
        try:
            hold.append(bytearray(size))
        except MemoryError:
            size //= 2
    del hold[len(hold) - spare:]
    try:
        run_all()
    except MemoryError:
        pass

SPARES = (0, 1, 2, 3, 4, 6, 8, 12)

def rounds():
    # The thread's first call, made while there is room.
    g.execute("RETURN 'a' =~ 'a' AS m")
    for spare in SPARES:
        fill_then_run(spare)

def on_new_thread(work, *args):
    t = threading.Thread(target=work, args=args)
    t.start()
    t.join()

if MODE == "main thread":
    rounds()
elif MODE == "new thread":
    on_new_thread(rounds)
else:
    # Each round's thread calls into the module for the first time once the
    # address space is full: its thread-local state must not need memory then.
    for spare in SPARES:
        on_new_thread(fill_then_run, spare)
print("failed while memory was full:", sum(failed) > 0)
print("wrong:", [(cases[k][0], w) for k, w in enumerate(wrong) if w is not None][:3])
wrong = [None] * len(cases)
failed = [False] * len(cases)
run_all()
print("after:", sum(failed), [cases[k][0] for k, w in enumerate(wrong) if w is not None][:3])
"""


@pytest.mark.slow
@pytest.mark.parametrize("mode", ["main thread", "new thread", "first call on a new thread"])
def test_string_functions_and_regular_expressions_in_a_full_address_space(mode):
    out = run_child(FULL_MEMORY_CHILD.replace("MODE", repr(mode)), timeout=600)
    assert out.returncode == 0, out.stderr[-2000:]
    assert out.stdout.splitlines() == ["failed while memory was full: True", "wrong: []", "after: 0 []"], out.stdout


# A MATCH of independent parts hands its pairs on as the join makes them:
# 9 * 10^6 pairs, about 1.5 GB if they were gathered, pass under a 1 GiB
# address space cap.
PAIRS_CHILD = """
import resource
import vyn
resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))
g = vyn.Graph()
g.bulk_create_nodes([(["P"], {"u": i}) for i in range(3000)])
print(g.execute("MATCH (a:P), (b:P) WHERE a.u + b.u < 0 RETURN count(*) AS n"))
"""


@pytest.mark.slow
def test_pairs_of_independent_parts_are_not_gathered():
    out = run_child(PAIRS_CHILD, timeout=300)
    assert out.returncode == 0, out.stderr[-2000:]
    assert out.stdout.splitlines() == ["[{'n': 0}]"]


# ---- caps on values built from others ----------------------------------------------

@pytest.mark.slow
@pytest.mark.parametrize(
    "query, what",
    [
        ("RETURN size(reduce(s = [1], i IN range(1, 40) | s + s)) AS x", "list concatenation"),
        ("RETURN size(reduce(s = 'ab', i IN range(1, 40) | s + s)) AS x", "string concatenation"),
        ("RETURN size([x IN range(1, 100) | range(1, 1000000)]) AS x", "list comprehension"),
        ("UNWIND range(1, 100) AS i WITH range(1, 1000000) AS r RETURN size(collect(r)) AS x", "collect()"),
    ],
)
def test_growth_stops_at_the_cap(query, what):
    with pytest.raises(RuntimeError) as info:
        Graph().execute(query)
    assert str(info.value) == f"Query execution error: Invalid argument: {what} result too large"


def test_below_the_cap_values_grow():
    (row,) = Graph().execute("RETURN size(reduce(s = [1], i IN range(1, 20) | s + s)) AS x")
    assert row["x"] == 2**20


# ---- Ctrl-C and the interpreter lock ---------------------------------------------------

# About 10^8 evaluation steps in little memory: many seconds if not stopped.
LONG_QUERY = "RETURN reduce(s = 0, i IN range(1, 20000) | s + reduce(t = 0, j IN range(1, 20000) | t + j)) AS x"

# Long queries of other tight loops: UNWIND rows tested and counted, tested
# and summed, and counted by the number of each input row's elements. These
# loops are the streamed pipeline's (the plain plan would gather every row
# of a clause first), so their child runs the optimised plan.
LONG_QUERIES = [
    (LONG_QUERY, False),
    ("UNWIND range(1, 100000) AS a UNWIND range(1, 100000) AS b WITH a, b WHERE (a + b) % 7 = 0 "
     "RETURN count(*) AS c", True),
    ("UNWIND range(1, 100000) AS a UNWIND range(1, 100000) AS b WITH a, b WHERE a % 3 = b % 5 RETURN sum(a) AS s",
     True),
    ("UNWIND range(1, 100000) AS a UNWIND range(1, 100000) AS b UNWIND range(1, 3) AS c RETURN count(*) AS n", True),
    # A MATCH that shares nothing with its rows, matched once and paired.
    ("UNWIND range(1, 3000) AS i CREATE (:N {k: i}); "
     "UNWIND range(1, 100000) AS a MATCH (n:N) WHERE n.k > a RETURN count(*) AS c", True),
]

INTERRUPT_CHILD = """
import os, signal, threading, time
import vyn
g = vyn.Graph()
g.execute("CREATE (:Kept)")
ticks = 0
stop = False

def ticker():
    global ticks
    while not stop:
        ticks += 1
        time.sleep(0.001)

threading.Thread(target=ticker, daemon=True).start()
sent = []
def interrupt():
    time.sleep(0.5)
    sent.append(time.monotonic())
    os.kill(os.getpid(), signal.SIGINT)

threading.Thread(target=interrupt).start()
started = time.monotonic()
try:
    g.execute("CREATE (:Gone); " + QUERY)
    print("finished")
except KeyboardInterrupt:
    print("interrupted after", round(time.monotonic() - sent[0], 3))
stop = True
print("ticks while running", ticks > 100)
print("labels", [r["l"] for r in g.execute("MATCH (n) RETURN labels(n)[0] AS l")])
"""


@pytest.mark.parametrize("query,streamed", LONG_QUERIES)
def test_ctrl_c_stops_a_running_query_and_other_threads_run(query, streamed):
    code = INTERRUPT_CHILD.replace("QUERY", repr(query))
    if streamed:
        code = code.replace("import vyn\n", "import vyn\nvyn._vyn._set_plain_plan(False)\n", 1)
    out = run_child(code, timeout=120)
    assert out.returncode == 0, out.stderr[-2000:]
    lines = out.stdout.splitlines()
    assert lines[0].startswith("interrupted after"), out.stdout
    # ~50 ms in the engine; allow for a busy machine.
    assert float(lines[0].split()[-1]) < 0.5, out.stdout
    assert lines[1:] == ["ticks while running True", "labels ['Kept']"], out.stdout


DELETE_INTERRUPT_CHILD = """
import json, os, shutil, signal, sys, tempfile, threading, time
import vyn
from vyn import _vyn

kind = sys.argv[1]


def make():
    if kind == "open":
        d = tempfile.mkdtemp()
        return vyn.Graph.open(d), d
    return getattr(_vyn, kind)(), None


def reopened(d):
    copy = tempfile.mkdtemp()
    for name in ("snapshot.json", "wal.ndjson"):
        if os.path.exists(os.path.join(d, name)):
            shutil.copyfile(os.path.join(d, name), os.path.join(copy, name))
    h = vyn.Graph.open(copy)
    return [h.node_count(), h.edge_count()]


def nodes(g):
    g.execute("UNWIND range(1, 200000) AS i CREATE (:N {i: i})")


def nodes_and_relationships(g):
    nodes(g)
    for k in (1, 7, 31, 101, 1009):
        g.execute("MATCH (a:N) WITH collect(a) AS ns UNWIND range(0, size(ns) - 1) AS i "
                  "WITH ns[i] AS a, ns[(i + $k) % size(ns)] AS b CREATE (a)-[:R]->(b)", {"k": k})


def run(build, query, delay):
    g, d = make()
    build(g)
    sent = []

    def interrupt():
        time.sleep(delay)
        sent.append(time.monotonic())
        os.kill(os.getpid(), signal.SIGINT)

    timer = threading.Thread(target=interrupt)
    outcome, latency = "returned", None
    try:
        try:
            timer.start()
            g.execute(query)
        except KeyboardInterrupt:
            outcome, latency = "interrupted", time.monotonic() - sent[0]
        timer.join()
    except KeyboardInterrupt:
        pass  # the signal came after the call
    timer.join()
    counts = [g.node_count(), g.edge_count()]
    matched = [g.execute("MATCH (n) RETURN count(n) AS c")[0]["c"],
               g.execute("MATCH ()-[r]->() RETURN count(r) AS c")[0]["c"]]
    return {"outcome": outcome, "latency": latency, "counts": counts, "matched": matched,
            "reopened": reopened(d) if d else counts}


print(json.dumps([run(nodes, "MATCH (n:N) DELETE n", 0.3),
                  run(nodes_and_relationships, "MATCH (n:N) DETACH DELETE n", 0.1)]))
"""


@pytest.mark.slow
@pytest.mark.parametrize("kind", ["Graph", "open", "NetworKitGraph", "CommunityGraph", "ToolkitGraph"])
def test_ctrl_c_during_a_long_delete_stops_it_or_lets_it_finish_and_every_count_agrees(kind):
    out = run_child(DELETE_INTERRUPT_CHILD.replace("sys.argv[1]", repr(kind)), timeout=600)
    assert out.returncode == 0, out.stderr[-2000:]
    for run in json.loads(out.stdout):
        # The store, what queries find in it and what the directory gives back agree.
        assert run["counts"] == run["matched"] == run["reopened"], run
        if run["outcome"] == "returned":
            assert run["counts"] == [0, 0], run
        elif run["counts"] != [0, 0]:
            # Stopped part way, as a failing statement stops: within the watch's period, and a busy machine.
            assert run["latency"] < 0.5, run


def test_other_threads_run_while_a_query_works():
    g = Graph()
    done = threading.Event()
    ticks = []

    def ticker():
        while not done.is_set():
            ticks.append(1)
            time.sleep(0.001)

    t = threading.Thread(target=ticker)
    t.start()
    try:
        g.execute("RETURN reduce(s = 0, i IN range(1, 3000) | s + reduce(t = 0, j IN range(1, 3000) | t + j)) AS x")
    finally:
        done.set()
        t.join()
    assert len(ticks) > 5


def test_engine_log_events_reach_python_while_the_lock_is_released(caplog):
    caplog.set_level(logging.DEBUG, logger="vyn")
    with pytest.raises(RuntimeError):
        Graph().execute("CREATE (:A); RETURN nope AS x")
    messages = [r.getMessage() for r in caplog.records if r.name.startswith("vyn")]
    assert any(m.startswith("statement failed; rolling back prior mutations") for m in messages), messages


def test_busy_graph_is_refused_not_waited_for():
    g = Graph()
    errors = []
    started = threading.Event()

    def long_query():
        started.set()
        # The inner range reads i: it is built for every step, not once.
        g.execute("RETURN reduce(s = 0, i IN range(1, 6000) | s + size(range(i, i + 6000))) AS x")

    t = threading.Thread(target=long_query)
    t.start()
    started.wait()
    deadline = time.monotonic() + 5
    while t.is_alive() and time.monotonic() < deadline and not errors:
        try:
            g.execute("RETURN 1 AS x")
        except RuntimeError as e:
            errors.append(str(e))
    t.join()
    assert errors and "borrowed" in errors[0]


# ---- nesting ----------------------------------------------------------------------------

def nested(kind, depth):
    shapes = {
        "parentheses": ("(", "1", ")"),
        "lists": ("[", "1", "]"),
        "maps": ("{a: ", "1", "}"),
        "case": ("CASE WHEN true THEN ", "1", " END"),
        "comprehensions": ("[x IN ", "[1]", " | x]"),
        "exists": ("EXISTS { MATCH (n) WHERE ", "true", " }"),
    }
    open_, inner, close = shapes[kind]
    return "RETURN " + open_ * depth + inner + close * depth + " AS v"


KINDS = ["parentheses", "lists", "maps", "case", "comprehensions", "exists"]


@pytest.mark.parametrize("kind", KINDS)
def test_five_hundred_levels_on_main_and_other_threads(kind):
    g = Graph()
    g.execute("CREATE ()")
    results = []

    def run():
        try:
            results.append(len(g.execute(nested(kind, 500))))
        except Exception as e:  # noqa: BLE001 - reported below
            results.append(e)

    run()
    t = threading.Thread(target=run)
    t.start()
    t.join()
    assert results == [1, 1]


@pytest.mark.parametrize("kind", KINDS)
def test_too_deep_says_what_and_where(kind):
    query = nested(kind, 3000)
    with pytest.raises(RuntimeError) as info:
        Graph().execute(query)
    text = str(info.value)
    assert "nesting too deep" in text
    assert "--> 1:1\n" not in text
    # The caret line is cut around the column, not the whole query.
    assert len(text) < 1500


def test_small_thread_stack_fails_cleanly():
    code = f"""
    import threading, vyn
    threading.stack_size(256 * 1024)
    out = []
    def run():
        for depth in (50, 2000):
            try:
                vyn.execute({nested('lists', 0)!r}.replace('1', '[' * depth + '1' + ']' * depth))
                out.append('ok')
            except RuntimeError as e:
                out.append('nesting too deep' in str(e) or 'nested too deeply' in str(e))
    t = threading.Thread(target=run)
    t.start()
    t.join()
    print(out)
    """
    out = run_child(code)
    assert out.returncode == 0, out.stderr[-2000:]
    assert out.stdout.strip() == "['ok', True]"


# ---- messages -------------------------------------------------------------------------

def test_syntax_error_on_a_huge_line_is_cut_around_the_column():
    query = "RETURN " + "1 + " * 2_500_000 + "1 ) + " + "2 + " * 2_500_000 + "2"
    with pytest.raises(RuntimeError) as info:
        Graph().execute(query)
    text = str(info.value)
    assert len(text) < 1500
    lines = text.splitlines()
    shown, caret = lines[2], lines[3]
    assert shown.startswith("1 | ...") and shown.endswith("...")
    # The caret still points at the stray ")".
    assert shown[caret.index("^")] == ")"


def test_lone_surrogate_in_a_string_parameter():
    with pytest.raises(ValueError, match="not valid Unicode"):
        Graph().execute("RETURN $s AS s", {"s": "a\ud800b"})
    with pytest.raises(ValueError, match="not valid Unicode"):
        Graph().execute("RETURN $s AS s", {"s": ["ok", {"k": "\udfff"}]})


OOM_OPENED_CHILD = """
import resource, sys
import vyn
g = vyn.Graph.open(sys.argv[1])
g.execute("CREATE (:Kept)")
resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))
try:
    g.execute("CREATE (:Earlier); CREATE (:Partial) WITH 1 AS one "
              "UNWIND range(1, 30000000) AS i WITH i, [i, i, i, i] AS l ORDER BY i DESC RETURN count(*)")
except MemoryError as e:
    print("MemoryError:", e)
rows = g.execute("MATCH (n) RETURN labels(n)[0] AS l ORDER BY l")
print("labels", [r["l"] for r in rows])
"""


@pytest.mark.slow
def test_out_of_memory_on_an_opened_graph_keeps_the_directory_in_step(tmp_path):
    # The statement that ran out of memory reports no change record; what it
    # left in the store must still reach the directory.
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    out = subprocess.run([sys.executable, "-c", OOM_OPENED_CHILD, str(tmp_path)],
                         capture_output=True, text=True, timeout=300, env=env)
    assert out.returncode == 0, out.stderr[-2000:]
    assert out.stdout.splitlines() == ["MemoryError: out of memory while running the query",
                                       "labels ['Kept', 'Partial']"], out.stdout
    reopened = Graph.open(str(tmp_path))
    rows = reopened.execute("MATCH (n) RETURN labels(n)[0] AS l ORDER BY l")
    assert [r["l"] for r in rows] == ["Kept", "Partial"]


def test_long_or_chain_in_an_indexed_match_on_a_small_thread_stack():
    # The index lookup looks through the WHERE before matching; a chain of
    # thousands of ORs must not cost a stack frame per operand.
    g = Graph()
    g.execute("CREATE INDEX ON :P(k)")
    g.execute("UNWIND range(1, 3) AS i CREATE (:P {k: i})")
    where = "n.k = 2 AND (" + " OR ".join(f"n.k = {i}" for i in range(20000)) + ")"
    result = {}

    def probe():
        try:
            result["rows"] = g.execute(f"MATCH (n:P) WHERE {where} RETURN n.k AS k")
        except Exception as e:  # a clear error is acceptable, a crash is not
            result["error"] = e

    old = threading.stack_size(1 << 20)
    try:
        t = threading.Thread(target=probe)
        t.start()
        t.join()
    finally:
        threading.stack_size(old)
    assert result.get("rows") == [{"k": 2}], result


SHARED_RESULT_CHILD = """
import sys, time
import vyn
g = vyn.Graph()
print("ready", flush=True)
started = time.monotonic()
try:
    # Each step's list holds the last one twice: made at once, it stands
    # for 2^60 elements when it is handed to Python.
    g.execute("RETURN reduce(t = [0], i IN range(1, 60) | [t, t]) AS v")
    print("finished")
except KeyboardInterrupt:
    print("interrupted")
print("still answers", g.execute("RETURN 1 AS x") == [{"x": 1}])
"""


@pytest.mark.slow
def test_ctrl_c_stops_handing_a_huge_shared_result_to_python():
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    child = subprocess.Popen([sys.executable, "-c", SHARED_RESULT_CHILD], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, env=env)
    try:
        assert child.stdout.readline() == "ready\n"
        time.sleep(1.0)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=60)
        stopped = time.monotonic() - sent
    finally:
        child.kill()
    assert child.returncode == 0, err[-2000:]
    assert out.splitlines() == ["interrupted", "still answers True"], out
    # Tearing down what was converted so far takes a moment; allow for a busy machine.
    assert stopped < 5, stopped
