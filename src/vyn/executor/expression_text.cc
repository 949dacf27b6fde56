/*
 * Two separate mechanisms work on the syntax tree here. Rendering recurses through render, which
 * appends to one shared string and carries a depth that cuts off deep trees; render_operand calls
 * back into it to decide on parentheses around binary operands. The searches for aggregates and
 * variables go through walk instead, which keeps its own stack and so doesn't recurse per tree
 * level. Column naming falls back on rendering only when an item brings no text of its own. No
 * state is kept between calls.
 */
#include "vyn/executor/expression_text.h"

#include <charconv>
#include <cmath>
#include <ranges>

#include "vyn/ast/children.h"
#include "vyn/executor/functions/registry.h"
#include "vyn/runtime/stack_room.h"

namespace vyn {

using ast::BinaryOperator;

// Gives the bare operator; render puts the spaces around it. The switch has no default, so the "?"
// after it is reached only by a value outside the listed operators.
std::string_view binary_operator_text(BinaryOperator op) {
  switch (op) {
    case BinaryOperator::Add: return "+";
    case BinaryOperator::Subtract: return "-";
    case BinaryOperator::Multiply: return "*";
    case BinaryOperator::Divide: return "/";
    case BinaryOperator::Modulo: return "%";
    case BinaryOperator::Power: return "^";
    case BinaryOperator::Equal: return "=";
    case BinaryOperator::NotEqual: return "<>";
    case BinaryOperator::LessThan: return "<";
    case BinaryOperator::LessThanOrEqual: return "<=";
    case BinaryOperator::GreaterThan: return ">";
    case BinaryOperator::GreaterThanOrEqual: return ">=";
    case BinaryOperator::And: return "AND";
    case BinaryOperator::Or: return "OR";
    case BinaryOperator::Xor: return "XOR";
    case BinaryOperator::RegexMatch: return "=~";
  }
  return "?";
}

using ast::Expression;

namespace {

// Deeper subtrees are rendered as "..." instead of recursing further.
constexpr int kMaxRenderDepth = 500;

// Binding strength, higher binds tighter; only the order of the numbers matters. render_operand
// compares an operand's level with its parent's: under * (6) an operand a + b (5) is wrapped,
// giving (a + b) * c, while under + an operand a * b stays bare. A new operator falls into the
// comparison level unless it gets a case here.
int binary_level(BinaryOperator op) {
  switch (op) {
    case BinaryOperator::Add:
    case BinaryOperator::Subtract: return 5;
    case BinaryOperator::Multiply:
    case BinaryOperator::Divide:
    case BinaryOperator::Modulo: return 6;
    case BinaryOperator::Power: return 7;
    case BinaryOperator::And: return 3;
    case BinaryOperator::Or: return 1;
    case BinaryOperator::Xor: return 2;
    default: return 4;  // the six comparisons and =~
  }
}

// "NOT " carries its own trailing space because render writes the operand directly after this
// text; the signs attach without one, as in -x.
std::string_view unary_text(ast::UnaryOperator op) {
  switch (op) {
    case ast::UnaryOperator::Not: return "NOT ";
    case ast::UnaryOperator::Negate: return "-";
    case ast::UnaryOperator::Positive: return "+";
  }
  return "";
}

// The spaces on both sides are part of the text, unlike binary_operator_text, since render adds
// none for string predicates.
std::string_view string_op_text(ast::StringOperator op) {
  switch (op) {
    case ast::StringOperator::StartsWith: return " STARTS WITH ";
    case ast::StringOperator::EndsWith: return " ENDS WITH ";
    case ast::StringOperator::Contains: return " CONTAINS ";
  }
  return " ";
}

// Floats go through render_float, so the float 2.0 comes out as 2, the same text as the integer.
std::string render_literal(const ast::Literal& lit) {
  switch (lit.kind()) {
    case ast::Literal::Kind::Null: return "null";
    case ast::Literal::Kind::Boolean: return std::get<bool>(lit.value) ? "true" : "false";
    case ast::Literal::Kind::Integer: return std::to_string(std::get<std::int64_t>(lit.value));
    case ast::Literal::Kind::Float: return render_float(std::get<double>(lit.value));
    case ast::Literal::Kind::String: return "'" + lit.text() + "'";
  }
  return "null";
}

// Declared ahead because render_operand and render call each other.
void render(const Expression& e, std::string& out, int depth);

// `items` written one after the other by `each`, separated by ", ".
template <class Items, class Each>
void render_joined(const Items& items, std::string& out, Each each) {
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += ", ";
    first = false;
    each(item);
  }
}

// Writes one side of a binary operator whose level is `level`. Only an operand that is itself a
// binary operation of a lower level gets parentheses from here; a Parenthesized node writes its
// own in render. The depth is passed on unchanged, as render does the counting.
void render_operand(const Expression& operand, int level, std::string& out, int depth) {
  const auto* bin = operand.get_if<ast::BinaryOp>();
  if (bin != nullptr && binary_level(bin->op) < level) {
    out += '(';
    render(operand, out, depth);
    out += ')';
  } else {
    render(operand, out, depth);
  }
}

void render(const Expression& e, std::string& out, int depth) {
  // depth is a by-value copy, so it measures the path from the root and not the nodes seen so far.
  // The root runs at 1, and a node at 501 becomes "...". The remaining stack is asked for only at
  // every eighth level (8, 16, ...), which can end the descent before the fixed limit does.
  if (++depth > kMaxRenderDepth || ((depth & 7) == 0 && runtime::stack_low())) {
    out += "...";
    return;
  }
  using K = Expression::Kind;
  switch (e.kind()) {
    case K::Literal: out += render_literal(e.as<ast::Literal>()); return;
    case K::Parameter: out += '$'; out += e.as<ast::Parameter>().name; return;
    case K::Variable: out += e.as<ast::Variable>().name; return;
    case K::PropertyAccess: {
      const auto& p = e.as<ast::PropertyAccess>();
      // An indexed or sliced object is wrapped before the key: key b on a[0] gives (a[0]).b, while
      // a chain of keys such as a.b.c stays bare.
      auto ok = p.object->kind();
      if (ok == K::IndexAccess || ok == K::ListSlice) {
        out += '(';
        render(*p.object, out, depth);
        out += ')';
      } else {
        render(*p.object, out, depth);
      }
      out += '.';
      out += p.key;
      return;
    }
    case K::IndexAccess: {
      const auto& i = e.as<ast::IndexAccess>();
      render(*i.object, out, depth);
      out += '[';
      render(*i.index, out, depth);
      out += ']';
      return;
    }
    case K::ListSlice: {
      const auto& s = e.as<ast::ListSlice>();
      render(*s.list, out, depth);
      out += '[';
      // Either bound may be absent and then leaves its side empty: list[..3], list[1..] or
      // list[..].
      if (s.from) render(*s.from, out, depth);
      out += "..";
      if (s.to) render(*s.to, out, depth);
      out += ']';
      return;
    }
    case K::LabelCheck: {
      const auto& l = e.as<ast::LabelCheck>();
      render(*l.expression, out, depth);
      // Labels follow the expression one by one, each with its own colon, as in n:A:B.
      for (const auto& label : l.labels) {
        out += ':';
        out += label;
      }
      return;
    }
    case K::BinaryOp: {
      const auto& b = e.as<ast::BinaryOp>();
      int level = binary_level(b.op);
      render_operand(*b.left, level, out, depth);
      ((out += ' ') += binary_operator_text(b.op)) += ' ';
      render_operand(*b.right, level, out, depth);
      return;
    }
    case K::UnaryOp: {
      const auto& u = e.as<ast::UnaryOp>();
      out += unary_text(u.op);
      render(*u.operand, out, depth);
      return;
    }
    case K::FunctionCall: {
      const auto& f = e.as<ast::FunctionCall>();
      // Writes the name as the call node holds it; contains_aggregate looks a call up by
      // qualified_name() instead.
      out += f.name;
      out += f.distinct ? "(DISTINCT " : "(";
      render_joined(f.arguments, out, [&](const Expression& a) { render(a, out, depth); });
      out += ')';
      return;
    }
    case K::List:
      out += '[';
      render_joined(e.as<ast::List>().elements, out, [&](const Expression& item) { render(item, out, depth); });
      out += ']';
      return;
    case K::Map:
      out += '{';
      render_joined(e.as<ast::Map>().entries.entries, out, [&](const auto& entry) {
        (out += entry.first) += ": ";
        render(entry.second, out, depth);
      });
      out += '}';
      return;
    // From here on several kinds are written as a fixed placeholder without looking at their
    // children. Two different CASE expressions therefore render alike, and the text can't be used
    // to tell such expressions apart.
    case K::Case: out += "CASE"; return;
    case K::ListComprehension:
    case K::PatternComprehension: out += "[...]"; return;
    case K::ExistsSubquery: out += "EXISTS {...}"; return;
    case K::CountAll: out += "count(*)"; return;
    case K::StringPredicate: {
      const auto& s = e.as<ast::StringPredicate>();
      render(*s.left, out, depth);
      out += string_op_text(s.op);
      render(*s.right, out, depth);
      return;
    }
    case K::InPredicate: {
      const auto& p = e.as<ast::InPredicate>();
      render(*p.element, out, depth);
      out += " IN ";
      render(*p.list, out, depth);
      return;
    }
    case K::NullPredicate: {
      const auto& n = e.as<ast::NullPredicate>();
      render(*n.expression, out, depth);
      out += n.is_null ? " IS NULL" : " IS NOT NULL";
      return;
    }
    case K::Reduce: out += "reduce(...)"; return;
    case K::Quantifier: out += "quantifier(...)"; return;
    case K::PatternPredicate: out += "(pattern)"; return;
    case K::Parenthesized:
      out += '(';
      render(*e.as<ast::Parenthesized>().inner, out, depth);
      out += ')';
      return;
  }
}

// Calls `f` on the expression children of `e` in walk order. The children of
// pattern comprehensions belong to their own scope and are not walked here;
// label checks are looked into only when `into_label_check`.
template <class F>
void for_each_child(const Expression& e, bool into_label_check, F&& f) {
  using K = Expression::Kind;
  // Only the children are skipped: walk has already visited the comprehension or label check node
  // itself by the time it asks for them.
  if (e.kind() == K::PatternComprehension) return;
  if (e.kind() == K::LabelCheck && !into_label_check) return;
  ast::for_each_child(e.node, f);
}

// Pre-order, left-to-right walk with an explicit stack; `visit` returns true
// to stop the walk.
template <class Visit>
bool walk(const Expression& root, bool into_label_check, Visit&& visit) {
  // Holds pointers into the tree, so the tree has to stay unchanged while the walk runs.
  std::vector<const Expression*> stack{&root};
  std::vector<const Expression*> children;
  while (!stack.empty()) {
    const Expression* e = stack.back();
    stack.pop_back();
    if (visit(*e)) return true;
    // The buffer is emptied, not remade, so its capacity serves the next node.
    children.clear();
    for_each_child(*e, into_label_check, [&](const Expression& c) { children.push_back(&c); });
    // Pushed in reverse so that the leftmost child is popped first. For a + b * c the visits are
    // +, a, *, b, c; pushing in child order would reverse what collect_variables returns.
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
  return false;
}

}  // namespace

// NaN and the infinities are settled first so that their spelling is fixed here, whereas to_chars
// may write a sign on a NaN.
std::string render_float(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Fixed notation without a precision gives the shortest digits that read back to the same
  // double. The largest doubles take 309 digits before the point and the smallest need fewer than
  // 350 characters in all, so the buffer can't run out and r.ec isn't looked at.
  char buf[1100];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  // to_chars writes no terminating null, so the end comes from r.ptr.
  return std::string(buf, r.ptr);
}

std::string render_expression(const Expression& expression) {
  std::string out;
  render(expression, out, 0);
  return out;
}

// Rendering is the last resort, so placeholders and "..." can reach a column name only for an item
// with neither alias nor original text.
std::string projection_column_name(const ast::ProjectionItem& item) {
  if (item.alias) return *item.alias;
  if (item.original_text) return *item.original_text;
  return render_expression(item.expression);
}

// Gives one name per item in item order; equal names are kept, so positions match the items.
std::vector<std::string> projection_column_names(std::span<const ast::ProjectionItem> items) {
  return items | std::views::transform(projection_column_name) | std::ranges::to<std::vector>();
}

// Stops at the first hit. An aggregate inside a label check or a pattern comprehension isn't
// found, because the walk doesn't enter either of them here.
bool contains_aggregate(const Expression& expression) {
  return walk(expression, /*into_label_check=*/false, [](const Expression& e) {
    if (e.kind() == Expression::Kind::CountAll) return true;
    if (const auto* f = e.get_if<ast::FunctionCall>()) return is_aggregate_function(f->qualified_name());
    return false;
  });
}

// Label checks are entered here, so n:Person reports n. The visitor returns false throughout,
// which keeps the walk going to the end: a + b * a gives a, b, a. Variables used only within a
// pattern comprehension are left out.
std::vector<std::string> collect_variables(const Expression& expression) {
  std::vector<std::string> out;
  walk(expression, /*into_label_check=*/true, [&](const Expression& e) {
    if (const auto* v = e.get_if<ast::Variable>()) out.push_back(v->name);
    return false;
  });
  return out;
}

}  // namespace vyn
