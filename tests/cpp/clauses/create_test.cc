/*
 * Runs CREATE queries on a small graph and checks three results: the stored graph, the rows passed
 * on and the mutation log. The last clause of a parsed query goes to execute_create_clause with
 * the input rows and a fresh log, and run() turns the outcome into error text, with "" for
 * success. The graph outlives a run, so ids and node counts build up within a test while the log
 * covers the latest run alone. After an error out_ still holds the rows of the last successful
 * run.
 */
#include "vyn/executor/clauses/create.h"

#include <gtest/gtest.h>

#include "../evaluator/test_values.h"
#include "clause_test_util.h"

namespace vyn {
namespace {

using namespace testing_values;  // NOLINT
using namespace clause_testing;  // NOLINT

class Create : public ClauseFixture {
 public:
  std::string run(const std::string& query, Records rows, ParameterMap params = {}) {
    const ast::Clause* c = last_clause(query);
    if (c == nullptr) return "cannot parse";
    log_ = MutationLog();
    auto out = execute_create_clause(graph_, functions_, c->create().pattern, Scope(std::move(params)),
                                     std::move(rows), log_);
    if (!out) return out.error().to_string();
    out_ = std::move(*out);
    return "";
  }
  // Every relationship as "type:start->end".
  std::string relationships() {
    std::vector<std::string> all;
    for (const RelationshipRecord& r : graph_.all_relationships()) {
      auto ends = graph_.relationship_endpoints(r.id);
      all.push_back(std::string(rel_type_name(graph_.symbols(), r)) + ":" + std::to_string(ends->first) + "->" +
                    std::to_string(ends->second));
    }
    // Sorting is by text, so the expected strings do not depend on the order in which the graph
    // yields relationships. Every entry ends in a space, the last one too.
    std::sort(all.begin(), all.end());
    std::string out;
    for (const auto& s : all) out += s + " ";
    return out;
  }
  // Prints properties in stored order, unsorted, so a test can check that insertion order is kept.
  // The id must be that of a live node, because the lookup result is dereferenced directly.
  std::string props(std::uint64_t id) {
    std::string out;
    for (const auto& e : graph_.get_node(id)->properties) {
      out += std::string(graph_.symbols().name(e.key)) + "=" + e.value.debug_string() + " ";
    }
    return out;
  }
};

TEST_F(Create, DirectionsTypesAndLengths) {
  struct Case {
    const char* query;
    const char* rels;  // with a = 1, b = 2
  };
  // An undirected pattern is stored left to right, A|B takes the first type, a missing type
  // becomes RELATED, and *2..3 still makes a single relationship.
  for (const Case& c : {Case{"CREATE (a)-[:R]->(b)", "R:1->2 "}, Case{"CREATE (a)<-[:R]-(b)", "R:2->1 "},
                        Case{"CREATE (a)-[:R]-(b)", "R:1->2 "}, Case{"CREATE (a)-[:A|B]->(b)", "A:1->2 "},
                        Case{"CREATE (a)-[]->(b)", "RELATED:1->2 "}, Case{"CREATE (a)-[:R*2..3]->(b)", "R:1->2 "},
                        Case{"CREATE p = (a)-[:R]->(b)", "R:1->2 "}}) {
    // Rebuilding the graph in place restarts the ids, so a is 1 and b is 2 in every case.
    graph_.~PropertyGraph();
    new (&graph_) PropertyGraph();
    ASSERT_EQ(run(c.query, single_empty_record()), "") << c.query;
    EXPECT_EQ(relationships(), c.rels) << c.query;
    // The path variable of the last case is not bound in the output row; the other queries have no
    // p at all.
    EXPECT_EQ(out_[0].get("p"), nullptr) << c.query;
  }
}

TEST_F(Create, BindingsColumnsAndReuse) {
  // The second (a) refers to the node made by the first part, so two nodes result and S is a
  // self-loop. In the row, r comes after both of its end nodes.
  ASSERT_EQ(run("CREATE (a)-[r:T {w: 1}]->(b), (a)-[:S]->(a)", {bind({{"x", I(1)}})}), "");
  EXPECT_EQ(out_[0].columns(), (std::vector<std::string>{"x", "a", "b", "r"}));
  EXPECT_EQ(graph_.node_count(), 2u);
  EXPECT_EQ(relationships(), "S:1->1 T:1->2 ");
  const RelationshipValue& r = out_[0].get("r")->as_relationship();
  EXPECT_EQ(r.start_node_id, 1u);
  EXPECT_EQ(r.end_node_id, 2u);
  EXPECT_EQ(r.properties.size(), 1u);

  // A bound node is reused untouched; a non-node value is replaced by a new node.
  NodeValue n = node({"Old"});
  ASSERT_EQ(run("CREATE (n:Extra {x: 1}), (m)", {bind({{"n", n}, {"m", I(1)}})}), "");
  EXPECT_EQ(graph_.get_node(n.id)->labels.size(), 1u);
  EXPECT_EQ(props(n.id), "");
  EXPECT_EQ(log_.nodes_created, 1u);
  EXPECT_EQ(out_[0].columns(), (std::vector<std::string>{"n", "m"}));
  EXPECT_TRUE(out_[0].get("m")->is_node());
}

TEST_F(Create, EveryRowGetsItsOwnNodes) {
  ASSERT_EQ(run("CREATE (a)", {bind({}), bind({})}), "");
  ASSERT_EQ(out_.size(), 2u);
  EXPECT_NE(out_[0].get("a")->as_node().id, out_[1].get("a")->as_node().id);
  // With no input rows the pattern is not run even once, unlike one empty row, which would make
  // one node.
  ASSERT_EQ(run("CREATE (a)", {}), "");
  EXPECT_TRUE(out_.empty());
  EXPECT_TRUE(log_.empty());
}

TEST_F(Create, PropertyMaps) {
  NodeValue owner = node({"P"});
  ParameterMap params;
  params.emplace("p", M({{"b", I(2)}, {"a", I(1)}}));
  params.emplace("notmap", I(3));
  // Four entries count as set: b on n, b and a on m, and owner on o. A parameter that is missing
  // or not a map gives a node without properties instead of an error.
  ASSERT_EQ(run("CREATE (n {a: null, b: 1}), (m $p), (k $notmap), (j $missing), (o {owner: x})",
                {bind({{"x", owner}})}, std::move(params)),
            "");
  auto id = [&](const char* v) { return out_[0].get(v)->as_node().id; };
  EXPECT_EQ(props(id("n")), "a=Null b=Integer(1) ");
  // The order of the parameter map is kept: b was put in before a.
  EXPECT_EQ(props(id("m")), "b=Integer(2) a=Integer(1) ");
  EXPECT_EQ(props(id("k")), "");
  EXPECT_EQ(props(id("j")), "");
  // A node used as a property value is stored as a map, with its labels under the key _labels.
  EXPECT_TRUE(props(id("o")).starts_with("owner=Map("));
  EXPECT_TRUE(props(id("o")).find("_labels") != std::string::npos);
  // Null-valued entries are stored but not counted as set.
  EXPECT_EQ(log_.properties_set, 4u);
  // The owner made by the fixture plus the five nodes of the query.
  EXPECT_EQ(graph_.node_count(), 6u);
}

TEST_F(Create, NewLabelNamesOnly) {
  node({"Old"});
  // Old is already in use and A occurs twice, so the new names are A and B and the label count is
  // 2, although three nodes carry labels.
  ASSERT_EQ(run("CREATE (:A), (:A:B), (:Old)", single_empty_record()), "");
  EXPECT_EQ(sorted(log_.added_label_names), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(log_.labels_added, 2u);
  EXPECT_EQ(log_.nodes_created, 3u);
  EXPECT_TRUE(log_.added_labels.empty());
}

TEST_F(Create, FailuresKeepWhatWasCreatedRecorded) {
  // The relationship variable is not visible to later parts.
  EXPECT_EQ(run("CREATE (a)-[r:T {w: 1}]->(b), (c {w: r.w})", single_empty_record()), "Variable not found: r");
  EXPECT_EQ(graph_.node_count(), 2u);
  EXPECT_EQ(log_.created_nodes.size(), 2u);
  EXPECT_EQ(log_.created_relationships.size(), 1u);
  EXPECT_EQ(sorted(log_.changed_relationship_properties).size(), 1u);

  // A missing parameter inside a map literal is an error; nothing of that node is made.
  EXPECT_EQ(run("CREATE (n {a: $p})", single_empty_record()).starts_with("Variable not found"), true);
  EXPECT_EQ(graph_.node_count(), 2u);

  EXPECT_TRUE(graph_.create_unique_constraint("P", "k"));
  // The first node satisfies the constraint and stays, taking the total from 2 to 3; the second is
  // refused and leaves no trace in the log.
  EXPECT_EQ(run("CREATE (:P {k: 1}), (:P {k: 1})", single_empty_record()).starts_with(
                "Constraint violation: Unique constraint on (:P"),
            true);
  EXPECT_EQ(graph_.node_count(), 3u);
  EXPECT_EQ(log_.nodes_created, 1u);
  EXPECT_EQ(sorted(log_.added_label_names), (std::vector<std::string>{"P"}));

  // A reused node that is gone: the relationship cannot be made.
  NodeValue gone = node({});
  ASSERT_TRUE(graph_.delete_node(gone.id));
  // A bound node is taken over without checking that it still exists, so the error appears when
  // the relationship is stored.
  EXPECT_EQ(run("CREATE (g)-[:R]->(h)", {bind({{"g", gone}})}), "Node not found: " + std::to_string(gone.id));
  EXPECT_EQ(log_.nodes_created, 1u);  // h was made before
  EXPECT_EQ(log_.relationships_created, 0u);
}

}  // namespace
}  // namespace vyn
