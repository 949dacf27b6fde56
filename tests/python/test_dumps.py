"""save and load: JSON dump files, their round trips, errors and crash safety."""

import itertools
import json
import math
import os
import subprocess
import sys

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from vyn import Graph
from vyn import _vyn

# Every class with save and load; a dump saved by any of them loads into any.
CLASSES = [Graph]
PAIRS = list(itertools.product(CLASSES, CLASSES))
pairs = pytest.mark.parametrize("saver, loader", PAIRS, ids=[f"{a.__name__}-{b.__name__}" for a, b in PAIRS])


@pytest.fixture(autouse=True)
def disarm_failures():
    yield
    _vyn._inject_failure("clear")


def nodes_of(g):
    return g.execute("MATCH (n) RETURN n ORDER BY id(n)")


def edges_of(g):
    return g.execute("MATCH (a)-[r]->(b) RETURN id(a) AS a, id(b) AS b, r ORDER BY id(r)")


def same(a, b):
    """Equality that takes NaN as equal to NaN and keeps dict order."""
    if isinstance(a, float) and isinstance(b, float):
        return (math.isnan(a) and math.isnan(b)) or a == b
    if isinstance(a, dict) and isinstance(b, dict):
        return list(a) == list(b) and all(same(a[k], b[k]) for k in a)
    if isinstance(a, list) and isinstance(b, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    return type(a) is type(b) and a == b


TEMPORAL_QUERY = """
CREATE (:T {
  d: date('2024-01-02'), early: date('0001-01-01'),
  t: time('10:30:00.5+01:00'), lt: localtime('23:59:59.000000123'),
  dt: datetime('2024-03-01T10:00:00[Europe/Paris]'), dtz: datetime('2024-03-01T10:00:00Z'),
  ldt: localdatetime('2024-03-01T10:00:00.25'),
  dur: duration({months: 1, days: 2, seconds: 3600, nanoseconds: 500000000}),
  neg: duration({days: -2, seconds: -3}),
  l: [1, 2.5, 'x', null, true, [date('2020-02-29')]], m: {b: 1, a: {c: 'd'}}
})
"""


@pairs
def test_every_kind_round_trips(tmp_path, saver, loader):
    g = saver()
    g.execute(TEMPORAL_QUERY)
    g.create_node(["S", "P"], {"s": "é\n\"\\\x00\x7f😀", "f": 1e16, "i": -(2**63), "nan": math.nan, "inf": math.inf})
    path = str(tmp_path / "g.json")
    assert g.save(path) is None
    h = loader.load(path)
    assert type(h) is loader
    before, after = nodes_of(g), nodes_of(h)
    # Infinities are written as null and read back as NaN.
    before[1]["n"]["properties"]["inf"] = math.nan
    assert same(before, after)
    assert sorted(after[1]["n"]["labels"]) == ["P", "S"]


def test_renumbering_and_connections(tmp_path):
    g = Graph()
    for i in range(4):
        g.create_node(["L"], {"i": i + 1})
    g.execute("MATCH (n {i: 2}) DELETE n")
    g.create_relationship(3, 4, "R", {"w": 1})
    g.create_relationship(4, 1, "S")
    path = str(tmp_path / "g.json")
    g.save(path)
    h = Graph.load(path)
    assert [r["n"]["id"] for r in nodes_of(h)] == [1, 2, 3]
    assert [r["n"]["properties"]["i"] for r in nodes_of(h)] == [1, 3, 4]
    assert [(r["a"], r["b"], r["r"]["id"], r["r"]["type"]) for r in edges_of(h)] == [(2, 3, 1, "R"), (3, 1, 2, "S")]
    assert h.create_node([]) == 4


def test_empty_graph(tmp_path):
    path = str(tmp_path / "e.json")
    Graph().save(path)
    doc = json.load(open(path))
    assert (doc["format_version"], doc["vyn_version"], doc["backend"]) == (1, "0.4.6", "PropertyGraph")
    assert doc["nodes"] == [] and doc["edges"] == []
    assert repr(Graph.load(path)) == "Graph(nodes=0, relationships=0)"


def test_exact_text_of_a_small_dump(tmp_path):
    g = Graph()
    g.create_node(["Person"], {"name": "Ann", "tags": ["x", None]})
    g.create_node([])
    g.create_relationship(1, 2, "KNOWS", {"w": 0.5})
    path = tmp_path / "g.json"
    g.save(str(path))
    text = path.read_text()
    created_at = json.loads(text)["created_at"]
    assert created_at.endswith("+00:00")
    expected = """{
  "format_version": 1,
  "vyn_version": "0.4.6",
  "backend": "PropertyGraph",
  "created_at": "%s",
  "nodes": [
    {
      "id": 1,
      "labels": [
        "Person"
      ],
      "properties": {
        "name": {
          "String": "Ann"
        },
        "tags": {
          "List": [
            {
              "String": "x"
            },
            "Null"
          ]
        }
      }
    },
    {
      "id": 2,
      "labels": [],
      "properties": {}
    }
  ],
  "edges": [
    {
      "edge": {
        "id": 1,
        "rel_type": "KNOWS",
        "properties": {
          "w": {
            "Float": 0.5
          }
        }
      },
      "start_id": 1,
      "end_id": 2
    }
  ]
}""" % created_at
    assert text == expected


scalars = (
    st.none()
    | st.booleans()
    | st.integers(min_value=-(2**63), max_value=2**63 - 1)
    | st.floats(allow_nan=True, allow_infinity=True)
    | st.text()
)
values = st.recursive(scalars, lambda inner: st.lists(inner, max_size=4) | st.dictionaries(st.text(), inner, max_size=4),
                      max_leaves=12)
property_maps = st.dictionaries(st.text(), values, max_size=6)


def finite(v):
    if isinstance(v, float) and math.isinf(v):
        return math.nan
    if isinstance(v, list):
        return [finite(x) for x in v]
    if isinstance(v, dict):
        return {k: finite(x) for k, x in v.items()}
    return v


@pairs
@settings(max_examples=60, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(maps=st.lists(property_maps, min_size=1, max_size=4), labels=st.lists(st.text(), max_size=3))
def test_generated_property_maps_round_trip(tmp_path, saver, loader, maps, labels):
    g = saver()
    for m in maps:
        g.create_node(labels, m)
    g.create_relationship(1, len(maps), "R", maps[0])
    path = str(tmp_path / "h.json")
    g.save(path)
    h = loader.load(path)
    after = nodes_of(h)
    assert len(after) == len(maps)
    for row, m in zip(after, maps):
        assert same(row["n"]["properties"], finite(m))
        assert sorted(row["n"]["labels"]) == sorted(set(labels))
    (edge,) = edges_of(h)
    assert (edge["a"], edge["b"]) == (1, len(maps))
    assert same(edge["r"]["properties"], finite(maps[0]))


LOAD = "Failed to load graph: Internal error: Failed to deserialize graph dump: "
EMPTY = '{"format_version":1,"vyn_version":"0.4.6","backend":"X","created_at":"t","nodes":[],"edges":[]}'


@pytest.mark.parametrize(
    "text, message",
    [
        ("", LOAD + "EOF while parsing a value at line 1 column 1"),
        ('{"format_version": 1', LOAD + "EOF while parsing an object at line 1 column 21"),
        (EMPTY + " trailing", LOAD + "trailing characters at line 1 column 97"),
        ("{}", LOAD + "missing field `format_version` at line 1 column 3"),
        ('{"format_version": "1"}', LOAD + "invalid type: string, expected u32 at line 1 column 20"),
        (lambda: '{"x": ' + "[" * ((1 << 20) + 10), LOAD + "recursion limit exceeded at line 1 column 1048582"),
        ('{"backend": "\\ud800"}', LOAD + "lone leading surrogate in hex escape at line 1 column 20"),
        (b'{"backend": "\xff"}', LOAD + "invalid UTF-8 in string at line 1 column 14"),
        ('{"format_version": ' + "1" * 10000, LOAD + "number longer than 4096 characters at line 1 column 4116"),
    ],
)
def test_load_errors(tmp_path, text, message):
    if callable(text):
        text = text()
    path = tmp_path / "bad.json"
    path.write_bytes(text if isinstance(text, bytes) else text.encode())
    with pytest.raises(RuntimeError) as info:
        Graph.load(str(path))
    assert str(info.value) == message


def test_every_cut_of_a_dump_fails_to_load(tmp_path):
    g = Graph()
    g.execute(TEMPORAL_QUERY)
    path = tmp_path / "g.json"
    g.save(str(path))
    data = path.read_bytes()
    cut = tmp_path / "cut.json"
    for n in range(0, len(data), 7):
        cut.write_bytes(data[:n])
        with pytest.raises(RuntimeError, match="^" + LOAD):
            Graph.load(str(cut))


def test_missing_endpoint_and_missing_file(tmp_path):
    path = tmp_path / "g.json"
    doc = {"format_version": 1, "vyn_version": "0.4.6", "backend": "X", "created_at": "t", "nodes": [],
           "edges": [{"edge": {"id": 1, "rel_type": "R", "properties": {}}, "start_id": 5, "end_id": 6}]}
    path.write_text(json.dumps(doc))
    with pytest.raises(RuntimeError, match=r"^Failed to restore relationship: Node not found: 5$"):
        Graph.load(str(path))
    with pytest.raises(RuntimeError, match=r"^Failed to load graph: Internal error: Failed to open file: No such file"):
        Graph.load(str(tmp_path / "none.json"))
    with pytest.raises(RuntimeError, match=r"^Failed to save graph: Internal error: Failed to create file: No such file"):
        Graph().save(str(tmp_path / "no" / "g.json"))


@pytest.mark.parametrize("kind", ["fifo", "link-to-fifo", "directory", "device"])
def test_load_refuses_what_is_not_a_regular_file_at_once(tmp_path, kind):
    path = tmp_path / "g.json"
    if kind == "directory":
        path.mkdir()
    elif kind == "device":
        path.symlink_to("/dev/zero")
    else:
        os.mkfifo(tmp_path / "fifo")
        (path.symlink_to("fifo") if kind == "link-to-fifo" else os.rename(tmp_path / "fifo", path))
    what = {"directory": "a directory", "device": "a character device"}.get(kind, "a FIFO")
    # In a child: a load that waited for the FIFO's writer would hang this process.
    code = (
        "import sys\n"
        "from vyn import _vyn\n"
        "for cls in ('Graph', 'NetworKitGraph', 'CommunityGraph', 'ToolkitGraph'):\n"
        "    try:\n"
        "        getattr(_vyn, cls).load(sys.argv[1])\n"
        "    except RuntimeError as e:\n"
        "        print(e)\n"
    )
    out = subprocess.run([sys.executable, "-c", code, str(path)], capture_output=True, text=True, timeout=60,
                         env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)})
    assert out.stdout.splitlines() == [
        f"Failed to load graph: Internal error: Failed to open file: not a regular file but {what}"
    ] * 4, out.stderr


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: Graph().save(1), r"^Graph\.save\(\) argument 'path': expected str, got int$"),
        (lambda: Graph().save(), r"^Graph\.save\(\) missing 1 required positional argument: 'path'$"),
        (lambda: Graph.load(b"x"), r"^Graph\.load\(\) argument 'path': expected str, got bytes$"),
        (lambda: Graph.load(), r"^Graph\.load\(\) missing 1 required positional argument: 'path'$"),
    ],
)
def test_argument_errors(call, message):
    with pytest.raises(TypeError, match=message):
        call()


def test_keyword_path_and_overwrite(tmp_path):
    path = str(tmp_path / "g.json")
    g = Graph()
    g.create_node(["A"])
    g.save(path=path)
    g.create_node(["B"])
    g.save(path)
    assert Graph.load(path=path).node_count() == 2
    assert os.listdir(tmp_path) == ["g.json"]


@pytest.mark.parametrize("point", ["write", "sync", "rename"])
def test_failed_save_keeps_the_old_file(tmp_path, point):
    path = tmp_path / "g.json"
    old = Graph()
    old.create_node(["Old"])
    old.save(str(path))
    before = path.read_bytes()
    g = Graph()
    g.create_node(["New"], {"x": 1})
    _vyn._inject_failure(point)
    with pytest.raises(RuntimeError, match=f"^Failed to save graph: Internal error: Failed to serialize graph dump: injected failure at {point}$"):
        g.save(str(path))
    assert path.read_bytes() == before
    assert os.listdir(tmp_path) == ["g.json"]
    g.save(str(path))
    assert nodes_of(Graph.load(str(path)))[0]["n"]["labels"] == ["New"]


def nested(depth):
    v = 1
    for _ in range(depth):
        v = [v]
    return v


def test_value_too_deep_to_read_back_is_refused(tmp_path):
    path = tmp_path / "g.json"
    g = Graph()
    # Each list level costs two levels of the file (variant object and array);
    # a node's properties sit four levels down.
    g.create_node([], {"ok": nested(62)})
    g.save(str(path))
    assert same(nodes_of(Graph.load(str(path)))[0]["n"]["properties"]["ok"], nested(62))
    before = path.read_bytes()
    g.execute("CREATE ({deep: reduce(l = [], i IN range(1, 524287) | [l])})")
    with pytest.raises(RuntimeError) as info:
        g.save(str(path))
    assert str(info.value) == (
        "Failed to save graph: Internal error: Failed to serialize graph dump: "
        "value nested deeper than 1048576 levels of arrays and objects"
    )
    assert path.read_bytes() == before
    assert os.listdir(tmp_path) == ["g.json"]


def test_save_fails_at_once_while_the_graph_is_borrowed(tmp_path):
    g = Graph()
    g.create_node([])
    path = tmp_path / "g.json"
    errors = []

    class Id:
        def __index__(self):
            # create_relationship holds the exclusive borrow while it converts.
            try:
                g.save(str(path))
            except RuntimeError as e:
                errors.append(str(e))
            return 1

    g.create_relationship(Id(), 1, "R")
    assert len(errors) == 1
    assert not path.exists()


def test_documentation():
    assert Graph.save.__text_signature__ == "($self, path)"
    assert Graph.load.__text_signature__ == "(path)"
    assert Graph.save.__doc__.startswith("Save the graph to a JSON file using the GraphDump format.\n")
    assert Graph.load.__doc__.startswith("Load a graph from a JSON file previously saved with `save()`.\n")
    assert Graph.load.__doc__.endswith("Returns:\n    A new Graph")
