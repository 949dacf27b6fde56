// The one list of an expression's direct children.
//
// for_each_child(node, f) calls f(child) for every Expression held directly in
// the node's payload, in source order: boxed operands, call arguments, list
// elements, map values, CASE alternatives, comprehension parts. Absent
// optional parts are skipped. Expressions inside patterns and EXISTS
// subqueries are not visited: they hang off records of their own.
//
// Works on const and mutable nodes (f receives `const Expression&` or
// `Expression&` accordingly). Everything that walks a tree without recursion
// (release, depth, the executor's walks) goes through this function, so a new
// expression kind is taught here once.
#pragma once

#include <array>
#include <cstddef>
#include <type_traits>
#include <variant>
#include <vector>

#include "vyn/ast/syntax_tree.h"

namespace vyn::ast {

template <class NodeT, class F>
  requires std::is_same_v<std::remove_cvref_t<NodeT>, Expression::Node>
void for_each_child(NodeT& node, F&& f) {
  auto box = [&](auto& b) {
    if (b) f(*b);
  };
  std::visit(
      [&](auto& x) {
        using T = std::remove_cvref_t<decltype(x)>;
        if constexpr (std::is_same_v<T, PropertyAccess>) {
          box(x.object);
        } else if constexpr (std::is_same_v<T, IndexAccess>) {
          box(x.object);
          box(x.index);
        } else if constexpr (std::is_same_v<T, ListSlice>) {
          box(x.list);
          box(x.from);
          box(x.to);
        } else if constexpr (std::is_same_v<T, LabelCheck>) {
          box(x.expression);
        } else if constexpr (std::is_same_v<T, BinaryOp>) {
          box(x.left);
          box(x.right);
        } else if constexpr (std::is_same_v<T, UnaryOp>) {
          box(x.operand);
        } else if constexpr (std::is_same_v<T, FunctionCall>) {
          for (auto& a : x.arguments) f(a);
        } else if constexpr (std::is_same_v<T, List>) {
          for (auto& a : x.elements) f(a);
        } else if constexpr (std::is_same_v<T, Map>) {
          for (auto& entry : x.entries.entries) f(entry.second);
        } else if constexpr (std::is_same_v<T, CaseExpression>) {
          box(x.operand);
          for (auto& alt : x.alternatives) {
            box(alt.when);
            box(alt.then);
          }
          box(x.default_);
        } else if constexpr (std::is_same_v<T, ListComprehension>) {
          box(x.list);
          box(x.filter);
          box(x.projection);
        } else if constexpr (std::is_same_v<T, PatternComprehension>) {
          box(x.filter);
          box(x.projection);
        } else if constexpr (std::is_same_v<T, StringPredicate>) {
          box(x.left);
          box(x.right);
        } else if constexpr (std::is_same_v<T, InPredicate>) {
          box(x.element);
          box(x.list);
        } else if constexpr (std::is_same_v<T, NullPredicate>) {
          box(x.expression);
        } else if constexpr (std::is_same_v<T, ReduceExpression>) {
          box(x.init);
          box(x.list);
          box(x.expression);
        } else if constexpr (std::is_same_v<T, QuantifierExpression>) {
          box(x.list);
          box(x.condition);
        } else if constexpr (std::is_same_v<T, Parenthesized>) {
          box(x.inner);
        }
      },
      node);
}

// Whether an expression of kind `k` makes its value from its children's
// values alone: an operator, an index or slice, a list or map literal, CASE,
// a predicate or parentheses. It names no variable, binds no name, calls no
// function and matches nothing.
inline bool computes_from_children(Expression::Kind k) {
  using K = Expression::Kind;
  switch (k) {
    case K::IndexAccess:
    case K::ListSlice:
    case K::BinaryOp:
    case K::UnaryOp:
    case K::List:
    case K::Map:
    case K::Case:
    case K::StringPredicate:
    case K::InPredicate:
    case K::NullPredicate:
    case K::Parenthesized: return true;
    default: return false;
  }
}

// Where a walk (walk_subexpressions) goes from an expression it visited:
// into its children, past them, or nowhere (it stops).
enum class Walk { Into, Past, Stop };

// Visits `root` and the expressions below it (through for_each_child,
// without recursion, the last child first), going where `visit` says of
// each. Whether the walk ran to its end (no visit said Stop). The
// expressions still to visit sit in a small array, spilling into the heap
// only for a wide tree: a walk asked once per row allocates nothing.
template <class Visit>
bool walk_subexpressions(const Expression& root, Visit&& visit) {
  constexpr std::size_t kInline = 32;
  std::array<const Expression*, kInline> near;
  std::vector<const Expression*> far;  // the pending past the first kInline
  std::size_t pending = 0;
  auto push = [&](const Expression& e) {
    if (pending < kInline) {
      near[pending] = &e;
    } else {
      far.push_back(&e);
    }
    ++pending;
  };
  push(root);
  while (pending != 0) {
    --pending;
    const Expression* e = nullptr;
    if (pending < kInline) {
      e = near[pending];
    } else {
      e = far.back();
      far.pop_back();
    }
    const Walk next = visit(*e);
    if (next == Walk::Stop) return false;
    if (next == Walk::Into) for_each_child(e->node, push);
  }
  return true;
}

// Whether `pred` holds for `root` or any expression below it.
template <class Pred>
bool any_subexpression(const Expression& root, Pred&& pred) {
  return !walk_subexpressions(root, [&](const Expression& e) { return pred(e) ? Walk::Stop : Walk::Into; });
}

}  // namespace vyn::ast
