"""Algorithm methods and signals: they hold the interpreter lock, stop on Ctrl-C with
KeyboardInterrupt and leave the graph as it was, and the shared borrow they hold refuses every
change made meanwhile (from another thread while an A* heuristic lets it run)."""

import _thread
import random
import signal
import threading
import time

import pytest

import vyn

NODES = 20_000
EDGES = 100_000


def _build(cls):
    g = cls()
    rng = random.Random(7)
    pairs = [(rng.randrange(NODES), rng.randrange(NODES)) for _ in range(EDGES)]
    if cls is vyn.Graph:
        ids = g.bulk_create_nodes([([], {})] * NODES)
        g.bulk_create_relationships([(ids[a], ids[b], "R", {"weight": 1.0}) for a, b in pairs])
    else:
        ids = [g.create_node([]) for _ in range(NODES)]
        for a, b in pairs:
            g.create_relationship(ids[a], ids[b], "R")
    lonely = g.create_node([])  # reached by no search
    return g, ids, lonely


@pytest.fixture(scope="module", params=["Graph", "NetworKitGraph"])
def big(request):
    return _build(getattr(vyn, request.param))


def _slow_heuristic(_node):
    time.sleep(0.0002)
    return 0.0


# Each runs for many seconds on the big graph unless stopped.
SLOW_CALLS = [
    ("betweenness_centrality", lambda g, ids, lonely: g.betweenness_centrality()),
    ("closeness_centrality", lambda g, ids, lonely: g.closeness_centrality()),
    ("pagerank", lambda g, ids, lonely: g.pagerank(damping=2.0, max_iter=10**12)),
    ("all_pairs_distances", lambda g, ids, lonely: g.all_pairs_distances()),
    ("girvan_newman_communities", lambda g, ids, lonely: g.girvan_newman_communities(10**6)),
    ("astar_path with a heuristic", lambda g, ids, lonely: g.astar_path(ids[0], lonely, _slow_heuristic)),
]


def _state(g):
    return g.node_count(), g.edge_count(), sorted(g.degree_centrality().items())[:50]


def _raise_keyboard_interrupt(_signum, _frame):
    raise KeyboardInterrupt


@pytest.mark.parametrize("name, call", SLOW_CALLS, ids=[c[0] for c in SLOW_CALLS])
def test_ctrl_c_stops_a_long_algorithm_and_leaves_the_graph_usable(big, name, call):
    g, ids, lonely = big
    before = _state(g)
    # A real signal: no other thread can run Python while the algorithm holds the lock.
    previous = signal.signal(signal.SIGALRM, _raise_keyboard_interrupt)
    started = time.monotonic()
    signal.setitimer(signal.ITIMER_REAL, 0.2)
    try:
        with pytest.raises(KeyboardInterrupt):
            call(g, ids, lonely)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    # Some 50 ms after the signal; allow for a busy machine.
    assert time.monotonic() - started < 3.0, name
    assert _state(g) == before
    # The borrow is gone: a call needing the exclusive one gets it.
    assert g.execute("MATCH (n) RETURN count(n) AS c") == [{"c": NODES + 1}]
    assert g.bfs_path(ids[0], ids[0]) == [ids[0]]


def _while_running(g, ids, lonely, probe):
    """Runs A* with a sleeping heuristic on the main thread (the sleeps let other threads in)
    while `probe` runs on another; the probe ends the run with Ctrl-C. Returns what the probe
    returned."""
    out = {}

    def worker():
        time.sleep(0.1)
        try:
            out["value"] = probe()
        finally:
            _thread.interrupt_main()

    t = threading.Thread(target=worker)
    t.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            g.astar_path(ids[0], lonely, _slow_heuristic)
    finally:
        t.join()
    return out["value"]


def _attempt(call):
    try:
        call()
        return "ok"
    except RuntimeError as e:
        return str(e)


def test_changes_from_another_thread_are_refused_while_an_algorithm_runs(big):
    g, ids, lonely = big
    before = _state(g)
    changes = [
        lambda: g.create_node(["X"]),
        lambda: g.create_relationship(ids[0], ids[1], "X"),
        lambda: g.execute("CREATE (:X)"),
        lambda: g.execute("MATCH (n) RETURN count(n) AS c"),
        lambda: g.on_execute(None),
    ]
    if isinstance(g, vyn.Graph):
        changes.append(lambda: g.bulk_create_nodes([(["X"], {})]))

    def probe():
        outcomes = [_attempt(c) for c in changes]
        # Reads share the borrow: they answer meanwhile.
        outcomes.append(_attempt(lambda: g.node_count()))
        outcomes.append(_attempt(lambda: g.pagerank(max_iter=1)))
        return outcomes

    outcomes = _while_running(g, ids, lonely, probe)
    assert outcomes == ["Already borrowed"] * len(changes) + ["ok", "ok"]
    assert _state(g) == before


def test_a_heuristic_that_raises_keyboard_interrupt_stops_the_search():
    g = vyn.Graph()
    a, b, c = (g.create_node([]) for _ in range(3))
    g.create_relationship(a, b, "R")
    g.create_relationship(b, c, "R")
    asked = []

    def heuristic(node):
        asked.append(node)
        raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        g.astar_path(a, c, heuristic)
    assert asked
    # An ordinary exception still counts as an estimate of 0.0.
    assert g.astar_path(a, c, lambda node: 1 / 0) == (2.0, [a, b, c])
    assert g.node_count() == 3
