"""A seeded workload on a graph directory, and the crash harness around it.

The workload is a list of calls fixed by the seed alone (queries, failing
queries, direct and bulk creations, checkpoints), so the state after every
call can be computed again in another process on a plain Graph().

Run as a script, it is the child of the crash harness:
    wal_workload.py DIR SEED STEPS CRASH_AT TEAR ARM_BEFORE FULL
It opens DIR and runs the calls, printing "done K" after call K returned.
CRASH_AT arms the engine's crash probe (the CRASH_AT-th write, flush,
rename or cut from then on kills the process): at once, or right before
call ARM_BEFORE when that is not 0. FULL fills the disk before call
ARM_BEFORE: "fsize:N" caps the size of every file the process writes at N
bytes (RLIMIT_FSIZE, SIGXFSZ ignored), "inject" makes every write fail. A
call that fails because its changes could not reach the disk prints
"refused K"; the child then checks that later changes are refused before
they change anything ("changed" if one did), and kills itself.
"""

from __future__ import annotations

import os
import random
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import vyn

LABELS = ["A", "B", "C"]


def workload(seed: int, steps: int) -> list[tuple]:
    rng = random.Random(seed)
    calls: list[tuple] = []
    nodes = 1  # an upper bound of the node ids given out so far
    rels = 1

    def node_id() -> int:
        return rng.randint(1, nodes + 1)

    def rel_id() -> int:
        return rng.randint(1, rels + 1)

    def value():
        return rng.choice([rng.randint(-5, 5), rng.random(), f"s{rng.randint(0, 9)}", [1, "x"], None, True])

    for _ in range(steps):
        kind = rng.randrange(18)
        if kind == 0:
            labels = ":".join(rng.sample(LABELS, rng.randint(1, 2)))
            calls.append(("q", f"CREATE (:{labels} {{a: $a, s: $s}})", {"a": rng.randint(0, 9), "s": "x"}))
            nodes += 1
        elif kind == 1:
            calls.append(("q", "UNWIND range(1, $k) AS i CREATE (:U {i: i})", {"k": rng.randint(1, 30)}))
            nodes += 30
        elif kind == 2:
            calls.append(
                ("q", "MATCH (a) WHERE id(a) = $x MATCH (b) WHERE id(b) = $y CREATE (a)-[:R {w: $w}]->(b)",
                 {"x": node_id(), "y": node_id(), "w": rng.randint(0, 9)})
            )
            rels += 1
        elif kind == 3:
            calls.append(("q", "MATCH (n) WHERE id(n) = $x SET n.a = $v", {"x": node_id(), "v": value()}))
        elif kind == 4:
            calls.append(("q", "MATCH (n) WHERE id(n) = $x REMOVE n.s", {"x": node_id()}))
        elif kind == 5:
            calls.append(("q", f"MATCH (n) WHERE id(n) = $x SET n:{rng.choice(LABELS)}", {"x": node_id()}))
        elif kind == 6:
            label = rng.choice(LABELS)
            calls.append(("q", f"MATCH (n) WHERE id(n) = $x REMOVE n:{label} SET n:{label}", {"x": node_id()}))
        elif kind == 7:
            calls.append(("q", f"MATCH (n) WHERE id(n) = $x REMOVE n:{rng.choice(LABELS)}", {"x": node_id()}))
        elif kind == 8:
            calls.append(("q", "MATCH ()-[r]->() WHERE id(r) = $x DELETE r", {"x": rel_id()}))
        elif kind == 9:
            calls.append(("q", "MATCH (n) WHERE id(n) = $x DETACH DELETE n", {"x": node_id()}))
        elif kind == 10:
            calls.append(("q", "MATCH ()-[r]->() WHERE id(r) = $x SET r.w = $v, r.t = 1", {"x": rel_id(), "v": value()}))
        elif kind == 11:
            calls.append(("q", "MATCH ()-[r]->() WHERE id(r) = $x REMOVE r.w", {"x": rel_id()}))
        elif kind == 12:
            # Fails on its last row; the rows before it stay.
            calls.append(("q", "UNWIND [1, 2, 'x'] AS d CREATE (:F {v: d * 2})", None))
            nodes += 3
        elif kind == 13:
            # Fails after earlier statements; theirs are rolled back, the failing one's partial work stays.
            calls.append(
                ("q", "CREATE (:M); MATCH (n) WHERE id(n) = $x SET n.m = 1 WITH n UNWIND [1, 'x'] AS d CREATE (:P {v: d * 2})",
                 {"x": node_id()})
            )
            nodes += 3
        elif kind == 14:
            calls.append(("node", rng.sample(LABELS, 1), {"d": rng.randint(0, 9)}))
            nodes += 1
        elif kind == 15:
            calls.append(("rel", node_id(), node_id(), "D", {"k": 1}))
            rels += 1
        elif kind == 16:
            n = rng.choice([rng.randint(1, 5), BIG_BULK])
            calls.append(("bulk_nodes", [(["K"], {"i": i, "pad": "p" * 1500}) for i in range(n)]))
            calls.append(("bulk_rels", [(node_id(), node_id(), "BR", {}) for _ in range(rng.randint(1, 3))]))
            nodes += n
            rels += 3
        else:
            calls.append(("checkpoint",))
    return calls


# A bulk call this big writes its log entries in several writes, so a kill
# can land between them.
BIG_BULK = 200

NOT_ON_DISK = "held in memory only"


def changing_calls(seed: int, steps: int, kinds: set[str]) -> list[int]:
    """The 1-based numbers of the calls of the given kinds ("big_bulk" for the big bulk calls)."""
    out = []
    for k, call in enumerate(workload(seed, steps), start=1):
        kind = "big_bulk" if call[0] == "bulk_nodes" and len(call[1]) == BIG_BULK else call[0]
        if kind in kinds:
            out.append(k)
    return out


def run_call(g: vyn.Graph, call: tuple) -> None:
    """Runs one call; engine failures are part of the workload, a failure to reach the disk is raised."""
    try:
        match call[0]:
            case "q":
                g.execute(call[1], call[2])
            case "node":
                g.create_node(call[1], call[2])
            case "rel":
                g.create_relationship(call[1], call[2], call[3], call[4])
            case "bulk_nodes":
                g.bulk_create_nodes(call[1])
            case "bulk_rels":
                g.bulk_create_relationships(call[1])
            case "checkpoint":
                g.checkpoint()
    except RuntimeError as e:
        if NOT_ON_DISK in str(e):
            raise


def state(g: vyn.Graph) -> tuple:
    nodes = sorted(
        (n["id"], tuple(sorted(n["labels"])), repr(sorted(n["properties"].items())))
        for n in (row["n"] for row in g.execute("MATCH (n) RETURN n"))
    )
    rels = sorted(
        (r["id"], r["type"], r["start_node_id"], r["end_node_id"], repr(sorted(r["properties"].items())))
        for r in (row["r"] for row in g.execute("MATCH ()-[r]->() RETURN r"))
    )
    return (tuple(nodes), tuple(rels))


def reopened(d) -> tuple:
    """The state a fresh open of the directory's files gives (a copy: the graph may still hold `d`)."""
    with tempfile.TemporaryDirectory() as copy:
        for name in ("snapshot.json", "wal.ndjson"):
            if Path(d, name).exists():
                shutil.copyfile(Path(d, name), Path(copy, name))
        return state(vyn.Graph.open(copy))


def expected_states(seed: int, steps: int) -> list[tuple]:
    """states[k] is the graph after the first k calls."""
    g = vyn.Graph()
    out = [state(g)]
    for call in workload(seed, steps):
        if call[0] != "checkpoint":
            run_call(g, call)
        out.append(state(g))
    return out


def prefix_state_matches(seed: int, steps: int, k: int, got: tuple) -> bool:
    """Whether `got` is what a prefix of the log entries of call k+1 gives, from the state after k calls."""
    calls = workload(seed, steps)
    with tempfile.TemporaryDirectory() as tmp:
        g = vyn.Graph.open(tmp)
        for call in calls[:k]:
            run_call(g, call)
        g.checkpoint()
        base = state(g)
        run_call(g, calls[k])
        del g
        lines = Path(tmp, "wal.ndjson").read_text().splitlines(keepends=True)
        candidates = range(len(lines) + 1)
        if len(lines) > 64:
            # Only creations (a bulk call): each line adds one element.
            j = len(got[0]) + len(got[1]) - len(base[0]) - len(base[1])
            candidates = [j] if 0 <= j <= len(lines) else []
        for j in candidates:
            with tempfile.TemporaryDirectory() as probe:
                Path(probe, "snapshot.json").write_bytes(Path(tmp, "snapshot.json").read_bytes())
                Path(probe, "wal.ndjson").write_text("".join(lines[:j]))
                if state(vyn.Graph.open(probe)) == got:
                    return True
        return False


def spawn_child(directory: str, seed: int, steps: int, crash_at: int, tear: bool, arm_before: int = 0,
                full: str = "") -> subprocess.Popen:
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in [os.path.dirname(vyn.__path__[0]), env.get("PYTHONPATH", "")] if p)
    return subprocess.Popen(
        [sys.executable, __file__, directory, str(seed), str(steps), str(crash_at), "1" if tear else "0",
         str(arm_before), full or "-"],
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        env=env,
        text=True,
    )


def completed_calls(stdout: str) -> int:
    done = [int(line.split()[1]) for line in stdout.splitlines() if line.startswith("done ")]
    return done[-1] if done else 0


def check_trial(seed: int, steps: int, states: list[tuple], crash_at: int = 0, tear: bool = False,
                kill_after: float | None = None, arm_before: int = 0, full: str = "") -> tuple[str, str]:
    """One kill point. Returns ("" when the promise held, else a description; the kind of call the kill hit)."""
    calls = workload(seed, steps)
    with tempfile.TemporaryDirectory() as tmp:
        child = spawn_child(tmp, seed, steps, crash_at, tear, arm_before, full)
        if kill_after is not None:
            time.sleep(kill_after)
            child.send_signal(signal.SIGKILL)
        out, err = child.communicate(timeout=120)
        where = f"seed {seed} crash_at {crash_at} tear {tear} kill_after {kill_after} arm_before {arm_before} full {full}"
        if child.returncode not in (0, -signal.SIGKILL):
            return f"{where}: child failed ({child.returncode}): {err[-2000:]}", ""
        if "changed" in out.split():
            return f"{where}: a change was made after one could not reach the disk", ""
        k = completed_calls(out)
        hit = "" if child.returncode == 0 or k >= len(calls) else calls[k][0]
        if hit == "bulk_nodes" and len(calls[k][1]) == BIG_BULK:
            hit = "big_bulk"
        if "refused" in out:
            hit = "full"
        try:
            got = state(vyn.Graph.open(tmp))
        except RuntimeError as e:
            return f"{where}: directory does not open after {k} calls: {e}", hit
        if got == states[k]:
            return "", hit
        if child.returncode != 0 and k + 1 < len(states):
            if got == states[k + 1] or prefix_state_matches(seed, steps, k, got):
                return "", hit
        return f"{where}: state after {k} calls differs", hit


def fill_disk(full: str) -> None:
    if full.startswith("fsize:"):
        limit = int(full.split(":")[1])
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    elif full == "inject":
        vyn._vyn._inject_failure("full")


def main(argv: list[str]) -> None:
    directory, seed, steps, crash_at, tear = argv[0], int(argv[1]), int(argv[2]), int(argv[3]), argv[4] == "1"
    arm_before, full = int(argv[5]), argv[6] if argv[6] != "-" else ""
    g = vyn.Graph.open(directory)
    if crash_at and not arm_before:
        vyn._vyn._crash_at_io(crash_at, tear)
    calls = workload(seed, steps)
    for k, call in enumerate(calls, start=1):
        if k == arm_before:
            if crash_at:
                vyn._vyn._crash_at_io(crash_at, tear)
            if full:
                fill_disk(full)
        try:
            run_call(g, call)
        except RuntimeError:
            print(f"refused {k}", flush=True)
            # Later changes fail before changing anything; reads go on.
            before = state(g)
            for later in calls[k:k + 3] + [("node", ["Z"], {})]:
                try:
                    run_call(g, later)
                except RuntimeError:
                    pass
                if state(g) != before:
                    print("changed", flush=True)
                    break
            os.kill(os.getpid(), signal.SIGKILL)
        print(f"done {k}", flush=True)


if __name__ == "__main__":
    main(sys.argv[1:])
