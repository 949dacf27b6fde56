#!/usr/bin/env python3
"""Generates the query parser (grammar.cc) from the grammar file cypher.peg.

Usage: gen_grammar.py cypher.peg rule.h grammar.cc

Every rule becomes one C++ function `r_<name>` running its definition on a
ParserState (parser_state.h). The rules must stand in the grammar file in the
order of the Rule enumeration of rule.h, under the same names; any mismatch
stops the build.
"""
import re
import sys

BUILTINS = {"SOI", "NEWLINE"}
KINDS = {"normal", "atomic", "silent", "silent-atomic"}


class GrammarError(Exception):
    pass


def read_rules(path):
    rules = []  # (name, kind, memo, text)
    with open(path, encoding="utf-8") as f:
        for lineno, line in enumerate(f, 1):
            stripped = line.strip()
            if not stripped or stripped.startswith("//"):
                continue
            if line[0] in " \t":
                if not rules:
                    raise GrammarError(f"{path}:{lineno}: continuation before any rule")
                rules[-1][3] += " " + stripped
                continue
            m = re.match(r"([A-Za-z_][A-Za-z0-9_]*)\s+([a-z-]+)(\s+memo)?\s*=\s*(.*)$", line.rstrip("\n"))
            if not m or m.group(2) not in KINDS:
                raise GrammarError(f"{path}:{lineno}: cannot read rule line")
            rules.append([m.group(1), m.group(2), bool(m.group(3)), m.group(4)])
    return rules


def read_enum(path):
    names = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = re.match(r"\s+([A-Za-z_][A-Za-z0-9_]*) = (\d+),", line)
            if m:
                if int(m.group(2)) != len(names):
                    raise GrammarError(f"rule.h: {m.group(1)} out of order")
                name = {"NULL_KW": "NULL", "namespace_": "namespace"}.get(m.group(1), m.group(1))
                names.append((name, m.group(1)))
    return names


TOKEN = re.compile(r"""
    (?P<ws>\s+)
  | (?P<str>"(?:[^"\\]|\\.)*"i?|'(?:[^'\\]|\\.)*'i?)
  | (?P<cls>\[(?:[^\]\\]|\\.)+\])
  | (?P<id>[A-Za-z_][A-Za-z0-9_]*)
  | (?P<op>[/?*+!&().])
""", re.X)


def tokenize(text):
    pos, out = 0, []
    while pos < len(text):
        m = TOKEN.match(text, pos)
        if not m:
            raise GrammarError(f"bad grammar text at: {text[pos:pos + 20]!r}")
        pos = m.end()
        if m.lastgroup != "ws":
            out.append((m.lastgroup, m.group()))
    return out


def unescape(body):
    out, i = [], 0
    while i < len(body):
        c = body[i]
        if c == "\\":
            i += 1
            c = {"n": "\n", "r": "\r", "t": "\t"}.get(body[i], body[i])
        out.append(c)
        i += 1
    return "".join(out)


class ExprParser:
    def __init__(self, tokens):
        self.t, self.i = tokens, 0

    def peek(self):
        return self.t[self.i] if self.i < len(self.t) else (None, None)

    def take(self):
        tok = self.peek()
        self.i += 1
        return tok

    def parse(self):
        e = self.choice()
        if self.i != len(self.t):
            raise GrammarError(f"unexpected {self.peek()}")
        return e

    def choice(self):
        alts = [self.seq()]
        while self.peek() == ("op", "/"):
            self.take()
            alts.append(self.seq())
        return alts[0] if len(alts) == 1 else ("choice", alts)

    def seq(self):
        items = []
        while True:
            kind, val = self.peek()
            if kind is None or (kind == "op" and val in "/)"):
                break
            items.append(self.prefix())
        if not items:
            raise GrammarError("empty sequence")
        return items[0] if len(items) == 1 else ("seq", items)

    def prefix(self):
        kind, val = self.peek()
        if kind == "op" and val in "!&":
            self.take()
            return ("not" if val == "!" else "and", self.prefix())
        return self.postfix()

    def postfix(self):
        e = self.primary()
        while self.peek()[0] == "op" and self.peek()[1] in "?*+":
            op = self.take()[1]
            e = ({"?": "opt", "*": "star", "+": "plus"}[op], e)
        return e

    def primary(self):
        kind, val = self.take()
        if kind == "op" and val == "(":
            e = self.choice()
            if self.take() != ("op", ")"):
                raise GrammarError("missing )")
            return e
        if kind == "op" and val == ".":
            return ("any",)
        if kind == "str":
            insensitive = val.endswith("i")
            body = unescape(val[1:-2] if insensitive else val[1:-1])
            if insensitive and body != body.lower():
                raise GrammarError(f"case-insensitive literal {val} must be lower case")
            return ("ilit" if insensitive else "lit", body)
        if kind == "cls":
            body, ranges, i = val[1:-1], [], 0
            while i < len(body):
                if i + 2 < len(body) and body[i + 1] == "-":
                    ranges.append((body[i], body[i + 2]))
                    i += 3
                else:
                    ranges.append((body[i], body[i]))
                    i += 1
            return ("cls", tuple(ranges))
        if kind == "id":
            return ("builtin", val) if val in BUILTINS else ("rule", val)
        raise GrammarError(f"unexpected token {val!r}")


def c_string(s):
    out = []
    for ch in s:
        if ch == "\\":
            out.append("\\\\")
        elif ch == '"':
            out.append('\\"')
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\r":
            out.append("\\r")
        elif ch == "\t":
            out.append("\\t")
        elif 0x20 <= ord(ch) < 0x7F:
            out.append(ch)
        else:
            raise GrammarError("non-ASCII literal")
    return '"' + "".join(out) + '"'


def c_char(ch):
    return {"\\": "'\\\\'", "'": "'\\''"}.get(ch, f"'{ch}'")


class Emitter:
    def __init__(self, rule_ids):
        self.rule_ids = rule_ids
        self.lines = []
        self.counter = 0
        self.in_lookahead = 0

    def fresh(self, stem):
        self.counter += 1
        return f"{stem}{self.counter}"

    def emit(self, ind, text):
        self.lines.append("  " * ind + text)

    def gen(self, e, v, ind, atomic, declare=False):
        kind = e[0]
        if kind == "lit":
            self.emit(ind, f"{v} = p.lit({c_string(e[1])}, {len(e[1])});")
        elif kind == "ilit":
            self.emit(ind, f"{v} = p.ilit({c_string(e[1])}, {len(e[1])});")
        elif kind == "cls":
            tests = " || ".join(f"c == {c_char(a)}" if a == b else f"(c >= {c_char(a)} && c <= {c_char(b)})"
                                for a, b in e[1])
            self.emit(ind, f"{v} = p.cls([](char c) {{ return {tests}; }});")
        elif kind == "any":
            self.emit(ind, f"{v} = p.any();")
        elif kind == "builtin":
            if e[1] == "SOI":
                self.emit(ind, f"{v} = p.at_start();")
            else:
                self.emit(ind, f'{v} = p.lit("\\n", 1) || p.lit("\\r\\n", 2) || p.lit("\\r", 1);')
        elif kind == "rule":
            if self.in_lookahead:
                raise GrammarError(f"rule {e[1]} inside a look-ahead (the parser's memo assumes none)")
            if e[1] not in self.rule_ids:
                raise GrammarError(f"unknown rule {e[1]}")
            self.emit(ind, f"{v} = r_{e[1]}(p);")
        elif kind == "seq":
            m = self.fresh("m")
            self.emit(ind, "{")
            self.emit(ind + 1, f"const ParserState::Mark {m} = p.mark();")
            for i, item in enumerate(e[1]):
                if i == 0:
                    self.gen(item, v, ind + 1, atomic)
                else:
                    self.emit(ind + 1, f"if ({v}) {{")
                    if not atomic:
                        self.emit(ind + 2, "p.skip();")
                    self.gen(item, v, ind + 2, atomic)
                    self.emit(ind + 1, "}")
            self.emit(ind + 1, f"if (!{v}) p.reset({m});")
            self.emit(ind, "}")
        elif kind == "choice":
            for i, alt in enumerate(e[1]):
                if i == 0:
                    self.gen(alt, v, ind, atomic)
                else:
                    self.emit(ind, f"if (!{v}) {{")
                    self.gen(alt, v, ind + 1, atomic)
                    self.emit(ind, "}")
        elif kind == "opt":
            t = self.fresh("t")
            self.emit(ind, "{")
            self.emit(ind + 1, f"bool {t};")
            self.gen(e[1], t, ind + 1, atomic)
            self.emit(ind + 1, f"(void){t};")
            self.emit(ind, "}")
            self.emit(ind, f"{v} = true;")
        elif kind == "plus":
            # e+ is e, the skip, then e*: the skip after the first e stays
            # consumed even when no second e follows.
            self.emit(ind, "{")
            self.gen(e[1], v, ind + 1, atomic)
            self.emit(ind + 1, f"if ({v}) {{")
            if not atomic:
                self.emit(ind + 2, "p.skip();")
            self.gen(("star", e[1]), self.fresh("unused"), ind + 2, atomic, declare=True)
            self.emit(ind + 1, "}")
            self.emit(ind, "}")
        elif kind == "star":
            # e*: e, then (skip e) steps; a failing step is undone with its skip.
            t, first, m = self.fresh("t"), self.fresh("first"), self.fresh("m")
            self.emit(ind, "{")
            self.emit(ind + 1, f"bool {t};")
            self.emit(ind + 1, f"for ([[maybe_unused]] bool {first} = true;; {first} = false) {{")
            self.emit(ind + 2, f"const ParserState::Mark {m} = p.mark();")
            if not atomic:
                self.emit(ind + 2, f"if (!{first}) p.skip();")
            self.gen(e[1], t, ind + 2, atomic)
            self.emit(ind + 2, f"if (!{t}) {{")
            self.emit(ind + 3, f"p.reset({m});")
            self.emit(ind + 3, "break;")
            self.emit(ind + 2, "}")
            self.emit(ind + 2, f"if (p.pos == {m}.pos) break;")
            self.emit(ind + 1, "}")
            self.emit(ind, "}")
            if declare:
                self.emit(ind, f"bool {v} = true;")
                self.emit(ind, f"(void){v};")
            else:
                self.emit(ind, f"{v} = true;")
        elif kind in ("not", "and"):
            t = self.fresh("t")
            positive = "true" if kind == "and" else "false"
            self.emit(ind, f"{v} = p.lookahead({positive}, [](ParserState& p) {{")
            self.emit(ind + 1, f"bool {t};")
            self.in_lookahead += 1
            self.gen(e[1], t, ind + 1, atomic)
            self.in_lookahead -= 1
            self.emit(ind + 1, f"return {t};")
            self.emit(ind, "});")
        else:
            raise GrammarError(f"unknown expression {kind}")


WHITESPACE_START = {ord(c) for c in " \t\r\n/"}


class FirstSets:
    """Bytes that can begin a match of each rule, where that is known from
    terminals alone. A rule that starts with a byte outside its set fails
    before any inner rule runs, so it can fail at once (recording only
    itself, as a full run would). Rules whose first step is another rule in a
    normal (recording) context get no set."""

    def __init__(self, rules):
        self.rules = {name: (kind, expr) for name, kind, expr in rules}
        self.cache = {}

    def of_rule(self, name):
        if name not in self.cache:
            self.cache[name] = None  # guards against cycles
            kind, expr = self.rules[name]
            atomic = kind in ("atomic", "silent-atomic")
            result = self.first(expr, atomic)
            self.cache[name] = result
        return self.cache[name]

    # Returns (bytes, nullable) or None when unknown.
    def first(self, e, atomic):
        kind = e[0]
        if kind == "lit":
            return ({ord(e[1][0])}, False) if e[1] else (set(), True)
        if kind == "ilit":
            return ({ord(e[1][0]), ord(e[1][0].upper())}, False) if e[1] else (set(), True)
        if kind == "cls":
            return ({b for a, z in e[1] for b in range(ord(a), ord(z) + 1)}, False)
        if kind == "any":
            return (set(range(256)), False)
        if kind == "builtin":
            return (set(), True) if e[1] == "SOI" else ({10, 13}, False)
        if kind == "rule":
            if not atomic:
                return None
            return self.of_rule(e[1])
        if kind in ("not", "and"):
            return (set(), True)
        if kind in ("opt", "star"):
            inner = self.first(e[1], atomic)
            return None if inner is None else (inner[0], True)
        if kind == "plus":
            return self.first(e[1], atomic)
        if kind == "choice":
            out, nullable = set(), False
            for alt in e[1]:
                r = self.first(alt, atomic)
                if r is None:
                    return None
                out |= r[0]
                nullable = nullable or r[1]
            return (out, nullable)
        if kind == "seq":
            out = set()
            for i, item in enumerate(e[1]):
                r = self.first(item, atomic)
                if r is None:
                    return None
                out |= r[0]
                if not r[1]:
                    return (out, False)
                if not atomic:
                    out |= WHITESPACE_START  # the skip may run before the next element
            return (out, True)
        raise GrammarError(f"unknown expression {kind}")


def first_bitmap(byte_set):
    words = [0, 0, 0, 0]
    for b in byte_set:
        words[b // 64] |= 1 << (b % 64)
    return ", ".join(f"0x{w:016x}ULL" for w in words)


HEADER = """// Generated by gen_grammar.py from cypher.peg. Do not edit.
#include <cstdint>

#include "vyn/parser/parser_state.h"

namespace vyn {
namespace {

"""


def main(argv):
    peg, rule_h, out_path = argv[1:4]
    rules = read_rules(peg)
    enum = read_enum(rule_h)
    if [r[0] for r in rules] != [n for n, _ in enum]:
        for i, (r, (n, _)) in enumerate(zip(rules, enum)):
            if r[0] != n:
                raise GrammarError(f"rule {i}: grammar has {r[0]}, rule.h has {n}")
        raise GrammarError("grammar and rule.h differ in length")
    ids = dict(enum)
    emitter = Emitter(set(ids))
    memo_slots = []
    out = [HEADER]
    for name, _, _, _ in rules:
        out.append(f"bool r_{name}(ParserState& p);\n")
    out.append("\n")
    exprs = {name: ExprParser(tokenize(text)).parse() for name, _, _, text in rules}
    firsts = FirstSets([(name, kind, exprs[name]) for name, kind, _, _ in rules])
    for name, kind, memo, text in rules:
        expr = exprs[name]
        atomic = kind in ("atomic", "silent-atomic")
        emitter.lines = []
        emitter.gen(expr, "ok", 1, atomic)
        out.append(f"// {name} {kind}{' memo' if memo else ''} = {text}\n")
        out.append(f"bool b_{name}(ParserState& p) {{\n  bool ok;\n")
        out.append("\n".join(emitter.lines) + "\n  return ok;\n}\n")
        flag = "true" if atomic else "false"
        # The body goes in as a lambda of its own type, so that each rule gets
        # its own inlined instance of the invocation wrapper.
        body = f"[](ParserState& q) {{ return b_{name}(q); }}"
        if kind.startswith("silent"):
            call = f"p.invoke_silent({flag}, {body})"
        elif memo:
            call = f"p.invoke_memo(Rule::{ids[name]}, {len(memo_slots)}, {body})"
            memo_slots.append(name)
        else:
            call = f"p.invoke(Rule::{ids[name]}, {flag}, {body})"
        first = None if kind.startswith("silent") or memo else firsts.of_rule(name)
        if first is not None and not first[1]:
            out.append(f"constexpr FirstBytes kFirst_{name} = {{{first_bitmap(first[0])}}};\n")
            out.append(f"bool r_{name}(ParserState& p) {{\n"
                       f"  if (!p.may_start(kFirst_{name})) return p.fail_at_once(Rule::{ids[name]});\n"
                       f"  return {call};\n}}\n\n")
        else:
            out.append(f"bool r_{name}(ParserState& p) {{ return {call}; }}\n\n")
    out.append("}  // namespace\n\n")
    out.append(f"static_assert(ParserState::kMemoSlots >= {len(memo_slots)});\n\n")
    out.append("bool run_rule(ParserState& p, Rule start) {\n  switch (start) {\n")
    for name, ident in enum:
        out.append(f"    case Rule::{ident}: return r_{name}(p);\n")
    out.append("  }\n  return false;\n}\n\n}  // namespace vyn\n")
    text = "".join(out)
    try:
        with open(out_path, encoding="utf-8") as f:
            if f.read() == text:
                return 0
    except OSError:
        pass
    with open(out_path, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except GrammarError as err:
        print(f"gen_grammar.py: {err}", file=sys.stderr)
        sys.exit(1)
