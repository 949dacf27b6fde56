// Apply: runs an inner plan once for an outer row, with the row's variables
// visible to it, and makes of the inner rows what its caller asks for. It
// is the one loop of the places that run a plan of their own per row:
//   Semi      EXISTS { ... } and pattern predicates: whether the inner plan
//             yields a row. No row is wanted after the first; an inner plan
//             that can stop there does (the first-match walk).
//   AntiSemi  NOT EXISTS { ... } and NOT (pattern): the opposite answer,
//             with the same stop.
//   Collect   pattern comprehensions: the projection of each inner row the
//             WHERE keeps (truthiness decides), in inner-row order, as a
//             list; for size(), only how many there are (Count), or that
//             with each item evaluated for its weight and errors (Size).
//             The list is capped as every list is (fn::kMaxListResult).
//
// The inner plans are the callers' own: the EXISTS clause loop, its
// first-match walk or its hop probe; the comprehension's match or walk.
// Each hands its rows to row(), or where it knows
// only their number, to rows(); both answer whether more are wanted. An
// inner row is an object with
//   const Scope& scope()                 the outer row's scope with the
//                                        inner row bound (made when asked)
//   std::optional<bool> verdict()        the WHERE's answer where the inner
//                                        plan's filters know it
//   std::optional<std::size_t> weight()  the projection's weight where the
//                                        inner plan reads it from the store
// (RecordRow: one matched record, which knows neither).
//
// The Apply runs inside the expression evaluator (EXISTS, predicates,
// comprehensions), one outer row at a time as it is evaluated, so it takes
// the evaluator's EvalEnv rather than being a step of the pipeline
// (operators/operator.h).
//
// Ctrl-C: a collecting Apply asks runtime::keep_going() for each inner
// row. Nesting: EXISTS and comprehensions are nested expressions, bounded
// by the evaluator's depth.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "vyn/ast/syntax_tree.h"
#include "vyn/executor/evaluator/evaluator.h"
#include "vyn/executor/functions/function_support.h"
#include "vyn/executor/record.h"
#include "vyn/executor/scope.h"
#include "vyn/runtime/interrupt.h"

namespace vyn::ops {

enum class ApplyMode : std::uint8_t { Semi, AntiSemi, Collect };

// What a collecting Apply makes: the list, its size from the rows alone,
// or its size with each item evaluated for its weight and errors.
enum class Collecting : std::uint8_t { List, Count, Size };

// An inner row that is one matched record, bound over the outer row's scope
// when first read.
class RecordRow {
 public:
  RecordRow(const Scope& outer, const Record& record) : outer_(outer), record_(record) {}
  const Scope& scope() {
    if (!bound_) bound_.emplace(outer_.for_row(record_));
    return *bound_;
  }
  std::optional<bool> verdict() const { return std::nullopt; }
  std::optional<std::size_t> weight() const { return std::nullopt; }

 private:
  const Scope& outer_;
  const Record& record_;
  std::optional<Scope> bound_;
};

template <MatchableGraph G>
class Apply {
 public:
  // An EXISTS: answer() is whether (anti: whether not) a row came.
  static Apply semi(const EvalEnv<G>& env, bool anti = false) {
    return Apply(env, anti ? ApplyMode::AntiSemi : ApplyMode::Semi);
  }
  // A comprehension: `where` (may be null) keeps the rows whose projection
  // is collected; `what` names the list in the error of a list too large.
  static Apply collect(const EvalEnv<G>& env, const ast::Expression* where, const ast::Expression& projection,
                       Collecting collecting, std::string_view what) {
    Apply apply(env, ApplyMode::Collect);
    apply.where_ = where;
    apply.projection_ = &projection;
    apply.collecting_ = collecting;
    apply.what_ = what;
    return apply;
  }
  // Whether the inner plan should hand on further rows.
  bool wants_rows() const { return mode_ == ApplyMode::Collect || !found_; }

  // One inner row (see the file comment): whether more are wanted.
  template <class Row>
  QueryResultOr<bool> row(Row& r) {
    if (mode_ != ApplyMode::Collect) return rows(1);
    if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
    if (where_ != nullptr) {
      std::optional<bool> keep = r.verdict();
      if (!keep) {
        auto v = evaluate_expression(env_, *where_, r.scope());
        if (!v) return std::unexpected(std::move(v.error()));
        keep = is_truthy(*v);
      }
      if (!*keep) return true;
    }
    if (collecting_ == Collecting::Count) return weigh(1, 1);
    if (collecting_ == Collecting::Size) {
      if (const auto w = r.weight()) return weigh(*w, 1);
    }
    auto v = evaluate_expression(env_, *projection_, r.scope());
    if (!v) return std::unexpected(std::move(v.error()));
    auto more = weigh(fn::size_units(*v), 1);
    if (more && collecting_ == Collecting::List) out_.push_back(std::move(*v));
    return more;
  }

  // `n` inner rows known only by their number: for Collect, rows kept
  // whose items weigh one unit each (Count).
  QueryResultOr<bool> rows(std::uint64_t n) {
    if (mode_ == ApplyMode::Collect) return weigh(n, n);
    found_ = found_ || n > 0;
    return !found_;
  }

  // Every record of `records` as an inner row over `outer`, in order.
  QueryResultOr<void> records(const Records& records, const Scope& outer) {
    for (const Record& record : records) {
      RecordRow r(outer, record);
      auto more = row(r);
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) break;
    }
    return {};
  }

  // Semi and AntiSemi, once the inner plan has run: the answer.
  bool answer() const { return found_ != (mode_ == ApplyMode::AntiSemi); }

  // Collect, once the inner plan has run: the list, or its size.
  Value collected() && {
    if (collecting_ != Collecting::List) return Value::integer(static_cast<std::int64_t>(items_));
    return Value::list(std::move(out_));
  }

 private:
  Apply(const EvalEnv<G>& env, ApplyMode mode) : env_(env), mode_(mode) {}

  // `n` items weighing `units` in all join the list.
  QueryResultOr<bool> weigh(std::uint64_t units, std::uint64_t n) {
    units_ += units;
    if (units_ < units || units_ > fn::kMaxListResult) {
      return std::unexpected(fn::result_too_large(what_));
    }
    items_ += n;
    return true;
  }

  const EvalEnv<G>& env_;
  ApplyMode mode_;
  bool found_ = false;
  // Collect.
  const ast::Expression* where_ = nullptr;
  const ast::Expression* projection_ = nullptr;
  Collecting collecting_ = Collecting::List;
  std::string_view what_;
  std::uint64_t units_ = 0;
  std::uint64_t items_ = 0;
  ValueList out_;
};

}  // namespace vyn::ops
