// DropOp: the end of a query without RETURN. Who: the clause loop
// (clause_loop.h).
#pragma once

#include "vyn/executor/operators/operator.h"

namespace vyn::ops {

// The end of a query without RETURN: its rows are dropped, except those of
// a query that is a lone CALL, which are its result.
template <GraphBackend G>
class DropOp final : public Operator<G> {
 public:
  DropOp(OpEnv<G> env, const Scope& fresh, const Operator<G>* upstream, Records* keep)
      : Operator<G>(env, fresh, upstream), keep_(keep) {}
  QueryResultOr<void> push(Record&& row, const EntityRow*) override {
    if (keep_ != nullptr) keep_->push_back(std::move(row));
    return {};
  }
  QueryResultOr<void> push_unread(std::uint64_t n) override {
    if (keep_ != nullptr) return Operator<G>::push_unread(n);
    return {};
  }
  QueryResultOr<void> finish() override { return {}; }
  bool only_reads_rows() const override { return keep_ == nullptr; }
  bool reads_no_rows() const override { return keep_ == nullptr; }

 private:
  Records* keep_;
};

}  // namespace vyn::ops
