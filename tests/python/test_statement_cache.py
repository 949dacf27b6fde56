"""A query text run again reuses its built statements: same rows, new parameters,
bounded cache, shared by threads and store classes."""

import logging
import threading
import uuid

import pytest

import vyn

CLASSES = [vyn.Graph, vyn.NetworKitGraph, vyn.CommunityGraph, vyn.ToolkitGraph]


def small_graph(cls):
    g = cls()
    g.execute(
        "UNWIND range(0, 19) AS i CREATE (:P {uid: i, city: 'c' + toString(i % 3)})"
        "-[:K {w: i % 4}]->(:Q {uid: 100 + i})"
    )
    return g


QUERIES = [
    ("RETURN 1 AS one", {}),
    ("MATCH (n:P {uid: $uid}) RETURN n.city AS city", {"uid": 7}),
    ("MATCH (a:P)-[r:K]->(b) WHERE r.w > $w RETURN a.uid AS a, toUpper(a.city) AS c, endNode(r).uid AS e "
     "ORDER BY a", {"w": 1}),
    ("MATCH (a:P) RETURN a.city AS city, count(*) AS n, size(collect(a.uid)) AS k, min(a.uid) AS lo ORDER BY city", {}),
    ("MATCH (a:P) WHERE EXISTS { MATCH (a)-[:K {w: 0}]->() } RETURN [(a)-->(b) | b.uid] AS bs ORDER BY bs", {}),
    ("MATCH (a:P) WHERE a.uid < 2 RETURN a.uid AS u UNION MATCH (b:Q) WHERE b.uid > 118 RETURN b.uid AS u", {}),
    ("UNWIND range(1, $n) AS x WITH x WHERE x % 3 = 0 RETURN sum(x) AS s, max(sqrt(x)) AS m", {"n": 50}),
]


def unique(text):
    """The text made unique to this run, so that no earlier test has cached it."""
    return f"{text} // {uuid.uuid4()}"


def parsed(caplog):
    """Whether the last query was parsed, and the `cached` field of its "AST built"."""
    messages = [r.getMessage() for r in caplog.records if r.name == "vyn"]
    built = [r.vyn_fields for r in caplog.records if r.name == "vyn" and r.getMessage().startswith("AST built")]
    caplog.clear()
    return any(m.startswith("Parsing query") for m in messages), [b["cached"] for b in built]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
def test_repeated_texts_give_the_rows_of_their_first_run(cls):
    g = small_graph(cls)
    first = [g.execute(q, p) for q, p in QUERIES]
    for _ in range(3):
        assert [g.execute(q, p) for q, p in QUERIES] == first
    # The same texts on another store class: the same rows (every query orders them).
    reference = small_graph(vyn.Graph)
    assert first == [reference.execute(q, p) for q, p in QUERIES]


def test_a_cached_text_takes_new_parameters():
    g = small_graph(vyn.Graph)
    q = unique("MATCH (n:P {uid: $uid}) RETURN n.city AS city, $tag AS tag")
    assert g.execute(q, {"uid": 4, "tag": 1}) == [{"city": "c1", "tag": 1}]
    assert g.execute(q, {"uid": 5, "tag": "x"}) == [{"city": "c2", "tag": "x"}]
    assert g.execute(q, {"uid": 99, "tag": None}) == []
    assert g.execute(q, {"uid": 6.0, "tag": [1]}) == [{"city": "c0", "tag": [1]}]
    with pytest.raises(RuntimeError, match=r"Variable not found: parameter \$tag"):
        g.execute(q, {"uid": 4})


def test_log_events_of_a_hit_a_miss_and_an_eviction(caplog):
    caplog.set_level(logging.DEBUG, logger="vyn")
    g = vyn.Graph()
    q = unique("UNWIND [1, 2] AS x RETURN x; RETURN 2 AS y")
    assert g.execute(q) == [{"y": 2}]
    assert parsed(caplog) == (True, [False])
    assert g.execute(q) == [{"y": 2}]
    assert parsed(caplog) == (False, [True])
    # More texts than the cache keeps: the first one is parsed again.
    caplog.set_level(logging.WARNING, logger="vyn")
    for i in range(600):
        g.execute(unique(f"RETURN {i} AS i"))
    caplog.set_level(logging.DEBUG, logger="vyn")
    assert g.execute(q) == [{"y": 2}]
    assert parsed(caplog) == (True, [False])


@pytest.mark.parametrize(
    "text, error",
    [
        ("RETURN 1 ))", "Parse error"),
        ("RETURN 99999999999999999999 AS big", "Integer overflow"),
        # Longer than the cache takes: built on every run.
        ("RETURN " + " + ".join(["1"] * 20_000) + " AS v", None),
    ],
    ids=["syntax error", "build error", "long text"],
)
def test_failures_and_long_texts_are_not_kept(caplog, text, error):
    caplog.set_level(logging.DEBUG, logger="vyn")
    outcomes = []
    for _ in range(2):
        try:
            outcomes.append(vyn.Graph().execute(text))
        except RuntimeError as e:
            outcomes.append(str(e))
        assert parsed(caplog)[0]
    assert outcomes[0] == outcomes[1]
    if error is None:
        assert outcomes[0] == [{"v": 20_000}]
    else:
        assert error in outcomes[0]


def test_threads_share_texts_across_graphs_of_every_class():
    expected = {cls: [small_graph(cls).execute(q, p) for q, p in QUERIES] for cls in CLASSES}
    failures = []

    def run(cls):
        g = small_graph(cls)
        for _ in range(30):
            got = [g.execute(q, p) for q, p in QUERIES]
            if got != expected[cls]:
                failures.append((cls.__name__, got))

    def churn():
        g = vyn.Graph()
        for i in range(1500):
            if g.execute(f"RETURN {i} AS i") != [{"i": i}]:
                failures.append(("churn", i))

    threads = [threading.Thread(target=run, args=(cls,)) for cls in CLASSES for _ in range(2)]
    threads.append(threading.Thread(target=churn))
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []
