/*
 * Runs FOREACH clauses and checks how the loop drives its nested update clauses. The list is
 * evaluated for all rows before any change is made; then the body runs for each element of each
 * row, with the loop variable added to that row's bindings. Nested clauses do not pass bindings to
 * one another, and the incoming rows go on unchanged. All changes end up in one mutation log,
 * which must also be right after an error partway through.
 */
#include "vyn/executor/clauses/foreach.h"

#include <gtest/gtest.h>

#include "../evaluator/test_values.h"
#include "clause_instances.h"
#include "clause_test_util.h"

namespace vyn {
namespace {

using namespace testing_values;  // NOLINT
using namespace clause_testing;  // NOLINT

class Foreach : public ClauseFixture {
 public:
  // Runs the FOREACH at the end of `query` over `rows` into a fresh log_.
  std::string run(const std::string& query, Records rows) {
    const ast::Clause* c = last_clause(query);
    if (c == nullptr) return "cannot parse";
    log_ = MutationLog();
    auto out = execute_update_clause(graph_, functions_, c->foreach(), Scope(), std::move(rows), log_);
    if (!out) return out.error().to_string();
    // Counters are derived here after a success alone. The tests that read nodes_created after an
    // error therefore check what the executor itself left in the log.
    log_.derive_counters();
    out_ = std::move(*out);
    return "";
  }
  // The property v of every node, in id order ("-" when absent).
  std::string values() {
    std::vector<std::pair<std::uint64_t, std::string>> all;
    for (const NodeRecord& n : graph_.all_nodes()) {
      const PropertyValue* v = find_property(graph_.symbols(), n.properties, "v");
      all.emplace_back(n.id, v ? v->debug_string() : "-");
    }
    // The id comes first in each pair, so values appear in order of creation rather than sorted by
    // value.
    std::sort(all.begin(), all.end());
    std::string out;
    for (const auto& [id, v] : all) out += v + " ";
    return out;
  }
};

TEST_F(Foreach, ValuesThatAreNotListsRunNothing) {
  // A null, a number and a map are all treated like an empty list: no element, no error. The list
  // inside the map is not searched for.
  for (const char* q : {"FOREACH (x IN null | CREATE (:N))", "FOREACH (x IN 5 | CREATE (:N))",
                        "FOREACH (x IN [] | CREATE (:N))", "FOREACH (x IN {a: [1]} | CREATE (:N))"}) {
    ASSERT_EQ(run(q, single_empty_record()), "") << q;
    EXPECT_EQ(graph_.node_count(), 0u) << q;
    EXPECT_TRUE(log_.empty()) << q;
  }
  ASSERT_EQ(run("FOREACH (x IN [1] | CREATE (:N))", {}), "");
  EXPECT_EQ(graph_.node_count(), 0u);
}

TEST_F(Foreach, EveryRowEveryElementInOrderRowsUnchanged) {
  Records rows = {bind({{"x", S("outer")}, {"k", I(10)}}), bind({{"x", S("outer")}, {"k", I(20)}})};
  // Row one gives 1+10, 2+10 and 3+10, row two the same with 20, so the values also prove that
  // rows are the outer loop and elements the inner one.
  ASSERT_EQ(run("MATCH (n) FOREACH (x IN [1, 2, 3] | CREATE (:N {v: x + k}))", rows), "");
  EXPECT_EQ(values(), "Integer(11) Integer(12) Integer(13) Integer(21) Integer(22) Integer(23) ");
  EXPECT_EQ(log_.nodes_created, 6u);
  // Six nodes get the label N, but it counts once because the counter is about new label names.
  EXPECT_EQ(log_.labels_added, 1u);
  EXPECT_EQ(log_.properties_set, 6u);
  ASSERT_EQ(out_.size(), 2u);
  EXPECT_EQ(out_[0].debug_string(), rows[0].debug_string());  // the loop variable hid x only inside
  EXPECT_EQ(out_[1].debug_string(), rows[1].debug_string());
}

TEST_F(Foreach, NestedForeachIteratesTheOuterElement) {
  // The inner list is the outer loop variable, so y runs over 1 and 2, then over 3.
  ASSERT_EQ(run("FOREACH (x IN [[1, 2], [3]] | FOREACH (y IN x | CREATE (:N {v: y})))", single_empty_record()), "");
  EXPECT_EQ(values(), "Integer(1) Integer(2) Integer(3) ");
  EXPECT_EQ(log_.nodes_created, 3u);
}

TEST_F(Foreach, SetAndRemoveSeeOuterVariablesNullElementsRun) {
  NodeValue n = node({"L"}, PropertyMap{{"gone", PropertyValue::integer(1)}});
  // The body runs three times, for 'a', null and 'b', and the last pass decides the stored values.
  // REMOVE finds something to remove in the first pass alone; the later ones do nothing and add no
  // second log entry.
  ASSERT_EQ(run("MATCH (n) FOREACH (x IN ['a', null, 'b'] | SET n.tag = x, n.v = coalesce(x, 'z') REMOVE n.gone, n:L)",
                {bind({{"n", n}})}),
            "");
  const NodeRecord* stored = graph_.get_node(n.id);
  EXPECT_EQ(find_property(graph_.symbols(), stored->properties, "tag")->debug_string(), "String(\"b\")");
  EXPECT_EQ(find_property(graph_.symbols(), stored->properties, "gone"), nullptr);
  EXPECT_TRUE(stored->labels.empty());
  EXPECT_EQ(sorted(log_.removed_labels), (std::vector<std::string>{std::to_string(n.id) + ".L"}));
  // The row is passed on as it came in, not refreshed.
  EXPECT_EQ(out_[0].get("n")->as_node().labels, (std::vector<std::string>{"L"}));
}

TEST_F(Foreach, NestedClausesDoNotSeeEachOthersBindings) {
  // CREATE binds m in its own result, but the SET that follows is evaluated against the bindings
  // of the loop, where m is unknown.
  EXPECT_EQ(run("FOREACH (x IN [1] | CREATE (m:M) SET m.v = x)", single_empty_record()), "Variable not found: m");
  // The node stays, and the record says so.
  EXPECT_EQ(graph_.node_count(), 1u);
  EXPECT_EQ(log_.created_nodes.size(), 1u);
  EXPECT_EQ(log_.nodes_created, 1u);
}

TEST_F(Foreach, FailureAtALaterElementKeepsEarlierChangesRecorded) {
  // The unknown name nope is evaluated for the element 0 alone, so element 1 has already made its
  // node when the error occurs.
  EXPECT_EQ(run("FOREACH (x IN [1, 0] | CREATE (:N {v: CASE WHEN x = 0 THEN nope ELSE x END}))",
                single_empty_record()),
            "Variable not found: nope");
  EXPECT_EQ(values(), "Integer(1) ");
  EXPECT_EQ(log_.created_nodes.size(), 1u);
  EXPECT_EQ(sorted(log_.changed_node_properties).size(), 1u);
  // An error in any row's list changes nothing.
  EXPECT_EQ(run("MATCH (n) FOREACH (x IN [k] | CREATE (:N))", {bind({{"k", I(1)}}), bind({})}),
            "Variable not found: k");
  EXPECT_EQ(graph_.node_count(), 1u);
  EXPECT_TRUE(log_.empty());
}

TEST_F(Foreach, NestedDeleteSeesOnlyThisForeachsCreations) {
  // T and its relationship are created and deleted within the same FOREACH, so both are taken back
  // out of the log and U alone remains as created.
  ASSERT_EQ(run("FOREACH (x IN [1] | CREATE (:T)-[:R]->(:U) DETACH DELETE head([(t:T)-->() | t]))",
                single_empty_record()),
            "");
  EXPECT_EQ(graph_.node_count(), 1u);
  EXPECT_EQ(graph_.edge_count(), 0u);
  EXPECT_EQ(log_.created_nodes.size(), 1u);  // U
  EXPECT_EQ(log_.nodes_created, 1u);
  EXPECT_TRUE(log_.created_relationships.empty());
  EXPECT_EQ(log_.relationships_created, 0u);
  EXPECT_TRUE(log_.deleted_nodes.empty());
  EXPECT_TRUE(log_.deleted_relationships.empty());
  EXPECT_EQ(log_.nodes_deleted + log_.relationships_deleted, 0u);
  // One level deeper the inner FOREACH has not seen the creations.
  ASSERT_EQ(run("FOREACH (x IN [1] | CREATE (:T)-[:R]->(:U) FOREACH (y IN [1] | DETACH DELETE head([(t:T)-->() | t])))",
                single_empty_record()),
            "");
  EXPECT_EQ(graph_.node_count(), 2u);
  EXPECT_EQ(log_.nodes_created, 2u);
  EXPECT_EQ(log_.nodes_deleted, 1u);
  EXPECT_EQ(log_.relationships_created, 1u);
  EXPECT_EQ(log_.relationships_deleted, 1u);
  EXPECT_EQ(log_.deleted_relationships, log_.created_relationships);
}

TEST_F(Foreach, MergeInsideRunsOncePerElement) {
  // The second 1 matches the node merged for the first, so three elements make two nodes.
  ASSERT_EQ(run("FOREACH (x IN [1, 1, 2] | MERGE (:N {v: x}))", single_empty_record()), "");
  EXPECT_EQ(values(), "Integer(1) Integer(2) ");
  EXPECT_EQ(log_.nodes_created, 2u);
}

}  // namespace
}  // namespace vyn

namespace vyn {
namespace {

// FOREACH nested beyond the limit fails cleanly instead of exhausting the
// stack; at the limit it runs.
TEST_F(Foreach, DeepNestingIsRefused) {
  const ast::Clause* c = last_clause("FOREACH (x IN [1] | CREATE (:N))");
  ASSERT_NE(c, nullptr);
  // Wraps a copy of the parsed clause in the given number of outer loops, so nest(n) holds n + 1
  // FOREACH clauses. The tree is built by hand, without sending deeply nested text through the
  // parser.
  auto nest = [&](int levels) {
    ast::ForeachClause clause = c->foreach();
    for (int i = 0; i < levels; ++i) {
      ast::ForeachClause outer;
      outer.variable = "x";
      outer.expression = c->foreach().expression;
      // The clause built so far is moved into the body of the new outer one, which then takes its
      // place for the next round.
      outer.clauses.push_back(ast::UpdateClause{std::move(clause)});
      clause = std::move(outer);
    }
    return clause;
  };
  const ast::ForeachClause deep = nest(kMaxForeachNesting + 5);
  log_ = MutationLog();
  auto out = execute_update_clause(graph_, functions_, deep, Scope(), single_empty_record(), log_);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().to_string(), "Invalid argument: FOREACH nested too deeply (more than 200 levels)");
  // The refusal comes before the innermost CREATE has run.
  EXPECT_EQ(graph_.node_count(), 0u);

  const ast::ForeachClause fits = nest(kMaxForeachNesting);
  log_ = MutationLog();
  ASSERT_TRUE(execute_update_clause(graph_, functions_, fits, Scope(), single_empty_record(), log_));
  // Every level loops over the one-element list [1], so the innermost body runs exactly once.
  EXPECT_EQ(graph_.node_count(), 1u);
  EXPECT_EQ(log_.nodes_created, 1u);
}

}  // namespace
}  // namespace vyn
