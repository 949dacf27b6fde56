#include "../planned_registry.h"
#include "vyn/executor/clauses/merge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../clauses/clause_instances.h"
#include "../evaluator/test_values.h"
#include "vyn/ast/builder/builder.h"
#include "vyn/graph/property_graph.h"

namespace vyn {
namespace {

using namespace testing_values;  // NOLINT

Record bind(std::initializer_list<std::pair<std::string, Value>> bindings) {
  Record r;
  for (const auto& [k, v] : bindings) r.insert(k, v);
  return r;
}

class Merge : public ::testing::Test {
 public:
  NodeValue node(std::vector<std::string> labels, PropertyMap props = {}) {
    auto rec = graph_.create_node(labels, std::move(props));
    EXPECT_TRUE(rec);
    return make_node_value(graph_, **rec);
  }

  // Runs the MERGE at the end of `query`; "" or the error text.
  std::string run(const std::string& query, Records rows, ParameterMap params = {}) {
    auto statements = ast::parse_statements(query);
    if (!statements) return "cannot parse: " + statements.error().to_string();
    statement_ = std::move(*statements);
    const auto& q = std::get<ast::Query>(statement_.front().node);
    const ast::MergeClause& merge = q.parts.front().clauses.back().merge();
    log_ = MutationLog();
    auto out = execute_merge_clause(graph_, functions_, merge, Scope(std::move(params)), std::move(rows), log_);
    if (!out) return out.error().to_string();
    out_ = std::move(*out);
    return "";
  }

  std::int64_t prop(const Record& r, const char* var, const char* key) {
    const Value* v = r.get(var);
    if (v == nullptr || !v->is_node()) return -1;
    const Value* p = v->as_node().properties.find(key);
    return p && p->is_int() ? p->as_int() : -1;
  }

 protected:
  PropertyGraph graph_;
  FunctionRegistry functions_ = test_support::planned_registry();
  std::vector<ast::Statement> statement_;
  MutationLog log_;
  Records out_;
};

TEST_F(Merge, CreatesOnceThenMatches) {
  ASSERT_EQ(run("MERGE (n:P {k: 1}) ON CREATE SET n.c = 1 ON MATCH SET n.m = x", {bind({{"x", I(1)}}),
                                                                                  bind({{"x", I(2)}}),
                                                                                  bind({{"x", I(3)}})}),
            "");
  EXPECT_EQ(graph_.node_count(), 1u);
  ASSERT_EQ(out_.size(), 3u);
  EXPECT_EQ(prop(out_[0], "n", "c"), 1);
  EXPECT_EQ(prop(out_[0], "n", "m"), -1);
  EXPECT_EQ(prop(out_[1], "n", "m"), 2);
  EXPECT_EQ(prop(out_[2], "n", "m"), 3);
  EXPECT_EQ(log_.nodes_created, 1u);
  EXPECT_EQ(log_.labels_added, 1u);
  EXPECT_EQ(log_.properties_set, 3u);  // k, c, m on one node
  // Created rows carry no matcher bindings; matched rows do.
  EXPECT_EQ(out_[0].get("__last_node__"), nullptr);
  EXPECT_NE(out_[1].get("__last_node__"), nullptr);
}

TEST_F(Merge, NullPropertiesAreRefusedBeforeMatching) {
  struct Case {
    std::string query;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"MERGE (n:P {k: null})",
       "Constraint violation: Semantic error: Cannot merge node with null property value for key 'k'"},
      {"MERGE (n:P)-[:R {w: null}]->(m)",
       "Constraint violation: Semantic error: Cannot merge relationship with null property value for key 'w'"},
      {"MERGE (n:P {k: 1})-[:R]->(m {j: x})",
       "Constraint violation: Cannot merge node with null property value for key 'j'"},
      {"MERGE (n:P {k: nope})", "Variable not found: nope"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.query, {bind({{"x", N()}})}), c.error) << c.query;
    EXPECT_EQ(graph_.node_count(), 0u) << c.query;
  }
  // A Null inside a parameter map is not refused.
  EXPECT_EQ(run("MERGE (n:P $props)", {bind({})}, ParameterMap{{"props", M({{"k", N()}})}}), "");
  EXPECT_EQ(graph_.node_count(), 1u);
}

TEST_F(Merge, RelationshipsBetweenBoundNodes) {
  NodeValue a = node({"A"});
  NodeValue b = node({"B"});
  ASSERT_EQ(run("MERGE p = (a)-[r:KNOWS|LIKES {since: 1}]-(b)", {bind({{"a", a}, {"b", b}})}), "");
  EXPECT_EQ(graph_.node_count(), 2u);
  EXPECT_EQ(graph_.edge_count(), 1u);
  ASSERT_EQ(out_.size(), 1u);
  const RelationshipValue& r = out_[0].get("r")->as_relationship();
  EXPECT_EQ(r.rel_type, "KNOWS");
  EXPECT_EQ(r.start_node_id, a.id);
  EXPECT_EQ(r.end_node_id, b.id);
  const PathValue& p = out_[0].get("p")->as_path();
  EXPECT_EQ(p.nodes.size(), 2u);
  EXPECT_EQ(p.relationships.size(), 1u);
  EXPECT_EQ(log_.relationships_created, 1u);
  EXPECT_EQ(log_.nodes_created, 0u);

  // Matched now, from the other side as well (undirected).
  ASSERT_EQ(run("MERGE p = (b)-[:KNOWS]-(a)", {bind({{"a", a}, {"b", b}})}), "");
  EXPECT_EQ(graph_.edge_count(), 1u);
  EXPECT_EQ(out_[0].get("p")->as_path().relationships.size(), 1u);

  // Two parallel relationships: each match's path holds the relationship
  // that match found.
  ASSERT_TRUE(graph_.create_relationship(a.id, b.id, "KNOWS", {}));
  ASSERT_EQ(run("MERGE p = (a)-[:KNOWS]->(b)", {bind({{"a", a}, {"b", b}})}), "");
  ASSERT_EQ(out_.size(), 2u);
  EXPECT_NE(out_[0].get("p")->as_path().relationships.at(0).id, out_[1].get("p")->as_path().relationships.at(0).id);

  // A created path holds the nodes and the relationships just made, also
  // unnamed ones and beside a relationship of the same type made before.
  ASSERT_EQ(run("MERGE p = (a)-[:KNOWS]->(b)-[:T]->(:C)", {bind({{"a", a}, {"b", b}})}), "");
  ASSERT_EQ(out_.size(), 1u);
  const PathValue& made = out_[0].get("p")->as_path();
  ASSERT_EQ(made.nodes.size(), 3u);
  ASSERT_EQ(made.relationships.size(), 2u);
  EXPECT_EQ(made.nodes[0].id, a.id);
  EXPECT_EQ(made.nodes[2].labels, (std::vector<std::string>{"C"}));
  EXPECT_EQ(made.relationships[0].end_node_id, b.id);
  EXPECT_EQ(log_.relationships_created, 2u);
  EXPECT_TRUE(log_.created_relationships.contains(made.relationships[0].id));

  // Incoming: created from the right node to the left; no type: RELATED.
  ASSERT_EQ(run("MERGE (a)<-[r]-(c:C)", {bind({{"a", a}})}), "");
  const RelationshipValue& in = out_[0].get("r")->as_relationship();
  EXPECT_EQ(in.rel_type, "RELATED");
  EXPECT_EQ(in.end_node_id, a.id);
  EXPECT_EQ(in.start_node_id, out_[0].get("c")->as_node().id);
  EXPECT_EQ(log_.nodes_created, 1u);
}

TEST_F(Merge, OnMatchRunsPerMatchOnTheValuesAsMatched) {
  NodeValue a = node({"A"}, PropertyMap{{"c", PropertyValue::integer(1)}});
  NodeValue b = node({});
  NodeValue c = node({});
  ASSERT_TRUE(graph_.create_relationship(a.id, b.id, "R", {}));
  ASSERT_TRUE(graph_.create_relationship(a.id, c.id, "R", {}));
  ASSERT_EQ(run("MERGE (a)-[:R]->(x) ON MATCH SET a.c = a.c + 1", {bind({{"a", a}})}), "");
  EXPECT_EQ(out_.size(), 2u);
  EXPECT_EQ(graph_.get_node(a.id)->properties.size(), 1u);
  EXPECT_EQ(prop(out_[1], "a", "c"), 2);
}

TEST_F(Merge, BoundAndNullStartNodes) {
  NodeValue plain = node({});
  // Bound to a node without the label: no match, the bound node is reused.
  ASSERT_EQ(run("MERGE (n:L) ON CREATE SET n.seen = 1", {bind({{"n", plain}})}), "");
  EXPECT_EQ(graph_.node_count(), 1u);
  EXPECT_EQ(prop(out_[0], "n", "seen"), 1);
  EXPECT_EQ(log_.nodes_created, 0u);
  // Bound to Null: a new node.
  ASSERT_EQ(run("MERGE (n:L)", {bind({{"n", N()}})}), "");
  EXPECT_EQ(graph_.node_count(), 2u);
  EXPECT_TRUE(out_[0].get("n")->is_node());
  // No rows: nothing at all.
  ASSERT_EQ(run("MERGE (n:Z)", {}), "");
  EXPECT_TRUE(out_.empty());
  EXPECT_TRUE(log_.empty());
}

TEST_F(Merge, UniqueConstraintsAndSetErrorsEndTheClause) {
  EXPECT_TRUE(graph_.create_unique_constraint("U", "k"));
  node({"U"}, PropertyMap{{"k", PropertyValue::integer(1)}, {"v", PropertyValue::integer(0)}});
  // Matching finds the node; creating a second one with k = 1 is refused.
  ASSERT_EQ(run("MERGE (n:U {k: 1, v: 0})", {bind({})}), "");
  EXPECT_EQ(run("MERGE (n:U {k: 1, v: 5})", {bind({})}).substr(0, 21), "Constraint violation:");
  EXPECT_EQ(graph_.node_count(), 1u);
  // An ON CREATE item that breaks the constraint fails after the node was made.
  EXPECT_EQ(run("MERGE (n:U {k: 2}) ON CREATE SET n.k = 1", {bind({})}).substr(0, 21), "Constraint violation:");
  EXPECT_EQ(graph_.node_count(), 2u);
}

}  // namespace
}  // namespace vyn
