"""The bridge from vyn's logging facade to Python's logging module."""

import logging

import pytest

import vyn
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


class Collect(logging.Handler):
    def __init__(self):
        super().__init__()
        self.messages = []

    def emit(self, record):
        self.messages.append(record.getMessage())


def set_level_attribute(level):
    logger = logging.getLogger("vyn")
    for _ in range(200):  # often enough for the interpreter to specialise the store
        logger.level = level


def disabling_manager():
    manager = logging.Manager(logging.getLogger())
    manager.disable = logging.CRITICAL
    logging.Logger.manager = manager


def new_parent(level):
    parent = logging.Logger("elsewhere", level)
    logging.getLogger("vyn").parent = parent


MANAGER = logging.Logger.manager

# Each change flips whether the next query's debug events reach the "vyn"
# logger's handler, so a level kept from before the change shows.
CHANGES = [
    ("setLevel DEBUG", lambda: logging.getLogger("vyn").setLevel(logging.DEBUG), True),
    ("setLevel WARNING", lambda: logging.getLogger("vyn").setLevel(logging.WARNING), False),
    ("level set as an attribute", lambda: set_level_attribute(logging.DEBUG), True),
    ("logging.disable", lambda: logging.disable(logging.CRITICAL), False),
    ("logging.disable undone", lambda: logging.disable(logging.NOTSET), True),
    ("class attribute replaced", disabling_manager, False),
    ("class attribute back", lambda: setattr(logging.Logger, "manager", MANAGER), True),
    ("level attribute back up", lambda: set_level_attribute(logging.WARNING), False),
    ("NOTSET: the root's DEBUG", lambda: (logging.getLogger("vyn").setLevel(logging.NOTSET),
                                          logging.getLogger().setLevel(logging.DEBUG)), True),
    ("root raised", lambda: logging.getLogger().setLevel(logging.ERROR), False),
    ("parent replaced", lambda: new_parent(logging.DEBUG), True),
    ("new parent raised", lambda: logging.getLogger("vyn").parent.setLevel(logging.ERROR), False),
]


def test_a_change_takes_effect_for_the_next_query():
    vyn_logger, root = logging.getLogger("vyn"), logging.getLogger()
    parent, root_level = vyn_logger.parent, root.level
    first, second = Collect(), Collect()
    vyn_logger.addHandler(first)
    vyn_logger.propagate = False
    g = vyn.Graph()
    try:
        for name, change, emitted in CHANGES:
            change()
            first.messages.clear()
            g.execute("RETURN 1")
            assert ("Executing statements" in first.messages) == emitted, name
        # A handler put in place of another gets the next query's records.
        vyn_logger.setLevel(logging.DEBUG)
        g.execute("RETURN 1")
        vyn_logger.removeHandler(first)
        vyn_logger.addHandler(second)
        first.messages.clear()
        g.execute("RETURN 1")
        assert "Executing statements" in second.messages and first.messages == []
    finally:
        vyn_logger.parent = parent
        logging.Logger.manager = MANAGER
        root.setLevel(root_level)
        vyn_logger.removeHandler(first)
        vyn_logger.removeHandler(second)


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
