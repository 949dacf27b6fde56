/*
 * Runs DELETE and DETACH DELETE on hand-built rows and compares the graph with what the mutation
 * log says was removed. A test creates nodes and relationships through the fixture, binds them
 * into rows and passes these with a query; of the query, the last clause alone is executed, so the
 * MATCH part does not choose the rows. Expressions are evaluated and checked for all rows first,
 * then relationships are deleted, then nodes. The log must stay exact when a deletion is refused
 * halfway.
 */
#include "vyn/executor/clauses/delete.h"

#include <gtest/gtest.h>

#include "../evaluator/test_values.h"
#include "clause_instances.h"
#include "clause_test_util.h"

namespace vyn {
namespace {

using namespace testing_values;  // NOLINT
using namespace clause_testing;  // NOLINT

class Delete : public ClauseFixture {
 public:
  // Runs the DELETE at the end of `query` over `rows` into log_; the error
  // text or "".
  std::string run(const std::string& query, Records rows) {
    const ast::Clause* c = last_clause(query);
    if (c == nullptr) return "cannot parse";
    auto out = execute_delete_clause(graph_, functions_, c->delete_(), Scope(), std::move(rows), log_);
    if (!out) return out.error().to_string();
    out_ = std::move(*out);
    return "";
  }
};

TEST_F(Delete, RelationshipsGoFirstSoAPairNeedsNoDetach) {
  NodeValue a = node({"A"}), b = node({"B"});
  RelationshipValue r = rel(a, b);
  // The relationship stands between the two nodes in the list, yet it is removed before either of
  // them; otherwise a would be refused as still connected.
  ASSERT_EQ(run("MATCH (a)-[r]->(b) DELETE a, r, b", {bind({{"a", a}, {"r", r}, {"b", b}})}), "");
  EXPECT_EQ(graph_.node_count(), 0u);
  EXPECT_EQ(log_.nodes_deleted, 2u);
  EXPECT_EQ(log_.relationships_deleted, 1u);
  EXPECT_EQ(sorted(log_.deleted_nodes), (std::vector<std::uint64_t>{a.id, b.id}));
  EXPECT_EQ(sorted(log_.deleted_relationships), (std::vector<std::uint64_t>{r.id}));
  EXPECT_EQ(sorted(log_.removed_label_names), (std::vector<std::string>{"A", "B"}));
  ASSERT_EQ(out_.size(), 1u);
  EXPECT_TRUE(out_[0].get("a")->is_node());  // the row keeps the last value
}

TEST_F(Delete, ConnectedNodeIsRefusedAndTheRecordKeepsWhatWasDeleted) {
  NodeValue a = node({"A"}), b = node({}), c = node({});
  RelationshipValue ab = rel(a, b);
  rel(a, c);
  // The path's relationship goes first, then a is refused: it still has a->c.
  PathValue p;
  p.nodes = {a, b};
  p.relationships = {ab};
  // The row carries a path, which stands for its nodes and relationships, so deleting p asks for
  // a, b and ab.
  const std::string err = run("MATCH p = (a)-->(b) DELETE p", {bind({{"p", Value(p)}})});
  EXPECT_EQ(err.starts_with("Constraint violation: Cannot delete node"), true) << err;
  EXPECT_EQ(graph_.get_relationship(ab.id), nullptr);
  EXPECT_NE(graph_.get_node(a.id), nullptr);
  EXPECT_EQ(sorted(log_.deleted_relationships), (std::vector<std::uint64_t>{ab.id}));
  EXPECT_EQ(log_.relationships_deleted, 1u);
  // Nodes that stay are not recorded, nor their labels.
  for (std::uint64_t id : log_.deleted_nodes) EXPECT_EQ(graph_.get_node(id), nullptr);
  // Whether b was already deleted is left open here; what matters is that the counter and the set
  // agree after an error.
  EXPECT_EQ(log_.nodes_deleted, log_.deleted_nodes.size());
  EXPECT_FALSE(log_.deleted_nodes.contains(a.id));
  EXPECT_FALSE(log_.removed_label_names.contains("A"));
}

TEST_F(Delete, LabelsOfNodesDeletedBeforeARefusalAreRecordedOnce) {
  NodeValue x = node({"X", "Y"}), y = node({"X"}), a = node({"A"}), b = node({});
  rel(a, b);
  // x and y go, then a is refused: the record names X and Y, not A.
  const std::string err = run("MATCH (n) DELETE n", {bind({{"n", x}}), bind({{"n", y}}), bind({{"n", a}})});
  EXPECT_EQ(err.starts_with("Constraint violation: Cannot delete node"), true) << err;
  EXPECT_EQ(log_.nodes_deleted, 2u);
  EXPECT_EQ(sorted(log_.removed_label_names), (std::vector<std::string>{"X", "Y"}));
}

TEST_F(Delete, ValuesThatCannotBeDeletedFailBeforeAnything) {
  struct Case {
    const char* query;
    const char* error;
  };
  // In each query n is a valid target listed first, and it still survives, which shows that all
  // items are checked before the first deletion. A list or map is refused even when it holds a
  // node.
  for (const Case& c : {Case{"MATCH (n) DELETE n, 1", "Delete error: Cannot delete INTEGER"},
                        Case{"MATCH (n) DELETE n, [n]", "Delete error: Cannot delete LIST"},
                        Case{"MATCH (n) DELETE n, 'x'", "Delete error: Cannot delete STRING"},
                        Case{"MATCH (n) DELETE n, {a: n}", "Delete error: Cannot delete MAP"},
                        Case{"MATCH (n) DELETE n, m", "Variable not found: m"}}) {
    NodeValue n = node({});
    // run() adds to the log, so it is cleared here to keep the emptiness check valid for each
    // case.
    log_ = MutationLog();
    EXPECT_EQ(run(c.query, {bind({{"n", n}})}), c.error) << c.query;
    EXPECT_NE(graph_.get_node(n.id), nullptr) << c.query;
    EXPECT_TRUE(log_.empty()) << c.query;
  }
}

TEST_F(Delete, NullIsPassedOverAndDuplicatesDeleteOnce) {
  NodeValue n = node({"L"});
  Records rows;
  // Five rows naming n twice give ten requests for the same node, and one deletion is counted. The
  // null in m is skipped without an error.
  for (int i = 0; i < 5; ++i) rows.push_back(bind({{"n", n}, {"m", N()}}));
  ASSERT_EQ(run("MATCH (n) DELETE n, m, n", rows), "");
  EXPECT_EQ(log_.nodes_deleted, 1u);
  EXPECT_EQ(out_.size(), 5u);
  // A second DELETE of the same node fails in the store.
  EXPECT_EQ(run("MATCH (n) DELETE n", {bind({{"n", n}})}), "Node not found: " + std::to_string(n.id));
}

TEST_F(Delete, NoRowsNoWork) {
  // The literal 1 would be refused as an INTEGER, but without rows no item is evaluated.
  ASSERT_EQ(run("MATCH (n) DELETE n, 1", {}), "");
  EXPECT_TRUE(log_.empty());
  EXPECT_TRUE(out_.empty());
}

TEST_F(Delete, EntitiesCreatedInTheSameRecordAreTakenBackNotDeleted) {
  NodeValue a = node({"New"}), b = node({});
  RelationshipValue r = rel(a, b);
  // Primes the log as if earlier clauses of the same statement had created these entities, which
  // is how the executor tells new ones from old ones.
  log_.created_nodes = {a.id, b.id};
  log_.nodes_created = 2;
  log_.created_relationships = {r.id};
  log_.relationships_created = 1;
  ASSERT_EQ(run("MATCH (a)-[r]->(b) DELETE r, a", {bind({{"a", a}, {"r", r}})}), "");
  // Of the two nodes recorded as created, b remains, so the count drops from 2 to 1. Taking back a
  // also keeps its label out of the removed names, as the net effect of creating and deleting it
  // is nothing.
  EXPECT_EQ(sorted(log_.created_nodes), (std::vector<std::uint64_t>{b.id}));
  EXPECT_EQ(log_.nodes_created, 1u);
  EXPECT_TRUE(log_.created_relationships.empty());
  EXPECT_EQ(log_.relationships_created, 0u);
  EXPECT_TRUE(log_.deleted_nodes.empty());
  EXPECT_TRUE(log_.deleted_relationships.empty());
  EXPECT_TRUE(log_.removed_label_names.empty());
  EXPECT_EQ(log_.nodes_deleted + log_.relationships_deleted, 0u);
}

// DETACH DELETE records every relationship it takes along exactly once: a
// relationship created earlier in the record is taken back out of it, any
// other is recorded as deleted (id and count), a self-loop counts once.
TEST_F(Delete, DetachRecordsEveryRelationshipItTakesAlong) {
  NodeValue n = node({"N"}), x = node({}), y = node({});
  // Covers an outgoing, an incoming and a self-loop relationship of n, plus one that the log lists
  // as newly created.
  RelationshipValue old_out = rel(n, x), old_in = rel(y, n), loop = rel(n, n), fresh = rel(n, y);
  log_.created_relationships = {fresh.id};
  log_.relationships_created = 1;
  ASSERT_EQ(run("MATCH (n) DETACH DELETE n", {bind({{"n", n}})}), "");
  EXPECT_EQ(graph_.get_node(n.id), nullptr);
  EXPECT_EQ(graph_.edge_count(), 0u);
  // Of the four relationships, fresh is taken back and the other three are recorded as deleted.
  EXPECT_EQ(sorted(log_.deleted_relationships), (std::vector<std::uint64_t>{old_out.id, old_in.id, loop.id}));
  EXPECT_EQ(log_.relationships_deleted, 3u);
  EXPECT_TRUE(log_.created_relationships.empty());
  EXPECT_EQ(log_.relationships_created, 0u);
  EXPECT_EQ(log_.nodes_deleted, 1u);
  EXPECT_EQ(sorted(log_.removed_label_names), (std::vector<std::string>{"N"}));
}

TEST_F(Delete, DetachOfTwoNeighboursCountsTheSharedRelationshipOnce) {
  NodeValue a = node({}), b = node({});
  rel(a, b);
  ASSERT_EQ(run("MATCH (a), (b) DETACH DELETE a, b", {bind({{"a", a}, {"b", b}})}), "");
  // The relationship touches both deleted nodes, so counting per node would give 2.
  EXPECT_EQ(log_.relationships_deleted, 1u);
  EXPECT_EQ(log_.deleted_relationships.size(), 1u);
  EXPECT_EQ(log_.nodes_deleted, 2u);
}

}  // namespace
}  // namespace vyn
