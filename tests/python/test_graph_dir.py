"""Graph directories: Graph.open, checkpoint, the write-ahead log and its crash safety."""

import datetime as dt
import json
import logging
import os
import random
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
from collections import Counter
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import pytest

import wal_workload
from vyn import Graph, _vyn


@pytest.fixture(autouse=True)
def disarm():
    yield
    _vyn._inject_failure("clear")


def wal_lines(d):
    return Path(d, "wal.ndjson").read_text().splitlines()


def entries(d):
    return [json.loads(line) for line in wal_lines(d)]


reopened = wal_workload.reopened


def line(lsn, op, data):
    return json.dumps({"lsn": lsn, "ts": "", "op": op, "data": data}, separators=(",", ":"))


# ---- the crash harness ------------------------------------------------------------

SEEDS = [11, 12, 13, 14, 15, 16]
STEPS = 50


def crash_trials(seeds, io_points, timed, targeted, full, rng):
    """Kills at random probes and moments, kills aimed at checkpoints and big bulk calls, and full disks."""
    trials = []
    for seed in seeds:
        states = wal_workload.expected_states(seed, STEPS)
        for _ in range(io_points):
            trials.append((seed, states, {"crash_at": rng.randint(1, 160), "tear": rng.random() < 0.5}))
        for _ in range(timed):
            trials.append((seed, states, {"kill_after": rng.uniform(0.02, 0.2)}))
        aims = wal_workload.changing_calls(seed, STEPS, {"checkpoint", "big_bulk"})
        for _ in range(targeted if aims else 0):
            trials.append((seed, states, {"crash_at": rng.randint(1, 12), "tear": rng.random() < 0.5,
                                          "arm_before": rng.choice(aims)}))
        for i in range(full):
            how = f"fsize:{rng.randint(2_000, 30_000)}" if i % 2 == 0 else "inject"
            trials.append((seed, states, {"full": how, "arm_before": rng.randint(1, STEPS // 2)}))
    return trials


def run_trials(trials, workers=4):
    with ThreadPoolExecutor(workers) as pool:
        results = list(pool.map(lambda t: wal_workload.check_trial(t[0], STEPS, t[1], **t[2]), trials))
    return [problem for problem, _ in results if problem], Counter(hit for _, hit in results)


def test_a_killed_process_or_a_full_disk_leaves_the_directory_at_the_acknowledged_calls():
    # 300 kills: SIGKILL before or after a write, flush, rename or cut (half
    # of the writes torn), at random moments, and aimed at the probes of a
    # checkpoint or a big bulk call; then 24 full disks (a file size limit or
    # every write failing), each followed by a kill.
    trials = crash_trials(SEEDS, io_points=25, timed=10, targeted=15, full=4, rng=random.Random(1))
    assert len(trials) == 324
    problems, hits = run_trials(trials)
    assert problems == []
    # The aimed kinds were met.
    assert hits["checkpoint"] and hits["big_bulk"] and hits["full"], hits


def test_the_workload_runs_to_its_end_and_reopens():
    states = wal_workload.expected_states(3, STEPS)
    assert wal_workload.check_trial(3, STEPS, states) == ("", "")
    kinds = {c[0] for c in wal_workload.workload(3, 200)}
    assert kinds == {"q", "node", "rel", "bulk_nodes", "bulk_rels", "checkpoint"}


# ---- failures of the files ----------------------------------------------------------

@pytest.mark.parametrize(
    "point, call",
    [
        ("write", lambda g: g.execute("MATCH (n:A) SET n.x = 2, n:B REMOVE n:A")),
        ("write", lambda g: g.create_node(["C"], {"c": 1})),
        ("write", lambda g: g.bulk_create_nodes([(["C"], {})] * 3)),
        ("write", lambda g: g.checkpoint()),
        ("sync", lambda g: g.checkpoint()),
        ("rename", lambda g: g.checkpoint()),
        ("truncate", lambda g: g.checkpoint()),
    ],
)
def test_a_failed_file_operation_is_mended_by_the_next_call(tmp_path, point, call):
    g = Graph.open(str(tmp_path))
    g.execute("CREATE (:A {x: 1})-[:R]->(:A)")
    _vyn._inject_failure(point)
    try:
        call(g)
    except RuntimeError:
        pass
    g.execute("MATCH (n) RETURN count(n)")
    assert reopened(tmp_path) == wal_workload.state(g)


def test_a_failed_append_warns_writes_a_checkpoint_and_leaves_no_half_line(tmp_path, caplog):
    caplog.set_level(logging.WARNING, logger="vyn")
    g = Graph.open(str(tmp_path))
    g.execute("CREATE (:A)")
    _vyn._inject_failure("write")
    g.execute("CREATE (:B)")
    assert any("WAL append failed" in r.getMessage() for r in caplog.records)
    assert wal_lines(tmp_path) == []  # the checkpoint emptied it
    assert reopened(tmp_path) == wal_workload.state(g)


def test_a_change_that_reaches_no_disk_fails_and_blocks_changes_until_a_checkpoint(tmp_path):
    g = Graph.open(str(tmp_path))
    g.execute("CREATE (:A)")
    (tmp_path / "snapshot.json").mkdir()  # no snapshot can be written
    _vyn._inject_failure("write")
    with pytest.raises(RuntimeError, match="injected failure at write.*held in memory only"):
        g.execute("CREATE (:B)")
    with pytest.raises(RuntimeError, match="held in memory only"):
        g.execute("CREATE (:C)")
    with pytest.raises(RuntimeError, match="held in memory only"):
        g.create_node(["C"])
    # Refused before changing anything; reads go on.
    assert g.node_count() == 2
    assert g.execute("MATCH (n) RETURN count(n) AS c") == [{"c": 2}]
    assert len(wal_lines(tmp_path)) == 1  # a gap-free prefix
    (tmp_path / "snapshot.json").rmdir()
    g.execute("CREATE (:C)")  # the checkpoint tried first succeeds
    assert reopened(tmp_path) == wal_workload.state(g)
    assert g.node_count() == 3 and len(wal_lines(tmp_path)) == 1


def test_checkpoint_interrupted_before_the_log_is_emptied_replays_idempotently(tmp_path):
    g = Graph.open(str(tmp_path))
    g.execute("CREATE (a:A {k: 1})-[:R]->(b:B), (c:C)")
    g.execute("MATCH (a:A), (c:C) CREATE (a)-[:S]->(c)")
    g.execute("MATCH (c:C) DETACH DELETE c")
    g.execute("MATCH (a:A) REMOVE a:A SET a:A2, a.k = 2")
    _vyn._inject_failure("truncate")
    with pytest.raises(RuntimeError, match="^Failed to checkpoint WAL: "):
        g.checkpoint()
    assert len(wal_lines(tmp_path)) > 0  # the new snapshot and the old log
    assert reopened(tmp_path) == wal_workload.state(g)
    assert reopened(tmp_path) == wal_workload.state(g)


# ---- torn and bad lines ---------------------------------------------------------------

def test_a_torn_last_line_is_ignored_with_a_warning_and_cut_before_the_next_append(tmp_path, caplog):
    caplog.set_level(logging.WARNING, logger="vyn")
    g = Graph.open(str(tmp_path))
    g.execute("CREATE (:A), (:B)")
    with open(tmp_path / "wal.ndjson", "a") as f:
        f.write('{"lsn":3,"ts":"x","op":"CreateNode","da')
    del g
    h = Graph.open(str(tmp_path))
    assert h.node_count() == 2
    assert any("cut short by a crash" in r.getMessage() for r in caplog.records)
    h.execute("CREATE (:C)")
    assert [e["lsn"] for e in entries(tmp_path)] == [1, 2, 3]
    assert reopened(tmp_path) == wal_workload.state(h)


def test_an_unterminated_but_whole_last_line_is_kept_and_ended(tmp_path):
    Path(tmp_path, "wal.ndjson").write_text(line(1, "CreateNode", {"id": 5, "labels": [], "properties": {}}))
    g = Graph.open(str(tmp_path))
    g.execute("CREATE (:B)")
    assert [e["data"]["id"] for e in entries(tmp_path)] == [5, 6]


@pytest.mark.parametrize(
    "content, message",
    [
        ("\n\n\n\nnot json\n" + line(2, "DeleteNode", {"id": 1}) + "\n",
         "Failed to replay WAL: Internal error: WAL: parse line 5: "),
        (line(1, "CreateRelationship", {"id": 1, "src": 8, "dst": 9, "rel_type": "R", "properties": {}}) + "\n",
         "Failed to replay WAL: Internal error: replay CreateRelationship: Node not found: 8"),
    ],
)
def test_a_bad_line_that_is_not_the_torn_last_one_fails_the_open(tmp_path, content, message):
    Path(tmp_path, "wal.ndjson").write_text(content)
    with pytest.raises(RuntimeError) as e:
        Graph.open(str(tmp_path))
    assert str(e.value).startswith(message)


# ---- the line format and every operation kind --------------------------------------------

def test_written_lines_are_compact_and_grouped_by_kind(tmp_path):
    g = Graph.open(str(tmp_path))
    g.execute("CREATE (a:P {name: 'A\"\\\\\\n\\u0001é'})-[:K]->(b)")
    raw = Path(tmp_path, "wal.ndjson").read_bytes()
    assert raw.endswith(b"\n") and b"\r" not in raw and b" " not in raw.replace(b'"A\\"', b"")
    ops = [e["op"] for e in entries(tmp_path)]
    assert ops == ["CreateNode", "CreateNode", "CreateRelationship"]
    first, second = sorted(entries(tmp_path)[:2], key=lambda e: e["data"]["id"])
    assert list(first) == ["lsn", "ts", "op", "data"]
    assert first["data"] == {"id": 1, "labels": ["P"], "properties": {"name": {"String": 'A"\\\n\u0001é'}}}
    assert second["data"] == {"id": 2, "labels": [], "properties": {}}
    assert '\\u0001' in raw.decode() and "é" in raw.decode()
    assert [e["lsn"] for e in entries(tmp_path)] == [1, 2, 3]


@pytest.mark.parametrize(
    "query, ops",
    [
        ("MATCH (n:A) DETACH DELETE n", ["DeleteRelationship", "DeleteNode"]),
        ("MATCH (n:A) REMOVE n:A SET n:A", ["AddLabel"]),
        ("MATCH (n:A) SET n.x = 1, n.x = 2", ["SetNodeProperty"]),
        ("MATCH (n:A) SET n.x = 1 REMOVE n.x", ["RemoveNodeProperty"]),
        ("MATCH (n:A) SET n.x = 1 WITH n DETACH DELETE n", ["DeleteRelationship", "DeleteNode"]),
        ("CREATE (n:T) WITH n DELETE n", None),  # no CreateNode (a DeleteNode is harmless)
        ("MATCH ()-[r]->() SET r.w = 3", ["SetEdgeProperty"]),
        ("MATCH ()-[r]->() REMOVE r.v", ["RemoveEdgeProperty"]),
        ("MATCH (n:A) REMOVE n:A", ["RemoveLabel"]),
        ("MATCH (n) RETURN n", []),
    ],
)
def test_each_query_logs_entries_that_replay_to_memory(tmp_path, query, ops):
    g = Graph.open(str(tmp_path))
    g.execute("CREATE (:A {k: 1})-[:R {v: 1}]->(:B)")
    g.checkpoint()
    g.execute(query)
    logged = [e["op"] for e in entries(tmp_path)]
    assert "CreateNode" not in logged if ops is None else logged == ops
    assert reopened(tmp_path) == wal_workload.state(g)


def test_a_failed_query_logs_what_it_left_in_the_store(tmp_path):
    g = Graph.open(str(tmp_path))
    with pytest.raises(RuntimeError):
        g.execute("UNWIND [1, 2, 'x'] AS d CREATE (:F {v: d * 2})")
    assert g.node_count() == 2
    assert reopened(tmp_path) == wal_workload.state(g)


def test_direct_creations_are_logged(tmp_path):
    g = Graph.open(str(tmp_path))
    a = g.create_node(["A"], {"x": 1})
    b, c = g.bulk_create_nodes([(["B"], {}), (["C"], {"y": [1, 2]})])
    g.create_relationship(a, b, "R", {"w": 1.5})
    with pytest.raises(RuntimeError):
        g.bulk_create_relationships([(b, c, "S", {}), (c, 99, "S", {})])
    g.execute("MATCH (a:A), (c:C) CREATE (a)-[:T]->(c)")
    assert reopened(tmp_path) == wal_workload.state(g)
    assert g.edge_count() == 3


def test_a_bulk_load_reopens_as_it_was(tmp_path):
    g = Graph.open(str(tmp_path))
    g.create_node(["A"], {"x": 1})
    ids = g.bulk_create_nodes([(["P"], {"i": i, "s": f"c{i % 3}", "l": [i, 0.5]}) for i in range(50)])
    rels = [(ids[i % 50], ids[(i * 7) % 50], "K" if i % 3 else "L", {"w": i} if i % 2 else {}) for i in range(200)]
    g.bulk_create_relationships(rels + [(1, ids[0], "K", {})])
    assert reopened(tmp_path) == wal_workload.state(g)
    assert g.edge_count() == 201


def test_every_operation_kind_replays(tmp_path):
    ops = [
        ("CreateNode", {"id": 1, "labels": ["A", "A", "B"], "properties": {"x": {"Integer": 1}, "y": "Null"}}),
        ("CreateNode", {"id": 2, "labels": [], "properties": {}}),
        ("CreateNode", {"id": 3, "labels": [], "properties": {}}),
        ("CreateRelationship", {"id": 4, "src": 1, "dst": 2, "rel_type": "R", "properties": {"w": {"Float": 0.5}}}),
        ("CreateRelationship", {"id": 5, "src": 2, "dst": 3, "rel_type": "S", "properties": {}}),
        ("SetNodeProperty", {"id": 2, "key": "k", "value": {"String": "v"}}),
        ("SetEdgeProperty", {"id": 5, "key": "k", "value": {"Bool": True}}),
        ("RemoveNodeProperty", {"id": 1, "key": "y"}),
        ("RemoveEdgeProperty", {"id": 4, "key": "w"}),
        ("AddLabel", {"id": 2, "label": "L"}),
        ("RemoveLabel", {"id": 1, "label": "B"}),
        ("DeleteRelationship", {"id": 5}),
        ("DeleteNode", {"id": 3}),
        ("SetNodeProperty", {"id": 77, "key": "k", "value": "Null"}),  # missing: skipped
        ("DeleteRelationship", {"id": 77}),  # missing: skipped
        ("SetNodeProperty", {"id": 1, "key": "n", "value": {"Null": {}}}),
        ("RemoveNodeProperty", {"id": 1, "key": "n"}),
    ]
    Path(tmp_path, "wal.ndjson").write_text("".join(line(i + 1, op, d) + "\n" for i, (op, d) in enumerate(ops)))
    g = Graph.open(str(tmp_path))
    assert wal_workload.state(g) == (
        ((1, ("A",), repr([("x", 1)])), (2, ("L",), repr([("k", "v")])),),
        ((4, "R", 1, 2, "[]"),),
    )
    # The counter follows the largest id replayed, deleted or not.
    assert g.execute("CREATE (n) RETURN id(n) AS id") == [{"id": 4}]


@pytest.mark.parametrize(
    "text, ok",
    [
        ('{"data":{"id":1},"op":"DeleteNode","ts":"","lsn":1}', True),
        ('{"lsn":1,"ts":"","op":{"DeleteNode":null},"data":{"id":1}}', True),
        ('{"lsn":1,"ts":"","op":{"DeleteNode":{}},"data":{"id":1,"labels":[]},"extra":5}', True),
        ('  {"lsn":18446744073709551615,"ts":"","op":"DeleteNode","data":{"id":1}}\t\r', True),
        ('{"lsn":1,"ts":"","op":{"DeleteNode":1},"data":{"id":1}}', False),
        ('{"lsn":1,"ts":"","op":"deleteNode","data":{"id":1}}', False),
        ('{"lsn":1,"ts":"","op":"DeleteNode","data":[1]}', False),
        ('{"lsn":1.0,"ts":"","op":"DeleteNode","data":{"id":1}}', False),
        ('{"lsn":-1,"ts":"","op":"DeleteNode","data":{"id":1}}', False),
        ('{"lsn":18446744073709551616,"ts":"","op":"DeleteNode","data":{"id":1}}', False),
        ('{"lsn":1,"ts":"","op":"DeleteNode","data":{"id":1},"op":"DeleteNode"}', False),
        ('{"lsn":1,"ts":"","op":"DeleteNode","data":{"id":1}} {}', False),
        ('{"ts":""}', False),
    ],
)
def test_line_reader_cases(tmp_path, text, ok):
    # Followed by a good line, so a bad line is never the torn last one.
    good = line(2, "DeleteNode", {"id": 2})
    Path(tmp_path, "wal.ndjson").write_text(text + "\n" + good + "\n")
    if ok:
        Graph.open(str(tmp_path))
    else:
        with pytest.raises(RuntimeError, match="^Failed to replay WAL: Internal error: WAL: parse line 1: "):
            Graph.open(str(tmp_path))


def test_missing_lsn_is_reported_before_the_operation(tmp_path):
    Path(tmp_path, "wal.ndjson").write_text('{"ts":""}\n\n')
    with pytest.raises(RuntimeError, match="missing field `lsn`"):
        Graph.open(str(tmp_path))


# ---- open and checkpoint -------------------------------------------------------------------

def test_open_creates_missing_directories_and_an_empty_log(tmp_path, caplog):
    caplog.set_level(logging.INFO, logger="vyn.python")
    d = tmp_path / "a" / "b"
    g = Graph.open(str(d))
    assert g.node_count() == 0 and Path(d, "wal.ndjson").read_text() == ""
    (record,) = [r for r in caplog.records if r.getMessage().startswith("PyGraph opened from")]
    assert record.vyn_fields == {"snapshot": False, "replayed": 0}


@pytest.mark.parametrize(
    "setup, message",
    [
        (lambda d: (d / "f").write_text("x"), "Failed to create dir "),
        (lambda d: (d / "f").mkdir() or (d / "f" / "snapshot.json").write_text(""), "Failed to load snapshot: "),
        (
            lambda d: (d / "f").mkdir()
            or (d / "f" / "snapshot.json").write_text(
                json.dumps({"format_version": 1, "vyn_version": "0", "backend": "x", "created_at": "",
                            "nodes": [], "edges": [{"edge": {"id": 1, "rel_type": "R", "properties": {}},
                                                    "start_id": 4, "end_id": 5}]})
            ),
            "Failed to restore edge: Node not found: 4",
        ),
    ],
)
def test_open_failures(tmp_path, setup, message):
    setup(tmp_path)
    with pytest.raises(RuntimeError) as e:
        Graph.open(str(tmp_path / "f"))
    assert str(e.value).startswith(message)


def test_snapshot_ids_are_kept_and_the_counter_follows_them(tmp_path):
    nodes = [{"id": i, "labels": ["N"], "properties": {}} for i in (7, 3, 5)]
    Path(tmp_path, "snapshot.json").write_text(
        json.dumps({"format_version": 1, "vyn_version": "0", "backend": "PropertyGraph", "created_at": "",
                    "nodes": nodes, "edges": []})
    )
    g = Graph.open(str(tmp_path))
    assert sorted(r["id"] for r in g.execute("MATCH (n) RETURN id(n) AS id")) == [3, 5, 7]
    assert g.create_node([]) == 8


def test_checkpoint(tmp_path):
    with pytest.raises(RuntimeError, match="^Graph was not opened with Graph.open\\(\\); no WAL attached$"):
        Graph().checkpoint()
    g = Graph.open(str(tmp_path))
    assert g.checkpoint() == (0, 0)
    g.execute("CREATE (:A)-[:R]->(:B), (:C)")
    g.execute("MATCH (c:C) DELETE c")
    assert g.checkpoint() == (g.node_count(), g.edge_count()) == (2, 1)
    assert g.checkpoint() == (2, 1)
    assert wal_lines(tmp_path) == [] and not [p for p in os.listdir(tmp_path) if p.startswith(".")]
    expected = wal_workload.state(g)
    del g
    h = Graph.open(str(tmp_path))
    assert wal_workload.state(h) == expected
    assert h.create_node([]) == 3


def test_a_failed_snapshot_keeps_the_log(tmp_path):
    g = Graph.open(str(tmp_path))
    g.execute("CREATE (:A)")
    (tmp_path / "snapshot.json").mkdir()
    with pytest.raises(RuntimeError, match="^Failed to save snapshot: "):
        g.checkpoint()
    assert len(wal_lines(tmp_path)) == 1


def test_graphs_without_a_directory_write_no_log(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)  # and back: later tests import vyn by a relative path
    Graph().execute("CREATE (:A)")
    assert os.listdir(tmp_path) == []


# ---- the threshold checkpoint ------------------------------------------------------------

def test_the_log_is_checkpointed_at_10000_entries(tmp_path):
    g = Graph.open(str(tmp_path))
    g.execute("UNWIND range(1, 9999) AS i CREATE (:N {i: i})")
    assert len(wal_lines(tmp_path)) == 9999
    g.execute("CREATE (:N {i: 0})")
    assert wal_lines(tmp_path) == []
    g.execute("CREATE (:M)")
    assert entries(tmp_path)[0]["lsn"] == 1
    assert reopened(tmp_path) == wal_workload.state(g)


def test_a_reopened_log_past_the_threshold_is_checkpointed_by_the_first_query(tmp_path):
    Path(tmp_path, "wal.ndjson").write_text(
        "".join(line(i, "CreateNode", {"id": i, "labels": [], "properties": {}}) + "\n" for i in range(1, 12001))
    )
    g = Graph.open(str(tmp_path))
    g.execute("MATCH (n) RETURN count(n) AS c")
    assert wal_lines(tmp_path) == []
    del g
    assert Graph.open(str(tmp_path)).node_count() == 12000


@pytest.mark.parametrize(
    "query",
    [
        "MATCH (n:A) SET n = {b: 1}",
        "MATCH ()-[r]->() SET r = {y: 2}",
        "MATCH (n:B) SET n += {z: 3}",
        "MATCH (n:A) SET n:X:Y",
        "MATCH (n:A) REMOVE n:A, n.a",
        "MATCH (n:B) FOREACH (i IN [1, 2] | SET n.f = i)",
        "MERGE (m:M {k: 1}) ON CREATE SET m.c = 1",
        "MATCH (a:A), (b:B) MERGE (a)-[r:Q]->(b) ON CREATE SET r.n = 1",
        "MATCH (a:A) CREATE (a)-[:S]->(c:C {d: date('2024-01-02')}) SET c.t = duration('P1M2D')",
        "MATCH (n) DETACH DELETE n",
        "MATCH (a:A) CREATE (b:N) WITH a, b MATCH (a)-[r]->() DELETE r WITH a, b DELETE a",
    ],
)
def test_every_updating_clause_replays_to_memory(tmp_path, query):
    g = Graph.open(str(tmp_path))
    g.execute("CREATE (:A {a: 1, c: 2})-[:R {x: 1}]->(:B)")
    g.execute(query)
    assert reopened(tmp_path) == wal_workload.state(g)


def test_at_the_threshold_a_snapshot_that_cannot_be_written_is_tried_after_every_query(tmp_path):
    g = Graph.open(str(tmp_path))
    (tmp_path / "snapshot.json").mkdir()
    assert g.execute("UNWIND range(1, 10000) AS i CREATE (:N {i: i}) RETURN count(*) AS c") == [{"c": 10000}]
    assert len(wal_lines(tmp_path)) == 10000
    g.execute("CREATE (:M)")
    assert len(wal_lines(tmp_path)) == 10001
    (tmp_path / "snapshot.json").rmdir()
    g.execute("RETURN 1")
    assert wal_lines(tmp_path) == []
    del g
    assert Graph.open(str(tmp_path)).node_count() == 10001


# ---- faults other than a kill -------------------------------------------------------------

def nested(depth):
    v = 1
    for _ in range(depth):
        v = [v]
    return v


@pytest.mark.parametrize(
    "call",
    [
        lambda g: g.execute("CREATE (:N {k: 1})"),
        lambda g: g.execute("MATCH (a:A) SET a.k = 2"),
        lambda g: g.create_node(["N"]),
        lambda g: g.create_relationship(1, 2, "S"),
        lambda g: g.bulk_create_nodes([(["N"], {"i": i}) for i in range(3)]),
        lambda g: g.bulk_create_relationships([(1, 2, "S", {}), (2, 1, "S", {})]),
    ],
    ids=["query", "query-set", "node", "relationship", "bulk-nodes", "bulk-relationships"],
)
def test_on_a_full_disk_a_call_fails_naming_the_cause_and_nothing_acknowledged_is_lost(tmp_path, call):
    g = Graph.open(str(tmp_path))
    g.execute("CREATE (:A {k: 1})-[:R]->(:B)")
    acknowledged = wal_workload.state(g)
    _vyn._inject_failure("full")
    with pytest.raises(RuntimeError, match="No space left on device.*held in memory only"):
        call(g)
    in_memory = wal_workload.state(g)
    assert reopened(tmp_path) == acknowledged
    # Every later change is refused before it changes anything; reads go on.
    for later in (lambda: g.create_node(["X"]), lambda: g.execute("CREATE (:X)"),
                  lambda: g.bulk_create_nodes([(["X"], {})]), g.checkpoint):
        with pytest.raises(RuntimeError, match="No space left on device"):
            later()
    assert wal_workload.state(g) == in_memory
    assert reopened(tmp_path) == acknowledged
    # Room again: the checkpoint tried at the next change writes everything.
    _vyn._inject_failure("clear")
    g.create_node(["Y"])
    assert reopened(tmp_path) == wal_workload.state(g)


def test_a_file_size_limit_fails_the_call_that_reaches_it(tmp_path):
    # A child process, so the limit binds nobody else.
    script = (
        "import resource, signal, sys\n"
        "from vyn import Graph\n"
        "g = Graph.open(sys.argv[1])\n"
        "signal.signal(signal.SIGXFSZ, signal.SIG_IGN)\n"
        "resource.setrlimit(resource.RLIMIT_FSIZE, (20000, 20000))\n"
        "for i in range(1000):\n"
        "    try:\n"
        "        g.create_node(['N'], {'i': i, 'pad': 'x' * 100})\n"
        "    except RuntimeError as e:\n"
        "        print(i, e)\n"
        "        break\n"
    )
    out = subprocess.run([sys.executable, "-c", script, str(tmp_path)], capture_output=True, text=True,
                         env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)}, timeout=60)
    acknowledged, message = out.stdout.split(" ", 1)
    assert "File too large" in message and "held in memory only" in message
    assert Graph.open(str(tmp_path)).node_count() == int(acknowledged)


def test_every_value_the_engine_holds_is_logged_and_snapshotted(tmp_path):
    g = Graph.open(str(tmp_path))
    g.execute("CREATE (:X), (:Y {p: $p})", {"p": nested(63)})
    g.execute("MATCH (a:X) CREATE (a)-[:R]->(:Z)")
    g.execute("CREATE (:D {p: reduce(l = [], i IN range(1, 20000) | [l])})")
    assert reopened(tmp_path) == wal_workload.state(g)
    assert g.checkpoint() == (4, 1)
    del g
    h = Graph.open(str(tmp_path))
    assert h.execute("MATCH (d:D) RETURN d.p = reduce(l = [], i IN range(1, 20000) | [l]) AS same") == [
        {"same": True}
    ]


def test_an_entry_too_long_for_a_log_line_is_written_by_a_snapshot(tmp_path):
    g = Graph.open(str(tmp_path))
    g.create_node(["A"])
    big = "x" * (65 << 20)
    g.create_node(["Big"], {"s": big})
    assert wal_lines(tmp_path) == []
    del g
    assert Graph.open(str(tmp_path)).execute("MATCH (n:Big) RETURN size(n.s) AS s") == [{"s": len(big)}]


def test_lsns_increase_after_a_torn_line_cut_inside_a_character(tmp_path):
    g = Graph.open(str(tmp_path))
    g.execute("CREATE (:A), (:B)")
    del g
    with open(tmp_path / "wal.ndjson", "ab") as f:
        f.write(b'{"lsn":3,"ts":"","op":"CreateNode","data":{"id":3,"labels":["\xc3')
    h = Graph.open(str(tmp_path))
    h.execute("CREATE (:C)")
    assert [e["lsn"] for e in entries(tmp_path)] == [1, 2, 3]


def test_one_object_per_directory(tmp_path):
    g = Graph.open(str(tmp_path))
    with pytest.raises(RuntimeError, match=f"^Graph directory {tmp_path} is already open"):
        Graph.open(str(tmp_path))
    other = subprocess.run(
        [sys.executable, "-c", "import sys; from vyn import Graph; Graph.open(sys.argv[1])", str(tmp_path)],
        capture_output=True, text=True, env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)}, timeout=60,
    )
    assert other.returncode != 0 and f"Graph directory {tmp_path} is already open" in other.stderr
    g.execute("CREATE (:A)")
    del g  # freeing the object releases the lock
    assert Graph.open(str(tmp_path)).node_count() == 1


def test_open_removes_stale_temporary_snapshots(tmp_path):
    Graph.open(str(tmp_path)).checkpoint()
    stale = tmp_path / ".snapshot.json.tmp-999999-0"
    stale.write_text("half a snapshot")
    (tmp_path / "keep.txt").write_text("not ours")
    Graph.open(str(tmp_path))
    assert sorted(os.listdir(tmp_path)) == ["keep.txt", "lock", "snapshot.json", "wal.ndjson"]


def test_save_follows_a_symlink_and_keeps_it(tmp_path):
    g = Graph()
    g.create_node(["A"])
    (tmp_path / "real.json").write_text("old")
    (tmp_path / "link.json").symlink_to("real.json")
    g.save(str(tmp_path / "link.json"))
    assert (tmp_path / "link.json").is_symlink()
    assert Graph.load(str(tmp_path / "real.json")).node_count() == 1


@pytest.mark.parametrize("kind", ["fifo", "socket", "link-to-fifo"])
def test_save_never_replaces_what_is_not_a_regular_file(tmp_path, kind):
    path = tmp_path / "target"
    if kind == "socket":
        server = socket.socket(socket.AF_UNIX)
        server.bind(str(path))
    else:
        os.mkfifo(tmp_path / "fifo")
        (path.symlink_to("fifo") if kind == "link-to-fifo" else os.rename(tmp_path / "fifo", path))
    with pytest.raises(RuntimeError, match="^Failed to save graph: .*is not a regular file"):
        Graph().save(str(path))
    assert not path.resolve().is_file()
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted(["target"] + (["fifo"] if kind == "link-to-fifo" else []))


def dump(nodes, edges):
    return json.dumps({"format_version": 1, "vyn_version": "0", "backend": "x", "created_at": "",
                       "nodes": [{"id": i, "labels": [], "properties": {}} for i in nodes],
                       "edges": [{"edge": {"id": r, "rel_type": "R", "properties": {}}, "start_id": s, "end_id": e}
                                 for r, s, e in edges]})


@pytest.mark.parametrize(
    "nodes, edges, load_error, open_error",
    [
        ([1, 2, 1], [], "Failed to load graph: Internal error: Failed to deserialize graph dump: duplicate node id 1",
         "Failed to load snapshot: Internal error: Failed to deserialize graph dump: duplicate node id 1"),
        ([1, 2], [(5, 1, 2), (5, 2, 1)],
         "Failed to load graph: Internal error: Failed to deserialize graph dump: duplicate relationship id 5",
         "Failed to load snapshot: Internal error: Failed to deserialize graph dump: duplicate relationship id 5"),
        ([1, 2], [(5, 1, 9)], "Failed to restore relationship: Node not found: 9",
         "Failed to restore edge: Node not found: 9"),
    ],
    ids=["duplicate-node", "duplicate-relationship", "dangling-end"],
)
def test_strict_files_are_refused_by_open_and_every_load(tmp_path, nodes, edges, load_error, open_error):
    (tmp_path / "snapshot.json").write_text(dump(nodes, edges))
    for cls in (Graph, _vyn.NetworKitGraph, _vyn.CommunityGraph, _vyn.ToolkitGraph):
        with pytest.raises(RuntimeError) as e:
            cls.load(str(tmp_path / "snapshot.json"))
        assert str(e.value) == load_error, cls
    with pytest.raises(RuntimeError) as e:
        Graph.open(str(tmp_path))
    assert str(e.value) == open_error


@pytest.mark.parametrize(
    "make, message",
    [
        (lambda d: (d / "wal.ndjson").write_text("x" * ((64 << 20) + 8192) + "\n"),
         "Failed to replay WAL: Internal error: WAL: parse line 1: line longer than 67108864 bytes"),
    ],
    ids=["endless-log"],
)
def test_bad_logs_are_refused_with_the_line(tmp_path, make, message):
    make(tmp_path)
    with pytest.raises(RuntimeError) as e:
        Graph.open(str(tmp_path))
    assert str(e.value).startswith(message)


def test_changes_the_store_refuses_are_passed_over_with_a_warning(tmp_path, caplog):
    # A writer that logs a DETACH DELETE's node before its relationship: the
    # deletion of a node that still has a relationship is refused, and the
    # replay goes on (the entry counts as replayed).
    caplog.set_level(logging.INFO, logger="vyn.python")
    ops = [
        ("CreateNode", {"id": 1, "labels": ["A"], "properties": {}}),
        ("CreateNode", {"id": 2, "labels": [], "properties": {}}),
        ("CreateRelationship", {"id": 4, "src": 1, "dst": 2, "rel_type": "R", "properties": {}}),
        ("DeleteNode", {"id": 1}),
        ("DeleteRelationship", {"id": 4}),
        ("DeleteNode", {"id": 2}),
        ("AddLabel", {"id": 1, "label": "B"}),
    ]
    Path(tmp_path, "wal.ndjson").write_text("".join(line(i + 1, op, d) + "\n" for i, (op, d) in enumerate(ops)))
    g = Graph.open(str(tmp_path))
    assert wal_workload.state(g) == (((1, ("A", "B"), "[]"),), ())
    (opened,) = [r for r in caplog.records if r.getMessage().startswith("PyGraph opened from")]
    assert opened.vyn_fields == {"snapshot": False, "replayed": 7}
    (warning,) = [r for r in caplog.records if "passed over" in r.getMessage()]
    assert warning.levelno == logging.WARNING
    assert warning.vyn_fields["ignored"] == 1 and warning.vyn_fields["line"] == 4
    assert warning.vyn_fields["error"].startswith("DeleteNode: ")
    # The graph goes on from there, and reopens the same.
    g.execute("MATCH (n:A) DETACH DELETE n")
    del g
    assert Graph.open(str(tmp_path)).node_count() == 0


# ---- what may sit in a directory, and who may write it ------------------------------------

def unblock_after(fifo, seconds):
    """Opens both ends of `fifo` after a while, so that a call stuck opening it fails instead of hanging."""
    def open_ends():
        for flags in (os.O_RDONLY | os.O_NONBLOCK, os.O_WRONLY | os.O_NONBLOCK):
            try:
                os.close(os.open(fifo, flags))
            except OSError:
                pass
    timer = threading.Timer(seconds, open_ends)
    timer.start()
    return timer


@pytest.mark.parametrize(
    "name, make, message",
    [
        ("wal.ndjson", os.mkfifo, "Failed to open WAL: Internal error: WAL: open {}: not a regular file but a FIFO"),
        ("wal.ndjson", lambda p: p.symlink_to("/dev/null"),
         "Failed to open WAL: Internal error: WAL: open {}: not a regular file but a character device"),
        ("wal.ndjson", lambda p: p.mkdir(), "Failed to open WAL: Internal error: WAL: open {}: not a regular file "
         "but a directory"),
        ("snapshot.json", os.mkfifo, "Failed to load snapshot: Internal error: Failed to open file: not a regular "
         "file but a FIFO"),
        ("snapshot.json", lambda p: p.symlink_to("/dev/null"), "Failed to load snapshot: Internal error: Failed to "
         "open file: not a regular file but a character device"),
    ],
    ids=["wal-fifo", "wal-dev-null", "wal-directory", "snapshot-fifo", "snapshot-dev-null"],
)
def test_open_refuses_a_log_or_snapshot_that_is_not_a_regular_file(tmp_path, name, make, message):
    path = tmp_path / name
    make(path)
    timer = unblock_after(path, 5) if path.is_fifo() else None
    try:
        with pytest.raises(RuntimeError) as e:
            Graph.open(str(tmp_path))
    finally:
        if timer:
            timer.cancel()
    assert str(e.value) == message.format(path)


def test_a_log_and_snapshot_behind_links_to_regular_files_are_used(tmp_path):
    d, files = tmp_path / "d", tmp_path / "files"
    d.mkdir()
    files.mkdir()
    (files / "wal").write_text("")
    (d / "wal.ndjson").symlink_to(files / "wal")
    (d / "snapshot.json").symlink_to(files / "snapshot")  # dangling until the first checkpoint
    g = Graph.open(str(d))
    g.create_node(["A"])
    assert reopened(d) == wal_workload.state(g)
    g.checkpoint()
    g.create_node(["B"])
    assert (d / "wal.ndjson").is_symlink() and (d / "snapshot.json").is_symlink()
    del g
    assert Graph.open(str(d)).node_count() == 2


def test_save_onto_a_dangling_link_writes_the_file_it_names_and_keeps_the_link(tmp_path):
    (tmp_path / "sub").mkdir()
    (tmp_path / "link.json").symlink_to("sub/real.json")
    g = Graph()
    g.create_node(["A"])
    g.save(str(tmp_path / "link.json"))
    assert (tmp_path / "link.json").is_symlink()
    assert Graph.load(str(tmp_path / "sub" / "real.json")).node_count() == 1


LAST_ID = 2**63 - 1


@pytest.mark.parametrize(
    "nodes, edges, wal, message",
    [
        ([2**64 - 1], [], None, "Failed to load snapshot: Invalid argument: node id 18446744073709551615 is out of "
         "range: ids run from 1 to 9223372036854775807"),
        ([1, 2**63], [], None, "Failed to load snapshot: Invalid argument: node id 9223372036854775808 is out of "
         "range: ids run from 1 to 9223372036854775807"),
        ([1], [(2**64 - 1, 1, 1)], None, "Failed to restore edge: Invalid argument: relationship id "
         "18446744073709551615 is out of range: ids run from 1 to 9223372036854775807"),
        ([], [], ("CreateNode", {"id": 2**64 - 1, "labels": [], "properties": {}}),
         "Failed to replay WAL: Internal error: replay CreateNode: Invalid argument: node id 18446744073709551615 "
         "is out of range: ids run from 1 to 9223372036854775807 (line 1)"),
    ],
    ids=["node-max", "node-2^63", "relationship-max", "log-node-max"],
)
def test_ids_the_engine_cannot_give_out_are_refused_naming_the_id(tmp_path, nodes, edges, wal, message):
    (tmp_path / "snapshot.json").write_text(dump(nodes, edges))
    if wal:
        (tmp_path / "wal.ndjson").write_text(line(1, *wal) + "\n")
    with pytest.raises(RuntimeError) as e:
        Graph.open(str(tmp_path))
    assert str(e.value) == message


def test_the_last_id_is_kept_and_reads_back_as_itself(tmp_path):
    (tmp_path / "snapshot.json").write_text(dump([1, LAST_ID], [(LAST_ID, LAST_ID, 1)]))
    g = Graph.open(str(tmp_path))
    assert g.execute("MATCH (a)-[r]->(b) RETURN id(a) AS a, id(r) AS r, id(b) AS b") == [
        {"a": LAST_ID, "r": LAST_ID, "b": 1}
    ]
    for create in (lambda: g.create_node([]), lambda: g.create_relationship(1, 1, "R")):
        with pytest.raises(RuntimeError, match="no (node|relationship) id left"):
            create()
    assert reopened(tmp_path) == wal_workload.state(g)


DEEPEST = 524284  # lists and maps; a temporal value inside the innermost takes two more levels of the files


def deep_query(target, depth):
    value = f"reduce(a = date('2020-01-01'), x IN range(1, {depth}) | [a])"
    return {"create-node": f"CREATE (:D {{p: {value}}})",
            "set-node": f"MATCH (a:A) SET a.p = {value}",
            "replace-node": f"MATCH (a:A) SET a = {{p: {value}}}",
            "create-relationship": f"MATCH (a:A), (b:B) CREATE (a)-[:S {{p: {value}}}]->(b)",
            "set-relationship": f"MATCH ()-[r:R]->() SET r.p = {value}"}[target]


@pytest.mark.parametrize("target", ["create-node", "set-node", "replace-node", "create-relationship",
                                    "set-relationship"])
def test_a_value_too_deep_for_the_files_is_refused_before_it_is_stored(tmp_path, target):
    g = Graph.open(str(tmp_path))
    g.execute("CREATE (:A {k: 1})-[:R {k: 1}]->(:B)")
    before = wal_workload.state(g)
    with pytest.raises(RuntimeError, match=f"^Query execution error: Invalid argument: property value nested "
                                           f"deeper than {DEEPEST} levels of lists and maps"):
        g.execute(deep_query(target, DEEPEST + 1))
    # Nothing was stored, and the graph takes changes and checkpoints as before.
    assert wal_workload.state(g) == before == reopened(tmp_path)
    g.execute("MATCH (a:A) SET a.k = 2 CREATE (:C)")
    g.checkpoint()
    g.execute("MATCH (c:C) DELETE c")
    assert reopened(tmp_path) == wal_workload.state(g)


@pytest.mark.parametrize("target", ["set-node", "create-relationship"])
def test_the_deepest_value_that_fits_is_logged_checkpointed_and_opened(tmp_path, target):
    g = Graph.open(str(tmp_path))
    g.execute("CREATE (:A {k: 1})-[:R {k: 1}]->(:B)")
    g.execute(deep_query(target, DEEPEST))
    shallow = ("MATCH (x) OPTIONAL MATCH (x)-[r]->(y) RETURN id(x) AS x, labels(x) AS l, x.k AS k, id(r) AS r, "
               "type(r) AS t, r.k AS rk, id(y) AS y ORDER BY x, r")
    innermost = (f"MATCH (x) OPTIONAL MATCH (x)-[r]->() WITH coalesce(x.p, r.p) AS p WHERE p IS NOT NULL "
                 f"RETURN reduce(v = p, i IN range(1, {DEEPEST}) | v[0]) AS v")
    assert g.execute(innermost) == [{"v": dt.date(2020, 1, 1)}]
    for write_snapshot in (False, True):
        if write_snapshot:
            g.checkpoint()
        with tempfile.TemporaryDirectory() as copy:
            for name in ("snapshot.json", "wal.ndjson"):
                if (tmp_path / name).exists():
                    shutil.copyfile(tmp_path / name, Path(copy, name))
            h = Graph.open(copy)
            assert h.execute(shallow) == g.execute(shallow)
            assert h.execute(innermost) == [{"v": dt.date(2020, 1, 1)}]


FORK_CHILD = """
import json, os, sys
from vyn import Graph
g = Graph.open(sys.argv[1])
g.execute("CREATE (:A {v: 1})")
r, w = os.pipe()
pid = os.fork()
if pid == 0:
    seen = [g.execute("MATCH (a:A) RETURN a.v AS v")]
    for call in (lambda: g.create_node(["C"]), lambda: g.create_relationship(1, 1, "R"),
                 lambda: g.bulk_create_nodes([(["C"], {})]), lambda: g.execute("CREATE (:C)"),
                 lambda: g.execute("MATCH (a:A) SET a.v = 2"), g.checkpoint):
        try:
            call()
            seen.append("changed")
        except RuntimeError as e:
            seen.append(str(e))
    seen.append(g.node_count())
    os.write(w, json.dumps(seen).encode())
    os._exit(0)
os.close(w)
os.waitpid(pid, 0)
with os.fdopen(r) as f:
    child = json.load(f)
print(json.dumps({"child": child, "pid": pid, "parent": os.getpid(), "next": g.create_node(["P"])}))
"""


def test_a_forked_child_reads_the_graph_but_changes_nothing(tmp_path):
    out = subprocess.run([sys.executable, "-c", FORK_CHILD, str(tmp_path)], capture_output=True, text=True,
                         env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)}, timeout=60)
    assert out.returncode == 0, out.stderr
    result = json.loads(out.stdout)
    refusal = (f"Graph directory {tmp_path} was opened by process {result['parent']}, and this process "
               f"({result['pid']}) is a fork of it: the graph can be read here but not changed. To write the "
               f"directory from this process, free this Graph and open the directory again after the fork with "
               f"Graph.open, once no other process holds it")
    assert result["child"] == [[{"v": 1}]] + [refusal] * 6 + [1]
    assert result["next"] == 2
    g = Graph.open(str(tmp_path))
    assert sorted(r["l"] for r in g.execute("MATCH (n) RETURN labels(n)[0] AS l")) == ["A", "P"]
    assert g.execute("MATCH (a:A) RETURN a.v AS v") == [{"v": 1}]
