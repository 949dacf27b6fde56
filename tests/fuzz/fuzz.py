#!/usr/bin/env python3
"""Query fuzzer for vyn.

Makes queries two ways: a grammar-driven generator (clauses, patterns and
expressions of the query language, with edge-case literals) and a mutator over
the queries found in our own tests (token deletion, duplication, swaps,
splices, deeper nesting, edge-case numbers). Each case runs in a worker
subprocess on a small fresh graph; the parent enforces a per-case timeout and
classifies every outcome:

  ok / error   the query answered, or failed with an ordinary exception
  oom          MemoryError (the worker runs under an address-space limit)
  slow         the timeout passed, and SIGINT stopped the query (KeyboardInterrupt)
  hang         the timeout passed and SIGINT did not stop it: the worker is killed
  panic        vyn.PanicException
  crash        the worker died (signal, abort, sanitizer report)

The run fails (exit 1) on crash and panic. Failing cases are printed, and with
--save-failures written to tests/fuzz/regressions/ where
tests/python/test_fuzz_regressions.py replays them. --corpus-out writes the
cases that finished quickly, one escaped query per line, for the sanitizer
build's C++ replay (tests/cpp/fuzz/fuzz_corpus_test.cc).

Usage: fuzz.py [--seconds N] [--seed S] [--timeout T] [--save-failures] [--corpus-out FILE]
"""

from __future__ import annotations

import argparse
import hashlib
import json
import os
import pathlib
import random
import re
import select
import signal
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
REPO = HERE.parent.parent
REGRESSIONS = HERE / "regressions"

SETUP = (
    "CREATE (a:A {name: 'a', n: 1, f: 1.5, l: [1, 2, 3], s: 'x'}),"
    " (b:B {name: 'b', n: 2, flag: true}), (c:A:B {name: 'c', n: -3}), (d {n: 0}),"
    " (a)-[:R {w: 1}]->(b), (b)-[:R {w: 2}]->(c), (c)-[:S]->(a), (a)-[:S {w: 3}]->(a), (d)-[:R]->(a)"
)

# ---- the worker -----------------------------------------------------------------

WORKER = r"""
import json, logging, os, resource, sys
logging.disable(logging.CRITICAL)
limit = int(os.environ.get("VYN_FUZZ_MEMORY", "0"))
if limit:
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
import vyn
SETUP = sys.argv[1]
out = sys.stdout
def run(case):
    try:
        g = vyn.Graph()
        g.execute(SETUP)
        rows = g.execute(case["q"], case.get("p"))
        return "ok", str(len(rows))
    except MemoryError as e:
        return "oom", str(e)[:200]
    except KeyboardInterrupt:
        return "slow", ""
    except Exception as e:
        return "error", type(e).__name__
    except BaseException as e:
        # vyn.PanicException, made on first need, derives from BaseException.
        if type(e).__name__ != "PanicException":
            raise
        return "panic", str(e)[:500]

for line in sys.stdin:
    case = json.loads(line)
    try:
        kind, detail = run(case)
    except KeyboardInterrupt:
        # The parent's Ctrl-C came after the query had already ended.
        kind, detail = "slow", ""
    out.write(json.dumps({"kind": kind, "detail": detail}) + "\n")
    out.flush()
"""


class Worker:
    def __init__(self, memory_limit: int):
        env = dict(os.environ)
        env["VYN_FUZZ_MEMORY"] = str(memory_limit)
        # A file, not a pipe: a worker that writes much (log warnings) must
        # not block on a full pipe.
        self.stderr = tempfile.TemporaryFile(mode="w+")
        self.proc = subprocess.Popen(
            [sys.executable, "-c", WORKER, SETUP],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            stderr=self.stderr,
            env=env,
            text=True,
            bufsize=1,
        )

    def run(self, case: dict, timeout: float) -> tuple[str, str]:
        """Runs one case; returns (kind, detail). A dead or hung worker is
        left for the caller to replace (alive() is then False)."""
        try:
            self.proc.stdin.write(json.dumps(case) + "\n")
            self.proc.stdin.flush()
        except (BrokenPipeError, OSError):
            return self.died()
        answer = self.read(timeout)
        if answer is not None:
            return answer
        if self.proc.poll() is not None:
            return self.died()
        # Too slow: Ctrl-C must stop it (freeing what it built may take a moment).
        self.proc.send_signal(signal.SIGINT)
        answer = self.read(5.0)
        if answer is not None:
            return answer if answer[0] != "slow" else ("slow", f"stopped by SIGINT after {timeout}s")
        if self.proc.poll() is not None:
            return self.died()
        self.proc.kill()
        self.proc.wait()
        return "hang", f"no answer {timeout}s after the start nor 5s after SIGINT"

    def read(self, timeout: float):
        ready, _, _ = select.select([self.proc.stdout], [], [], timeout)
        if not ready:
            return None
        line = self.proc.stdout.readline()
        if not line:
            return None
        answer = json.loads(line)
        return answer["kind"], answer["detail"]

    def died(self) -> tuple[str, str]:
        self.proc.wait()
        self.stderr.seek(0)
        err = self.stderr.read()[-3000:]
        code = self.proc.returncode
        if code == -signal.SIGINT:
            return "slow", "ended by the SIGINT sent after the timeout"
        why = f"signal {signal.Signals(-code).name}" if code < 0 else f"exit {code}"
        return "crash", f"{why}\n{err}"

    def alive(self) -> bool:
        return self.proc.poll() is None

    def close(self):
        self.stderr.close()
        if self.alive():
            self.proc.stdin.close()
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


# ---- the seed corpus: queries from our own tests ----------------------------------

QUERY_START = re.compile(r"^\s*(MATCH|OPTIONAL|RETURN|CREATE|MERGE|UNWIND|WITH|CALL|FOREACH|DELETE|DETACH)\b", re.I)
STRING = re.compile(r'"((?:[^"\\\n]|\\.){6,400})"')


def seed_corpus() -> list[str]:
    found: set[str] = set()
    files = sorted((REPO / "tests").rglob("*.py")) + sorted((REPO / "tests").rglob("*.cc"))
    for f in files:
        if "fuzz" in f.parts:
            continue
        try:
            text = f.read_text(encoding="utf-8")
        except (OSError, UnicodeDecodeError):
            continue
        for m in STRING.finditer(text):
            raw = m.group(1)
            try:
                q = json.loads('"' + raw + '"')
            except ValueError:
                continue
            if QUERY_START.match(q):
                found.add(q)
    return sorted(found)


# ---- the generator ----------------------------------------------------------------

EDGE_INTS = ["0", "1", "-1", "2", "9223372036854775807", "-9223372036854775808", "4294967296", "0x7fffffffffffffff",
             "0o777", "1000000", "33554433"]
EDGE_FLOATS = ["0.0", "-0.0", "1.5", "1e308", "-1e308", "1e-320", "0.1", "1e400"]
EDGE_STRINGS = ["''", "'a'", "'x'", "'\\u00e9t\\u00e9'", "'\\ud800'", "'a,b,,c'", "'  pad  '", "'%'", "'日本'",
                "'\\n'", "'ß'"]
FUNCTIONS = {
    1: ["abs", "ceil", "floor", "round", "sign", "sqrt", "exp", "log", "log10", "sin", "toInteger", "toFloat",
        "toString", "toBoolean", "size", "length", "head", "last", "tail", "reverse", "keys", "labels", "type", "id",
        "nodes", "relationships", "properties", "toLower", "toUpper", "trim", "ltrim", "rtrim", "isEmpty",
        "coalesce", "date", "datetime", "localtime", "time", "duration", "startNode", "endNode", "exists"],
    2: ["range", "split", "left", "right", "substring", "coalesce", "startsWith", "endsWith", "contains", "atan2",
        "round"],
    3: ["range", "replace", "substring"],
}
AGGREGATES = ["count", "sum", "avg", "min", "max", "collect", "stDev", "stDevP"]
OPERATORS = ["+", "-", "*", "/", "%", "^", "=", "<>", "<", "<=", ">", ">=", "AND", "OR", "XOR", "IN",
             "STARTS WITH", "ENDS WITH", "CONTAINS", "=~"]
VARS = ["a", "b", "c", "n", "m", "r", "x", "y", "p"]
LABELS = ["A", "B", "C"]
PROPS = ["name", "n", "f", "l", "s", "flag", "w", "missing"]


class Generator:
    def __init__(self, rng: random.Random):
        self.r = rng

    def pick(self, seq):
        return self.r.choice(seq)

    def literal(self) -> str:
        k = self.r.randrange(7)
        if k == 0:
            return self.pick(EDGE_INTS)
        if k == 1:
            return self.pick(EDGE_FLOATS)
        if k == 2:
            return self.pick(EDGE_STRINGS)
        if k == 3:
            return self.pick(["true", "false", "null"])
        if k == 4:
            return str(self.r.randint(-5, 20))
        if k == 5:
            return "$" + self.pick(["p", "q", "missing"])
        return f"{self.r.randint(0, 9)}.{self.r.randint(0, 99)}"

    def expr(self, depth: int = 0) -> str:
        if depth > 4 or self.r.random() < 0.25:
            return self.pick([self.literal(), self.pick(VARS), f"{self.pick(VARS)}.{self.pick(PROPS)}"])
        k = self.r.randrange(16)
        e = lambda: self.expr(depth + 1)  # noqa: E731
        if k == 0:
            return f"({e()}) {self.pick(OPERATORS)} ({e()})"
        if k == 1:
            return f"[{', '.join(e() for _ in range(self.r.randrange(4)))}]"
        if k == 2:
            return "{" + ", ".join(f"{self.pick(PROPS)}: {e()}" for _ in range(self.r.randrange(3))) + "}"
        if k == 3:
            n = self.pick(list(FUNCTIONS))
            return f"{self.pick(FUNCTIONS[n])}({', '.join(e() for _ in range(n))})"
        if k == 4:
            return f"CASE WHEN {e()} THEN {e()} ELSE {e()} END"
        if k == 5:
            return f"CASE {e()} WHEN {e()} THEN {e()} END"
        if k == 6:
            v = self.pick(VARS)
            return f"[{v} IN {e()} WHERE {e()} | {e()}]"
        if k == 7:
            v = self.pick(VARS)
            return f"reduce(acc = {e()}, {v} IN {e()} | acc + {e()})"
        if k == 8:
            return f"{self.pick(['all', 'any', 'none', 'single'])}({self.pick(VARS)} IN {e()} WHERE {e()})"
        if k == 9:
            return f"EXISTS {{ MATCH {self.pattern()} WHERE {e()} }}"
        if k == 10:
            return f"[{self.node()}{self.rel()}{self.node()} | {e()}]"
        if k == 11:
            return f"({e()})[({e()})]"
        if k == 12:
            return f"({e()})[{self.pick(['', f'({e()})'])}..{self.pick(['', f'({e()})'])}]"
        if k == 13:
            return f"{self.pick(['NOT ', '-', '+'])}({e()})"
        if k == 14:
            return f"({e()}) IS {self.pick(['', 'NOT '])}NULL"
        return f"({e()})"

    def node(self) -> str:
        parts = [self.pick(VARS + [""])]
        for _ in range(self.r.randrange(3)):
            parts.append(":" + self.pick(LABELS))
        if self.r.random() < 0.3:
            parts.append(" {" + f"{self.pick(PROPS)}: {self.literal()}" + "}")
        return "(" + "".join(parts) + ")"

    def rel(self) -> str:
        inner = self.pick(VARS + [""])
        if self.r.random() < 0.5:
            inner += ":" + "|".join(self.pick(["R", "S", "T"]) for _ in range(self.r.randint(1, 2)))
        if self.r.random() < 0.3:
            inner += self.pick(["*", "*1..3", "*..2", "*0..", "*2", "*3..1"])
        body = f"[{inner}]" if inner or self.r.random() < 0.5 else ""
        return self.pick([f"-{body}->", f"<-{body}-", f"-{body}-"])

    def pattern(self) -> str:
        out = self.node()
        for _ in range(self.r.randrange(3)):
            out += self.rel() + self.node()
        if self.r.random() < 0.1:
            out = f"p = {self.pick(['shortestPath', 'allShortestPaths'])}({self.node()}{self.rel()}{self.node()})"
        return out

    def clause(self) -> str:
        k = self.r.randrange(14)
        if k <= 2:
            where = f" WHERE {self.expr()}" if self.r.random() < 0.5 else ""
            return f"{self.pick(['MATCH', 'OPTIONAL MATCH'])} {self.pattern()}{where}"
        if k == 3:
            return f"UNWIND {self.expr()} AS {self.pick(VARS)}"
        if k == 4:
            return f"WITH {self.projection()}"
        if k == 5:
            return f"CREATE {self.pattern()}"
        if k == 6:
            return f"MERGE {self.pattern()}"
        if k == 7:
            return f"SET {self.pick(VARS)}.{self.pick(PROPS)} = {self.expr()}"
        if k == 8:
            return f"{self.pick(['DELETE', 'DETACH DELETE'])} {self.pick(VARS)}"
        if k == 9:
            return f"REMOVE {self.pick(VARS)}:{self.pick(LABELS)}"
        if k == 10:
            return f"FOREACH ({self.pick(VARS)} IN {self.expr()} | CREATE ({self.pick(VARS)}:C))"
        if k == 11:
            return self.pick(["CALL db.labels()", "CALL db.relationshipTypes() YIELD relationshipType",
                              "CALL db.propertyKeys()"])
        if k == 12:
            return f"WITH * WHERE {self.expr()}"
        return f"SET {self.pick(VARS)}:{self.pick(LABELS)}"

    def projection(self) -> str:
        items = []
        for i in range(self.r.randint(1, 3)):
            e = self.expr()
            if self.r.random() < 0.2:
                e = f"{self.pick(AGGREGATES)}({self.pick(['', 'DISTINCT '])}{self.expr(3)})"
            items.append(f"{e} AS c{i}")
        text = ("DISTINCT " if self.r.random() < 0.2 else "") + ", ".join(items)
        if self.r.random() < 0.3:
            text += f" ORDER BY c0 {self.pick(['', 'DESC'])}"
        if self.r.random() < 0.2:
            text += f" SKIP {self.pick(['0', '1', '-1', '$p'])}"
        if self.r.random() < 0.2:
            text += f" LIMIT {self.pick(['0', '2', '-1', '$p', '1.5'])}"
        return text

    # Binds every name of VARS, so that more generated queries get past
    # their first variable.
    PRELUDE = ("OPTIONAL MATCH (a)-[r]->(b) OPTIONAL MATCH (c:B) "
               "WITH a, b, r, c, a AS n, b AS m, 1 AS x, [1, 2.5, 'z'] AS y, null AS p ")

    def query(self) -> str:
        clauses = [self.clause() for _ in range(self.r.randint(1, 4))]
        q = " ".join(clauses) + " RETURN " + self.projection()
        if self.r.random() < 0.6:
            q = self.PRELUDE + q
        if self.r.random() < 0.1:
            q += " UNION " + self.pick(["", "ALL "]) + "RETURN " + self.projection()
        if self.r.random() < 0.05:
            q = "CREATE (:Z); " + q
        return q


# ---- the mutator ------------------------------------------------------------------

TOKEN = re.compile(r"'(?:[^'\\]|\\.)*'|\"(?:[^\"\\]|\\.)*\"|[A-Za-z_][A-Za-z_0-9]*|\d+(?:\.\d+)?|\S")
INSERTS = ["(", ")", "[", "]", "{", "}", ",", ".", "..", "|", ":", "-", "->", "<-", "*", "$p", "null", "'", "\"",
           "WHERE", "RETURN", "MATCH", "AS", "CASE", "END", "IN", "`", "\\", "/*", "//", ";", "\n", "\u00e9", "\x00"]


class Mutator:
    def __init__(self, rng: random.Random, gen: Generator):
        self.r = rng
        self.gen = gen

    def mutate(self, q: str, donor: str) -> str:
        tokens = TOKEN.findall(q)
        if not tokens:
            return q
        for _ in range(self.r.randint(1, 3)):
            if not tokens:
                break
            i = self.r.randrange(len(tokens))
            k = self.r.randrange(9)
            if k == 0:
                del tokens[i]
            elif k == 1:
                tokens.insert(i, tokens[i])
            elif k == 2:
                j = self.r.randrange(len(tokens))
                tokens[i], tokens[j] = tokens[j], tokens[i]
            elif k == 3:
                tokens.insert(i, self.r.choice(INSERTS))
            elif k == 4 and re.fullmatch(r"\d+(?:\.\d+)?", tokens[i]):
                tokens[i] = self.r.choice(EDGE_INTS + EDGE_FLOATS)
            elif k == 5:
                other = TOKEN.findall(donor)
                if other:
                    a = self.r.randrange(len(other))
                    tokens[i:i] = other[a:a + self.r.randint(1, 8)]
            elif k == 6:
                tokens[i] = self.gen.expr(2) if self.r.random() < 0.5 else self.gen.literal()
            elif k == 7:
                depth = self.r.choice([10, 100, 600])
                o, c = self.r.choice([("(", ")"), ("[", "]"), ("{a: ", "}"), ("[x IN ", " | x]")])
                tokens[i] = o * depth + tokens[i] + c * depth
            else:
                del tokens[i:]
        return " ".join(tokens)


# ---- the run ----------------------------------------------------------------------

FAILING = {"crash", "panic"}


def params_for(rng: random.Random):
    if rng.random() < 0.7:
        return None
    return {"p": rng.choice([1, -1, 2**63 - 1, 1.5, "x", [1, 2], {"k": [None]}, None, True]),
            "q": rng.choice([[], {}, "", 0])}


def save_failure(case: dict, kind: str, detail: str) -> pathlib.Path:
    REGRESSIONS.mkdir(parents=True, exist_ok=True)
    digest = hashlib.sha256(json.dumps(case, sort_keys=True).encode()).hexdigest()[:16]
    path = REGRESSIONS / f"{kind}-{digest}.json"
    path.write_text(json.dumps({"case": case, "kind": kind, "detail": detail[:2000]}, indent=1) + "\n")
    return path


def escape_line(q: str) -> str | None:
    """One line of the corpus file; None for a text UTF-8 cannot hold."""
    try:
        q.encode("utf-8")
    except UnicodeEncodeError:
        return None
    return q.replace("\\", "\\\\").replace("\n", "\\n").replace("\r", "\\r")


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--seconds", type=float, default=60)
    ap.add_argument("--seed", type=int, default=None)
    ap.add_argument("--timeout", type=float, default=5.0)
    ap.add_argument("--memory", type=int, default=3 << 30, help="address-space limit of a worker, bytes")
    ap.add_argument("--save-failures", action="store_true")
    ap.add_argument("--corpus-out", type=pathlib.Path)
    args = ap.parse_args()
    seed = args.seed if args.seed is not None else random.SystemRandom().randrange(1 << 32)
    rng = random.Random(seed)
    gen = Generator(rng)
    mut = Mutator(rng, gen)
    corpus = seed_corpus()
    print(f"fuzz: seed {seed}, {len(corpus)} queries from the tests, {args.seconds:.0f}s", flush=True)

    counts: dict[str, int] = {}
    failures: list[tuple[dict, str, str]] = []
    quick: list[str] = []
    worker = Worker(args.memory)
    deadline = time.monotonic() + args.seconds
    n = 0
    try:
        while time.monotonic() < deadline:
            if n < len(corpus) and n % 2 == 0:
                q = corpus[n // 2 % len(corpus)]  # every test query once, early
            elif rng.random() < 0.5 or not corpus:
                q = gen.query()
            else:
                q = mut.mutate(rng.choice(corpus), rng.choice(corpus))
            case = {"q": q}
            p = params_for(rng)
            if p is not None:
                case["p"] = p
            n += 1
            start = time.monotonic()
            kind, detail = worker.run(case, args.timeout)
            took = time.monotonic() - start
            counts[kind] = counts.get(kind, 0) + 1
            if kind in FAILING:
                failures.append((case, kind, detail))
                print(f"\n*** {kind}: {q[:300]!r}\n{detail}", flush=True)
            elif kind == "hang":
                print(f"fuzz: hang (not a failure): {q[:3000]!r}", flush=True)
            elif kind in ("ok", "error") and took < 0.2 and p is None:
                quick.append(q)
            if not worker.alive():
                worker = Worker(args.memory)
    finally:
        worker.close()

    summary = ", ".join(f"{k} {v}" for k, v in sorted(counts.items()))
    print(f"fuzz: {n} cases ({summary})")
    if args.corpus_out:
        args.corpus_out.parent.mkdir(parents=True, exist_ok=True)
        lines = [line for line in map(escape_line, quick) if line is not None]
        args.corpus_out.write_text("".join(line + "\n" for line in lines), encoding="utf-8")
        print(f"fuzz: {len(lines)} quick cases written to {args.corpus_out}")
    if args.save_failures:
        for case, kind, detail in failures:
            print(f"fuzz: saved {save_failure(case, kind, detail)}")
    print(f"{len(failures)} failed" if failures else "fuzz: no crash, abort or panic")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
