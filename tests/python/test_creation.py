"""Direct node and relationship creation, single and bulk, and the borrow flag."""

import datetime as dt
import inspect
import threading

import pytest

from vyn import Graph, _vyn

UNSUPPORTED = "Unsupported Python type for Cypher value: "


@pytest.fixture
def g():
    return Graph()


def counts(g):
    return g.node_count(), g.edge_count()


def test_ids_start_at_one_and_counts_follow(g):
    assert repr(g) == "Graph(nodes=0, relationships=0)"
    assert g.create_node([]) == 1
    assert g.create_node(["A"], None) == 2
    assert g.create_node(("A", "B"), {"x": 1}) == 3
    assert g.create_relationship(1, 2, "R") == 1
    assert g.create_relationship(2, 2, "", {}) == 2  # self loop, empty type
    assert g.create_relationship(True, False + 3, "R", properties={"w": 1.5}) == 3
    assert counts(g) == (3, 3)
    assert repr(g) == "Graph(nodes=3, relationships=3)"


def test_keyword_arguments(g):
    assert g.create_node(labels=["A"], properties={"p": 1}) == 1
    assert g.create_node(properties=None, labels=[]) == 2
    assert g.create_relationship(rel_type="T", to_node=2, from_node=1) == 1


class IdLike:
    def __index__(self):
        return 1


@pytest.mark.parametrize(
    "labels",
    [[], ["A"], ("A", "B"), ["A", "A"], range(0)],
)
def test_label_sequences_accepted(g, labels):
    assert g.create_node(labels) == 1


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda g: g.create_node("A"), TypeError, r"^Graph\.create_node\(\) argument 'labels': expected a sequence of str, got str$"),
        (lambda g: g.create_node(5), TypeError, r"argument 'labels': expected a sequence of str, got int"),
        (lambda g: g.create_node({"A": 1}), TypeError, r"argument 'labels'"),
        (lambda g: g.create_node(["A", 1]), TypeError, r"argument 'labels': expected str, got int"),
        (lambda g: g.create_node(["A"], [("k", 1)]), TypeError, r"argument 'properties': expected dict or None, got list"),
        (lambda g: g.create_node(["A"], {"k": (1,)}), ValueError, "^" + UNSUPPORTED + r"<class 'tuple'>$"),
        (lambda g: g.create_node(["A"], {"k": {1, 2}}), ValueError, UNSUPPORTED + r"<class 'set'>"),
        (lambda g: g.create_node(["A"], {"k": b"x"}), ValueError, UNSUPPORTED + r"<class 'bytes'>"),
        (lambda g: g.create_node(["A"], {"k": dt.date(2024, 1, 1)}), ValueError, UNSUPPORTED),
        (lambda g: g.create_node(["A"], {1: "v"}), TypeError, r"^expected str, got int$"),
        (lambda g: g.create_node(), TypeError, r"missing 1 required positional argument: 'labels'"),
        (lambda g: g.create_node([], {}, 3), TypeError, r"takes from 1 to 2 positional arguments but 3 were given"),
        (lambda g: g.create_node([], props={}), TypeError, r"unexpected keyword argument 'props'"),
        (lambda g: g.create_relationship(1, 2), TypeError, r"missing 1 required positional argument: 'rel_type'"),
        (lambda g: g.create_relationship(), TypeError, r"missing 3 required positional arguments: 'from_node', 'to_node', and 'rel_type'"),
        (lambda g: g.create_relationship(-1, 2, "R"), OverflowError, None),
        (lambda g: g.create_relationship(1, 2**64, "R"), OverflowError, None),
        (lambda g: g.create_relationship(1.0, 2, "R"), TypeError, r"argument 'from_node'"),
        (lambda g: g.create_relationship("1", 2, "R"), TypeError, r"argument 'from_node'"),
        (lambda g: g.create_relationship(1, None, "R"), TypeError, r"argument 'to_node'"),
        (lambda g: g.create_relationship(1, 2, 3), TypeError, r"argument 'rel_type': expected str, got int"),
        (lambda g: g.create_relationship(1, 2, "R", 5), TypeError, r"argument 'properties'"),
        (lambda g: g.create_relationship(1, 2, "R", {"x": (1,)}), ValueError, UNSUPPORTED),
        (lambda g: g.create_relationship(1, 99, "R"), RuntimeError, r"^Failed to create relationship: Node not found: 99$"),
        (lambda g: g.create_relationship(98, 99, "R"), RuntimeError, r"^Failed to create relationship: Node not found: 98$"),
    ],
)
def test_single_creation_errors_change_nothing(g, call, error, message):
    g.create_node([])
    g.create_node([])
    with pytest.raises(error, match=message):
        call(g)
    assert counts(g) == (2, 0)
    # The failed call released its borrow.
    assert g.create_node([]) == 3


def test_ids_are_not_reused_and_counts_are_live(g):
    ids = g.bulk_create_nodes([([], {})] * 3)
    assert ids == [1, 2, 3]
    assert g.create_relationship(1, 2, "R") == 1
    assert counts(g) == (3, 1)


def test_bulk_nodes(g):
    assert g.bulk_create_nodes([]) == []
    assert counts(g) == (0, 0)
    items = [(["Person"], {"name": "Alice"}), (("Person", "Admin"), {}), ([], {"n": [1, {"x": None}]})]
    assert g.bulk_create_nodes(items) == [1, 2, 3]
    assert g.bulk_create_nodes(tuple(items[:1])) == [4]
    assert g.node_count() == 4


def test_bulk_relationships(g):
    g.bulk_create_nodes([([], {})] * 3)
    assert g.bulk_create_relationships([]) == []
    ids = g.bulk_create_relationships([(1, 2, "KNOWS", {"since": 2020}), (2, 3, "WORKS_AT", {}), (IdLike(), True, "", {})])
    assert ids == [1, 2, 3]
    assert g.edge_count() == 3


@pytest.mark.parametrize(
    "items, error, message",
    [
        ("AB", TypeError, r"^Graph\.bulk_create_nodes\(\) argument 'nodes': expected a sequence of tuples, got str$"),
        (5, TypeError, r"argument 'nodes'"),
        ({"a": 1}, TypeError, r"argument 'nodes'"),
        ([(["A"], {}), (["B"],)], ValueError, r"tuple of 2 elements"),
        ([(["A"], {}), (["B"], {}, 1)], ValueError, r"tuple of 2 elements"),
        ([(["A"], {}), (["B"], None)], TypeError, r"argument 'nodes': expected dict, got NoneType"),
        ([(["A"], {}), [["B"], {}]], TypeError, r"argument 'nodes': expected a tuple, got list"),
        ([(["A"], {}), ("B", {})], TypeError, r"argument 'nodes'"),
        ([(["A"], {}), ([2], {})], TypeError, r"argument 'nodes': expected str, got int"),
    ],
)
def test_bulk_nodes_shape_errors_create_nothing(g, items, error, message):
    with pytest.raises(error, match=message):
        g.bulk_create_nodes(items)
    assert counts(g) == (0, 0)


@pytest.mark.parametrize(
    "items, error, message",
    [
        ("x", TypeError, r"argument 'relationships'"),
        ([(1, 2, "R", {}), (1, 2, "R")], ValueError, r"tuple of 4 elements"),
        ([(1, 2, "R", {}), (1, 2, "R", None)], TypeError, r"argument 'relationships': expected dict"),
        ([(1, 2, "R", {}), (1.5, 2, "R", {})], TypeError, r"argument 'relationships'"),
        ([(1, 2, "R", {}), (1, 2, 7, {})], TypeError, r"argument 'relationships': expected str, got int"),
        ([(1, 2, "R", {}), (-1, 2, "R", {})], OverflowError, None),
        ([(1, 2, "R", {}), (1, 2**64, "R", {})], OverflowError, None),
    ],
)
def test_bulk_relationships_shape_errors_create_nothing(g, items, error, message):
    g.bulk_create_nodes([([], {})] * 2)
    with pytest.raises(error, match=message):
        g.bulk_create_relationships(items)
    assert counts(g) == (2, 0)


def test_bulk_nodes_failure_keeps_earlier_items(g):
    with pytest.raises(ValueError, match=UNSUPPORTED + r"<class 'tuple'>"):
        g.bulk_create_nodes([(["A"], {}), (["B"], {"bad": (1, 2)}), (["C"], {})])
    assert g.node_count() == 1
    with pytest.raises(TypeError):
        g.bulk_create_nodes([(["A"], {}), (["B"], {1: 2})])
    assert g.node_count() == 2
    assert g.create_node([]) == 3


def test_bulk_relationships_failure_keeps_earlier_items(g):
    g.bulk_create_nodes([([], {})] * 2)
    with pytest.raises(RuntimeError, match=r"^Failed to create relationship: Node not found: 99$"):
        g.bulk_create_relationships([(1, 2, "R", {}), (1, 99, "R", {}), (2, 1, "R", {})])
    assert g.edge_count() == 1
    with pytest.raises(ValueError):
        g.bulk_create_relationships([(1, 2, "R", {}), (1, 2, "R", {"x": object()})])
    assert g.edge_count() == 2


def test_bulk_of_many_nodes(g):
    ids = g.bulk_create_nodes([(["N"], {"i": i}) for i in range(10_000)])
    assert ids == list(range(1, 10_001))
    rel_ids = g.bulk_create_relationships([(i, i + 1, "NEXT", {}) for i in range(1, 10_000)])
    assert len(rel_ids) == 9_999 and rel_ids[-1] == 9_999
    assert counts(g) == (10_000, 9_999)


# --- bulk calls against the same creations one by one ---------------------------


class Names:
    """A label sequence that is neither list nor tuple."""

    def __init__(self, *names):
        self.names = names

    def __len__(self):
        return len(self.names)

    def __getitem__(self, i):
        return self.names[i]


SHARED = ["P"]
KINDS = {"i": 7, "f": 2.5, "s": "city01", "long": "x" * 100, "b": True, "n": None, "l": [1, "a", [2.0]], "m": {"k": [1]}}
MIXED_NODES = [(SHARED, {"i": i, "s": f"city{i % 3}"}) for i in range(12)] + [
    (SHARED, KINDS),
    (["P"], {}),
    (("P", "Q"), {"f": -0.0}),
    (Names("Q", "P"), {"s": ""}),
    (["A", "A"], {}),
    ([], {"i": 2**70}),
]
MIXED_RELS = [
    (1, 2, "KNOWS", {}),
    (2, 1, "KNOWS", {}),
    (3, 3, "KNOWS", {}),  # a self-loop
    (1, 2, "LIKES", {"w": 1.5}),  # another type beside KNOWS on the same nodes
    (4, 1, "".join(["KN", "OWS"]), KINDS),  # an equal type from another str object
    (1, 18, "KNOWS", {}),
    (18, 2, "", {"m": {}}),
]

EXISTING = [("nodes", [(["E"], {"i": i}) for i in range(1, 7)]), ("rels", [(1, 2, "OLD", {}), (2, 3, "KNOWS", {})])]
GRAPH_OF_6 = [("nodes", [([], {})] * 6)]


def one_by_one(g, kind, items):
    if kind == "nodes":
        for labels, props in items:
            g.create_node(labels, props)
    else:
        for s, t, type_, props in items:
            g.create_relationship(s, t, type_, props)


def loaded(steps, bulk):
    """The graph after the steps, with the error the last step raised (type, text), if any."""
    g = Graph()
    error = None
    for kind, items in steps:
        try:
            if kind == "query":
                g.execute(items)
            elif bulk:
                (g.bulk_create_nodes if kind == "nodes" else g.bulk_create_relationships)(items)
            else:
                one_by_one(g, kind, items)
        except Exception as e:  # noqa: BLE001
            error = (type(e), str(e))
    return g, error


def observed(g):
    """Everything the bulk calls decide: ids, labels, properties, types and both adjacency orders."""
    nodes = g.execute("MATCH (n) RETURN id(n) AS id, labels(n) AS l, properties(n) AS p ORDER BY id")
    out = g.execute("MATCH (a)-[r]->(b) RETURN id(a) AS a, id(r) AS r, type(r) AS t, id(b) AS b, properties(r) AS p")
    into = g.execute("MATCH (a)<-[r]-(b) RETURN id(a) AS a, id(r) AS r, id(b) AS b")
    return nodes, out, into


@pytest.mark.parametrize(
    "steps",
    [
        [("nodes", MIXED_NODES), ("rels", MIXED_RELS)],
        # Between nodes that have relationships and new ones.
        EXISTING + [("nodes", [(["N"], {})] * 2), ("rels", [(7, 1, "KNOWS", {}), (2, 8, "NEW", {}), (1, 2, "OLD", {})])],
        # Reusing the slots of deleted relationships.
        EXISTING + [("query", "MATCH ()-[r:OLD]->() DELETE r"), ("rels", [(3, 1, "KNOWS", {}), (1, 3, "OLD", {})])],
        # A load small against the graph.
        EXISTING + [("rels", [(6, 5, "KNOWS", {})])],
        # Failing items: what comes before them stays.
        GRAPH_OF_6 + [("rels", [(1, 2, "R", {}), (2, 1, "S", {"x": 1}), (1, 1, "R", {"bad": (1,)}), (3, 4, "R", {})])],
        GRAPH_OF_6 + [("rels", [(1, 2, "R", {}), (2, 1, "S", {}), (1, 99, "R", {}), (3, 4, "R", {})])],
        GRAPH_OF_6 + [("rels", [(1, 2, "R", {}), (99, 1, "R", {"bad": (1,)})])],
        [("nodes", [(SHARED, {}), (SHARED, {"bad": (1,)}), (SHARED, {})])],
    ],
    ids=["mixed-kinds", "existing-and-new", "reused-slots", "small-load", "bad-property", "missing-node",
         "missing-node-before-bad-property", "bad-node-property"],
)
def test_bulk_calls_create_what_single_calls_create(steps):
    bulk, bulk_error = loaded(steps, bulk=True)
    single, single_error = loaded(steps, bulk=False)
    assert bulk_error == single_error
    assert observed(bulk) == observed(single)
    assert counts(bulk) == counts(single)


def test_bulk_labels_are_read_for_each_item():
    g = Graph()
    labels = ["A"]
    items = [(labels, {}), (labels, {}), (["A"], {}), (Names("B"), {}), (labels, {})]
    g.bulk_create_nodes(items)
    labels.append("C")  # read during the call, not after
    g.bulk_create_nodes([(labels, {}), (["A"], {})])
    rows = g.execute("MATCH (n) RETURN labels(n) AS l ORDER BY id(n)")
    assert [sorted(r["l"]) for r in rows] == [["A"], ["A"], ["A"], ["B"], ["A"], ["A", "C"], ["A"]]


# --- the borrow flag -------------------------------------------------------------


class Reenter:
    """A property value whose conversion calls back into the graph."""

    def __init__(self, action):
        self.action = action
        self.seen = []

    def __index__(self):
        try:
            self.seen.append(("ok", self.action()))
        except RuntimeError as e:
            self.seen.append(("error", str(e)))
        return 1


@pytest.mark.parametrize(
    "action, expected",
    [
        (lambda g: g.node_count(), ("error", "Already mutably borrowed")),
        (lambda g: repr(g), ("error", "Already mutably borrowed")),
        (lambda g: g.metrics(), ("error", "Already mutably borrowed")),
        (lambda g: g.create_node([]), ("error", "Already borrowed")),
        (lambda g: g.on_execute(None), ("error", "Already borrowed")),
        (lambda g: g.bulk_create_nodes([]), ("error", "Already borrowed")),
    ],
)
def test_reentry_during_an_exclusive_call_is_refused_at_once(g, action, expected):
    hook = Reenter(lambda: action(g))
    assert g.create_node(["A"], {"v": hook}) == 1
    assert [(kind, text.split(":")[0]) for kind, text in hook.seen] == [expected]
    # Afterwards the object is free again.
    assert g.node_count() == 1


@pytest.mark.parametrize(
    "cls, action, expected",
    [
        (Graph, lambda g: g.node_count(), "Already mutably borrowed: Graph.node_count() cannot run while a call "
         "that changes this Graph object is running"),
        (_vyn.NetworKitGraph, lambda g: g.execute("RETURN 1"), "Already borrowed: NetworKitGraph.execute() needs "
         "this NetworKitGraph object to itself and cannot run while another call is using it"),
    ],
    ids=["shared", "exclusive"],
)
def test_a_refused_borrow_says_what_is_in_use_and_what_to_do(cls, action, expected):
    g = cls()
    hook = Reenter(lambda: action(g))
    g.create_node([], {"v": hook})
    ((kind, text),) = hook.seen
    assert kind == "error" and text.startswith(expected)
    assert text.endswith("call it once that call has returned")


def test_borrow_is_checked_before_arguments(g):
    seen = []

    class Hook:
        def __index__(self):
            try:
                g.create_node("not a list")  # wrong type, but the borrow is refused first
            except (RuntimeError, TypeError) as e:
                seen.append(type(e))
            return 1

    g.create_node([], {"v": Hook()})
    assert seen == [RuntimeError]


def test_other_objects_are_not_affected(g):
    other = Graph()
    hook = Reenter(lambda: other.create_node([]))
    g.create_node([], {"v": hook})
    assert hook.seen == [("ok", 1)]


def test_threads_share_an_object_safely():
    g = Graph()
    errors = []
    created = []

    def work():
        for _ in range(200):
            try:
                created.append(g.create_node(["T"], {"x": 1}))
                g.node_count()
            except RuntimeError as e:  # a refused borrow under a free-threaded interpreter
                errors.append(str(e))

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert all(e.split(":")[0] in ("Already borrowed", "Already mutably borrowed") for e in errors)
    assert g.node_count() == len(created) == len(set(created))


# --- documentation -------------------------------------------------------------


@pytest.mark.parametrize(
    "name, signature, summary",
    [
        ("create_node", "(self, /, labels, properties=None)", "Create a single node directly (bypass Cypher parser)"),
        (
            "create_relationship",
            "(self, /, from_node, to_node, rel_type, properties=None)",
            "Create a single relationship directly (bypass Cypher parser)",
        ),
        ("bulk_create_nodes", "(self, /, nodes)", "Bulk create multiple nodes (optimized batch operation)"),
        (
            "bulk_create_relationships",
            "(self, /, relationships)",
            "Bulk create multiple relationships (optimized batch operation)",
        ),
        ("node_count", "(self, /)", "Get the number of nodes in the graph"),
        ("edge_count", "(self, /)", "Get the number of relationships in the graph"),
    ],
)
def test_method_documentation(name, signature, summary):
    method = getattr(Graph, name)
    assert str(inspect.signature(method)) == signature
    assert method.__doc__.splitlines()[0] == summary
