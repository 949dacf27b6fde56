// The matcher's entry points for TestEnv, and the MATCH clause over the real
// evaluator on a PropertyGraph, compiled once in matcher_instances.cc: a test
// that includes this header calls that copy instead of compiling the whole
// matcher again for its own file.
#pragma once

#include <cstdint>
#include <span>
#include <utility>

#include "matcher_test_util.h"
#include "vyn/executor/clauses/match.h"
#include "vyn/executor/pattern_matcher/match_pattern.h"
#include "vyn/graph/property_graph.h"

namespace vyn {
namespace matcher_test {

// The sink of the streamed matches: keeps every record it is handed.
struct KeepRecords {
  Records* kept;
  QueryResultOr<void> operator()(Record&& record) const {
    kept->push_back(std::move(record));
    return {};
  }
};

}  // namespace matcher_test

#define VYN_TEST_MATCHER_INSTANCES(KW, E)                                                                           \
  KW template QueryResultOr<Records> match_pattern_with<E>(const E&, const ast::Pattern&, const Scope&,             \
                                                           std::span<const StartNodePin>, const EqualityJoinPlan*); \
  KW template QueryResultOr<void> match_pattern_each<E, matcher_test::KeepRecords>(                                 \
      const E&, const ast::Pattern&, const Scope&, matcher_test::KeepRecords&&, std::span<const StartNodePin>,      \
      EntityRow*, StartFilter*, const EqualityJoinPlan*, const PartFilters*, const ast::Expression*,                \
      match_detail::ChainCache<E>*);                                                                                \
  KW template QueryResultOr<std::uint64_t> count_pattern_matches<E>(const E&, const ast::Pattern&, const Scope&,    \
                                                                    match_detail::ChainCache<E>*);
VYN_TEST_MATCHER_INSTANCES(extern, matcher_test::TestEnv)

#define VYN_TEST_MATCH_CLAUSE_INSTANCES(KW, E)                                                                    \
  KW template QueryResultOr<Records> execute_match_with<E>(const E&, const ast::MatchClause&, const Scope&, bool, \
                                                           Records);
VYN_TEST_MATCH_CLAUSE_INSTANCES(extern, EvaluatorMatchEnv<PropertyGraph>)

}  // namespace vyn
