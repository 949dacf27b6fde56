"""Patterns the gathered matcher serves, on a generated social graph.

Builds VYN_GATHER_NODES :Person nodes (unique uid, an age) and
VYN_GATHER_EDGES :KNOWS relationships (seeded, uniform ends) through the bulk
calls, then times queries the streamed chain walker does not take:
variable-length steps, OPTIONAL MATCH, several pattern parts, a pattern
predicate and shortestPath. Per-start queries run over VYN_GATHER_STARTS
random uids. Prints the best and the median of VYN_GATHER_RUNS runs and each
query's answer (so two builds can be compared run for run).

Run directly with the package on PYTHONPATH.
"""

import os
import random
import statistics
import time

import vyn

NODES = int(os.environ.get("VYN_GATHER_NODES", 100_000))
EDGES = int(os.environ.get("VYN_GATHER_EDGES", 500_000))
RUNS = int(os.environ.get("VYN_GATHER_RUNS", 5))
STARTS = int(os.environ.get("VYN_GATHER_STARTS", 200))

WHOLE = [
    ("OPTIONAL MATCH, whole graph",
     "MATCH (a:Person) OPTIONAL MATCH (a)-[:KNOWS]->(b:Person) WHERE b.age > 60 RETURN count(b) AS c"),
    ("pattern predicate, whole graph", "MATCH (a:Person) WHERE (a)-[:KNOWS]->() RETURN count(*) AS c"),
]
# (name, query, starts: a share of VYN_GATHER_STARTS for the costly ones)
PER_START = [
    ("var-length *1..3 per start", "MATCH (a:Person {uid: $u})-[:KNOWS*1..3]->(b) RETURN count(*) AS c", 1),
    ("undirected *1..2 per start", "MATCH (a:Person {uid: $u})-[:KNOWS*1..2]-(b) RETURN count(*) AS c", 1),
    ("OPTIONAL 2-hop per start",
     "MATCH (a:Person {uid: $u}) OPTIONAL MATCH (a)-[:KNOWS]->(b)-[:KNOWS]->(c) RETURN count(c) AS c", 1),
    ("shortestPath per pair",
     "MATCH (a:Person {uid: $u}), (b:Person {uid: $v}) MATCH p = shortestPath((a)-[:KNOWS*]->(b)) "
     "RETURN length(p) AS c", 1),
    # The second part is matched over the whole graph, then joined.
    ("two parts per start",
     "MATCH (a:Person {uid: $u})-[:KNOWS]->(b), (b)-[:KNOWS]->(c) RETURN count(*) AS c", 0.02),
]


def seconds(fn):
    start = time.perf_counter()
    fn()
    return time.perf_counter() - start


def timed(fn):
    times = [seconds(fn) for _ in range(RUNS)]
    return min(times), statistics.median(times)


def main():
    rng = random.Random(7)
    g = vyn.Graph()
    g.execute("CREATE INDEX ON :Person(uid)")
    ids = g.bulk_create_nodes([(["Person"], {"uid": i, "age": rng.randrange(18, 80)}) for i in range(NODES)])
    g.bulk_create_relationships(
        [(ids[rng.randrange(NODES)], ids[rng.randrange(NODES)], "KNOWS", {}) for _ in range(EDGES)])
    print(f"{NODES} nodes, {EDGES} relationships", flush=True)
    for name, query in WHOLE:
        best, median = timed(lambda: g.execute(query))
        answer = g.execute(query)[0]["c"]
        print(f"{name:<32} {best * 1e3:9.1f} ms best {median * 1e3:9.1f} ms median  (answer {answer})", flush=True)
    starts = [(rng.randrange(NODES), rng.randrange(NODES)) for _ in range(STARTS)]
    for name, query, share in PER_START:
        some = starts[:max(1, int(len(starts) * share))]

        def run():
            total = 0
            for u, v in some:
                for row in g.execute(query, {"u": u, "v": v}):
                    total += row["c"] or 0
            return total
        best, median = timed(run)
        print(f"{name:<32} {best / len(some) * 1e6:9.1f} us best {median / len(some) * 1e6:9.1f} us median"
              f"  (answer {run()})", flush=True)


if __name__ == "__main__":
    main()
