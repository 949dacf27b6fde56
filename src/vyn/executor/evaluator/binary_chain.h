// fold_binary_chain: evaluates a left-deep chain of binary operators
// (a OR b OR c ..., count(*) + 1 + 1 ...) in a loop instead of by recursion,
// so a chain of any length costs no nesting.
//
// Who: the expression evaluator and the aggregate-context evaluator; each
// says how an operand is evaluated and how one operator is applied.
#pragma once

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

#include "vyn/ast/syntax_tree.h"
#include "vyn/result/error.h"
#include "vyn/result/value.h"

namespace vyn {

// A small stack of pointers that spills to the heap only when long.
template <class T, std::size_t N>
class SmallStack {
 public:
  void push(T v) {
    if (size_ < N) {
      inline_[size_] = v;
    } else {
      spill_.push_back(v);
    }
    ++size_;
  }
  std::size_t size() const { return size_; }
  T operator[](std::size_t i) const { return i < N ? inline_[i] : spill_[i - N]; }

 private:
  std::array<T, N> inline_{};
  std::vector<T> spill_;
  std::size_t size_ = 0;
};

// Walks down the left operands of `top` (parentheses included) to the first
// operand that is no binary operator, evaluates it with `operand`, then
// applies the operators from the innermost out with
// `apply(const ast::BinaryOp&, Value left)`, which evaluates the right
// operand itself (so AND and OR may skip it). The first error ends the fold.
template <class Operand, class Apply>
QueryResultOr<Value> fold_binary_chain(const ast::BinaryOp& top, Operand&& operand, Apply&& apply) {
  SmallStack<const ast::BinaryOp*, 8> spine;
  const ast::Expression* leftmost = nullptr;
  for (const ast::BinaryOp* b = &top;;) {
    spine.push(b);
    const ast::Expression* l = b->left.get();
    while (const auto* p = l->get_if<ast::Parenthesized>()) l = p->inner.get();
    if (const auto* next = l->get_if<ast::BinaryOp>()) {
      b = next;
    } else {
      leftmost = l;
      break;
    }
  }
  QueryResultOr<Value> acc = operand(*leftmost);
  if (!acc) return acc;
  for (std::size_t i = spine.size(); i-- > 0;) {
    acc = apply(*spine[i], std::move(*acc));
    if (!acc) return acc;
  }
  return acc;
}

}  // namespace vyn
