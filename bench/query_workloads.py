"""The query workloads of the side-by-side comparison, on vyn alone.

Run by `make bench` (or directly with the package on PYTHONPATH):

    python bench/query_workloads.py [--scale 20] [--repeat 5]

One deterministic random graph: `--nodes` :Person nodes with a unique `uid`
(0..n-1) and one of `--cities` `city` values, `--edges` distinct :KNOWS
relationships without self-loops, targets skewed toward low uids. `--scale 20`
is the 100 000 / 500 000 graph of the comparison. The ops:

  W1  return1       RETURN 1, per query
      point_lookup  MATCH (n:Person {uid: $uid}) RETURN n.city, per query
  W3  hop1, hop2    1- and 2-hop path counts from one uid, per start
      agg_city      MATCH (n:Person) RETURN n.city, count(*)
      filter_topk   WHERE n.city = $city AND n.uid >= $lo ... ORDER BY ... LIMIT 10, per city

Every answer is checked against one computed here from the data. Each op is
timed on a graph with the index on :Person(uid) and, as the baseline, on the
same graph without it, in this process; the two take turns; the report gives the median time
per op, the ratio indexed / baseline and the op's cost in RETURN 1 queries. No
figure is compared against a threshold.
"""

import argparse
import random
import statistics
import time

import vyn

LABEL = "Person"
REL = "KNOWS"

QUERIES = {
    "return1": "RETURN 1 AS one",
    "point_lookup": f"MATCH (n:{LABEL} {{uid: $uid}}) RETURN n.city AS city",
    "hop1": f"MATCH (a:{LABEL} {{uid: $uid}})-[:{REL}]->(b:{LABEL}) RETURN count(*) AS c",
    "hop2": f"MATCH (a:{LABEL} {{uid: $uid}})-[:{REL}]->(:{LABEL})-[:{REL}]->(c:{LABEL}) RETURN count(*) AS c",
    "agg_city": f"MATCH (n:{LABEL}) RETURN n.city AS city, count(*) AS c",
    "filter_topk": (f"MATCH (n:{LABEL}) WHERE n.city = $city AND n.uid >= $lo "
                    "RETURN n.uid AS uid ORDER BY n.uid DESC LIMIT 10"),
}


class Data:
    """The graph: uniform sources, targets n * U**skew (a few hubs)."""

    def __init__(self, n, m, seed, n_cities, skew):
        rng = random.Random(seed)
        self.n = n
        self.cities = [f"city{i:02d}" for i in range(max(1, n_cities))]
        self.city = [self.cities[int(rng.random() * len(self.cities))] for _ in range(n)]
        seen = set()
        self.edges = []
        while len(self.edges) < m:
            s = int(rng.random() * n)
            d = min(int(n * rng.random() ** skew), n - 1)
            if s != d and (s, d) not in seen:
                seen.add((s, d))
                self.edges.append((s, d))
        self.succ = [[] for _ in range(n)]
        for s, d in self.edges:
            self.succ[s].append(d)


class Samples:
    """Query parameters drawn once from the data."""

    def __init__(self, data, seed, n_queries, n_starts):
        rng = random.Random(seed + 1)
        self.lookups = [int(rng.random() * data.n) for _ in range(n_queries)]
        self.starts = [int(rng.random() * data.n) for _ in range(n_starts)]
        self.filter_cities = data.cities[:5]
        self.lo = data.n // 2


def build(data, index):
    g = vyn.Graph()
    ids = g.bulk_create_nodes([([LABEL], {"uid": i, "city": c}) for i, c in enumerate(data.city)])
    g.bulk_create_relationships([(ids[s], ids[d], REL, {}) for s, d in data.edges])
    if index:
        g.execute(f"CREATE INDEX ON :{LABEL}(uid)")
    return g


def operations(data, samples, count):
    """op -> (parameters of the first `count` queries, how to read one answer, the answer to expect)."""
    succ = data.succ
    by_city = {}
    for uid, c in enumerate(data.city):
        by_city.setdefault(c, []).append(uid)

    def values(rows):
        return [list(r.values()) for r in rows]

    def top(p):
        return sorted((u for u in by_city.get(p["city"], []) if u >= p["lo"]), reverse=True)[:10]

    return {
        "return1": ([{}] * count, values, lambda p: [[1]]),
        "point_lookup": ([{"uid": u} for u in samples.lookups[:count]], values, lambda p: [[data.city[p["uid"]]]]),
        "hop1": ([{"uid": u} for u in samples.starts[:count]], values, lambda p: [[len(succ[p["uid"]])]]),
        "hop2": ([{"uid": u} for u in samples.starts[:count]], values,
                 lambda p: [[sum(len(succ[v]) for v in succ[p["uid"]])]]),
        "agg_city": ([{}], lambda rows: sorted((r["city"], r["c"]) for r in rows),
                     lambda p: sorted((c, len(u)) for c, u in by_city.items())),
        "filter_topk": ([{"city": c, "lo": samples.lo} for c in samples.filter_cities],
                        lambda rows: [r["uid"] for r in rows], top),
    }


def run_op(g, query, params, read):
    answers = []
    start = time.perf_counter()
    for p in params:
        answers.append(read(g.execute(query, p)))
    return time.perf_counter() - start, answers


def checked(g, name, op):
    params, read, expect = op
    _, answers = run_op(g, QUERIES[name], params, read)
    for p, got in zip(params, answers):
        if got != expect(p):
            raise SystemExit(f"{name} {p}: wrong answer {got!r}, expected {expect(p)!r}")


def medians_per_op(name, runs, repeat):
    """Median seconds per query of each (graph, op) run, the runs taking turns."""
    for g, op in runs:
        checked(g, name, op)  # warm-up
    times = [[] for _ in runs]
    for _ in range(repeat):
        for (g, (params, read, _)), t in zip(runs, times):
            t.append(run_op(g, QUERIES[name], params, read)[0] / len(params))
    return [statistics.median(t) for t in times]


def show(seconds):
    for unit, scale in (("s", 1), ("ms", 1e3), ("us", 1e6)):
        if seconds * scale >= 1 or unit == "us":
            return f"{seconds * scale:9.3f} {unit}"
    return ""


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--scale", type=float, default=1.0, help="multiplies --nodes and --edges")
    p.add_argument("--nodes", type=int, default=5000)
    p.add_argument("--edges", type=int, default=25000)
    p.add_argument("--cities", type=int, default=20)
    p.add_argument("--skew", type=float, default=2.0)
    p.add_argument("--seed", type=int, default=42)
    p.add_argument("--queries", type=int, default=1000, help="point lookups per run")
    p.add_argument("--starts", type=int, default=100, help="hop start nodes per run")
    p.add_argument("--baseline-ops", type=int, default=100, help="queries per run on the baseline graph")
    p.add_argument("--repeat", type=int, default=5)
    a = p.parse_args()

    n, m = int(a.nodes * a.scale), int(a.edges * a.scale)
    data = Data(n, m, a.seed, a.cities, a.skew)
    samples = Samples(data, a.seed, a.queries, a.starts)
    indexed, baseline = build(data, index=True), build(data, index=False)
    ops = operations(data, samples, max(a.queries, a.starts))
    base_ops = operations(data, samples, a.baseline_ops)

    print(f"vyn {vyn.__version__}: {n} :{LABEL} nodes, {m} :{REL} relationships; "
          f"median of {a.repeat} runs per op; baseline: the same graph without the :{LABEL}(uid) index")
    print(f"{'op':<14}{'indexed':>14}{'baseline':>14}{'ratio':>9}{'x RETURN 1':>12}")
    unit = None
    for name in QUERIES:
        t, b = medians_per_op(name, [(indexed, ops[name]), (baseline, base_ops[name])], a.repeat)
        unit = unit or t
        print(f"{name:<14}{show(t):>14}{show(b):>14}{t / b:9.3f}{t / unit:12.1f}")


if __name__ == "__main__":
    main()
