// A PropertyGraph fixture that runs the last clause of a parsed query over
// rows given by the test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../planned_registry.h"
#include "vyn/ast/builder/builder.h"
#include "vyn/executor/functions/registry.h"
#include "vyn/executor/mutation_log.h"
#include "vyn/executor/record.h"
#include "vyn/graph/property_graph.h"

namespace vyn::clause_testing {

inline Record bind(std::initializer_list<std::pair<std::string, Value>> bindings) {
  Record r;
  for (const auto& [k, v] : bindings) r.insert(k, v);
  return r;
}

inline std::vector<std::uint64_t> sorted(const IdSet& ids) {
  std::vector<std::uint64_t> out(ids.begin(), ids.end());
  std::sort(out.begin(), out.end());
  return out;
}

inline std::vector<std::string> sorted(const NameSet& names) {
  std::vector<std::string> out(names.begin(), names.end());
  std::sort(out.begin(), out.end());
  return out;
}

// "id.name" entries, sorted, with the names of `names`.
inline std::vector<std::string> sorted(const Symbols& names, const IdSymbolSet& pairs) {
  std::vector<std::string> out;
  for (const IdSymbol& p : pairs) out.push_back(std::to_string(p.id) + "." + std::string(names.name(p.symbol)));
  std::sort(out.begin(), out.end());
  return out;
}

class ClauseFixture : public ::testing::Test {
 public:
  // The sorted entries of a set of the log, pairs named by the fixture's store.
  std::vector<std::string> sorted(const IdSymbolSet& pairs) const { return clause_testing::sorted(graph_.symbols(), pairs); }
  template <class Set>
  auto sorted(const Set& set) const {
    return clause_testing::sorted(set);
  }

  NodeValue node(std::vector<std::string> labels, PropertyMap props = {}) {
    auto rec = graph_.create_node(labels, std::move(props));
    EXPECT_TRUE(rec);
    return make_node_value(graph_, **rec);
  }
  RelationshipValue rel(const NodeValue& a, const NodeValue& b, std::string type = "R", PropertyMap props = {}) {
    auto rec = graph_.create_relationship(a.id, b.id, type, std::move(props));
    EXPECT_TRUE(rec);
    return make_relationship_value(graph_, **rec);
  }

  // The last clause of the first part of `query`; the statement is kept.
  const ast::Clause* last_clause(const std::string& query) {
    auto statements = ast::parse_statements(query);
    EXPECT_TRUE(statements) << query;
    if (!statements) return nullptr;
    statements_.push_back(std::move(*statements));
    const auto& q = std::get<ast::Query>(statements_.back().front().node);
    return &q.parts.front().clauses.back();
  }

 protected:
  PropertyGraph graph_;
  FunctionRegistry functions_ = test_support::planned_registry();
  std::vector<std::vector<ast::Statement>> statements_;
  MutationLog log_;
  Records out_;
};

}  // namespace vyn::clause_testing
