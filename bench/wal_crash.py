"""A longer run of the graph directory's crash harness (tests/python/wal_workload.py).

    python bench/wal_crash.py [--trials N] [--steps S] [--workers W] [--seed X]

Each trial starts a child that runs a seeded workload on a fresh directory
and kills it with SIGKILL: at a random write, flush, rename or cut (before
or after it, half of the writes torn), at a random moment, or at a probe of
a checkpoint or of a big bulk call; or it fills the disk (a file size limit
or every write failing) before a random call and kills the child after the
first call that could not reach the disk. The directory must then open to
the state after the calls the child reported, or to a prefix of the next
call's log entries. Prints the kill count by the kind of call each kill
hit, the full-disk count, the failures and the time taken.
"""

import argparse
import os
import random
import sys
import time
from collections import Counter
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "python"))

import wal_workload  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--trials", type=int, default=1000)
    ap.add_argument("--steps", type=int, default=120)
    ap.add_argument("--workers", type=int, default=4)
    ap.add_argument("--seed", type=int, default=int(time.time()))
    args = ap.parse_args()
    rng = random.Random(args.seed)
    started = time.perf_counter()
    states = {}
    trials = []
    for _ in range(args.trials):
        seed = rng.randrange(1_000_000)
        if seed not in states and len(states) < 50:
            states[seed] = wal_workload.expected_states(seed, args.steps)
        elif seed not in states:
            seed = rng.choice(list(states))
        draw = rng.random()
        aims = wal_workload.changing_calls(seed, args.steps, {"checkpoint", "big_bulk"})
        if draw < 0.5:
            kw = {"crash_at": rng.randint(1, 4 * args.steps), "tear": rng.random() < 0.5}
        elif draw < 0.7 and aims:
            kw = {"crash_at": rng.randint(1, 12), "tear": rng.random() < 0.5, "arm_before": rng.choice(aims)}
        elif draw < 0.85:
            how = f"fsize:{rng.randint(2_000, 200_000)}" if rng.random() < 0.5 else "inject"
            kw = {"full": how, "arm_before": rng.randint(1, args.steps)}
        else:
            kw = {"kill_after": rng.uniform(0.02, 0.4)}
        trials.append((seed, kw))
    with ThreadPoolExecutor(args.workers) as pool:
        results = list(pool.map(lambda t: wal_workload.check_trial(t[0], args.steps, states[t[0]], **t[1]), trials))
    failures = [problem for problem, _ in results if problem]
    hits = Counter(hit or "none (ran to its end)" for _, hit in results)
    for f in failures:
        print("FAIL", f)
    full = hits.pop("full", 0)
    print(f"crash harness: {len(trials)} trials (seed {args.seed}, {args.steps} steps per workload), "
          f"{full} full disks followed by a kill, kills by the call they hit: {dict(sorted(hits.items()))}; "
          f"{len(failures)} failures, {time.perf_counter() - started:.1f} s")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
