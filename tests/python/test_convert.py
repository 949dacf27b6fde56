"""Conversions between Python objects and engine values.

Exercised through the module's private test hooks: _roundtrip (Python ->
Value -> Python), _roundtrip_property (Python -> stored property value ->
Python) and _engine_value (a Value built from a spec -> Python).
"""

import datetime as dt
import decimal
import fractions
import math
import sys

import numpy as np
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from vyn import _vyn

ROUNDTRIPS = [_vyn._roundtrip, _vyn._roundtrip_property]
roundtrips = pytest.mark.parametrize("roundtrip", ROUNDTRIPS, ids=["value", "property"])
UNSUPPORTED = "Unsupported Python type for Cypher value: "


class Index:
    def __init__(self, v):
        self.v = v

    def __index__(self):
        return self.v


class Raising:
    def __index__(self):
        raise ArithmeticError("no index")

    def __float__(self):
        raise ArithmeticError("no float")


class Sub(str):
    pass


def panic_type():
    try:
        d = {"a": Mutating(None), "b": 1}
        d["a"].target = d
        _vyn._roundtrip(d)
    except BaseException as e:  # noqa: BLE001
        return type(e)
    raise AssertionError("no panic")


class Mutating:
    """Adds a key to `target` while being converted."""

    def __init__(self, target):
        self.target = target

    def __index__(self):
        self.target["added"] = 1
        return 7


# --- Python to engine and back -------------------------------------------------


@roundtrips
@pytest.mark.parametrize(
    "value, expected",
    [
        (None, None),
        (True, True),
        (False, False),
        (1, 1),
        (0, 0),
        (1.0, 1.0),
        (-(2**63), -(2**63)),
        (2**63 - 1, 2**63 - 1),
        (2**63, 9.223372036854776e18),
        (-(2**63) - 1, -9.223372036854776e18),
        ("", ""),
        ("héllo ☃ 𝄞", "héllo ☃ 𝄞"),
        (Sub("sub"), "sub"),
        ([], []),
        ({}, {}),
        ([1, [2, [3, None]], {"k": [True]}], [1, [2, [3, None]], {"k": [True]}]),
        (Index(5), 5),
        (np.int64(-3), -3),
        (np.float64(2.5), 2.5),
        (np.True_, True),
        (np.False_, False),
        (decimal.Decimal("1.5"), 1.5),
        (fractions.Fraction(1, 4), 0.25),
        (float("inf"), float("inf")),
    ],
)
def test_converts_and_returns(roundtrip, value, expected):
    out = roundtrip(value)
    assert out == expected
    assert type(out) is type(expected)


@roundtrips
def test_nan_survives(roundtrip):
    assert math.isnan(roundtrip(float("nan")))


@roundtrips
def test_bool_stays_bool_and_int_stays_int(roundtrip):
    out = roundtrip([True, 1, np.True_])
    assert [type(x) for x in out] == [bool, int, bool]


@roundtrips
def test_dict_keeps_key_order(roundtrip):
    d = {"b": 1, "a": 2, "c": {"z": 1, "y": 2}}
    out = roundtrip(d)
    assert list(out) == ["b", "a", "c"]
    assert list(out["c"]) == ["z", "y"]


@roundtrips
@pytest.mark.parametrize(
    "value, type_repr",
    [
        (10**400, "<class 'int'>"),
        ((1, 2), "<class 'tuple'>"),
        ({1, 2}, "<class 'set'>"),
        (frozenset(), "<class 'frozenset'>"),
        (b"x", "<class 'bytes'>"),
        (bytearray(b"x"), "<class 'bytearray'>"),
        (dt.date(2024, 1, 1), "<class 'datetime.date'>"),
        (dt.timedelta(1), "<class 'datetime.timedelta'>"),
        ({"a": [1, (2,)]}, "<class 'tuple'>"),
        (Raising(), "<class 'test_convert.Raising'>"),
        (object(), "<class 'object'>"),
    ],
)
def test_unsupported_values(roundtrip, value, type_repr):
    with pytest.raises(ValueError) as info:
        roundtrip(value)
    assert str(info.value) == UNSUPPORTED + type_repr
    assert info.value.__cause__ is None


@roundtrips
def test_lone_surrogate_is_not_valid_unicode(roundtrip):
    for value in ("\ud800", ["ok", "x\udfff"], type("S", (str,), {})("\ud800")):
        with pytest.raises(ValueError, match=r"^Cannot convert str to a Cypher value: the string is not valid "
                           r"Unicode \(lone surrogate at index \d\)$") as info:
            roundtrip(value)
        assert isinstance(info.value.__cause__, UnicodeEncodeError)


@roundtrips
def test_dict_keys_must_be_str(roundtrip):
    with pytest.raises(TypeError, match="expected str, got int"):
        roundtrip({1: 2})
    with pytest.raises(TypeError):
        roundtrip({"ok": {None: 1}})


@roundtrips
def test_key_with_lone_surrogate_is_an_encoding_error(roundtrip):
    with pytest.raises(UnicodeEncodeError):
        roundtrip({"\udc80": 1})


@roundtrips
def test_self_containing_containers_raise_recursion_error(roundtrip):
    lst = [1]
    lst.append(lst)
    with pytest.raises(RecursionError):
        roundtrip(lst)
    d = {}
    d["self"] = d
    with pytest.raises(RecursionError):
        roundtrip(d)
    mixed = {"l": []}
    mixed["l"].append(mixed)
    with pytest.raises(RecursionError):
        roundtrip(mixed)


@roundtrips
def test_deep_nesting_raises_recursion_error(roundtrip):
    deep = None
    for _ in range(200_000):
        deep = [deep]
    with pytest.raises(RecursionError):
        roundtrip(deep)
    moderate = 1
    for _ in range(50):
        moderate = {"x": [moderate]}
    assert roundtrip(moderate) == moderate


@roundtrips
def test_dict_changed_during_conversion_panics(roundtrip):
    d = {"a": Mutating(None), "b": 1}
    d["a"].target = d
    with pytest.raises(BaseException) as info:
        roundtrip(d)
    assert not isinstance(info.value, Exception)
    assert type(info.value).__name__ == "PanicException"
    assert "changed size" in str(info.value)


@roundtrips
def test_list_shrunk_during_conversion_is_read_to_its_current_length(roundtrip):
    lst = []

    class Shrink:
        def __index__(self):
            del lst[1:]
            return 9

    lst.extend([Shrink(), "gone", "gone too"])
    assert roundtrip(lst) == [9]


@roundtrips
def test_interrupt_in_a_hook_is_not_swallowed(roundtrip):
    class Interrupt:
        def __index__(self):
            raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        roundtrip([Interrupt()])


def test_panic_is_a_base_exception_not_an_exception():
    t = panic_type()
    assert issubclass(t, BaseException)
    assert not issubclass(t, Exception)


scalars = (
    st.none()
    | st.booleans()
    | st.integers(min_value=-(2**63), max_value=2**63 - 1)
    | st.floats(allow_nan=False)
    | st.text()
)
values = st.recursive(
    scalars,
    lambda children: st.lists(children, max_size=5) | st.dictionaries(st.text(max_size=8), children, max_size=5),
    max_leaves=30,
)


@settings(max_examples=300, deadline=None)
@given(values)
def test_generated_values_roundtrip(value):
    for roundtrip in ROUNDTRIPS:
        out = roundtrip(value)
        assert out == value
        assert repr(out) == repr(value)  # types and key order too


# --- engine values to Python ---------------------------------------------------


def utc_offset(seconds):
    return dt.timezone(dt.timedelta(seconds=seconds))


@pytest.mark.parametrize(
    "spec, expected",
    [
        (("date", 2024, 2, 29), dt.date(2024, 2, 29)),
        (("localtime", 10, 30, 0, 1_999), dt.time(10, 30, 0, 1)),
        (("time", 10, 30, 0, 0, 3600), dt.time(10, 30, tzinfo=utc_offset(3600))),
        (("time", 23, 59, 59, 999_999_999, -3600), dt.time(23, 59, 59, 999_999, tzinfo=utc_offset(-3600))),
        (("time", 1, 2, 3, 0, 0), dt.time(1, 2, 3, tzinfo=dt.timezone.utc)),
        (
            ("datetime", 2024, 5, 1, 10, 30, 0, 500_000_000, 3600, None),
            dt.datetime(2024, 5, 1, 10, 30, 0, 500_000, tzinfo=utc_offset(3600)),
        ),
        (
            ("datetime", 2024, 5, 1, 10, 30, 0, 0, -19800, "Asia/Kolkata"),
            dt.datetime(2024, 5, 1, 10, 30, tzinfo=utc_offset(-19800)),
        ),
        (("localdatetime", 1, 1, 1, 0, 0, 0, 0), dt.datetime(1, 1, 1)),
        (("localdatetime", 9999, 12, 31, 23, 59, 59, 999_999_999), dt.datetime(9999, 12, 31, 23, 59, 59, 999_999)),
        (("duration", 0, 1, 90_000, 1_500), dt.timedelta(days=2, seconds=3600, microseconds=1)),
        (("duration", 0, 0, -1, 0), dt.timedelta(days=-1, seconds=86_399)),
        (("duration", 0, 0, 0, -1_000), dt.timedelta(microseconds=-1)),
        (("duration", 0, 999_999_999, 86_399, 999_999_999), dt.timedelta.max),
        (("duration", 0, -999_999_999, 0, 0), dt.timedelta.min),
        (("duration", 1, 0, 0, 0), {"months": 1, "days": 0, "seconds": 0, "nanoseconds": 0}),
        (("duration", -14, 3, -5, 7), {"months": -14, "days": 3, "seconds": -5, "nanoseconds": 7}),
        (("extdate", 5, 6, 7), "0005-06-07"),
        (("extdate", 12345, 1, 2), "12345-01-02"),
        (("extdate", -44, 3, 15), "-0044-03-15"),
        (("extlocaldatetime", 5, 6, 7, 8, 9, 10, 500_000_000), "0005-06-07T08:09:10.5"),
        (("extlocaldatetime", -300000, 1, 2, 0, 0, 0, 0), "-300000-01-02T00:00:00"),
    ],
)
def test_engine_values_to_python(spec, expected):
    out = _vyn._engine_value(spec)
    assert out == expected
    assert type(out) is type(expected)
    if isinstance(expected, (dt.time, dt.datetime)):
        assert out.utcoffset() == expected.utcoffset()
    if isinstance(expected, dict):
        assert list(out) == ["months", "days", "seconds", "nanoseconds"]


def test_negative_offset_is_normalised_by_the_interpreter():
    out = _vyn._engine_value(("time", 10, 0, 0, 0, -3600))
    assert out.utcoffset() == dt.timedelta(hours=-1)
    assert out.tzinfo == dt.timezone(dt.timedelta(days=-1, seconds=82_800))


@pytest.mark.parametrize(
    "spec, error",
    [
        (("date", 0, 1, 1), ValueError),
        (("date", 10000, 1, 1), ValueError),
        (("localdatetime", -5, 1, 1, 0, 0, 0, 0), ValueError),
        (("localtime", 23, 59, 59, 1_500_000_000), ValueError),  # leap second
        (("duration", 0, 1_000_000_000, 0, 0), OverflowError),
        (("duration", 0, 999_999_999, 86_400, 0), OverflowError),
        (("duration", 0, 2**63 - 1, 2**63 - 1, 0), OverflowError),
        (("duration", 0, -(2**63), -(2**63), -999_999_999), OverflowError),
    ],
)
def test_engine_values_python_refuses(spec, error):
    with pytest.raises(error):
        _vyn._engine_value(spec)


def test_node_relationship_and_path_dicts():
    node = _vyn._engine_value(("node", 1, ["A", "B"], {"b": 1, "a": [2]}))
    assert node == {"id": 1, "labels": ["A", "B"], "properties": {"b": 1, "a": [2]}}
    assert list(node) == ["id", "labels", "properties"]
    assert list(node["properties"]) == ["b", "a"]

    rel = _vyn._engine_value(("relationship", 2**64 - 1, "KNOWS", 1, 2, {"since": 2020}))
    assert rel == {"id": 2**64 - 1, "start_node_id": 1, "end_node_id": 2, "type": "KNOWS", "properties": {"since": 2020}}
    assert list(rel) == ["id", "start_node_id", "end_node_id", "type", "properties"]

    lone = _vyn._engine_value(("path", [("node", 1, [], {})], []))
    assert lone == {"nodes": [{"id": 1, "labels": [], "properties": {}}], "relationships": []}
    assert list(lone) == ["nodes", "relationships"]

    path = _vyn._engine_value(
        ("path", [("node", 1, ["A"], {}), ("node", 2, [], {})], [("relationship", 5, "R", 1, 2, {})])
    )
    assert [n["id"] for n in path["nodes"]] == [1, 2]
    assert path["relationships"][0]["type"] == "R"


def test_temporal_values_inside_lists():
    out = _vyn._engine_value(("list", [("date", 2020, 1, 2), ("duration", 0, 0, 1, 0)]))
    assert out == [dt.date(2020, 1, 2), dt.timedelta(seconds=1)]


def test_hooks_are_private():
    for name in ("_roundtrip", "_roundtrip_property", "_engine_value"):
        assert name not in _vyn.__all__
        assert hasattr(_vyn, name)


@pytest.mark.parametrize(
    "call",
    [
        lambda: _vyn._roundtrip({"a": [1, "x", {"b": (1,)}]}),
        lambda: _vyn._roundtrip_property({"a": ["x", {1: 2}]}),
        lambda: _vyn._roundtrip([1, "two", {"three": [4.0, None]}]),
        lambda: _vyn._engine_value(("list", [("node", 1, ["A"], {"p": "v"}), ("date", 0, 1, 1)])),
        lambda: _vyn._engine_value(("duration", 0, 2**62, 0, 0)),
    ],
)
def test_no_reference_is_leaked(call):
    def run():
        try:
            call()
        except (ValueError, TypeError, OverflowError):
            pass

    for _ in range(100):
        run()
    before = sys.getallocatedblocks()
    for _ in range(5000):
        run()
    assert sys.getallocatedblocks() - before < 200


def test_type_whose_repr_fails_is_still_reported():
    class Meta(type):
        def __repr__(cls):
            raise RuntimeError("no repr")

    class Odd(metaclass=Meta):
        pass

    with pytest.raises(ValueError, match=r"^Unsupported Python type for Cypher value: <unprintable type>$"):
        _vyn._roundtrip(Odd())
