/*
 * Runs REMOVE for properties and labels and checks the stored entities, the mutation log and the
 * rows handed on. All targets are evaluated for all rows before the store is touched, so an
 * evaluation error leaves everything as it was. After the removal the node and relationship values
 * in the rows are refreshed to show the new state. Removing something that is absent is no error
 * and leaves no log entry, while an entity missing from the store is an error.
 */
#include "vyn/executor/clauses/remove.h"

#include <gtest/gtest.h>

#include "../evaluator/test_values.h"
#include "clause_test_util.h"

namespace vyn {
namespace {

using namespace testing_values;  // NOLINT
using namespace clause_testing;  // NOLINT

class Remove : public ClauseFixture {
 public:
  std::string run(const std::string& query, Records rows) {
    const ast::Clause* c = last_clause(query);
    if (c == nullptr) return "cannot parse";
    log_ = MutationLog();
    // The log is fresh for each run, but out_ is replaced on success alone.
    auto out = execute_remove_clause(graph_, functions_, c->remove().items, Scope(), std::move(rows), log_);
    if (!out) return out.error().to_string();
    out_ = std::move(*out);
    return "";
  }
  // Lists property names in the order of the value in the row, so a test can see both what is left
  // and that the order did not change.
  std::string keys(const Value& v) {
    std::string out;
    for (const auto& e : v.as_node().properties) out += e.key + ";";
    return out;
  }
};

TEST_F(Remove, PropertiesAndLabelsOnceEachAndRowsRefreshed) {
  NodeValue n = node({"P", "Q"}, PropertyMap{{"a", PropertyValue::integer(1)}, {"b", PropertyValue::integer(2)},
                                             {"c", PropertyValue::integer(3)}});
  NodeValue other = node({"P"});
  // The first node is bound three times, twice in one row, so a change made through n must also
  // show up under the name same.
  Records rows = {bind({{"n", n}, {"same", n}}), bind({{"n", n}}), bind({{"n", other}, {"x", I(1)}})};
  ASSERT_EQ(run("MATCH (n) REMOVE n.b, n:P, n.zz, n:Absent", rows), "");
  // The node appears in two rows but b is logged once. The second node has no b and gets no entry.
  EXPECT_EQ(sorted(log_.changed_node_properties), (std::vector<std::string>{std::to_string(n.id) + ".b"}));
  EXPECT_EQ(sorted(log_.removed_labels),
            (std::vector<std::string>{std::to_string(n.id) + ".P", std::to_string(other.id) + ".P"}));
  EXPECT_EQ(sorted(log_.removed_label_names), (std::vector<std::string>{"P"}));
  EXPECT_EQ(log_.properties_set, 1u);
  // P is taken from two nodes, giving two entries in removed_labels, yet it counts as one label
  // name.
  EXPECT_EQ(log_.labels_removed, 1u);
  ASSERT_EQ(out_.size(), 3u);
  // Remaining properties keep their order; every binding of the node is fresh.
  EXPECT_EQ(keys(*out_[0].get("n")), "a;c;");
  EXPECT_EQ(keys(*out_[0].get("same")), "a;c;");
  EXPECT_EQ(out_[0].get("same")->as_node().labels, (std::vector<std::string>{"Q"}));
  EXPECT_EQ(keys(*out_[1].get("n")), "a;c;");
  EXPECT_EQ(out_[2].columns(), (std::vector<std::string>{"n", "x"}));
  EXPECT_TRUE(out_[2].get("n")->as_node().labels.empty());
}

TEST_F(Remove, RelationshipPropertiesAndRelationshipEndpoints) {
  NodeValue a = node({}), b = node({});
  RelationshipValue r = rel(a, b, "T", PropertyMap{{"w", PropertyValue::integer(1)}, {"v", PropertyValue::integer(2)}});
  ASSERT_EQ(run("MATCH ()-[r]->() REMOVE r.w, r:X", {bind({{"r", r}})}), "");
  EXPECT_EQ(sorted(log_.changed_relationship_properties), (std::vector<std::string>{std::to_string(r.id) + ".w"}));
  EXPECT_TRUE(log_.removed_labels.empty());  // a label item on a relationship does nothing
  const RelationshipValue& fresh = out_[0].get("r")->as_relationship();
  EXPECT_EQ(fresh.start_node_id, a.id);
  EXPECT_EQ(fresh.end_node_id, b.id);
  // Only v is left, and the refreshed value still has its end nodes.
  EXPECT_EQ(fresh.properties.size(), 1u);
}

TEST_F(Remove, TargetsThatAreNotEntitiesDoNothing) {
  // The map has a key a, but it is a plain value and not an entity, so REMOVE passes over it like
  // the others. A label item on an unbound name is skipped as well.
  for (const Value& v : {N(), I(1), S("s"), M({{"a", I(1)}}), L({})}) {
    ASSERT_EQ(run("MATCH (n) REMOVE n.a, n:L, unbound:L", {bind({{"n", v}})}), "") << v.debug_string();
    EXPECT_TRUE(log_.empty());
  }
  // An unbound variable in a property target is an evaluation error.
  EXPECT_EQ(run("MATCH (n) REMOVE m.a", {bind({{"n", N()}})}), "Variable not found: m");
}

TEST_F(Remove, EvaluationErrorChangesNothing) {
  NodeValue n = node({"L"}, PropertyMap{{"a", PropertyValue::integer(1)}});
  // The first row is fine; the second fails: nothing of the first is applied.
  Records rows = {bind({{"n", n}, {"m", n}}), bind({{"n", n}})};
  // The second row lacks m, so the error is found while targets are collected, before n.a and n:L
  // of the first row are applied.
  EXPECT_EQ(run("MATCH (n) REMOVE n.a, n:L, m.x", rows), "Variable not found: m");
  const NodeRecord* stored = graph_.get_node(n.id);
  EXPECT_EQ(stored->properties.size(), 1u);
  EXPECT_EQ(stored->labels.size(), 1u);
}

TEST_F(Remove, DeletedNodeFailsInTheStore) {
  NodeValue n = node({}, PropertyMap{{"a", PropertyValue::integer(1)}});
  ASSERT_TRUE(graph_.delete_node(n.id));
  EXPECT_EQ(run("MATCH (n) REMOVE n.a", {bind({{"n", n}})}), "Node not found: " + std::to_string(n.id));
  // The row's value is not refreshed away from its last state.
  EXPECT_EQ(run("MATCH (n) REMOVE n:L", {bind({{"n", n}})}), "Node not found: " + std::to_string(n.id));
}

TEST_F(Remove, NoRows) {
  ASSERT_EQ(run("MATCH (n) REMOVE n.a", {}), "");
  EXPECT_TRUE(out_.empty());
  EXPECT_TRUE(log_.empty());
}

}  // namespace
}  // namespace vyn
