"""Self-differential test: random small graphs and read queries, each query
compared with forms of it that must give the same rows (selfdiff_gen.py
writes them):

- the same query on the four graph classes, and on a Graph with indexes and
  a unique constraint;
- the same query under the plain plan (no optimisation rule), on each;
- every MATCH's WHERE moved behind `WITH *`, or behind a WITH of the
  variables in scope (not for OPTIONAL MATCH, whose WHERE belongs to the
  pattern);
- pattern property maps written as WHERE conditions;
- the parts of a MATCH split into one MATCH each (MATCH after MATCH);
- pattern predicates as EXISTS subqueries or pattern comprehensions, and
  EXISTS subqueries with their WHERE behind `WITH *`;
- count(*) as sum(1);
- the WHERE of the WITH before the RETURN (after aggregation, or after its
  ORDER BY and LIMIT) behind a second `WITH *`;
- the projection made by a WITH that the RETURN passes on;
- `ORDER BY ... SKIP s LIMIT k` against the full sort sliced.

Each of these reads rows the way a reused per-row object could get wrong:
a MATCH's WHERE over the matcher's scope, UNWIND into MATCH, a WITH's WHERE
over the rows it projected or folded, EXISTS inside a WHERE.

Rows are compared in order when the query orders them (on every returned
column, so the order is total) and as multisets otherwise; errors agree when
both forms fail with the same text. A query whose checks
take more than SECONDS_PER_QUERY is passed over. The fixed seeds keep CI deterministic;
VYN_SELFDIFF_SEED and VYN_SELFDIFF_CASES run other or more cases, and
`python tests/python/test_self_differential.py` lists every disagreement
instead of stopping at the first ones.
"""

import contextlib
import os
import random
import signal
import sys

import pytest

import selfdiff_gen as gen
import vyn
import vyn._vyn

CLASSES = [vyn.Graph, vyn.NetworKitGraph, vyn.CommunityGraph, vyn.ToolkitGraph]
QUERIES_PER_GRAPH = 10
SEED = int(os.environ.get("VYN_SELFDIFF_SEED", "0"))
CASES = int(os.environ.get("VYN_SELFDIFF_CASES", "3000"))  # queries
CHUNKS = 10
# A query whose checks take longer is passed over (a rare product of
# variable-length steps on a dense graph); the engine stops at the signal.
SECONDS_PER_QUERY = 2.0


class TooSlow(BaseException):
    """Raised by the alarm; a BaseException so that outcome() lets it through."""


@contextlib.contextmanager
def time_limit(seconds: float):
    # The alarm repeats until TooSlow has been raised where it counts: one
    # raised inside a garbage-collection callback (hypothesis keeps one) is
    # swallowed as unraisable, and the query would run on without a limit.
    pending = [True]

    def alarm(signum, frame):
        if pending[0]:
            pending[0] = False
            raise TooSlow()

    def unraisable(info):
        if isinstance(info.exc_value, TooSlow):
            pending[0] = True
        else:
            previous_hook(info)

    previous = signal.signal(signal.SIGALRM, alarm)
    previous_hook = sys.unraisablehook
    sys.unraisablehook = unraisable
    signal.setitimer(signal.ITIMER_REAL, seconds, 0.1)
    try:
        yield
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
        sys.unraisablehook = previous_hook


@contextlib.contextmanager
def plain_plan():
    previous = vyn._vyn._set_plain_plan(True)
    try:
        yield
    finally:
        vyn._vyn._set_plain_plan(previous)


def canon(v):
    """A hashable, orderable form of a result value that keeps ints, floats
    and booleans apart."""
    if v is None:
        return ("n",)
    if isinstance(v, bool):
        return ("b", v)
    if isinstance(v, int):
        return ("i", v)
    if isinstance(v, float):
        return ("f", v)
    if isinstance(v, str):
        return ("s", v)
    if isinstance(v, list):
        return ("l", tuple(canon(e) for e in v))
    if isinstance(v, dict):
        return ("m", tuple(sorted((k, canon(e)) for k, e in v.items())))
    return ("o", repr(v))


def outcome(g, query):
    try:
        return ("rows", [tuple((k, canon(v)) for k, v in row.items()) for row in g.execute(query)])
    except Exception as e:  # noqa: BLE001 - the text is what is compared
        return ("error", f"{type(e).__name__}: {e}")


def same(a, b, ordered: bool) -> bool:
    if a[0] != b[0]:
        return False
    if a[0] == "error" or ordered:
        return a[1] == b[1]
    return sorted(a[1], key=repr) == sorted(b[1], key=repr)


def shown(result) -> str:
    text = repr(result[1]) if result[0] == "error" else repr(
        [{k: v for k, v in row} for row in result[1]])
    return text if len(text) < 1500 else text[:1500] + " ..."


class Case:
    """One random graph on every class (and indexed), and its queries."""

    def __init__(self, seed: int):
        self.seed = seed
        self.skipped = 0
        rng = random.Random(seed)
        self.graph = gen.random_graph(rng)
        self.instances = {}
        for cls in CLASSES:
            g = cls()
            for s in self.graph.statements:
                g.execute(s)
            self.instances[cls.__name__] = g
        g = vyn.Graph()
        statements = self.graph.statements
        if self.graph.index_first:
            statements = self.graph.index_statements + statements
        else:
            statements = statements + self.graph.index_statements
        for s in statements:
            g.execute(s)
        self.instances["Graph (indexed)"] = g
        # Most random queries find nothing on a small graph; a query without
        # rows is mostly drawn again (up to three times), so that most
        # comparisons have rows to lose.
        self.queries = []
        for _ in range(QUERIES_PER_GRAPH):
            for _ in range(3):
                q = gen.random_query(rng)
                if rng.random() < 0.25:
                    break
                try:
                    with time_limit(SECONDS_PER_QUERY):
                        if outcome(self.instances["Graph"], q.render()) != ("rows", []):
                            break
                except TooSlow:
                    pass
            self.queries.append(q)
        # The forms run on the plain Graph, the indexed one and one other class.
        self.form_targets = ["Graph", "Graph (indexed)", CLASSES[1 + seed % 3].__name__]

    def disagreements(self):
        """Every disagreement of this case's queries, as messages."""
        out = []
        for qi, q in enumerate(self.queries):
            try:
                with time_limit(SECONDS_PER_QUERY):
                    out += self.check(q, f"seed {self.seed} query {qi}")
            except TooSlow:
                self.skipped += 1
        return out

    def message(self, where, what, target, q1, r1, q2, r2) -> str:
        return (f"{where}: {what} on {target}\n-- graph:\n{self.graph.text()}\n"
                f"-- query:\n{q1}\n-> {shown(r1)}\n-- form:\n{q2}\n-> {shown(r2)}\n")

    def check(self, q: gen.Query, where: str):
        ordered = q.proj.ordered
        base = q.render()
        out = []
        ref = {name: outcome(g, base) for name, g in self.instances.items()}
        for name in self.instances:
            if name != "Graph" and not same(ref["Graph"], ref[name], ordered):
                out.append(self.message(where, "class or index", name, base, ref["Graph"], base, ref[name]))
        with plain_plan():
            for name, g in self.instances.items():
                r = outcome(g, base)
                if not same(ref[name], r, ordered):
                    rules = blame_rules(g, base, r, ordered)
                    out.append(self.message(where, f"plain plan (rules that make it: {rules})", name, base,
                                            ref[name], base + "  [plain plan]", r))
        for what, form in self.forms(q):
            for name in self.form_targets:
                r = outcome(self.instances[name], form)
                if not same(ref[name], r, ordered):
                    out.append(self.message(where, what, name, base, ref[name], form, r))
        p = q.proj
        if ordered and (p.skip is not None or p.limit is not None) and not (p.having is not None and p.slice_first):
            full = q.render(no_slice=True)
            for name in self.form_targets:
                r = outcome(self.instances[name], full)
                if r[0] == "rows":
                    begin = p.skip or 0
                    end = None if p.limit is None else begin + p.limit
                    r = ("rows", r[1][begin:end])
                if not same(ref[name], r, True):
                    out.append(self.message(where, "ORDER BY ... SKIP/LIMIT against the full sort sliced",
                                            name, base, ref[name], full, r))
        return out

    @staticmethod
    def forms(q: gen.Query):
        forms = []
        filtered = {i for i, m in enumerate(q.matches) if not m.optional and m.where is not None}
        if filtered:
            forms.append(("WHERE behind WITH *", q.render(with_star=filtered)))
            forms.append(("WHERE behind WITH of the variables", q.render(with_star=filtered, with_list=True)))
        has_maps = any(el.props for m in q.matches for part in m.parts for el in part)
        if has_maps:
            forms.append(("property maps as WHERE", q.render(maps_to_where=True)))
        multi = {i for i, m in enumerate(q.matches) if not m.optional and len(m.parts) > 1}
        if multi:
            forms.append(("pattern parts as MATCH clauses", q.render(split=multi)))
        if any(m.where is not None and m.where.has_alt() for m in q.matches):
            forms.append(("pattern predicates as EXISTS", q.render(alt_atoms=True)))
        if any(e == "count(*)" for e, _ in q.proj.items):
            forms.append(("count(*) as sum(1)", q.render(count_as_sum=True)))
        if q.proj.having is not None:
            forms.append(("the WHERE of the WITH before the RETURN behind WITH *", q.render(having_star=True)))
        forms.append(("projection in a WITH before the RETURN", q.render(through_with=True)))
        return forms


def blame_rules(g, query, plain, ordered):
    """The planner rules each of which, switched off alone, gives the plain
    plan's outcome `plain` of `query` on `g` (called under the plain plan;
    read-only queries): the rules that make a difference."""
    found = []
    previous = vyn._vyn._set_plain_plan(False)
    try:
        for rule in vyn._vyn._rule_names():
            before = vyn._vyn._set_disabled_rules([rule])
            try:
                if same(plain, outcome(g, query), ordered):
                    found.append(rule)
            finally:
                vyn._vyn._set_disabled_rules(before)
    except TooSlow:
        # The query's time ran out during the search: the difference is
        # still reported, with the rules found so far.
        found.append("(search cut short)")
    finally:
        vyn._vyn._set_plain_plan(previous)
    return ", ".join(found) or "none alone"


def case_seeds(chunk: int):
    graphs = max(1, CASES // QUERIES_PER_GRAPH)
    return [SEED * 1_000_003 + i for i in range(graphs) if i % CHUNKS == chunk]


@pytest.mark.parametrize("chunk", range(CHUNKS))
def test_forms_agree(chunk):
    problems = []
    for seed in case_seeds(chunk):
        problems += Case(seed).disagreements()
        if len(problems) >= 3:
            break
    assert not problems, f"{len(problems)} disagreement(s); the first:\n" + "\n".join(problems[:3])


if __name__ == "__main__":
    # Every disagreement of the configured cases, one block each.
    total = 0
    for chunk in range(CHUNKS):
        for seed in case_seeds(chunk):
            for problem in Case(seed).disagreements():
                total += 1
                print(problem, flush=True)
    print(f"{total} disagreement(s) over {CASES} queries", file=sys.stderr)
