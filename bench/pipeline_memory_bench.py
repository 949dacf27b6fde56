"""Memory and time of queries whose many rows only pass through.

Each query below returns one row however many rows flow through it. For
every row count (VYN_PIPE_ROWS, default 10^6 and 10^7; add 10^8 for the
long run) it prints the time and the resident memory the query added
above the process (peak RSS growth, read from /proc), first under the
optimised plan, then, as the baseline in the same process, under the plain
plan (every clause over the whole list of rows before it) for the smallest
count only: the plain plan holds every row.

Run directly with the package on PYTHONPATH.
"""

import os
import time

import vyn
from vyn import _vyn

ROWS = [int(x) for x in os.environ.get("VYN_PIPE_ROWS", "1000000,10000000").split(",")]

QUERIES = {
    "unwind where count": "UNWIND range(1, $n) AS i WITH i WHERE i % 3 = 0 RETURN count(*) AS c",
    "two unwinds sum": "UNWIND range(1, $k) AS a UNWIND range(1, $k) AS b WITH a + b AS s RETURN sum(s) AS s",
    "top-k": "UNWIND range(1, $n) AS i RETURN i ORDER BY i % 1000 DESC, i LIMIT 5",
    "grouped": "UNWIND range(1, $n) AS i WITH i % 10 AS g, i RETURN g, count(*) AS c, max(i) AS m",
}


def reset_peak():
    # Writing 5 to clear_refs resets the peak RSS (VmHWM) of this process.
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")


def status_bytes(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    return 0


def run(query, n):
    params = {"n": n, "k": int(n ** 0.5)}
    reset_peak()
    base = status_bytes("VmRSS")
    start = time.perf_counter()
    vyn.execute(query, params)
    elapsed = time.perf_counter() - start
    return elapsed, max(0, status_bytes("VmHWM") - base)


def main():
    print(f"{'query':22} {'rows':>12} {'plan':>9} {'time':>10} {'memory':>10}")
    for name, query in QUERIES.items():
        for n in ROWS:
            t, mem = run(query, n)
            print(f"{name:22} {n:>12,} {'optimised':>9} {t * 1000:>8.0f}ms {mem / 2**20:>8.1f}MB", flush=True)
        before = _vyn._set_plain_plan(True)
        try:
            t_plain, mem_plain = run(query, ROWS[0])
        finally:
            _vyn._set_plain_plan(before)
        print(f"{name:22} {ROWS[0]:>12,} {'plain':>9} {t_plain * 1000:>8.0f}ms {mem_plain / 2**20:>8.1f}MB", flush=True)


if __name__ == "__main__":
    main()
