// SkipLimit: the SKIP and LIMIT of a WITH or RETURN over the rows the
// operators before it hand on in their final order: the two counts,
// evaluated once in the projection's scope when first asked (the sort's
// top-k and the end share them), and the window of rows they keep.
//
// Who: the projection (projection/projection.h). A count that is not a
// non-negative Integer or Null fails with the clause's error; that error is
// reported where the window is asked for, also over no rows.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include "vyn/ast/syntax_tree.h"
#include "vyn/executor/evaluator/evaluator.h"
#include "vyn/executor/scope.h"

namespace vyn::ops {

// The row count of a SKIP or LIMIT value; nullopt for Null. `clause` is
// "SKIP" or "LIMIT".
QueryResultOr<std::optional<std::size_t>> row_count(const Value& v, std::string_view clause);

template <MatchableGraph G>
class SkipLimit {
 public:
  // `projection` and `scope` are the caller's, which outlive it.
  SkipLimit(const EvalEnv<G>& env, const ast::Projection& projection, const Scope& scope)
      : env_(env), skip_(projection.skip), limit_(projection.limit), scope_(scope) {}
  SkipLimit(const SkipLimit&) = delete;
  SkipLimit& operator=(const SkipLimit&) = delete;

  // SKIP + LIMIT where there is a LIMIT and both values are usable (else
  // the window reports them).
  std::optional<std::size_t> rows_wanted() {
    if (!limit_) return std::nullopt;
    auto limit = count(*limit_, "LIMIT", limit_value_);
    if (!limit || !*limit) return std::nullopt;
    std::size_t skip = 0;
    if (skip_) {
      auto n = count(*skip_, "SKIP", skip_value_);
      if (!n || !*n) return std::nullopt;
      skip = **n;
    }
    const std::size_t k = skip + **limit;
    if (k < skip) return std::nullopt;
    return k;
  }
  // The SKIP value where rows_wanted() gave a count (0 without SKIP).
  std::size_t rows_skipped() {
    if (!skip_) return 0;
    auto n = count(*skip_, "SKIP", skip_value_);
    return n && *n ? **n : 0;
  }

  // The rows [begin, end) of `n` rows in their final order that SKIP and
  // LIMIT keep, or the error of a count.
  QueryResultOr<std::pair<std::size_t, std::size_t>> window(std::size_t n) {
    std::size_t begin = 0, end = n;
    if (skip_) {
      auto c = count(*skip_, "SKIP", skip_value_);
      if (!c) return std::unexpected(std::move(c.error()));
      if (*c) begin = std::min(end, **c);
    }
    if (limit_) {
      auto c = count(*limit_, "LIMIT", limit_value_);
      if (!c) return std::unexpected(std::move(c.error()));
      if (*c && **c < end - begin) end = begin + **c;
    }
    return std::pair{begin, end};
  }

 private:
  using Count = QueryResultOr<std::optional<std::size_t>>;

  Count count(const ast::Expression& e, std::string_view clause, std::optional<Count>& memo) {
    if (!memo) {
      auto v = evaluate_expression(env_, e, scope_);
      memo.emplace(v ? row_count(*v, clause) : Count(std::unexpected(std::move(v.error()))));
    }
    return *memo;
  }

  const EvalEnv<G>& env_;
  const std::optional<ast::Expression>& skip_;
  const std::optional<ast::Expression>& limit_;
  const Scope& scope_;
  std::optional<Count> skip_value_, limit_value_;
};

}  // namespace vyn::ops
