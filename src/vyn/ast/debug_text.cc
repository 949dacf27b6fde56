/*
 * Turns syntax tree values into a textual debug notation of nested names, braces and
 * `Some(..)`/`None`, appended to a string. Expressions go through `render`, which keeps an
 * explicit stack of pending pieces and asks the `expand` overloads to split one node at a time.
 * Patterns, clauses and queries are written by plain recursive `write_*` functions that append
 * directly to the output. The two halves call each other: clause writers hand their expressions to
 * `write_expression`, and `expand` calls `write_pattern` or `write_query` for expressions that
 * hold a pattern or a subquery. The `debug_string` overloads start either half on a fresh string.
 */
#include "vyn/ast/debug_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <format>
#include <variant>
#include <vector>

namespace vyn::ast {
namespace {

// ---- scalars ----------------------------------------------------------------

void append_escape_u(std::string& out, std::uint32_t cp) { out += std::format("\\u{{{:x}}}", cp); }

// Code points written as \u{..}: controls and invisible formatting characters.
bool hidden(std::uint32_t cp) {
  // Tab, newline, carriage return and zero also fall below 0x20, but `write_debug_string` gives
  // them their short escapes before it asks here. The later ranges hold characters that print as
  // nothing or reorder the text around them, such as the zero width space 0x200b.
  return cp < 0x20 || cp == 0x7f || (cp >= 0x80 && cp <= 0x9f) || cp == 0xad || (cp >= 0x200b && cp <= 0x200f) ||
         (cp >= 0x2028 && cp <= 0x202e) || (cp >= 0x2060 && cp <= 0x2064) || cp == 0xfeff;
}

// Decodes one UTF-8 sequence at s[i]; returns its length, or 0 when invalid.
std::size_t decode_utf8(std::string_view s, std::size_t i, std::uint32_t& cp) {
  // Plain `char` may be signed; without the cast a byte such as 0xc3 would turn negative and pass
  // the `< 0x80` test as ASCII.
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t len;
  // Smallest code point that needs a sequence of this length. The final check uses it to refuse
  // overlong forms.
  std::uint32_t min;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  } else if ((b0 & 0xe0) == 0xc0) {
    len = 2, cp = b0 & 0x1f, min = 0x80;
  } else if ((b0 & 0xf0) == 0xe0) {
    len = 3, cp = b0 & 0x0f, min = 0x800;
  } else if ((b0 & 0xf8) == 0xf0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    // A continuation byte (0x80 to 0xbf) or a byte from 0xf8 up cannot start a sequence.
    return 0;
  }
  // A sequence cut off by the end of the string is invalid. This has to come before the loop,
  // which would otherwise read past the view.
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xc0) != 0x80) return 0;
    // Each continuation byte adds six low bits. For the bytes c3 a9 the lead leaves 0x03, which
    // shifts to 0xc0 and takes in 0x29, giving 0xe9.
    cp = (cp << 6) | (b & 0x3f);
  }
  // Refuses overlong forms, values beyond Unicode and surrogates. The bytes c0 80 decode to 0,
  // below the minimum 0x80, so they are invalid and not a second spelling of zero. `cp` may hold a
  // partial or refused value when 0 is returned, so callers must test the length first.
  if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
  return len;
}

void write_bool(std::string& out, bool b) { out += b ? "true" : "false"; }

// Keeps an absent string apart from an empty one: the first prints `None`, the second `Some("")`.
void write_optional_string(std::string& out, const std::optional<std::string>& s) {
  if (!s) {
    out += "None";
    return;
  }
  out += "Some(";
  write_debug_string(out, *s);
  out += ')';
}

// A present zero prints `Some(0)`, so a bound of zero is not confused with a missing bound.
void write_optional_u32(std::string& out, const std::optional<std::uint32_t>& v) {
  if (!v) {
    out += "None";
    return;
  }
  out += std::format("Some({})", *v);
}

void write_string_list(std::string& out, const std::vector<std::string>& list) {
  out += '[';
  // The separator goes before every element but the first, so an empty list prints `[]` and no
  // trailing comma appears. The other list writers below work the same way.
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) out += ", ";
    write_debug_string(out, list[i]);
  }
  out += ']';
}

// The type name is part of the text, so the integer 1 prints `Integer(1)` and the float 1 prints
// `Float(1.0)`. There is no default case: a new kind needs its own, or it would print nothing.
void write_literal(std::string& out, const Literal& l) {
  switch (l.kind()) {
    case Literal::Kind::Null: out += "Null"; return;
    case Literal::Kind::Boolean:
      out += "Boolean(";
      write_bool(out, std::get<bool>(l.value));
      out += ')';
      return;
    case Literal::Kind::Integer: out += std::format("Integer({})", std::get<std::int64_t>(l.value)); return;
    case Literal::Kind::Float:
      out += "Float(";
      write_debug_float(out, std::get<double>(l.value));
      out += ')';
      return;
    case Literal::Kind::String:
      out += "String(";
      write_debug_string(out, l.text());
      out += ')';
      return;
  }
}

// ---- expressions (iterative) ------------------------------------------------

void write_pattern(std::string& out, const Pattern& p);
// Declared ahead because `expand` needs both, while both reach expressions again through their
// clauses and property maps. This cycle runs on the call stack, so nested subqueries cost stack
// even though nested expressions do not.
void write_query(std::string& out, const Query& q);

using Item = std::variant<std::string_view, std::string, const Expression*, const FunctionCall*,
                          const CaseExpression*, const ListComprehension*, const PatternComprehension*,
                          const QuantifierExpression*, const ReduceExpression*>;

// The pieces of one node, in text order.
struct Seq {
  // Pointers in here are borrowed from the tree, which must stay alive and unchanged until
  // `render` returns.
  std::vector<Item> items;
  // Stores only a view. The characters must outlive the rendering, as string literals do; text
  // built in a local string has to go through `owned`.
  void text(std::string_view s) { items.emplace_back(s); }
  void owned(std::string s) { items.emplace_back(std::move(s)); }
  // Escapes at once into a string the item owns, so the result does not depend on the lifetime of
  // a temporary.
  void quoted(std::string_view s) {
    std::string q;
    write_debug_string(q, s);
    items.emplace_back(std::move(q));
  }
  // For operands a node is expected to have: a present one prints bare, without `Some(..)`. An
  // empty box prints `None` and is never dereferenced.
  void expr(const Box<Expression>& b) {
    if (b) {
      items.emplace_back(b.get());
    } else {
      text("None");
    }
  }
  // Keeps the address, so `e` must be an element stored in the tree, not a temporary.
  void expr(const Expression& e) { items.emplace_back(&e); }
  // For parts that may be left out: presence is spelled `Some(..)`, in contrast to `expr`.
  void optional(const Box<Expression>& b) {
    if (!b) {
      text("None");
      return;
    }
    text("Some(");
    items.emplace_back(b.get());
    text(")");
  }
  // Queues a payload record to be split later by its own `expand` overload. `T` must be one of the
  // pointer types listed in `Item`.
  template <class T>
  void record(const T* r) {
    items.emplace_back(r);
  }
};

// Splits one expression into its pieces, one level deep: child expressions are queued as pointers
// and not rendered here. The branches have no final `else`, so a node type without a branch
// compiles but prints as nothing.
void expand(const Expression& e, Seq& s) {
  std::visit(
      [&](const auto& x) {
        using T = std::remove_cvref_t<decltype(x)>;
        // A literal has no children, so its whole text can be built now as a single piece.
        if constexpr (std::is_same_v<T, Literal>) {
          std::string t = "Literal(";
          write_literal(t, x);
          t += ')';
          s.owned(std::move(t));
        } else if constexpr (std::is_same_v<T, Parameter>) {
          s.text("Parameter(");
          s.quoted(x.name);
          s.text(")");
        } else if constexpr (std::is_same_v<T, Variable>) {
          s.text("Variable(");
          s.quoted(x.name);
          s.text(")");
        } else if constexpr (std::is_same_v<T, PropertyAccess>) {
          s.text("PropertyAccess(");
          s.expr(x.object);
          s.text(", ");
          s.quoted(x.key);
          s.text(")");
        } else if constexpr (std::is_same_v<T, IndexAccess>) {
          s.text("IndexAccess(");
          s.expr(x.object);
          s.text(", ");
          s.expr(x.index);
          s.text(")");
        } else if constexpr (std::is_same_v<T, ListSlice>) {
          s.text("ListSlice(");
          s.expr(x.list);
          s.text(", ");
          s.optional(x.from);
          s.text(", ");
          s.optional(x.to);
          s.text(")");
        } else if constexpr (std::is_same_v<T, LabelCheck>) {
          s.text("LabelCheck(");
          s.expr(x.expression);
          // The labels follow the expression, so they form a separate piece that begins with the
          // comma: `LabelCheck(Variable("n"), ["A", "B"])`.
          std::string t = ", ";
          write_string_list(t, x.labels);
          t += ')';
          s.owned(std::move(t));
        } else if constexpr (std::is_same_v<T, BinaryOp>) {
          s.text("BinaryOp(");
          s.expr(x.left);
          s.text(", ");
          s.text(name_of(x.op));
          s.text(", ");
          s.expr(x.right);
          s.text(")");
        } else if constexpr (std::is_same_v<T, UnaryOp>) {
          s.text("UnaryOp(");
          s.text(name_of(x.op));
          s.text(", ");
          s.expr(x.operand);
          s.text(")");
        } else if constexpr (std::is_same_v<T, FunctionCall>) {
          s.text("FunctionCall(");
          // The name shows up twice in the output, `FunctionCall(FunctionCall { .. })`: the outer
          // one is the expression kind, the inner one the record. CASE, comprehensions, reduce and
          // quantifiers are wrapped likewise. `x` refers into the node itself, so its address
          // remains valid after this call.
          s.record(&x);
          s.text(")");
        } else if constexpr (std::is_same_v<T, List>) {
          s.text("List([");
          for (std::size_t i = 0; i < x.elements.size(); ++i) {
            if (i) s.text(", ");
            s.expr(x.elements[i]);
          }
          s.text("])");
        } else if constexpr (std::is_same_v<T, Map>) {
          s.text("Map({");
          bool first = true;
          for (const auto& [k, v] : x.entries.entries) {
            // Separator, key and colon become one owned piece; only the value is queued as an
            // expression. Two entries give the pieces `"a": `, value, `, "b": `, value.
            std::string t = first ? "" : ", ";
            first = false;
            write_debug_string(t, k);
            t += ": ";
            s.owned(std::move(t));
            s.expr(v);
          }
          s.text("})");
        } else if constexpr (std::is_same_v<T, CaseExpression>) {
          s.text("Case(");
          s.record(&x);
          s.text(")");
        } else if constexpr (std::is_same_v<T, ListComprehension>) {
          s.text("ListComprehension(");
          s.record(&x);
          s.text(")");
        } else if constexpr (std::is_same_v<T, PatternComprehension>) {
          s.text("PatternComprehension(");
          s.record(&x);
          s.text(")");
        } else if constexpr (std::is_same_v<T, ExistsSubquery>) {
          // The subquery is written completely here, by a nested call, and joins the stack as
          // finished text. Expressions inside it get a `render` of their own.
          std::string t = "ExistsSubquery(";
          if (x.query) {
            write_query(t, *x.query);
          } else {
            t += "None";
          }
          t += ')';
          s.owned(std::move(t));
        } else if constexpr (std::is_same_v<T, CountAll>) {
          s.text("CountAll");
        } else if constexpr (std::is_same_v<T, StringPredicate>) {
          s.text("StringPredicate(");
          s.expr(x.left);
          s.text(", ");
          s.text(name_of(x.op));
          s.text(", ");
          s.expr(x.right);
          s.text(")");
        } else if constexpr (std::is_same_v<T, InPredicate>) {
          s.text("InPredicate(");
          s.expr(x.element);
          s.text(", ");
          s.expr(x.list);
          s.text(")");
        } else if constexpr (std::is_same_v<T, NullPredicate>) {
          s.text("NullPredicate(");
          s.expr(x.expression);
          // The flag and the closing parenthesis are one fixed text, so a test for null ends in `,
          // true)` and a test for not null in `, false)`.
          s.text(x.is_null ? ", true)" : ", false)");
        } else if constexpr (std::is_same_v<T, ReduceExpression>) {
          s.text("Reduce(");
          s.record(&x);
          s.text(")");
        } else if constexpr (std::is_same_v<T, QuantifierExpression>) {
          s.text("Quantifier(");
          s.record(&x);
          s.text(")");
        } else if constexpr (std::is_same_v<T, PatternPredicate>) {
          std::string t = "PatternPredicate(";
          // Patterns are not `Item`s, so they are written in full at this point, including the
          // expressions in their property maps.
          write_pattern(t, x.pattern);
          t += ')';
          s.owned(std::move(t));
        } else if constexpr (std::is_same_v<T, Parenthesized>) {
          s.text("Parenthesized(");
          s.expr(x.inner);
          s.text(")");
        }
      },
      e.node);
}

// Everything before the first argument is plain text and goes out as one piece; the arguments stay
// pointers for `render` to expand later.
void expand(const FunctionCall& f, Seq& s) {
  std::string t = "FunctionCall { namespace: ";
  write_string_list(t, f.namespace_);
  t += ", name: ";
  write_debug_string(t, f.name);
  t += ", arguments: [";
  s.owned(std::move(t));
  for (std::size_t i = 0; i < f.arguments.size(); ++i) {
    if (i) s.text(", ");
    s.expr(f.arguments[i]);
  }
  // Closes the argument list opened in the first piece, so it must be added even when there are no
  // arguments.
  s.text(f.distinct ? "], distinct: true }" : "], distinct: false }");
}

// Each alternative prints as a pair, giving `[(when, then), (when, then)]`. A CASE without an
// operand or a default shows `None` in that place.
void expand(const CaseExpression& c, Seq& s) {
  s.text("CaseExpression { operand: ");
  s.optional(c.operand);
  s.text(", alternatives: [");
  for (std::size_t i = 0; i < c.alternatives.size(); ++i) {
    s.text(i ? ", (" : "(");
    s.expr(c.alternatives[i].when);
    s.text(", ");
    s.expr(c.alternatives[i].then);
    s.text(")");
  }
  s.text("], default: ");
  s.optional(c.default_);
  s.text(" }");
}

// The list is required and prints bare, while filter and projection are optional and print
// `Some(..)` or `None`.
void expand(const ListComprehension& c, Seq& s) {
  std::string t = "ListComprehension { variable: ";
  write_debug_string(t, c.variable);
  t += ", list: ";
  s.owned(std::move(t));
  s.expr(c.list);
  s.text(", filter: ");
  s.optional(c.filter);
  s.text(", projection: ");
  s.optional(c.projection);
  s.text(" }");
}

// The pattern is rendered to text right here and becomes part of the first piece; filter and
// projection are still expanded lazily. The pieces must be added in the order they are to be read.
void expand(const PatternComprehension& c, Seq& s) {
  std::string t = "PatternComprehension { variable: ";
  write_optional_string(t, c.variable);
  t += ", pattern: ";
  write_pattern(t, c.pattern);
  t += ", filter: ";
  s.owned(std::move(t));
  s.optional(c.filter);
  s.text(", projection: ");
  s.expr(c.projection);
  s.text(" }");
}

// The quantifier's name is written as a bare word, while the variable, which comes from the query,
// is quoted and escaped.
void expand(const QuantifierExpression& q, Seq& s) {
  std::string t = "QuantifierExpression { quantifier: ";
  t += name_of(q.quantifier);
  t += ", variable: ";
  write_debug_string(t, q.variable);
  t += ", list: ";
  s.owned(std::move(t));
  s.expr(q.list);
  s.text(", condition: ");
  s.expr(q.condition);
  s.text(" }");
}

void expand(const ReduceExpression& r, Seq& s) {
  std::string t = "ReduceExpression { accumulator: ";
  write_debug_string(t, r.accumulator);
  t += ", init: ";
  s.owned(std::move(t));
  s.expr(r.init);
  // `t` was moved from above. Assigning, rather than appending, gives it a known content again.
  t = ", variable: ";
  write_debug_string(t, r.variable);
  t += ", list: ";
  s.owned(std::move(t));
  s.expr(r.list);
  s.text(", expression: ");
  s.expr(r.expression);
  s.text(" }");
}

// Renders from an explicit stack of pending pieces, so the depth of the tree
// costs heap, not stack.
void render(std::string& out, Item root) {
  // The back of the vector is the next piece to be written.
  std::vector<Item> stack;
  stack.push_back(std::move(root));
  // Kept outside the loop so that its vector's capacity is reused from one node to the next.
  Seq seq;
  while (!stack.empty()) {
    // Taken out before the pop destroys it. A reference into the stack would not do, as the pushes
    // below may reallocate it.
    Item item = std::move(stack.back());
    stack.pop_back();
    // Drops the moved-from pieces of the previous round. A text item adds none, so without this
    // the loop below would push the old ones again.
    seq.items.clear();
    std::visit(
        [&](auto& x) {
          using T = std::remove_cvref_t<decltype(x)>;
          if constexpr (std::is_same_v<T, std::string_view> || std::is_same_v<T, std::string>) {
            out += x;
          } else {
            // Overload resolution picks the splitter by the pointed-to type, so every type in
            // `Item` that is not text needs an `expand` declared above.
            expand(*x, seq);
          }
        },
        item);
    // Pushed in reverse so that the first piece ends on top. For `IndexAccess(`, object, `, `,
    // index, `)` the opening text is written first, then the object is expanded and written to its
    // end before the comma comes up.
    for (auto it = seq.items.rbegin(); it != seq.items.rend(); ++it) stack.push_back(std::move(*it));
  }
}

// Each call starts a stack of its own and appends to whatever `out` already holds.
void write_expression(std::string& out, const Expression& e) { render(out, &e); }

void write_optional_expression(std::string& out, const std::optional<Expression>& e) {
  if (!e) {
    out += "None";
    return;
  }
  out += "Some(";
  write_expression(out, *e);
  out += ')';
}

void write_expression_list(std::string& out, const std::vector<Expression>& list) {
  out += '[';
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) out += ", ";
    write_expression(out, list[i]);
  }
  out += ']';
}

// Follows the stored order of the entries and uses the same `{"key": value}` layout as a map
// expression, though here each value is rendered straight away.
void write_expression_map(std::string& out, const ExpressionMap& m) {
  out += '{';
  bool first = true;
  for (const auto& [k, v] : m.entries) {
    if (!first) out += ", ";
    first = false;
    write_debug_string(out, k);
    out += ": ";
    write_expression(out, v);
  }
  out += '}';
}

// ---- patterns ---------------------------------------------------------------

void write_properties(std::string& out, const PatternProperties& p) {
  // The two forms hold different things, so `is_map()` has to be asked before either accessor is
  // used. The tag keeps them apart in the text: `Map({..})` or `Parameter("name")`.
  if (p.is_map()) {
    out += "Map(";
    write_expression_map(out, p.map());
    out += ')';
  } else {
    out += "Parameter(";
    write_debug_string(out, p.parameter());
    out += ')';
  }
}

void write_optional_properties(std::string& out, const std::optional<PatternProperties>& p) {
  if (!p) {
    out += "None";
    return;
  }
  out += "Some(";
  write_properties(out, *p);
  out += ')';
}

void write_node(std::string& out, const NodePattern& n) {
  out += "NodePattern { variable: ";
  write_optional_string(out, n.variable);
  out += ", labels: ";
  write_string_list(out, n.labels);
  out += ", properties: ";
  write_optional_properties(out, n.properties);
  out += " }";
}

void write_length(std::string& out, const RelationshipLength& l) {
  out += "RelationshipLength { min: ";
  write_optional_u32(out, l.min);
  out += ", max: ";
  write_optional_u32(out, l.max);
  // Printed besides the bounds, so two lengths with equal `min` and `max` but a different flag do
  // not produce the same text.
  out += ", min_explicit: ";
  write_bool(out, l.min_explicit);
  out += " }";
}

std::string_view direction_name(RelationshipDirection d) {
  switch (d) {
    case RelationshipDirection::Outgoing: return "Outgoing";
    case RelationshipDirection::Incoming: return "Incoming";
    case RelationshipDirection::Both: return "Both";
  }
  // Reached only if `d` holds a value outside the enumerators above; the function still has to
  // return something.
  return "Both";
}

void write_relationship(std::string& out, const RelationshipPattern& r) {
  out += "RelationshipPattern { variable: ";
  write_optional_string(out, r.variable);
  out += ", types: ";
  write_string_list(out, r.types);
  out += ", length: ";
  // `None` means the relationship has no length at all. A length with neither bound set prints
  // `Some(RelationshipLength { min: None, max: None, .. })`.
  if (r.length) {
    out += "Some(";
    write_length(out, *r.length);
    out += ')';
  } else {
    out += "None";
  }
  out += ", properties: ";
  write_optional_properties(out, r.properties);
  out += ", direction: ";
  out += direction_name(r.direction);
  out += " }";
}

// The start node stands alone, and each further step is a (relationship, node) pair. A pattern of
// one node prints `chain: []`.
void write_chain(std::string& out, const PatternChain& c) {
  out += "PatternChain { start: ";
  write_node(out, c.start);
  out += ", chain: [";
  for (std::size_t i = 0; i < c.chain.size(); ++i) {
    out += i ? ", (" : "(";
    write_relationship(out, c.chain[i].relationship);
    out += ", ";
    write_node(out, c.chain[i].node);
    out += ')';
  }
  out += "] }";
}

void write_element(std::string& out, const PatternElement& e) {
  // Wrappers nest only a few levels; walk them in a loop anyway.
  std::size_t closing = 0;
  // Moves inward through the wrappers and turns null once a chain has been written or a wrapper
  // turns out to be empty, which ends the loop.
  const PatternElement* cur = &e;
  while (cur) {
    switch (cur->kind()) {
      case PatternElement::Kind::Chain:
        out += "Chain(";
        // The indices 0, 1 and 2 in this switch must match the order of the variant's
        // alternatives; a mismatch with `kind()` would make `std::get` throw.
        write_chain(out, std::get<0>(cur->node));
        out += ')';
        cur = nullptr;
        break;
      case PatternElement::Kind::ShortestPath:
        out += "ShortestPath(";
        // Counts the parentheses left open, since the wrapped element has to be written before
        // they can be closed.
        ++closing;
        cur = std::get<1>(cur->node).element.get();
        // A wrapper without an element prints `ShortestPath(None)`; the closing parenthesis still
        // comes from the count.
        if (!cur) out += "None";
        break;
      case PatternElement::Kind::AllShortestPaths:
        out += "AllShortestPaths(";
        ++closing;
        cur = std::get<2>(cur->node).element.get();
        if (!cur) out += "None";
        break;
    }
  }
  // Closes the wrappers together. One shortest path around a chain leaves a count of 1, giving
  // `ShortestPath(Chain(..))`, where the inner parenthesis was closed in the Chain case.
  out.append(closing, ')');
}

void write_part(std::string& out, const PatternPart& p) {
  out += "PatternPart { variable: ";
  write_optional_string(out, p.variable);
  out += ", element: ";
  write_element(out, p.element);
  out += " }";
}

void write_pattern(std::string& out, const Pattern& p) {
  out += "Pattern { parts: [";
  for (std::size_t i = 0; i < p.parts.size(); ++i) {
    if (i) out += ", ";
    write_part(out, p.parts[i]);
  }
  out += "] }";
}

// ---- clauses and queries ----------------------------------------------------

void write_hint(std::string& out, const MatchHint& h) {
  // `std::get` throws if the variant holds another alternative, so each case must name the type
  // that belongs to its kind.
  switch (h.kind()) {
    case MatchHint::Kind::UseIndex: {
      const auto& x = std::get<UseIndex>(h.node);
      out += "UseIndex(";
      write_debug_string(out, x.variable);
      out += ", ";
      write_debug_string(out, x.label);
      out += ", ";
      write_debug_string(out, x.property);
      out += ')';
      return;
    }
    case MatchHint::Kind::UseScan: {
      const auto& x = std::get<UseScan>(h.node);
      out += "UseScan(";
      write_debug_string(out, x.variable);
      out += ", ";
      write_debug_string(out, x.label);
      out += ')';
      return;
    }
    case MatchHint::Kind::UseJoin:
      out += "UseJoin(";
      write_string_list(out, std::get<UseJoin>(h.node).variables);
      out += ')';
      return;
  }
}

void write_match(std::string& out, const MatchClause& m) {
  out += "MatchClause { pattern: ";
  write_pattern(out, m.pattern);
  out += ", where_clause: ";
  write_optional_expression(out, m.where_clause);
  out += ", hints: [";
  for (std::size_t i = 0; i < m.hints.size(); ++i) {
    if (i) out += ", ";
    write_hint(out, m.hints[i]);
  }
  out += "] }";
}

void write_create(std::string& out, const CreateClause& c) {
  out += "CreateClause { pattern: ";
  write_pattern(out, c.pattern);
  out += " }";
}

void write_set_item(std::string& out, const SetItem& s) {
  std::visit(
      [&](const auto& x) {
        using T = std::remove_cvref_t<decltype(x)>;
        if constexpr (std::is_same_v<T, SetProperty>) {
          out += "Property(";
          write_expression(out, x.target);
          out += ", ";
          write_debug_string(out, x.key);
          out += ", ";
          write_expression(out, x.value);
          out += ')';
        } else if constexpr (std::is_same_v<T, SetAllProperties> || std::is_same_v<T, SetMergeProperties>) {
          // Both types have the same fields and the same layout; only this tag, chosen at compile
          // time, tells them apart.
          out += std::is_same_v<T, SetAllProperties> ? "AllProperties(" : "MergeProperties(";
          write_debug_string(out, x.variable);
          out += ", ";
          write_expression(out, x.value);
          out += ')';
        } else {
          // Takes whichever alternative is not named above. A new kind of item with a `variable`
          // and `labels` would silently print as `Labels`, while one without them would fail to
          // compile.
          out += "Labels(";
          write_debug_string(out, x.variable);
          out += ", ";
          write_string_list(out, x.labels);
          out += ')';
        }
      },
      s.node);
}

void write_set(std::string& out, const SetClause& s) {
  out += "SetClause { items: [";
  for (std::size_t i = 0; i < s.items.size(); ++i) {
    if (i) out += ", ";
    write_set_item(out, s.items[i]);
  }
  out += "] }";
}

// An absent set clause prints `None`, whereas a present one with no items prints `Some(SetClause {
// items: [] })`.
void write_optional_set(std::string& out, const std::optional<SetClause>& s) {
  if (!s) {
    out += "None";
    return;
  }
  out += "Some(";
  write_set(out, *s);
  out += ')';
}

void write_merge(std::string& out, const MergeClause& m) {
  out += "MergeClause { pattern: ";
  // A merge holds a single part and not a whole pattern, so its text starts with `PatternPart {`
  // and has no `parts` list.
  write_part(out, m.pattern);
  out += ", on_create: ";
  write_optional_set(out, m.on_create);
  out += ", on_match: ";
  write_optional_set(out, m.on_match);
  out += " }";
}

void write_delete(std::string& out, const DeleteClause& d) {
  out += "DeleteClause { expressions: ";
  write_expression_list(out, d.expressions);
  out += ", detach: ";
  write_bool(out, d.detach);
  out += " }";
}

void write_remove_item(std::string& out, const RemoveItem& r) {
  // Whatever is not `Labels` is read as a property removal, so a third kind would need a branch
  // here or `std::get` would throw.
  if (r.kind() == RemoveItem::Kind::Labels) {
    const auto& x = std::get<RemoveLabels>(r.node);
    out += "Labels(";
    write_debug_string(out, x.variable);
    out += ", ";
    write_string_list(out, x.labels);
    out += ')';
  } else {
    const auto& x = std::get<RemoveProperty>(r.node);
    out += "Property(";
    write_expression(out, x.target);
    out += ", ";
    write_debug_string(out, x.key);
    out += ')';
  }
}

void write_remove(std::string& out, const RemoveClause& r) {
  out += "RemoveClause { items: [";
  for (std::size_t i = 0; i < r.items.size(); ++i) {
    if (i) out += ", ";
    write_remove_item(out, r.items[i]);
  }
  out += "] }";
}

void write_projection_item(std::string& out, const ProjectionItem& p) {
  out += "ProjectionItem { expression: ";
  write_expression(out, p.expression);
  out += ", alias: ";
  write_optional_string(out, p.alias);
  out += ", original_text: ";
  write_optional_string(out, p.original_text);
  out += " }";
}

void write_projection_items(std::string& out, const ProjectionItems& p) {
  // Asked first because `All` prints no item list. What remains is told apart by `star`:
  // `AllAnd([..])` for a star with listed items, `Explicit([..])` without a star.
  if (p.is_all()) {
    out += "All";
    return;
  }
  out += p.star ? "AllAnd([" : "Explicit([";
  for (std::size_t i = 0; i < p.items.size(); ++i) {
    if (i) out += ", ";
    write_projection_item(out, p.items[i]);
  }
  out += "])";
}

void write_order_item(std::string& out, const OrderItem& o) {
  out += "OrderItem { expression: ";
  write_expression(out, o.expression);
  out += ", direction: ";
  // A two-way choice: a direction other than ascending prints as `Descending`.
  out += o.direction == SortDirection::Ascending ? "Ascending" : "Descending";
  out += " }";
}

void write_projection(std::string& out, const Projection& p) {
  out += "Projection { distinct: ";
  write_bool(out, p.distinct);
  out += ", items: ";
  write_projection_items(out, p.items);
  out += ", order_by: ";
  // Tells a projection without an ordering (`None`) from one whose list is present but empty
  // (`Some([])`).
  if (p.order_by) {
    out += "Some([";
    for (std::size_t i = 0; i < p.order_by->size(); ++i) {
      if (i) out += ", ";
      write_order_item(out, (*p.order_by)[i]);
    }
    out += "])";
  } else {
    out += "None";
  }
  out += ", skip: ";
  write_optional_expression(out, p.skip);
  out += ", limit: ";
  write_optional_expression(out, p.limit);
  out += " }";
}

void write_with(std::string& out, const WithClause& w) {
  out += "WithClause { projection: ";
  write_projection(out, w.projection);
  out += ", where_clause: ";
  write_optional_expression(out, w.where_clause);
  out += " }";
}

void write_return(std::string& out, const ReturnClause& r) {
  out += "ReturnClause { projection: ";
  write_projection(out, r.projection);
  out += " }";
}

void write_unwind(std::string& out, const UnwindClause& u) {
  out += "UnwindClause { expression: ";
  write_expression(out, u.expression);
  out += ", variable: ";
  write_debug_string(out, u.variable);
  out += " }";
}

// Needed because the two functions call each other: a FOREACH holds update clauses, and one of
// those may be another FOREACH.
void write_foreach(std::string& out, const ForeachClause& f);

// Each branch writes a tag with an open parenthesis, which is closed once after the chain of
// branches. A new branch must therefore leave its parenthesis open.
void write_update(std::string& out, const UpdateClause& u) {
  std::visit(
      [&](const auto& x) {
        using T = std::remove_cvref_t<decltype(x)>;
        if constexpr (std::is_same_v<T, CreateClause>) {
          out += "Create(";
          write_create(out, x);
        } else if constexpr (std::is_same_v<T, MergeClause>) {
          out += "Merge(";
          write_merge(out, x);
        } else if constexpr (std::is_same_v<T, SetClause>) {
          out += "Set(";
          write_set(out, x);
        } else if constexpr (std::is_same_v<T, DeleteClause>) {
          out += "Delete(";
          write_delete(out, x);
        } else if constexpr (std::is_same_v<T, RemoveClause>) {
          out += "Remove(";
          write_remove(out, x);
        } else {
          // Takes the one alternative left over, the nested FOREACH. Nesting here recurses on the
          // call stack.
          out += "Foreach(";
          write_foreach(out, x);
        }
        out += ')';
      },
      u.node);
}

void write_foreach(std::string& out, const ForeachClause& f) {
  out += "ForeachClause { variable: ";
  write_debug_string(out, f.variable);
  out += ", expression: ";
  write_expression(out, f.expression);
  out += ", clauses: [";
  for (std::size_t i = 0; i < f.clauses.size(); ++i) {
    if (i) out += ", ";
    write_update(out, f.clauses[i]);
  }
  out += "] }";
}

void write_procedure(std::string& out, const ProcedureCall& p) {
  out += "ProcedureCall { namespace: ";
  write_string_list(out, p.namespace_);
  out += ", name: ";
  write_debug_string(out, p.name);
  out += ", arguments: ";
  write_expression_list(out, p.arguments);
  out += " }";
}

void write_yield_item(std::string& out, const YieldItem& y) {
  out += "YieldItem { name: ";
  write_debug_string(out, y.name);
  out += ", alias: ";
  write_optional_string(out, y.alias);
  out += " }";
}

void write_yield_items(std::string& out, const YieldItems& y) {
  // When `all` is set the items are not looked at, so anything stored in them does not show in the
  // text.
  if (y.all) {
    out += "All";
    return;
  }
  out += "Explicit([";
  for (std::size_t i = 0; i < y.items.size(); ++i) {
    if (i) out += ", ";
    write_yield_item(out, y.items[i]);
  }
  out += "])";
}

void write_yield(std::string& out, const YieldClause& y) {
  out += "YieldClause { items: ";
  write_yield_items(out, y.items);
  out += ", where_clause: ";
  write_optional_expression(out, y.where_clause);
  out += " }";
}

void write_call(std::string& out, const CallClause& c) {
  out += "CallClause { procedure: ";
  write_procedure(out, c.procedure);
  out += ", yield_items: ";
  // A call without a yield clause prints `None`; one with it prints the clause's record, including
  // its own optional filter.
  if (c.yield_items) {
    out += "Some(";
    write_yield(out, *c.yield_items);
    out += ')';
  } else {
    out += "None";
  }
  out += " }";
}

// The tag comes from the kind and the body from the payload's own writer. Match and OptionalMatch
// share both payload and writer, so the tag is the only difference between them in the text.
void write_clause(std::string& out, const Clause& c) {
  switch (c.kind()) {
    case Clause::Kind::Match: out += "Match("; write_match(out, c.match()); break;
    case Clause::Kind::OptionalMatch: out += "OptionalMatch("; write_match(out, c.match()); break;
    case Clause::Kind::Create: out += "Create("; write_create(out, c.create()); break;
    case Clause::Kind::Merge: out += "Merge("; write_merge(out, c.merge()); break;
    case Clause::Kind::Delete: out += "Delete("; write_delete(out, c.delete_()); break;
    case Clause::Kind::Set: out += "Set("; write_set(out, c.set()); break;
    case Clause::Kind::Remove: out += "Remove("; write_remove(out, c.remove()); break;
    case Clause::Kind::With: out += "With("; write_with(out, c.with()); break;
    case Clause::Kind::Return: out += "Return("; write_return(out, c.return_()); break;
    case Clause::Kind::Unwind: out += "Unwind("; write_unwind(out, c.unwind()); break;
    case Clause::Kind::Foreach: out += "Foreach("; write_foreach(out, c.foreach()); break;
    case Clause::Kind::Call: out += "Call("; write_call(out, c.call()); break;
  }
  // Closes the parenthesis opened by the case taken, so a case must not close it itself.
  out += ')';
}

void write_single_query(std::string& out, const SingleQuery& q) {
  out += "SingleQuery { clauses: [";
  for (std::size_t i = 0; i < q.clauses.size(); ++i) {
    if (i) out += ", ";
    write_clause(out, q.clauses[i]);
  }
  out += "] }";
}

void write_query(std::string& out, const Query& q) {
  out += "Query { parts: [";
  for (std::size_t i = 0; i < q.parts.size(); ++i) {
    if (i) out += ", ";
    write_single_query(out, q.parts[i]);
  }
  out += "], union_all: ";
  // Printed for a query with a single part as well, where there is nothing to combine.
  write_bool(out, q.union_all);
  out += " }";
}

// Creating and dropping a constraint share this layout, so the caller passes the record's name. A
// kind other than `Unique` prints as `NotNull`.
void write_constraint(std::string& out, std::string_view name, const ConstraintSpec& c) {
  out += name;
  out += " { variable: ";
  write_debug_string(out, c.variable);
  out += ", label: ";
  write_debug_string(out, c.label);
  out += ", property: ";
  write_debug_string(out, c.property);
  out += ", kind: ";
  out += c.kind == ConstraintKind::Unique ? "Unique" : "NotNull";
  out += ", relationship: ";
  write_bool(out, c.relationship);
  out += " }";
}

// Runs a writer on a fresh string. `F` is deduced from the function's name, so the `write_*`
// functions passed here must not be overloaded.
template <class T, class F>
std::string make(const T& value, F write) {
  std::string out;
  write(out, value);
  return out;
}

// For payload records that have an `expand` overload but no writer. Starting from the record
// leaves out the expression's wrapper: a call prints `FunctionCall { .. }` and not
// `FunctionCall(FunctionCall { .. })`.
template <class T>
std::string render_record(const T& value) {
  std::string out;
  render(out, &value);
  return out;
}

}  // namespace

// Writes `s` in double quotes with escapes, one code point at a time. The input need not be valid
// UTF-8, and an empty string gives just the two quotes.
void write_debug_string(std::string& out, std::string_view s) {
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    std::uint32_t cp = 0;
    const std::size_t len = decode_utf8(s, i, cp);
    if (len == 0) {
      // An invalid byte is shown in hex and skipped alone, so decoding resumes at the very next
      // byte. The bytes 61 ff 62 print as `"a\x{ff}b"`.
      out += std::format("\\x{{{:02x}}}", static_cast<unsigned char>(s[i]));
      ++i;
      continue;
    }
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case 0: out += "\\0"; break;
      default:
        if (hidden(cp)) {
          append_escape_u(out, cp);
        } else {
          // Copies the original bytes of the whole sequence, so printable text outside ASCII stays
          // readable.
          out.append(s.substr(i, len));
        }
    }
    i += len;
  }
  out += '"';
}

// Writes the shortest digits that read back as the same double, and keeps floats distinct from
// integers: a finite value contains a point or an exponent, so 1 prints `1.0`.
void write_debug_float(std::string& out, double d) {
  // Tested before the sign is written, so a NaN with its sign bit set still prints plain `NaN`.
  if (std::isnan(d)) {
    out += "NaN";
    return;
  }
  if (std::isinf(d)) {
    out += d < 0 ? "-inf" : "inf";
    return;
  }
  // Looks at the sign bit because `d < 0` is false for negative zero, which has to print `-0.0`.
  // From here on only the magnitude is used.
  if (std::signbit(d)) out += '-';
  const double a = std::fabs(d);
  // Zero is below 1e-4 and would otherwise take the exponent form and print `0e0`.
  if (a == 0) {
    out += "0.0";
    return;
  }
  // Shortest round-trip digits and the decimal exponent, from the scientific
  // form "d.ddde[+-]xx".
  char buf[64];
  // Without a precision argument `to_chars` gives the shortest round-trip form. That is at most 17
  // digits, a point and a five-character exponent, so the buffer cannot run out and the error code
  // is not consulted.
  const auto res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  const std::size_t e_pos = sci.find('e');
  std::string digits;
  // Drops the point to leave bare digits: 1234.5 arrives as `1.2345e+03` and yields the digits
  // `12345` with exponent 3.
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  const std::string_view exp_text = sci.substr(e_pos + 1);
  // `from_chars` accepts a leading minus but not a plus, so a plus has to be stepped over or the
  // exponent would stay 0.
  std::from_chars(exp_text.data() + (exp_text[0] == '+' ? 1 : 0), exp_text.data() + exp_text.size(), exponent);
  // Very large and very small values use the exponent form: 1e16 prints `1e16` and 0.00001 prints
  // `1e-5`. Just inside the limits, 1e15 prints `1000000000000000.0` and 0.0001 prints `0.0001`.
  if (a >= 1e16 || a < 1e-4) {
    out += digits[0];
    // The point is written only if digits follow it: 1.5e20 has the digits `15` and prints
    // `1.5e20`, while 1e20 prints `1e20`.
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += std::format("e{}", exponent);
    return;
  }
  if (exponent >= 0) {
    const std::size_t int_len = static_cast<std::size_t>(exponent) + 1;
    // No digits are left for the fraction, so zeros fill up the integer part. 1500 has the digits
    // `15` and `int_len` 4, which adds two zeros and gives `1500.0`.
    if (digits.size() <= int_len) {
      out += digits;
      out.append(int_len - digits.size(), '0');
      out += ".0";
    } else {
      // The point falls inside the digits: 1234.5 splits `12345` after four digits into `1234` and
      // `5`.
      out.append(digits, 0, int_len);
      out += '.';
      out.append(digits, int_len);
    }
  } else {
    out += "0.";
    // An exponent of -1 puts the first digit right after the point, and each step lower adds one
    // zero. 0.0025 has the digits `25` and exponent -3, so two zeros go in between.
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  }
}

std::string debug_string(const Expression& e) { return make(e, write_expression); }
std::string debug_string(const Literal& l) { return make(l, write_literal); }
// These six records go through `render_record`, since their text is produced by `expand` and not
// by a writer that appends directly.
std::string debug_string(const FunctionCall& f) { return render_record(f); }
std::string debug_string(const CaseExpression& c) { return render_record(c); }
std::string debug_string(const ListComprehension& c) { return render_record(c); }
std::string debug_string(const PatternComprehension& c) { return render_record(c); }
std::string debug_string(const QuantifierExpression& q) { return render_record(q); }
std::string debug_string(const ReduceExpression& r) { return render_record(r); }

// Parts of a pattern can be printed alone; the text is the same as the one they have inside a
// larger pattern.
std::string debug_string(const Pattern& p) { return make(p, write_pattern); }
std::string debug_string(const PatternPart& p) { return make(p, write_part); }
std::string debug_string(const PatternElement& e) { return make(e, write_element); }
std::string debug_string(const PatternChain& c) { return make(c, write_chain); }
std::string debug_string(const NodePattern& n) { return make(n, write_node); }
std::string debug_string(const RelationshipPattern& r) { return make(r, write_relationship); }
std::string debug_string(const RelationshipLength& l) { return make(l, write_length); }
std::string debug_string(const PatternProperties& p) { return make(p, write_properties); }

std::string debug_string(const Query& q) { return make(q, write_query); }
std::string debug_string(const SingleQuery& q) { return make(q, write_single_query); }
// Prints the tagged form, such as `Match(MatchClause { .. })`; the overloads for the single clause
// types print the record without the tag.
std::string debug_string(const Clause& c) { return make(c, write_clause); }
std::string debug_string(const MatchClause& m) { return make(m, write_match); }
std::string debug_string(const MatchHint& h) { return make(h, write_hint); }
std::string debug_string(const CreateClause& c) { return make(c, write_create); }
std::string debug_string(const MergeClause& m) { return make(m, write_merge); }
std::string debug_string(const DeleteClause& d) { return make(d, write_delete); }
std::string debug_string(const SetClause& s) { return make(s, write_set); }
std::string debug_string(const SetItem& s) { return make(s, write_set_item); }
std::string debug_string(const RemoveClause& r) { return make(r, write_remove); }
std::string debug_string(const RemoveItem& r) { return make(r, write_remove_item); }
std::string debug_string(const WithClause& w) { return make(w, write_with); }
std::string debug_string(const ReturnClause& r) { return make(r, write_return); }
std::string debug_string(const Projection& p) { return make(p, write_projection); }
std::string debug_string(const ProjectionItems& p) { return make(p, write_projection_items); }
std::string debug_string(const ProjectionItem& p) { return make(p, write_projection_item); }
std::string debug_string(const OrderItem& o) { return make(o, write_order_item); }
std::string debug_string(const UnwindClause& u) { return make(u, write_unwind); }
std::string debug_string(const ForeachClause& f) { return make(f, write_foreach); }
std::string debug_string(const UpdateClause& u) { return make(u, write_update); }
std::string debug_string(const CallClause& c) { return make(c, write_call); }
std::string debug_string(const ProcedureCall& p) { return make(p, write_procedure); }
std::string debug_string(const YieldClause& y) { return make(y, write_yield); }
std::string debug_string(const YieldItems& y) { return make(y, write_yield_items); }
std::string debug_string(const YieldItem& y) { return make(y, write_yield_item); }

std::string debug_string(const Statement& s) {
  std::string out;
  // There is no default case, so a statement kind that is not listed would return an empty string.
  switch (s.kind()) {
    case Statement::Kind::CreateIndex:
    case Statement::Kind::DropIndex: {
      const bool create = s.kind() == Statement::Kind::CreateIndex;
      // The conditional evaluates only the branch it selects. That matters because `std::get` on
      // the alternative not held would throw.
      const std::string& label = create ? std::get<CreateIndex>(s.node).label : std::get<DropIndex>(s.node).label;
      const std::string& property =
          create ? std::get<CreateIndex>(s.node).property : std::get<DropIndex>(s.node).property;
      out += create ? "CreateIndex { label: " : "DropIndex { label: ";
      write_debug_string(out, label);
      out += ", property: ";
      write_debug_string(out, property);
      out += " }";
      break;
    }
    case Statement::Kind::CreateConstraint:
      write_constraint(out, "CreateConstraint", std::get<CreateConstraint>(s.node));
      break;
    case Statement::Kind::DropConstraint:
      write_constraint(out, "DropConstraint", std::get<DropConstraint>(s.node));
      break;
    case Statement::Kind::Query:
      // The statement kind wraps the record of the same name, so the text begins `Query(Query {
      // parts: [`. Index and constraint statements print their record without such a wrapper.
      out += "Query(";
      write_query(out, std::get<Query>(s.node));
      out += ')';
      break;
  }
  return out;
}

}  // namespace vyn::ast
