// UNWIND list AS variable: one output row per list element per input row;
// Null yields nothing; any other value fails with "UNWIND requires a list,
// got {}". Part of the clause loop.
//
// UnwindSources gives what one input row unwinds, for the streamed pipeline
// (operators/unwind_op.h) to hand on; execute_unwind_clause unwinds a list
// of rows (the plain plan) the same way, row after row.
#pragma once

#include <cstdint>
#include <format>
#include <optional>
#include <utility>
#include <vector>

#include "vyn/ast/syntax_tree.h"
#include "vyn/executor/clause_facts.h"
#include "vyn/executor/evaluator/compiled_expression.h"
#include "vyn/executor/execution_context.h"
#include "vyn/executor/record.h"
#include "vyn/runtime/interrupt.h"

namespace vyn {

namespace unwind_detail {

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

// emit() over the integers of `range`.
template <class Sink>
QueryResultOr<void> emit_range(const ast::UnwindClause& clause, const IntegerRange& range, Record row, Sink& sink) {
  auto value_at = [&](std::uint64_t i) {
    return Value::integer(static_cast<std::int64_t>(range.start + static_cast<__int128>(range.step) * i));
  };
  return emit_values(clause, range.count, value_at, std::move(row), sink);
}

// What one input row unwinds: the integers of a range() counted through
// (rule UnwindRange), or a list (Null: none).
struct Source {
  std::optional<IntegerRange> range;
  Value list;

  std::uint64_t size() const {
    if (range) return range->count;
    return list.is_null() ? 0 : list.as_list().size();
  }
};

}  // namespace unwind_detail

// What each input row of an UNWIND unwinds, its expressions read from the
// row by slot where they compile (rule CompiledExpressions), else evaluated
// with the row bound over the loop scope.
template <GraphBackend G>
class UnwindSources {
 public:
  // `scope`: the loop scope, which outlives it.
  UnwindSources(const ast::UnwindClause& clause, const Scope& scope)
      : scope_(scope), row_scopes_(scope), list_(&clause.expression) {
    if (const ast::FunctionCall* call = range_call(clause.expression)) {
      for (const ast::Expression& argument : call->arguments) bounds_.emplace_back(&argument);
    }
  }

  // The list of the clause for `row`: a list, or Null; any other value
  // fails.
  QueryResultOr<Value> list(const EvalEnv<G>& env, const Record& row) {
    auto v = list_.evaluate(env, row, scope_, RowScopeOnce(row_scopes_, row));
    if (v && !v->is_null() && !v->is_list()) {
      return std::unexpected(QueryError::type(std::format("UNWIND requires a list, got {}", v->type_name())));
    }
    return v;
  }

  // What `row` unwinds. An UNWIND over range() whose arguments are
  // Integers counts through its integers without building the list (rule
  // UnwindRange); any other outcome of the arguments (Null, an error) is
  // range()'s own.
  QueryResultOr<unwind_detail::Source> of(const EvalEnv<G>& env, const Record& row) {
    unwind_detail::Source out;
    if (!bounds_.empty() && env.functions.choices().unwind_range) {
      RowScopeOnce row_scope(row_scopes_, row);
      std::int64_t bounds[3] = {0, 0, 1};
      bool integers = true;
      for (std::size_t i = 0; integers && i < bounds_.size(); ++i) {
        auto v = bounds_[i].evaluate(env, row, scope_, row_scope);
        if (!v) return std::unexpected(std::move(v.error()));
        integers = v->is_int();
        if (integers) bounds[i] = v->as_int();
      }
      if (integers) out.range = integer_range(bounds);
      if (out.range) return out;
    }
    auto list = this->list(env, row);
    if (!list) return std::unexpected(std::move(list.error()));
    out.list = std::move(*list);
    return out;
  }

 private:
  const Scope& scope_;
  RowScope row_scopes_;
  LayoutCompiled<G> list_;
  std::vector<LayoutCompiled<G>> bounds_;  // by argument of range(), where it is the list
};

// The plain plan's UNWIND: every input row's list unwound in turn, as the
// streamed pipeline unwinds it.
template <GraphBackend G>
QueryResultOr<Records> execute_unwind_clause(const EvalEnv<G>& env, const ast::UnwindClause& clause,
                                             const Scope& scope, Records rows) {
  Records out;
  auto sink = [&](Record row) -> QueryResultOr<void> {
    out.push_back(std::move(row));
    return {};
  };
  UnwindSources<G> sources(clause, scope);
  for (Record& row : rows) {
    auto list = sources.list(env, row);
    if (!list) return std::unexpected(std::move(list.error()));
    if (auto done = unwind_detail::emit(clause, *list, std::move(row), sink); !done) {
      return std::unexpected(std::move(done.error()));
    }
  }
  return out;
}

}  // namespace vyn
