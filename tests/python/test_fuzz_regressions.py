"""Replays the cases the query fuzzer (tests/fuzz/fuzz.py) once found failing:
none may crash the worker, hang past Ctrl-C, or raise PanicException."""

import importlib.util
import json
import pathlib

import pytest

FUZZ = pathlib.Path(__file__).resolve().parent.parent / "fuzz"
spec = importlib.util.spec_from_file_location("vyn_fuzz", FUZZ / "fuzz.py")
fuzz = importlib.util.module_from_spec(spec)
spec.loader.exec_module(fuzz)

CASES = sorted(fuzz.REGRESSIONS.glob("*.json"))


@pytest.mark.parametrize("path", CASES, ids=[p.stem for p in CASES])
def test_saved_case_no_longer_fails(path):
    case = json.loads(path.read_text())["case"]
    worker = fuzz.Worker(3 << 30)
    try:
        kind, detail = worker.run(case, timeout=20)
    finally:
        worker.close()
    assert kind not in fuzz.FAILING and kind != "hang", detail


def test_worker_classifies_outcomes():
    worker = fuzz.Worker(3 << 30)
    try:
        assert worker.run({"q": "MATCH (n) RETURN n"}, 20) == ("ok", "4")
        assert worker.run({"q": "RETURN nope"}, 20) == ("error", "RuntimeError")
        kind, _ = worker.run({"q": "RETURN reduce(s = 0, i IN range(1, 100000) | "
                              "s + reduce(t = 0, j IN range(1, 100000) | t + j)) AS x"}, 1)
        assert kind == "slow"
        assert worker.alive()
    finally:
        worker.close()
