"""Algorithm methods, threads and signals: they run without the interpreter lock, so other threads
run meanwhile, stop on Ctrl-C with KeyboardInterrupt and leave the graph as it was, and the shared
borrow they hold refuses every change made meanwhile from another thread."""

import _thread
import os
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


CLASSES = ["Graph", "NetworKitGraph", "CommunityGraph", "ToolkitGraph"]


@pytest.fixture(scope="module", params=["Graph", "NetworKitGraph"])
def big(request):
    return _build(getattr(vyn, request.param))


@pytest.fixture(scope="module", params=CLASSES)
def every_class(request):
    return _build(getattr(vyn, request.param))


def _slow_heuristic(_node):
    time.sleep(0.0002)
    return 0.0


# Every algorithm method, as called on the big graph. Those marked long run for many seconds
# unless stopped; the others answer (or raise their own error) in about the timer's delay or far
# less on any graph a test can build, their work being about linear in it or bounded.
ALL_CALLS = [
    ("degree_centrality", False, lambda g, ids, lonely: g.degree_centrality()),
    ("betweenness_centrality", True, lambda g, ids, lonely: g.betweenness_centrality()),
    ("closeness_centrality", True, lambda g, ids, lonely: g.closeness_centrality()),
    ("pagerank", True, lambda g, ids, lonely: g.pagerank(damping=2.0, max_iter=10**12)),
    ("bfs_path", False, lambda g, ids, lonely: g.bfs_path(ids[0], lonely)),
    ("dijkstra_path", False, lambda g, ids, lonely: g.dijkstra_path(ids[0], lonely)),
    ("astar_path", True, lambda g, ids, lonely: g.astar_path(ids[0], lonely, _slow_heuristic)),
    ("bellman_ford_distances", False, lambda g, ids, lonely: g.bellman_ford_distances(ids[0])),
    ("floyd_warshall_distances", True, lambda g, ids, lonely: _floyd_graph(g).floyd_warshall_distances()),
    ("all_pairs_distances", True, lambda g, ids, lonely: g.all_pairs_distances()),
    ("max_flow", False, lambda g, ids, lonely: g.max_flow(ids[0], ids[1])),
    ("min_cut_capacity", False, lambda g, ids, lonely: g.min_cut_capacity(ids[0], ids[1])),
    ("minimum_spanning_tree", False, lambda g, ids, lonely: g.minimum_spanning_tree()),
    ("maximum_spanning_tree", False, lambda g, ids, lonely: g.maximum_spanning_tree()),
    ("topological_sort", False, lambda g, ids, lonely: _raises(RuntimeError, g.topological_sort)),
    ("is_dag", False, lambda g, ids, lonely: g.is_dag()),
    ("find_cycles", False, lambda g, ids, lonely: _raises(MemoryError, g.find_cycles)),
    ("dag_longest_path", False, lambda g, ids, lonely: g.dag_longest_path()),
    ("dag_longest_path_weighted", False, lambda g, ids, lonely: g.dag_longest_path_weighted()),
    ("transitive_closure", False, lambda g, ids, lonely: _raises(MemoryError, g.transitive_closure)),
    ("node_coloring", False, lambda g, ids, lonely: g.node_coloring()),
    ("edge_coloring", False, lambda g, ids, lonely: g.edge_coloring()),
    ("chromatic_number", False, lambda g, ids, lonely: g.chromatic_number()),
    ("max_weight_matching", False, lambda g, ids, lonely: g.max_weight_matching()),
    ("max_cardinality_matching", False, lambda g, ids, lonely: g.max_cardinality_matching()),
    ("louvain_communities", False, lambda g, ids, lonely: g.louvain_communities()),
    ("label_propagation_communities", False, lambda g, ids, lonely: g.label_propagation_communities()),
    ("girvan_newman_communities", True, lambda g, ids, lonely: g.girvan_newman_communities(10**6)),
    ("connected_components", False, lambda g, ids, lonely: g.connected_components()),
    ("strongly_connected_components", False, lambda g, ids, lonely: g.strongly_connected_components()),
]

_FLOYD_GRAPHS = {}


def _floyd_graph(g):
    """A graph of the same class small enough for a Floyd-Warshall table, and big enough for the
    table to take many seconds."""
    cls = type(g)
    if cls not in _FLOYD_GRAPHS:
        h = cls()
        ids = [h.create_node([]) for _ in range(4000)]
        rng = random.Random(3)
        for _ in range(12_000):
            h.create_relationship(ids[rng.randrange(4000)], ids[rng.randrange(4000)], "R")
        _FLOYD_GRAPHS[cls] = h
    return _FLOYD_GRAPHS[cls]


def _raises(error, call):
    with pytest.raises(error):
        call()


def _state(g):
    return g.node_count(), g.edge_count(), sorted(g.degree_centrality().items())[:50]


DELAY = 0.3


@pytest.mark.parametrize("name, long, call", ALL_CALLS, ids=[c[0] for c in ALL_CALLS])
def test_other_threads_run_and_ctrl_c_stops_every_method(every_class, name, long, call):
    g, ids, lonely = every_class
    if name == "floyd_warshall_distances":
        _floyd_graph(g)  # built before the clock starts
    before = _state(g)
    fired = []

    def send_ctrl_c():
        fired.append(time.monotonic())
        os.kill(os.getpid(), signal.SIGINT)

    timer = threading.Timer(DELAY, send_ctrl_c)
    started = time.monotonic()
    timer.start()
    stopped = late = False
    try:
        try:
            call(g, ids, lonely)
        except KeyboardInterrupt:
            stopped = True
        ended = time.monotonic()
        timer.cancel()
        timer.join()
    except KeyboardInterrupt:
        # On a busy machine the signal can land just after a short call
        # returned: that is no stop of the call.
        late = True
        ended = time.monotonic()
        timer.join()
    assert stopped or not long, name
    if stopped:
        # The timer thread ran on time (the call left the interpreter lock free), and the call
        # ended soon after its signal.
        assert fired[0] - started < DELAY + 0.2, name
        assert ended - fired[0] < 0.5, name
    else:
        assert late or not fired, name  # it answered before the signal
    assert _state(g) == before
    # The borrow is gone: a call needing the exclusive one gets it.
    assert g.execute("MATCH (n) RETURN count(n) AS c") == [{"c": NODES + 1}]


def _raise_keyboard_interrupt(_signum, _frame):
    raise KeyboardInterrupt


def test_a_real_signal_stops_a_long_algorithm_too(big):
    g, ids, lonely = big
    before = _state(g)
    previous = signal.signal(signal.SIGALRM, _raise_keyboard_interrupt)
    started = time.monotonic()
    signal.setitimer(signal.ITIMER_REAL, 0.2)
    try:
        with pytest.raises(KeyboardInterrupt):
            g.betweenness_centrality()
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    assert time.monotonic() - started < 3.0
    assert _state(g) == before
    assert g.bfs_path(ids[0], ids[0]) == [ids[0]]


def _while_running(g, ids, lonely, probe, run=None):
    """Runs a long algorithm on the main thread (A* with a sleeping heuristic unless `run` names
    another) while `probe` runs on another thread; the probe ends the run with Ctrl-C. Returns
    what the probe returned."""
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
            if run is None:
                g.astar_path(ids[0], lonely, _slow_heuristic)
            else:
                run(g)
    finally:
        t.join()
    return out["value"]


def _attempt(call):
    try:
        call()
        return "ok"
    except RuntimeError as e:
        return str(e)


@pytest.mark.parametrize("run", [None, lambda g: g.betweenness_centrality()], ids=["astar", "betweenness"])
def test_changes_from_another_thread_are_refused_while_an_algorithm_runs(big, run):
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

    outcomes = _while_running(g, ids, lonely, probe, run)
    assert [o.split(":")[0] for o in outcomes] == ["Already borrowed"] * len(changes) + ["ok", "ok"]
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
