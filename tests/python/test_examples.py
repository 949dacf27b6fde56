"""Every example in examples/ runs to its end, so that `make demo` cannot rot."""

import functools
import os
import pathlib
import subprocess
import sys

import pytest

EXAMPLES = {p.stem: p for p in sorted((pathlib.Path(__file__).resolve().parents[2] / "examples").glob("*.py"))}


@functools.cache
def run(name):
    # A child process, as `make demo` runs it, with the tests' module path.
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    return subprocess.run([sys.executable, str(EXAMPLES[name])], env=env, capture_output=True, text=True,
                          timeout=120)


@pytest.mark.parametrize("name", EXAMPLES)
def test_example_runs(name):
    out = run(name)
    assert out.returncode == 0, out.stderr[-3000:]
    assert out.stdout.strip()


def test_tour_results_are_what_it_explains():
    """The tour's one-line explanations hold on its graph: the shortest path
    by km and by hops, the bulk-created copy with its index and unique
    constraint, the two road clusters and the island as communities
    where every road weighs 1, the island as a component of its own, and
    the durable directory giving its data back."""
    text = run("tour").stdout
    for line in (
        "Ashford -> Bexley -> Crayford -> Dartford -> Epsom -> Guildford -> Hindhead, 47 km",
        "Ashford -> Dartford -> Epsom -> Hindhead, 3 hops",
        "[['Ashford', 'Bexley', 'Crayford', 'Dartford'], ['Cowes', 'Ryde'], ['Epsom', 'Frimley', 'Guildford', 'Hindhead']]",
        "components      2: sizes [2, 8]",
        "two bulk calls: Graph(nodes=10, relationships=14)",
        "Epsom, found through the index, has 3 roads out",
        "a second Epsom is refused: Query execution error: Constraint violation",
        "MERGE finds the one Epsom instead: 10 towns still",
        "reopened: {'a': 'Ashford', 'b': 'Bexley', 'pop': 250000}",
        "checkpoint: snapshot.json holds 2 nodes and 1 relationship",
    ):
        assert line in text
