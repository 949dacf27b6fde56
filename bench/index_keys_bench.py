"""Property indexes and unique constraints, by the kind of value they key on.

For each kind (integer, string, float, list of two integers) a `Graph` gets
N :P nodes holding one distinct value of that kind under `k`, then:
- build: CREATE INDEX on :P(k) over the existing nodes;
- lookup: one query finding every node by its value through the index
  (UNWIND $xs AS x MATCH (n:P {k: x}) RETURN count(n)); not for lists,
  which the matcher never looks up in an index (it scans);
- unique: N more nodes created one query each under a unique constraint
  on :P(k), with fresh values (each creation tests the constraint).
Each line gives the best of a few runs and, as the baseline run in the
same process, the ratio to the same work without the index: the node
creation that the build follows, the UNWIND alone for the lookup, and the
creations without a constraint.

Run directly with the package on PYTHONPATH:
    taskset -c 6,7 tools/devenv env PYTHONPATH=build/python python3 bench/index_keys_bench.py
VYN_INDEX_BENCH_NODES sets N (default 50 000), VYN_INDEX_BENCH_REPEAT the
runs per figure (default 3). No figure is compared against
a threshold.
"""

import os
import time

import vyn

N = int(os.environ.get("VYN_INDEX_BENCH_NODES", 50_000))
CREATED = max(N // 10, 1)
REPEAT = int(os.environ.get("VYN_INDEX_BENCH_REPEAT", 3))

KINDS = {
    "integer": lambda i: i * 7919,
    "string": lambda i: f"name-{i:08d}",
    "float": lambda i: i * 0.5 + 0.25,
    "list": lambda i: [i, -i],
}


def timed(fn):
    start = time.perf_counter()
    fn()
    return time.perf_counter() - start


def best_of(make_case):
    """make_case() prepares untimed and returns the function to time."""
    return min(timed(make_case()) for _ in range(REPEAT))


def filled(values):
    g = vyn.Graph()
    g.execute("UNWIND $xs AS x CREATE (:P {k: x})", {"xs": values})
    return g


def bench_kind(name, value_of):
    values = [value_of(i) for i in range(N)]
    fresh = [value_of(N + i) for i in range(CREATED)]

    fill = best_of(lambda: lambda: filled(values))

    def build_case():
        g = filled(values)
        return lambda: g.execute("CREATE INDEX ON :P(k)")

    build = best_of(build_case)

    rows = [("build", build, N, build / fill, "node creation")]
    if name != "list":
        indexed = filled(values)
        indexed.execute("CREATE INDEX ON :P(k)")
        lookup_query = "UNWIND $xs AS x MATCH (n:P {k: x}) RETURN count(n) AS c"
        found = indexed.execute(lookup_query, {"xs": values})[0]["c"]
        assert found == N, (name, found)
        lookup = best_of(lambda: lambda: indexed.execute(lookup_query, {"xs": values}))
        bare = best_of(lambda: lambda: indexed.execute("UNWIND $xs AS x RETURN count(x) AS c", {"xs": values}))
        rows.append(("lookup", lookup, N, lookup / bare, "UNWIND alone"))

    def create_case(constrained):
        def make():
            g = filled(values)
            if constrained:
                g.execute("CREATE CONSTRAINT ON (p:P) ASSERT p.k IS UNIQUE")

            def run():
                for v in fresh:
                    g.execute("CREATE (:P {k: $v})", {"v": v})

            return run

        return make

    unique = best_of(create_case(True))
    plain = best_of(create_case(False))

    rows.append(("unique create", unique, CREATED, unique / plain, "unconstrained create"))
    for what, seconds, ops, ratio, base in rows:
        print(f"{name:<8} {what:<14} {seconds * 1e3:9.1f} ms  {seconds / ops * 1e6:7.3f} us/op  "
              f"ratio {ratio:6.3f} to {base}")


def main():
    print(f"index keys: {N} nodes per kind, {CREATED} constrained creations")
    for name, value_of in KINDS.items():
        bench_kind(name, value_of)


if __name__ == "__main__":
    main()
