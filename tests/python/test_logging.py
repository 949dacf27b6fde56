"""The bridge from vyn's logging facade to Python's logging module."""

import logging

import pytest

from vyn import _vyn


@pytest.fixture(autouse=True)
def quiet_loggers():
    loggers = [logging.getLogger(n) for n in ("vyn", "vyn.python")]
    saved = [(lg, lg.level, lg.propagate) for lg in loggers]
    yield
    for lg, level, propagate in saved:
        lg.setLevel(level)
        lg.propagate = propagate
    logging.disable(logging.NOTSET)


def vyn_records(caplog):
    return [r for r in caplog.records if r.name.startswith("vyn")]


def test_disabled_level_is_not_emitted(caplog):
    caplog.set_level(logging.WARNING, logger="vyn")
    assert _vyn._emit_log("DEBUG", "vyn", "Parsing query") is False
    assert vyn_records(caplog) == []


def test_event_reaches_the_vyn_logger_with_fields(caplog):
    caplog.set_level(logging.DEBUG, logger="vyn")
    assert _vyn._emit_log("DEBUG", "vyn", "Query completed", {"rows": 3, "ok": True, "ratio": 0.5, "who": "x"})
    (record,) = vyn_records(caplog)
    assert record.name == "vyn"
    assert record.levelno == logging.DEBUG
    assert record.getMessage() == "Query completed rows=3 ok=true ratio=0.5 who=x"
    assert record.vyn_fields == {"rows": 3, "ok": True, "ratio": 0.5, "who": "x"}
    assert record.vyn_target == "vyn"
    assert record.vyn_spans == []


@pytest.mark.parametrize(
    "level, python_level",
    [("TRACE", 5), ("DEBUG", 10), ("INFO", 20), ("WARN", 30), ("ERROR", 40)],
)
def test_levels_map_to_python_levels(caplog, level, python_level):
    caplog.set_level(1, logger="vyn")
    assert _vyn._emit_log(level, "vyn", "m")
    assert [r.levelno for r in vyn_records(caplog)] == [python_level]


@pytest.mark.parametrize(
    "target, logger", [("vyn::python", "vyn.python"), ("vyn::executor::match", "vyn.executor.match")]
)
def test_targets_map_to_dotted_logger_names(caplog, target, logger):
    caplog.set_level(logging.INFO, logger="vyn")
    assert _vyn._emit_log("INFO", target, "PyGraph opened from /tmp/g", {"replayed": 2})
    assert [r.name for r in vyn_records(caplog)] == [logger]


def test_child_logger_level_is_honoured(caplog):
    caplog.set_level(logging.DEBUG)
    logging.getLogger("vyn").setLevel(logging.WARNING)
    logging.getLogger("vyn.python").setLevel(logging.INFO)
    assert _vyn._emit_log("INFO", "vyn::python", "shown")
    # The facade lets INFO through for vyn.python; the vyn logger still filters.
    _vyn._emit_log("INFO", "vyn", "hidden")
    assert [r.getMessage() for r in vyn_records(caplog)] == ["shown"]


def test_logging_disable_is_honoured(caplog):
    caplog.set_level(logging.DEBUG, logger="vyn")
    logging.disable(logging.ERROR)
    assert _vyn._emit_log("ERROR", "vyn", "x") is False
    logging.disable(logging.NOTSET)
    assert _vyn._emit_log("ERROR", "vyn", "y") is True


def test_a_failing_filter_never_reaches_the_caller(caplog, monkeypatch):
    caplog.set_level(logging.DEBUG, logger="vyn")
    seen = []
    monkeypatch.setattr("sys.unraisablehook", lambda u: seen.append(u.exc_type))

    class Boom(logging.Filter):
        def filter(self, record):
            raise ZeroDivisionError

    f = Boom()
    logging.getLogger("vyn").addFilter(f)
    try:
        assert _vyn._emit_log("DEBUG", "vyn", "m") is True
    finally:
        logging.getLogger("vyn").removeFilter(f)
    assert seen == [ZeroDivisionError]


def test_package_adds_only_a_null_handler():
    handlers = logging.getLogger("vyn").handlers
    assert any(isinstance(h, logging.NullHandler) for h in handlers)
