// The rows of UNWIND list AS variable: the check that the list is a list
// (or Null), and one output row per element handed to a sink. Shared by the
// clause loop (unwind.h) and the streamed pipeline (operators/unwind_op.h).
#pragma once

#include <cstdint>
#include <format>
#include <utility>

#include "vyn/ast/syntax_tree.h"
#include "vyn/executor/record.h"
#include "vyn/result/error.h"
#include "vyn/runtime/interrupt.h"

namespace vyn::unwind_detail {

// The value of an UNWIND's expression when it is a list or Null, the
// error otherwise.
inline QueryResultOr<Value> checked_list(QueryResultOr<Value> v) {
  if (v && !v->is_null() && !v->is_list()) {
    return std::unexpected(QueryError::type(std::format("UNWIND requires a list, got {}", v->type_name())));
  }
  return v;
}

// One output row per value value_at(0) ... value_at(n - 1), handed to `sink`.
template <class ValueAt, class Sink>
QueryResultOr<void> emit_values(const ast::UnwindClause& clause, std::uint64_t n, ValueAt value_at, Record row,
                                Sink& sink) {
  if (n == 0) return {};
  // Every output row is the input row with the variable set: one pattern
  // row, copied for every value but the last.
  Record pattern = std::move(row);
  pattern.insert(clause.variable, Value());
  const std::size_t slot = pattern.layout()->find(clause.variable);
  for (std::uint64_t i = 0; i < n; ++i) {
    if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
    QueryResultOr<void> taken;
    if (i + 1 == n) {
      pattern.value_at(slot) = value_at(i);
      taken = sink(std::move(pattern));
    } else {
      Record out = pattern;
      out.value_at(slot) = value_at(i);
      taken = sink(std::move(out));
    }
    if (!taken) return taken;
  }
  return {};
}

// One output row per element of `list` (a list or Null), handed to `sink`.
template <class Sink>
QueryResultOr<void> emit(const ast::UnwindClause& clause, const Value& list, Record row, Sink& sink) {
  if (list.is_null()) return {};
  const ValueList& items = list.as_list();
  return emit_values(clause, items.size(), [&](std::uint64_t i) -> const Value& { return items[i]; }, std::move(row),
                     sink);
}

}  // namespace vyn::unwind_detail
