// UnwindOp: UNWIND, streamed: each input row's list or range handed on an
// element at a time (one refilled row where the next operator only reads its
// rows, their number where it only counts them). Who: the clause loop
// (clause_loop.h), one per Unwind step of the plan.
#pragma once

#include <optional>

#include "vyn/executor/clauses/unwind.h"
#include "vyn/executor/operators/operator.h"
#include "vyn/runtime/interrupt.h"

namespace vyn::ops {

template <GraphBackend G>
class UnwindOp final : public Operator<G> {
 public:
  // `may_count`: where the next operator reads only the number of rows, it
  // is handed that number; `may_test`: the next operator's WHERE may be
  // tested here before a row is handed on.
  UnwindOp(OpEnv<G> env, const Scope& fresh, const Operator<G>* upstream, const ast::UnwindClause& clause,
           bool may_count, bool may_test)
      : Operator<G>(env, fresh, upstream), clause_(clause), may_count_(may_count), may_test_(may_test) {}

  QueryResultOr<void> push(Record&& row, const EntityRow*) override {
    this->saw(row);
    if (!sources_) {
      sources_.emplace(clause_, this->scope());
      refill_ = this->next_->only_reads_rows();
      counted_ = may_count_ && this->next_->reads_no_rows();
    }
    auto source = sources_->of(this->env_, row);
    if (!source) return std::unexpected(std::move(source.error()));
    // Only the number of rows is read after it (rule UnwindCounts).
    if (counted_) return this->next_->push_unread(source->size());
    auto sink = [&](Record&& out) -> QueryResultOr<void> {
      if (test_ != nullptr && out.layout().get() == test_layout_) {
        // The next operator's WHERE, tested here (rule TestBeforeHandOn).
        auto keep = test_->test(out.slots());
        if (!keep) return std::unexpected(std::move(keep.error()));
        if (!*keep) return {};
        if (count_tested_) return this->next_->push_tested_count(1);
        return this->next_->push_tested(std::move(out));
      }
      // The next operator may change its test while it takes this row: it
      // is asked again afterwards (it knows its test once a row reached it;
      // having none, it keeps having none).
      const bool ask = !test_asked_ || test_ != nullptr;
      test_ = nullptr;
      const RowLayout* layout = out.layout().get();
      auto passed = this->pass(std::move(out));
      if (ask && passed && may_test_) {
        test_asked_ = true;
        test_ = this->next_->row_test(layout);
        test_layout_ = layout;
        count_tested_ = test_ != nullptr && may_count_ && this->next_->counts_tested_rows();
      }
      return passed;
    };
    if (!refill_) {
      if (source->range) return unwind_detail::emit_range(clause_, *source->range, std::move(row), sink);
      return unwind_detail::emit(clause_, source->list, std::move(row), sink);
    }
    if (source->range) {
      const IntegerRange& range = *source->range;
      return refill_each(range.count, std::move(row), sink, [v = range.start, step = range.step](Value& cell) mutable {
        cell.set_int(v);
        v = wrapping_add(v, step);  // past the last element it may wrap, unread
      });
    }
    if (source->list.is_null()) return {};
    const ValueList& items = source->list.as_list();
    return refill_each(items.size(), std::move(row), sink,
                       [it = items.begin()](Value& cell) mutable { cell = *it++; });
  }
  QueryResultOr<void> finish() override { return {}; }

 private:
  // Interrupts are looked for once per this many rows.
  static constexpr std::uint64_t kCheckEvery = 1024;

  // The `n` rows of one input row where the next operator only reads its
  // rows: one row whose variable `next_value` refills for each element.
  // Where the next operator's WHERE is known (TestBeforeHandOn), a row its
  // Integer comparison decides (CompiledExpression::decide) takes no other
  // step; passing rows that are only counted after it are handed on as
  // their number (UnwindCounts). Every other row goes to `sink`.
  template <class Sink, class NextValue>
  QueryResultOr<void> refill_each(std::uint64_t n, Record row, Sink& sink, NextValue next_value) {
    if (n == 0) return {};
    Record pattern = std::move(row);
    pattern.insert(clause_.variable, Value());
    const std::size_t slot = pattern.layout()->find(clause_.variable);
    const RowLayout* layout = pattern.layout().get();
    std::uint64_t passed = 0;  // counted rows not handed on yet
    for (std::uint64_t i = 0; i < n; ++i) {
      if (i % kCheckEvery == 0 && !runtime::keep_going()) return std::unexpected(runtime::interrupted());
      next_value(pattern.value_at(slot));
      if (test_ != nullptr && layout == test_layout_) {
        const int verdict = test_->decide(pattern.slots());
        if (verdict == 0) continue;
        if (verdict == 1) {
          if (count_tested_) {
            ++passed;
            continue;
          }
          if (auto r = this->next_->push_tested(std::move(pattern)); !r) return r;
          continue;
        }
      }
      if (auto r = sink(std::move(pattern)); !r) return r;
    }
    if (passed != 0) return this->next_->push_tested_count(passed);
    return {};
  }

  const ast::UnwindClause& clause_;
  const bool may_count_, may_test_;
  std::optional<UnwindSources<G>> sources_;
  bool refill_ = false;   // the next operator only reads rows: one row is refilled
  bool counted_ = false;  // the next operator reads only the number of rows
  bool test_asked_ = false;
  const CompiledExpression<G>* test_ = nullptr;  // the next operator's row_test()
  const RowLayout* test_layout_ = nullptr;
  bool count_tested_ = false;  // rows passing test_ are only counted after the next operator
};

}  // namespace vyn::ops
