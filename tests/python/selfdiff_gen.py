"""Seeded random graphs and read queries for test_self_differential.py.

A query is kept as a small structure (clauses, patterns, WHERE atoms,
projection) so that it can be written out in several forms that must give
the same rows: the WHERE behind `WITH *`, the property maps as WHERE
conditions, pattern parts split into MATCH clauses, pattern predicates as
EXISTS subqueries, count(*) as sum(1), with or without SKIP/LIMIT.

Values are chosen so that every form is exactly equal, not just by the
usual reading of the language:
- `x` holds ints and floats that are never integral, so min, max, DISTINCT
  and grouping never meet an int and a float that compare equal (which of
  the two a group keeps depends on row order); `y` holds integral floats and
  ints and is only ever filtered on, never returned.
- floats are halves, so sums are exact whatever the summation order.
- a pattern map `{k: null}` matches where the property is missing or null,
  which the WHERE form writes as `v.k IS NULL`.
- every ORDER BY sorts on all returned columns, so the order is total.
"""

from __future__ import annotations

import dataclasses
import random

LABELS = ["A", "B", "C"]
TYPES = ["R", "S", "T"]
X_VALUES = [0, 1, 2, 3, -1, 0.5, -1.5, 2.5]
Y_VALUES = [1, 2, 1.0, 2.0, 0]
S_VALUES = ["a", "b", "ab", ""]


def lit(v) -> str:
    if v is None:
        return "null"
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, str):
        return "'" + v + "'"
    if isinstance(v, float):
        return repr(v)
    if isinstance(v, list):
        return "[" + ", ".join(lit(e) for e in v) + "]"
    return str(v)


def props_text(props: dict) -> str:
    return "{" + ", ".join(f"{k}: {lit(v)}" for k, v in props.items()) + "}"


# ---------------------------------------------------------------------------
# Graphs


@dataclasses.dataclass
class GraphCase:
    statements: list[str]  # run on every class, in order
    index_statements: list[str]  # run on the indexed Graph only
    index_first: bool  # the index statements run before the data

    def text(self) -> str:
        idx = "\n".join(self.index_statements)
        where = "before" if self.index_first else "after"
        return "\n".join(self.statements) + f"\n-- indexed Graph ({where} the data):\n{idx}"


def random_graph(rng: random.Random) -> GraphCase:
    n = rng.randint(3, 8)
    nodes = []
    for i in range(n):
        labels = rng.choice([[], ["A"], ["B"], ["A", "B"], ["C"], ["A", "C"]])
        p = {}
        if rng.random() < 0.9:
            p["u"] = i  # unique, so C.u can carry a unique constraint
        for key, values, missing in (("x", X_VALUES, 0.25), ("y", Y_VALUES, 0.35), ("s", S_VALUES, 0.4)):
            r = rng.random()
            if r < missing:
                continue
            p[key] = None if r < missing + 0.08 else rng.choice(values)
        nodes.append((labels, p))
    rels = []
    for k in range(rng.randint(1, 12)):
        if rels and rng.random() < 0.15:
            a, b = rels[-1][0], rels[-1][1]  # parallel to the last one
        elif rng.random() < 0.12:
            a = b = rng.randrange(n)  # self-loop
        else:
            a, b = rng.randrange(n), rng.randrange(n)
        p = {"k": k}
        r = rng.random()
        if r < 0.7:
            p["w"] = rng.choice([0, 1, 2, 0.5])
        elif r < 0.8:
            p["w"] = None
        rels.append((a, b, rng.choice(TYPES), p))
    parts = []
    for i, (labels, p) in enumerate(nodes):
        parts.append(f"(n{i}{''.join(':' + l for l in labels)}{' ' + props_text(p) if p else ''})")
    for a, b, t, p in rels:
        parts.append(f"(n{a})-[:{t} {props_text(p)}]->(n{b})")
    statements = ["CREATE " + ", ".join(parts)]
    deleted = [i for i in range(n) if rng.random() < 0.15 and "u" in nodes[i][1]]
    if deleted:
        statements.append(f"MATCH (n) WHERE n.u IN {lit(deleted)} DETACH DELETE n")
    dropped = [k for k in range(len(rels)) if rng.random() < 0.1]
    if dropped:
        statements.append(f"MATCH ()-[r]->() WHERE r.k IN {lit(dropped)} DELETE r")
    if rng.random() < 0.3:
        # A node created after deletions, which may reuse a freed slot.
        statements.append(f"CREATE (:{rng.choice(LABELS)} {{u: {n}, x: {lit(rng.choice(X_VALUES))}}})")
    index = []
    for label, key in rng.sample([("A", "x"), ("B", "s"), ("A", "y"), ("B", "u"), ("C", "x")], rng.randint(1, 3)):
        index.append(f"CREATE INDEX ON :{label}({key})")
    if rng.random() < 0.6:
        index.append("CREATE CONSTRAINT ON (c:C) ASSERT c.u IS UNIQUE")
    return GraphCase(statements, index, rng.random() < 0.5)


# ---------------------------------------------------------------------------
# Queries


@dataclasses.dataclass
class NodePat:
    var: str | None
    labels: list[str]
    props: dict


@dataclasses.dataclass
class RelPat:
    var: str | None
    types: list[str]
    direction: str  # "->", "<-", "-"
    length: tuple[int, int | None] | None  # None: a single hop
    props: dict


@dataclasses.dataclass
class Atom:
    """One WHERE condition; `alt` is the same condition written otherwise
    (a pattern predicate as an EXISTS subquery), or None."""

    text: str
    alt: str | None = None


@dataclasses.dataclass
class Cond:
    """A WHERE condition tree over atoms: ("atom", Atom), ("not", c),
    ("and"/"or"/"xor", [c, ...])."""

    op: str
    args: object

    def render(self, alt: bool = False) -> str:
        if self.op == "atom":
            return self.args.alt if alt and self.args.alt else self.args.text
        if self.op == "not":
            return f"NOT ({self.args.render(alt)})"
        return "(" + f" {self.op.upper()} ".join(c.render(alt) for c in self.args) + ")"

    def has_alt(self) -> bool:
        if self.op == "atom":
            return self.args.alt is not None
        if self.op == "not":
            return self.args.has_alt()
        return any(c.has_alt() for c in self.args)


@dataclasses.dataclass
class Match:
    optional: bool
    parts: list[list]  # each: [NodePat, RelPat, NodePat, ...]
    where: Cond | None
    bound: list[str]  # the variables in scope after the clause


@dataclasses.dataclass
class Projection:
    items: list[tuple[str, str]]  # (expression, alias)
    aggregates: set[str]  # aliases of aggregate items
    distinct: bool
    ordered: bool  # ORDER BY every alias (a total order)
    order_dirs: list[str]
    skip: int | None
    limit: int | None
    having: str | None  # WHERE over the aliases of a WITH before the RETURN
    slice_first: bool  # that WITH orders and slices before its WHERE (the RETURN only orders)
    # A first ORDER BY key computed from one column (still a total order,
    # the columns follow): (template, alias, source), where the clause that
    # projects the items reads the item's expression (source) or its alias,
    # and a later clause the alias.
    lead: tuple[str, str, str | None] | None = None

    def order_by(self, aliases: list[str], projecting: bool) -> str:
        keys = [f"{a}{d}" for a, d in zip(aliases, self.order_dirs)]
        if self.lead is not None:
            template, alias, source = self.lead
            keys.insert(0, template.format(source if projecting and source is not None else alias))
        return " ORDER BY " + ", ".join(keys)


@dataclasses.dataclass
class Query:
    unwind: str | None  # "UNWIND [..] AS i"
    matches: list[Match]
    proj: Projection

    def render(self, *, with_star: set[int] = frozenset(), with_list: bool = False, maps_to_where: bool = False,
               split: set[int] = frozenset(), alt_atoms: bool = False, count_as_sum: bool = False,
               no_slice: bool = False, having_star: bool = False, through_with: bool = False) -> str:
        out = []
        if self.unwind:
            out.append(self.unwind)
        fresh = iter(f"m{i}" for i in range(100))
        for mi, m in enumerate(self.matches):
            conds = [m.where] if m.where else []
            moved = maps_to_where
            parts = []
            for part in m.parts:
                text = []
                for el in part:
                    props = el.props
                    var = el.var
                    if moved and props:
                        if var is None:
                            var = next(fresh)
                        conds.extend(Cond("atom", Atom(t)) for t in map_conditions(var, el, props))
                        props = {}
                    text.append(render_element(el, var, props))
                parts.append("".join(text))
            keyword = "OPTIONAL MATCH" if m.optional else "MATCH"
            where = None
            if conds:
                where = conds[0] if len(conds) == 1 else Cond("and", conds)
                where = where.render(alt_atoms)
            if mi in split and len(parts) > 1:
                clause = " ".join(f"{keyword} {p}" for p in parts)
            else:
                clause = f"{keyword} {', '.join(parts)}"
            if where is not None:
                if mi not in with_star:
                    clause += " WHERE " + where
                elif with_list:
                    clause += " WITH " + ", ".join(m.bound) + " WHERE " + where
                else:
                    clause += " WITH * WHERE " + where
            out.append(clause)
        p = self.proj
        items = []
        for expr, alias in p.items:
            if count_as_sum and expr == "count(*)":
                expr = "sum(1)"
            items.append(f"{expr} AS {alias}")
        aliases = [a for _, a in p.items]
        order_by = p.order_by(aliases, projecting=True)
        slice_text = (f" SKIP {p.skip}" if p.skip is not None else "") + (
            f" LIMIT {p.limit}" if p.limit is not None else "")
        if p.having is not None:
            head = "WITH " + ", ".join(items)
            if p.slice_first:
                head += order_by + slice_text
            out.append(head + (" WITH * WHERE " if having_star else " WHERE ") + p.having)
            items = aliases
            order_by = p.order_by(aliases, projecting=False)
        order = ""
        if p.ordered:
            order = order_by
            if not no_slice and not (p.having is not None and p.slice_first):
                if p.skip is not None:
                    order += f" SKIP {p.skip}"
                if p.limit is not None:
                    order += f" LIMIT {p.limit}"
        if through_with:
            # Projected, ordered and sliced by a WITH; the RETURN only passes the rows on.
            out.append("WITH " + ("DISTINCT " if p.distinct else "") + ", ".join(items) + order)
            out.append("RETURN " + ", ".join(aliases) + (p.order_by(aliases, projecting=False) if p.ordered else ""))
        else:
            out.append("RETURN " + ("DISTINCT " if p.distinct else "") + ", ".join(items) + order)
        return " ".join(out)


def render_element(el, var, props) -> str:
    inner = var or ""
    if isinstance(el, NodePat):
        inner += "".join(":" + l for l in el.labels)
        if props:
            inner += " " + props_text(props)
        return f"({inner})"
    if el.types:
        inner += ":" + "|".join(el.types)
    if el.length is not None:
        lo, hi = el.length
        inner += "*" + ("" if lo is None else str(lo)) + ("" if hi == lo else ".." + ("" if hi is None else str(hi)))
    if props:
        inner += (" " if inner else "") + props_text(props)
    body = f"[{inner}]"
    return {"->": f"-{body}->", "<-": f"<-{body}-", "-": f"-{body}-"}[el.direction]


def map_conditions(var: str, el, props: dict) -> list[str]:
    """The WHERE conditions a pattern map stands for."""

    def one(target: str, k: str, v) -> str:
        return f"{target}.{k} IS NULL" if v is None else f"{target}.{k} = {lit(v)}"

    if isinstance(el, RelPat) and el.length is not None:
        return ["all(e IN " + var + " WHERE " + " AND ".join(one("e", k, v) for k, v in props.items()) + ")"]
    return [one(var, k, v) for k, v in props.items()]


class QueryGen:
    def __init__(self, rng: random.Random):
        self.rng = rng
        self.nodes: list[str] = []  # bound node variables
        self.rels: list[str] = []  # bound single relationship variables
        self.paths: list[str] = []  # bound variable-length relationship variables
        self.counter = 0
        self.unwound = False
        self.var_steps = 0
        # Undirected variable-length steps list a path and its reverse once,
        # in the order the store walks first: only order-free reads of them.
        self.undirected: set[str] = set()

    def name(self, prefix: str) -> str:
        self.counter += 1
        return f"{prefix}{self.counter}"

    def node_props(self) -> dict:
        rng = self.rng
        r = rng.random()
        if r < 0.8:
            return {}
        keys = rng.sample(["x", "y", "s", "u"], rng.choice([1, 1, 1, 2]))
        out = {}
        for k in keys:
            if rng.random() < 0.15:
                out[k] = None
            else:
                out[k] = rng.choice({"x": X_VALUES, "y": Y_VALUES, "s": S_VALUES, "u": [0, 1, 2, 3]}[k])
        return out

    def node(self, new_vars: list) -> NodePat:
        rng = self.rng
        if self.nodes and rng.random() < 0.25:
            var = rng.choice(self.nodes)
            return NodePat(var, [], self.node_props() if rng.random() < 0.3 else {})
        var = None if rng.random() < 0.15 else self.name("a")
        if var:
            new_vars.append(("node", var))
        labels = [] if rng.random() < 0.7 else rng.sample(LABELS, rng.choice([1, 1, 1, 2]))
        return NodePat(var, labels, self.node_props())

    def rel(self, new_vars: list) -> RelPat:
        rng = self.rng
        types = [] if rng.random() < 0.6 else rng.sample(TYPES, rng.choice([1, 2, 2]))
        direction = rng.choice(["->", "<-", "-", "->", "<-"])
        length = None
        if self.var_steps < 3 and rng.random() < 0.45:
            self.var_steps += 1  # each multiplies the rows: a few per query
            length = rng.choice([(1, 1), (1, 2), (0, 1), (2, 2), (1, 3), (0, 2), (2, 3), (None, 2)])
        var = None if rng.random() < 0.4 else self.name("r" if length is None else "p")
        if var and length is not None and direction == "-":
            self.undirected.add(var)
        if var:
            new_vars.append(("rel" if length is None else "path", var))
        props = {}
        if rng.random() < 0.12:
            v = rng.choice([0, 1, 2, 0.5, 1.0, None])
            props = {"w": v}
        return RelPat(var, types, direction, length, props)

    def part(self, first: NodePat | None = None) -> list:
        new_vars: list = []
        els = [first or self.node(new_vars)]
        for _ in range(self.rng.choice([0, 1, 1, 1, 2])):
            els.append(self.rel(new_vars))
            els.append(self.node(new_vars))
        if not any(isinstance(e, NodePat) and e.var for e in els):
            els[0].var = self.name("a")
            new_vars.append(("node", els[0].var))
        # Later parts and the WHERE may use what this part binds.
        self.bind(new_vars)
        return els

    def bind(self, new_vars):
        for kind, var in new_vars:
            {"node": self.nodes, "rel": self.rels, "path": self.paths}[kind].append(var)

    def atom(self) -> Atom:
        rng = self.rng
        choices = ["cmp"] * 4 + ["null", "label", "join"] * 1
        if self.rels:
            choices += ["type", "relprop"]
        if self.paths:
            choices += ["path"]
        if self.unwound:
            choices += ["unwind"]
        choices += ["pattern", "exists"]
        kind = rng.choice(choices)
        v = rng.choice(self.nodes)
        if kind == "cmp":
            key = rng.choice(["x", "y", "u", "s"])
            op = rng.choice(["=", "<>", "<", "<=", ">", ">="])
            value = rng.choice(S_VALUES) if key == "s" else rng.choice(X_VALUES + Y_VALUES)
            if rng.random() < 0.1:
                return Atom(f"{v}.{key} IN {lit(rng.sample(X_VALUES + Y_VALUES, 2))}")
            return Atom(f"{v}.{key} {op} {lit(value)}")
        if kind == "null":
            return Atom(f"{v}.{rng.choice(['x', 'y', 's'])} IS {rng.choice(['', 'NOT '])}NULL")
        if kind == "label":
            return Atom(f"{v}:{rng.choice(LABELS)}")
        if kind == "join":
            w = rng.choice(self.nodes)
            key = rng.choice(["x", "u", "y"])
            return Atom(f"{v}.{key} {rng.choice(['=', '<', '<>'])} {w}.{key}")
        if kind == "type":
            return Atom(f"type({rng.choice(self.rels)}) = '{rng.choice(TYPES)}'")
        if kind == "relprop":
            return Atom(f"{rng.choice(self.rels)}.w {rng.choice(['=', '>', '<='])} {lit(rng.choice([0, 1, 0.5]))}")
        if kind == "path":
            p = rng.choice(self.paths)
            if rng.random() < 0.5:
                return Atom(f"size({p}) {rng.choice(['=', '>=', '<'])} {rng.randint(0, 2)}")
            return Atom(f"any(e IN {p} WHERE e.w = {lit(rng.choice([0, 1, 2]))})")
        if kind == "unwind":
            return Atom(f"{v}.u {rng.choice(['=', '>', '<>'])} i")
        if kind == "pattern":
            t = rng.choice(["", ":R", ":S"])
            other = rng.choice(self.nodes + [""] * 2)
            arrow = rng.choice(["-[{}]->", "<-[{}]-", "-[{}]-"]).format(t)
            pattern = f"({v}){arrow}({other})"
            if rng.random() < 0.5:
                return Atom(pattern, f"EXISTS {{ MATCH {pattern} }}")
            return Atom(pattern, f"size([{pattern} | 1]) > 0")
        # exists: a subquery with its own WHERE
        z = self.name("z")
        t = rng.choice(["", ":R", ":T", "*1..2", ":R|S*0..2"])
        cond = rng.choice([f"{z}.x > {lit(rng.choice([0, 1]))}", f"{z}.u <> {v}.u", f"{z}:A OR {z}:B",
                           f"{z}.s IS NOT NULL", f"{z}.y <= {v}.u"])
        sub = f"MATCH ({v})-[{t}]->({z}) WHERE {cond}"
        # Written the other way: the same subquery with its WHERE moved behind WITH *.
        alt = f"EXISTS {{ MATCH ({v})-[{t}]->({z}) WITH * WHERE {cond} }}"
        return Atom(f"EXISTS {{ {sub} }}", alt)

    def cond(self, depth: int = 0) -> Cond:
        rng = self.rng
        r = rng.random()
        if depth >= 2 or r < 0.6:
            return Cond("atom", self.atom())
        if r < 0.65:
            return Cond("not", self.cond(depth + 1))
        return Cond(rng.choice(["and", "or", "or", "xor"]), [self.cond(depth + 1) for _ in range(rng.randint(2, 3))])

    def match(self, optional: bool) -> Match:
        rng = self.rng
        before = (list(self.nodes), list(self.rels), list(self.paths))
        anchor = None
        if optional and self.nodes and rng.random() < 0.7:
            # Anchor the optional pattern on a bound node.
            anchor = NodePat(rng.choice(self.nodes), [], {})
        parts = [self.part(anchor)]
        for _ in range(rng.choice([0, 0, 0, 1, 1, 2])):
            # Mostly joined to what is bound, to keep the products small.
            first = NodePat(rng.choice(self.nodes), [], {}) if rng.random() < 0.5 else None
            parts.append(self.part(first))
        where = None
        if rng.random() < 0.65:
            where = self.cond()
            if rng.random() < 0.15:
                where = Cond("atom", Atom("true"))
        if optional and len(parts) > 1:
            # Its rows may lack the variables of any part (see render), so
            # nothing after it reads them.
            self.nodes, self.rels, self.paths = before
        bound = self.nodes + self.rels + self.paths + (["i"] if self.unwound else [])
        return Match(optional, parts, where, bound)

    def reads(self) -> list[str]:
        """Expressions the projection may read."""
        out = []
        for v in self.nodes:
            out += [f"{v}.u", f"{v}.x", f"{v}.s", f"labels({v})", f"{v}.x + {v}.u"]
        if self.nodes:
            v = self.rng.choice(self.nodes)
            w = self.name("w")
            out.append(f"size([({v})-[:{self.rng.choice(TYPES)}]-({w}) WHERE {w}.x > 0 | {w}.u])")
        for r in self.rels:
            out += [f"{r}.w", f"{r}.k", f"type({r})"]
        for p in self.paths:
            out += [f"size({p})", f"reduce(t = 0, e IN {p} | t + e.k)"]
            if p not in self.undirected:
                out.append(f"[e IN {p} | e.k]")
        if self.unwound:
            out.append("i")
        return out

    def numeric_reads(self) -> list[str]:
        out = []
        for v in self.nodes:
            out += [f"{v}.u", f"{v}.x", f"size([({v})-->(w) | w])"]
        for r in self.rels:
            out += [f"{r}.w", f"{r}.k"]
        for p in self.paths:
            out += [f"size({p})"]
        return out

    def projection(self) -> Projection:
        rng = self.rng
        reads = self.reads()
        aggregating = rng.random() < 0.4
        items = []
        aggregates = set()
        n_keys = rng.randint(0 if aggregating else 1, 2)
        for e in rng.sample(reads, min(n_keys, len(reads))):
            items.append((e, f"c{len(items)}"))
        if aggregating:
            nums = self.numeric_reads()
            for _ in range(rng.randint(1, 2)):
                f = rng.choice(["count(*)", "count(*)", "count", "sum", "avg", "min", "max", "countd", "collectd"])
                if f == "count(*)":
                    e = "count(*)"
                elif f == "count":
                    e = f"count({rng.choice(reads)})"
                elif f == "countd":
                    e = f"count(DISTINCT {rng.choice(reads)})"
                elif f == "collectd":
                    e = f"size(collect(DISTINCT {rng.choice(reads)}))"
                elif f in ("min", "max"):
                    e = f"{f}({rng.choice(reads)})"
                else:
                    e = f"{f}({rng.choice(nums)})"
                alias = f"c{len(items)}"
                aggregates.add(alias)
                items.append((e, alias))
        ordered = rng.random() < 0.6
        skip = limit = None
        if ordered and rng.random() < 0.7:
            limit = rng.choice([0, 1, 2, 3, 4, 4])
            if rng.random() < 0.4:
                skip = rng.randint(0, 3)
        having = None
        if aggregating and rng.random() < 0.4:
            alias = rng.choice(sorted(aggregates))
            having = f"{alias} {rng.choice(['>', '>=', '<>', '='])} {rng.randint(0, 3)}"
            if rng.random() < 0.3:
                having = f"{having} OR {alias} IS NULL"
        elif rng.random() < 0.15:
            alias = rng.choice(items)[1]
            having = rng.choice([f"{alias} IS NOT NULL", f"{alias} > 0", f"{alias} <> 1", f"NOT {alias} = 'a'"])
        slice_first = having is not None and (skip is not None or limit is not None) and rng.random() < 0.5
        lead = None
        if ordered and rng.random() < 0.4:
            # Calls and CASE over a column, or over the grouping key it
            # projects: each row's key is its own.
            expr, alias = rng.choice(items)
            template = rng.choice(["coalesce({}, -1)", "head([{}, 1])", "CASE WHEN ({}) IS NULL THEN 1 ELSE 0 END",
                                   "[{}]"]) + rng.choice(["", " DESC"])
            source = expr if alias not in aggregates and rng.random() < 0.5 else None
            lead = (template, alias, source)
        return Projection(items, aggregates, rng.random() < 0.25, ordered,
                          [rng.choice(["", " DESC"]) for _ in items], skip, limit, having, slice_first, lead)


def random_query(rng: random.Random) -> Query:
    g = QueryGen(rng)
    unwind = None
    if rng.random() < 0.2:
        unwind = f"UNWIND {lit(rng.sample([0, 1, 2, 3], rng.randint(1, 3)))} AS i"
        g.unwound = True
    matches = [g.match(False)]
    for _ in range(rng.choice([0, 0, 0, 1, 1, 2])):
        matches.append(g.match(rng.random() < 0.5))
    return Query(unwind, matches, g.projection())
