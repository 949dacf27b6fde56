"""Memory and time of queries whose many rows only pass through.

Each query below returns one row however many rows flow through it. For
every row count (VYN_PIPE_ROWS, default 10^6 and 10^7; add 10^8 for the
long run) it prints the time and the resident memory the query added
above the process (peak RSS growth, read from /proc), first under the
optimised plan, then, as the baseline in the same process, under the plain
plan (every clause over the whole list of rows before it) for the smallest
count only: the plain plan holds every row.

The last column is the memory per row that flowed through: for "sort"
(ORDER BY without LIMIT holds every row) and "groups" (one group per row)
it is the cost of a held row and of a group.

Run directly with the package on PYTHONPATH; --help lists the options.
"""

import argparse
import math
import os
import time

import vyn
from vyn import _vyn

ROWS = [int(x) for x in os.environ.get("VYN_PIPE_ROWS", "1000000,10000000").split(",")]

# `ROWS_OF_I` stands for a source of the rows i = 1 .. n.
QUERIES = {
    "unwind where count": "ROWS_OF_I WITH i WHERE i % 3 = 0 RETURN count(*) AS c",
    "two unwinds sum": "UNWIND range(1, $k) AS a UNWIND range(1, $k) AS b WITH a + b AS s RETURN sum(s) AS s",
    "top-k": "ROWS_OF_I RETURN i ORDER BY i % 1000 DESC, i LIMIT 5",
    "grouped": "ROWS_OF_I WITH i % 10 AS g, i RETURN g, count(*) AS c, max(i) AS m",
    "sort": "ROWS_OF_I WITH i ORDER BY i % 1000 DESC, i RETURN count(*) AS c",
    "groups": "ROWS_OF_I WITH i AS g, count(*) AS c, max(i) AS m RETURN count(*) AS c",
}

# range() makes at most 2^25 elements; past that the rows come from two
# nested ranges of sqrt(n) each (n a square there, as 10^8 is).
RANGE_LIMIT = 1 << 25


def rows_of_i(n):
    if n <= RANGE_LIMIT:
        return "UNWIND range(1, $n) AS i"
    return "UNWIND range(0, $k - 1) AS hi UNWIND range(1, $k) AS lo WITH hi * $k + lo AS i"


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
    params = {"n": n, "k": math.isqrt(n)}
    query = query.replace("ROWS_OF_I", rows_of_i(n))
    reset_peak()
    base = status_bytes("VmRSS")
    start = time.perf_counter()
    vyn.execute(query, params)
    elapsed = time.perf_counter() - start
    return elapsed, max(0, status_bytes("VmHWM") - base)


def line(name, n, plan, t, mem):
    print(f"{name:22} {n:>12,} {plan:>9} {t * 1000:>8.0f}ms {mem / 2**20:>8.1f}MB {mem / n:>9.0f}", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rows", default=",".join(str(n) for n in ROWS),
                        help="comma-separated row counts (default: VYN_PIPE_ROWS or 10^6,10^7)")
    parser.add_argument("--only", default="", help="comma-separated query names: " + ", ".join(QUERIES))
    parser.add_argument("--no-plain", action="store_true", help="skip the plain-plan baseline")
    args = parser.parse_args()
    rows = [int(x) for x in args.rows.split(",")]
    only = [x for x in args.only.split(",") if x]
    print(f"{'query':22} {'rows':>12} {'plan':>9} {'time':>10} {'memory':>10} {'bytes/row':>9}")
    for name, query in QUERIES.items():
        if only and name not in only:
            continue
        for n in rows:
            t, mem = run(query, n)
            line(name, n, "optimised", t, mem)
        if args.no_plain:
            continue
        before = _vyn._set_plain_plan(True)
        try:
            t_plain, mem_plain = run(query, rows[0])
        finally:
            _vyn._set_plain_plan(before)
        line(name, rows[0], "plain", t_plain, mem_plain)


if __name__ == "__main__":
    main()
