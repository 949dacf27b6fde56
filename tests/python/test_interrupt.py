"""Ctrl-C during any kind of query work: every operator and loop of the
engine stops its query with KeyboardInterrupt soon after the signal, a
reading query leaves the graph as it was and an updating one leaves it as
any failed statement does (what queries find agrees with the store's
counts), and a streamed query holds no growing pile of rows meanwhile.

A child interpreter (one for the optimised plan, one for the plain plan)
builds the graph once and runs the cases one after another, each with a
SIGINT sent 0.2 s (or the case's "after") after the query started (and after
the case's "prepare" queries ran); it answers each case with a line of JSON. Each query would run many seconds if it were not stopped."""

import json
import os
import select
import subprocess
import sys
import textwrap
import time

import pytest

CHILD = """
import json, os, signal, sys, threading, time
import vyn
from vyn import _vyn

_vyn._set_plain_plan(sys.argv[1] == "plain")

NODES = 100000
g = vyn.Graph()
g.execute("UNWIND range(0, $n - 1) AS i CREATE (:N {i: i, k: i % 100, s: toString(i % 1000)})", {"n": NODES})
# Three relationships out of each node, to pseudo-random others.
for mul in (7919, 104729, 1299709):
    g.execute("MATCH (a:N) WITH collect(a) AS ns UNWIND range(0, size(ns) - 1) AS i "
              "WITH ns[i] AS a, ns[(i * $m + 1) % size(ns)] AS b CREATE (a)-[:R]->(b)", {"m": mul})
g.execute("CREATE (:Lone)")


def state():
    (row,) = g.execute("MATCH (n) OPTIONAL MATCH (n)-[r]->() "
                       "RETURN count(DISTINCT n) AS n, count(r) AS r, sum(size(keys(n))) AS keys, "
                       "sum(size(labels(n))) AS labels")
    return [g.node_count(), g.edge_count(), row["n"], row["r"], row["keys"], row["labels"]]


def consistent(s):
    return s[:2] == s[2:4]


def rss():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


print(json.dumps({"ready": state()}), flush=True)
for line in sys.stdin:
    case = json.loads(line)
    for query in case.get("prepare", ()):
        g.execute(query)
    # A case that reads no graph leaves it as it was: not read again.
    pure = case.get("pure", False)
    before = None if pure else state()
    base = rss()
    peak = [base]
    sent = []
    running = [True]

    def sample():
        while running[0]:
            peak[0] = max(peak[0], rss())
            time.sleep(0.005)

    def interrupt():
        time.sleep(case.get("after", 0.2))
        sent.append(time.monotonic())
        os.kill(os.getpid(), signal.SIGINT)

    sampler = threading.Thread(target=sample)
    sampler.start()
    timer = threading.Thread(target=interrupt)
    outcome, latency = "returned", None
    try:
        try:
            timer.start()
            if "algorithm" in case:
                getattr(g, case["algorithm"])(*case.get("args", ()))
            else:
                g.execute(case["query"])
        except KeyboardInterrupt:
            outcome, latency = "interrupted", time.monotonic() - sent[0]
        except Exception as e:
            outcome = "failed: " + repr(e)[:300]
        timer.join()
    except KeyboardInterrupt:
        pass  # the signal came after the call returned
    timer.join()
    running[0] = False
    sampler.join()
    after = None if pure else state()
    print(json.dumps({"outcome": outcome, "latency": latency, "growth_mib": (peak[0] - base) / 2**20,
                      "unchanged": after == before, "consistent": pure or consistent(after)}), flush=True)
"""

LONG_TEXT = "WITH reduce(s = 'ab', i IN range(1, 25) | s + s) AS s UNWIND range(1, 1000) AS i "
SELF_SIMILAR = ("WITH reduce(s = 'a', i IN range(1, 26) | s + s) AS s, "
                "reduce(t = 'a', i IN range(1, 12) | t + t) + 'b' AS t UNWIND range(1, 1000) AS i ")
LONG_LIST = "WITH range(1, 10000000) AS l UNWIND range(1, 1000) AS i "
SET_APPLYING = 1.0
# Labels every N node gets before the REMOVE case, which takes them away
# again: removing them is most of its work, after a shorter collection
# that ends about REMOVING seconds in.
REMOVING = 2.0
MANY_LABELS = ":".join(f"L{i}" for i in range(80))
# Work that follows an updating clause, so that a signal coming after the
# clause still finds the query running.
SCAN_AFTER = " WITH count(*) AS c MATCH (n:N) WHERE size([x IN range(1, 2000) WHERE x % 7 = n.k]) < c RETURN count(*) AS c"
UP_FRONT = "up front"
LATE_SIGNAL = 1.2

# (name, query or graph method, whether the query streams its rows: the
# optimised plan holds no pile of rows that grows while it runs). Each
# updating one would change the graph in every step it took.
CASES = [
    ("scan", "MATCH (n:N) WHERE size([x IN range(1, 2000) WHERE x % 7 = n.k]) < 0 RETURN count(*) AS c", True),
    ("rows into a gathering MATCH",
     "UNWIND range(1, 10000000) AS a MATCH (n:N) WHERE n.k = a % 100 RETURN count(*) AS c", True),
    ("rows into a gathering MATCH returned",
     "UNWIND range(1, 10000000) AS a MATCH (n:N) WHERE n.k = a % 100 RETURN n.i AS i LIMIT 30000000", True),
    # The WHERE reads both ends, so that no set of far ends narrows the starts.
    ("expand", "MATCH (a:N)-[:R]->(b)-[:R]->(c)-[:R]->(d)-[:R]->(e)-[:R]->(f) WHERE f.k < a.k - 100 "
     "RETURN count(*) AS c", True),
    # A variable-length step hands each path on as it finds it.
    ("var-length expand", "MATCH (a:N)-[:R*1..12]->(b) WHERE b.k < 0 RETURN count(*) AS c", True),
    ("shortestPath", "MATCH (a:N) WHERE a.i < 1000 MATCH (b:Lone) MATCH p = shortestPath((a)-[:R*]-(b)) "
     "RETURN count(p) AS c", True),
    ("hash join", "MATCH (a:N), (b:N) WHERE a.s = b.s RETURN count(*) AS c", True),
    ("uncorrelated MATCH", "MATCH (a:N) MATCH (b:N) WHERE a.i + b.i < 0 RETURN count(*) AS c", True),
    ("parts sharing nothing", "MATCH (a:N), (b:N) WHERE a.i + b.i < 0 RETURN count(*) AS c", True),
    ("UNWIND over a range", "UNWIND range(1, 10) AS y UNWIND range(1, 30000000) AS x WITH x WHERE x % 7 = 8 "
     "RETURN count(*) AS c", True),
    ("aggregate", "UNWIND range(1, 30000000) AS x RETURN x % 1000 AS g, count(*) AS c", True),
    ("DISTINCT", "UNWIND range(1, 30000000) AS x RETURN DISTINCT x % 1000 AS x", True),
    ("ORDER BY", "UNWIND range(1, 3000000) AS x WITH x ORDER BY (x * 7919) % 1000003, x RETURN count(*) AS c",
     False),
    # The signal comes while the groups get their keys, made from a column.
    ("ORDER BY groups", "UNWIND range(1, 200000) AS x WITH x AS g, count(*) AS c "
     "ORDER BY " + "[" * 100 + "c" + "]" * 100 + " RETURN count(*) AS n", False),
    ("EXISTS", "MATCH (a:N) WHERE EXISTS { MATCH (a)-[:R*1..10]->(b) WHERE b.k < 0 } RETURN count(*) AS c", True),
    ("pattern comprehension", "MATCH (a:N) RETURN sum(size([(a)-[:R*1..10]->(b) WHERE b.k < 0 | b.i])) AS s",
     True),
    ("list comprehension", "RETURN size([x IN range(1, 30000000) WHERE x % 7 = 0 | x * 2]) AS s", False),
    ("reduce", "RETURN reduce(s = 0, x IN range(1, 30000000) | s + x % 3) AS s", False),
    ("list function", "RETURN size(reverse(range(1, 30000000))) AS s", False),
    ("string functions", "WITH reduce(s = 'ab', i IN range(1, 26) | s + s) AS s "
     "UNWIND range(1, 1000) AS i RETURN size(toUpper(replace(s, 'a', 'xyz'))) AS n", False),
    ("collect", "UNWIND range(1, 30000000) AS x RETURN size(collect(x % 10)) AS s", False),
    # CALL takes its rows gathered.
    # One call over a 64 MiB text or a list of 10 million values, again for
    # each of many rows: each loops in pieces and looks for the signal
    # between them. The signal comes once the text is built.
    *[(name, {"query": query, "after": 0.5, "pure": True}, False) for name, query in [
        ("reverse of a long text", LONG_TEXT + "RETURN max(size(reverse(s))) AS n"),
        ("trim of long white space",
         "WITH reduce(s = ' ', i IN range(1, 26) | s + s) AS s UNWIND range(1, 1000) AS i "
         "RETURN max(size(trim(s))) AS n"),
        ("toLower of a long text", "WITH reduce(s = 'AÉΣ ', i IN range(1, 23) | s + s) AS s "
                                   "UNWIND range(1, 1000) AS i RETURN max(size(toLower(s))) AS n"),
        ("toUpper of a long text", LONG_TEXT + "RETURN max(size(toUpper(s))) AS n"),
        # Each row copies the text whole, after a run of short steps (the
        # plain plan gathers the rows before the WITH projects them).
        ("concatenation of a long text", LONG_TEXT + "WITH i, s + 'x' AS t RETURN max(size(t)) AS n"),
        # A pattern without repetition is searched window by window; one
        # with repetition in one call per row, after which the clock is read.
        ("=~ of a long text", LONG_TEXT + "RETURN count(s =~ 'a" + "[ab]" * 20 + "c') AS c"),
        ("=~ with repetition of a long text", LONG_TEXT + "RETURN count(s =~ 'a.*c') AS c"),
        ("characters of a long text",
         LONG_TEXT + "RETURN max(size(s + 'é') + size(substring(s + 'é', 60000000, 3))) AS n"),
        # a^(2^26) searched for a^4096 b (a byte-by-byte search compares ~2^38
        # bytes, a linear one 2^26 per row).
        ("CONTAINS of a self-similar text", SELF_SIMILAR + "RETURN count(s CONTAINS t) AS c"),
        ("split by a self-similar text", SELF_SIMILAR + "RETURN max(size(split(s, t))) AS c"),
        ("tail of a long list", LONG_LIST + "RETURN max(size(tail(l))) AS n"),
        ("list concatenation", LONG_LIST + "RETURN max(size(l + [0])) AS n"),
        ("reverse of a long list", LONG_LIST + "RETURN max(size(reverse(l))) AS n"),
        ("slice of a long list", LONG_LIST + "RETURN max(size(l[1..])) AS n"),
        ("equality of long lists", LONG_LIST + "RETURN count(l = l[0..]) AS n"),
        ("IN a long list", LONG_LIST + "RETURN count(0 IN l) AS n"),
        # Each comparison or hash of a key walks its list whole.
        ("ORDER BY long lists", LONG_LIST + "WITH l, i ORDER BY [l, i] RETURN count(*) AS n"),
        ("grouping by long lists", LONG_LIST + "WITH [l, i % 2] AS k, count(*) AS c RETURN count(*) AS n"),
    ]],
    # Capital sigmas alone give no place where the final-sigma context is
    # settled: the text is still mapped in pieces. The signal comes once the
    # text is built and looked through.
    ("toLower of capital sigmas",
     {"query": "WITH reduce(s = 'Σ', i IN range(1, 25) | s + s) AS s UNWIND range(1, 1000) AS i "
               "RETURN max(size(toLower(s))) AS n", "after": 2.0, "pure": True}, False),
    ("db.labels()", "UNWIND range(1, 30000000) AS i CALL db.labels() YIELD label RETURN count(*) AS c", False),
    ("db.propertyKeys()", "UNWIND range(1, 30000000) AS i CALL db.propertyKeys() YIELD propertyKey "
     "RETURN count(*) AS c", False),
    ("db.relationshipTypes()", "UNWIND range(1, 30000000) AS i CALL db.relationshipTypes() YIELD relationshipType "
     "RETURN count(*) AS c", False),
    ("CALL per path", "MATCH (a:N)-[:R]->(b)-[:R]->(c)-[:R]->(d) CALL db.labels() YIELD label "
     "RETURN count(*) AS c", False),
    # An algorithm makes its working arrays up front, as many as it has
    # workers: their size depends on the machine, so what must stay flat is
    # the growth from an early signal to a late one.
    ("betweenness", {"algorithm": "betweenness_centrality"}, UP_FRONT),
    ("closeness", {"algorithm": "closeness_centrality"}, UP_FRONT),
    # Updating work, last: what a stopped statement did before it stopped stays.
    ("FOREACH", "MATCH (n:N {i: 1}) FOREACH (x IN range(1, 30000000) | SET n.tmp = x)", False),
    ("FOREACH over nodes", "MATCH (a:N) WITH collect(a) AS ns UNWIND range(1, 100000) AS r "
     "FOREACH (n IN ns | SET n.tmp = r)", True),
    ("MERGE", "UNWIND range(1, 30000000) AS i MERGE (m:M {k: i % 1000})", False),
    ("SET", "UNWIND range(1, 1000000) AS r MATCH (n:N) SET n.t = r", False),
    # The signal comes while the SET applies its changes: 3 million of them,
    # each worked out by a REDUCE of 60 steps, seconds of work on a fast
    # machine (3 million plain ones took under SET_APPLYING on one, and the
    # query returned before the signal), while what a stopped statement
    # undoes and frees stays small (9 million plain ones, whose rows the
    # plain plan gathers first, took 0.44 s to stop).
    ("SET applying", {"query": "MATCH (n:N) UNWIND range(1, 30) AS r "
                               "SET n.t = reduce(s = r, x IN range(1, 60) | s + x)", "after": SET_APPLYING}, False),
    # A Float key keeps MERGE from finding its nodes through a table: each
    # row scans the label.
    ("MERGE scanning", "UNWIND range(1, 100000) AS i MERGE (m:N {z: i + 0.5})", False),
    ("CREATE", "UNWIND range(1, 30000000) AS i CREATE (:C {i: i})", False),
    # The signal comes while the REMOVE takes the labels away.
    ("REMOVE", {"prepare": ["MATCH (n:N) SET n:" + MANY_LABELS],
                "query": "MATCH (n:N) REMOVE n:" + MANY_LABELS + SCAN_AFTER, "after": REMOVING}, False),
    ("DELETE", "MATCH (a:N), (b:N) WHERE a.k = b.k DETACH DELETE a, b", False),
]

UPDATING = {"FOREACH", "FOREACH over nodes", "MERGE", "SET", "CREATE", "DELETE", "SET applying", "MERGE scanning",
            "REMOVE"}

# A streamed query's rows pass through: its memory stays flat where a
# gathered pile of them would grow by hundreds of MiB in the 0.2 s.
STREAMED_GROWTH_MIB = 64


class Child:
    """One child interpreter on one plan; started again after a case that
    killed it or never answered."""

    def __init__(self, plan):
        self.plan = plan
        self.proc = None

    def start(self):
        env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
        self.proc = subprocess.Popen([sys.executable, "-c", textwrap.dedent(CHILD), self.plan],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     text=True, env=env)
        ready = self.answer(120)
        assert ready is not None and "ready" in ready, self.stop()

    def answer(self, timeout):
        r, _, _ = select.select([self.proc.stdout], [], [], timeout)
        line = self.proc.stdout.readline() if r else ""
        return json.loads(line) if line else None

    def run(self, what):
        if self.proc is None or self.proc.poll() is not None:
            self.start()
        self.proc.stdin.write(json.dumps(what) + "\n")
        self.proc.stdin.flush()
        # A case that is not stopped runs on for minutes: it fails here.
        out = self.answer(60)
        if out is None:
            return {"outcome": "no answer: " + self.stop()}
        return out

    def stop(self):
        self.proc.kill()
        _, err = self.proc.communicate()
        self.proc = None
        return err[-2000:]


@pytest.fixture(scope="module", params=["optimised", "plain"])
def child(request):
    c = Child(request.param)
    yield c
    if c.proc is not None:
        c.proc.stdin.close()
        c.proc.wait(timeout=60)


@pytest.mark.slow
@pytest.mark.parametrize("name,work,streamed", CASES, ids=[c[0] for c in CASES])
def test_ctrl_c_stops_every_kind_of_work_and_leaves_the_graph_as_it_was(child, name, work, streamed):
    out = child.run(work if isinstance(work, dict) else {"query": work})
    assert out["outcome"] == "interrupted", out
    # The engine looks for the signal every ~50 ms; allow for a busy machine.
    assert out["latency"] < 0.5, out
    assert out["consistent"], out
    if name not in UPDATING:
        assert out["unchanged"], out
    if child.plan != "optimised":
        return
    if streamed == UP_FRONT:
        late = child.run(dict(work, after=LATE_SIGNAL))
        assert late["outcome"] == "interrupted", late
        assert late["growth_mib"] < out["growth_mib"] + STREAMED_GROWTH_MIB, (out, late)
    elif streamed:
        assert out["growth_mib"] < STREAMED_GROWTH_MIB, out
