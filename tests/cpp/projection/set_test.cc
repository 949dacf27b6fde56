/*
 * Calls execute_set_clause directly on hand-built rows and checks what it did to the store, the
 * mutation log and the output rows. The query text is parsed only to obtain its SET items; its
 * MATCH is never executed, so the variables an item can use are those the test binds into the
 * rows. Nodes are created in the fixture's graph first, bound by name into records and passed to
 * run(). The graph keeps its state from one run() to the next within a test, so later expectations
 * build on earlier writes, while the log starts afresh on each execution.
 */
#include "../planned_registry.h"
#include "vyn/executor/clauses/set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../clauses/clause_instances.h"
#include "../evaluator/test_values.h"
#include "vyn/ast/builder/builder.h"
#include "vyn/graph/property_graph.h"

namespace vyn {
namespace {

using namespace testing_values;  // NOLINT

// GoogleTest builds a new fixture for each test, so ids start over; the first node a test creates
// has id 1, which the expected keys and error texts rely on.
class Set : public ::testing::Test {
 public:
  NodeValue node(std::vector<std::string> labels, PropertyMap props = {}) {
    auto rec = graph_.create_node(labels, std::move(props));
    EXPECT_TRUE(rec);
    return make_node_value(graph_, **rec);
  }

  // Runs the SET clause at the end of `query` over `rows`; the error text or
  // "" on success.
  std::string run(const std::string& query, Records rows) {
    auto statements = ast::parse_statements(query);
    if (!statements) return "cannot parse: " + statements.error().to_string();
    // The tree is kept in a member because `set` below is a reference into it and must stay valid
    // while the clause executes.
    statement_ = std::move(*statements);
    const auto& q = std::get<ast::Query>(statement_.front().node);
    // Takes the last clause of the first query part, so a test query has to end in SET.
    const ast::SetClause& set = q.parts.front().clauses.back().set();
    // Counts and changed keys are per run; without this reset they would add up over the runs of a
    // test.
    log_ = MutationLog();
    auto out = execute_set_clause(graph_, functions_, set.items, Scope(), std::move(rows), log_);
    if (!out) return out.error().to_string();
    // Replaced only on success: after an error, out_ still holds the rows of the last run that
    // worked.
    out_ = std::move(*out);
    return "";
  }

  // Properties of a stored node: "a=Integer(1), b=...".
  std::string props(std::uint64_t id) {
    std::string out;
    const NodeRecord* n = graph_.get_node(id);
    // Keeps a deleted node apart from a stored one without properties, which gives "".
    if (n == nullptr) return "missing";
    for (const auto& e : n->properties) {
      if (!out.empty()) out += ", ";
      out += std::string(graph_.symbols().name(e.key)) + "=" + e.value.debug_string();
    }
    return out;
  }

  // Changes as "<id>.<key>" for nodes and "r<id>.<key>" for relationships, for example "1.a" and
  // "r1.w". Sorting makes the result independent of the order in which the log recorded them.
  std::vector<std::string> changed_keys() {
    std::vector<std::string> out;
    auto name = [&](const IdSymbol& t) { return std::string(graph_.symbols().name(t.symbol)); };
    for (const IdSymbol& t : log_.changed_node_properties) out.push_back(std::to_string(t.id) + "." + name(t));
    for (const IdSymbol& t : log_.changed_relationship_properties) out.push_back("r" + std::to_string(t.id) + "." + name(t));
    std::sort(out.begin(), out.end());
    return out;
  }

 protected:
  PropertyGraph graph_;
  FunctionRegistry functions_ = test_support::planned_registry();
  std::vector<ast::Statement> statement_;
  MutationLog log_;
  Records out_;
};

Record bind(std::initializer_list<std::pair<std::string, Value>> bindings) {
  Record r;
  for (const auto& [k, v] : bindings) r.insert(k, v);
  return r;
}

TEST_F(Set, ItemsReadTheRowAsItCameIn) {
  NodeValue n = node({"P"}, PropertyMap{{"a", PropertyValue::integer(5)}, {"c", PropertyValue::integer(1)}});
  Records rows = {bind({{"n", n}}), bind({{"n", n}})};
  // b gets 5, the value a had on input, although a = 1 stands before it. Both rows compute c as 1
  // + 1, so it ends at 2, not 3.
  ASSERT_EQ(run("MATCH (n) SET n.a = 1, n.b = n.a, n.c = n.c + 1", rows), "");
  EXPECT_EQ(props(n.id), "a=Integer(1), c=Integer(2), b=Integer(5)");
  // Three, not six: the second row names the same node and the same keys.
  EXPECT_EQ(log_.properties_set, 3u);
  ASSERT_EQ(out_.size(), 2u);
  // Every row carries the stored state afterwards.
  EXPECT_EQ(out_[1].get("n")->as_node().properties.find("b")->as_int(), 5);
}

TEST_F(Set, ReplaceMergeAndNull) {
  NodeValue n = node({}, PropertyMap{{"c", PropertyValue::integer(1)}, {"b", PropertyValue::integer(2)}});
  ASSERT_EQ(run("MATCH (n) SET n = {a: 1, b: 2}", {bind({{"n", n}})}), "");
  EXPECT_EQ(props(n.id), "a=Integer(1), b=Integer(2)");
  // c is listed because the replacement removed it, and b although its value stays 2.
  EXPECT_EQ(changed_keys(), (std::vector<std::string>{"1.a", "1.b", "1.c"}));
  EXPECT_EQ(log_.properties_set, 3u);

  ASSERT_EQ(run("MATCH (n) SET n += {z: 9, a: 0}", {bind({{"n", n}})}), "");
  EXPECT_EQ(props(n.id), "a=Integer(0), b=Integer(2), z=Integer(9)");

  // The items apply in order: the replacement drops b and z, then += puts b back.
  ASSERT_EQ(run("MATCH (n) SET n = {a: 1}, n += {b: 2}", {bind({{"n", n}})}), "");
  EXPECT_EQ(props(n.id), "a=Integer(1), b=Integer(2)");

  ASSERT_EQ(run("MATCH (n) SET n.p = null", {bind({{"n", n}})}), "");
  // Assigning null stores a Null under the key instead of removing it.
  EXPECT_EQ(props(n.id), "a=Integer(1), b=Integer(2), p=Null");
  EXPECT_EQ(log_.properties_set, 1u);

  // A map nested in a replacement is stored, whereas assigning one to a single property is
  // refused, as the next test shows.
  ASSERT_EQ(run("MATCH (n) SET n = {p: {a: 1}}", {bind({{"n", n}})}), "");
  EXPECT_EQ(props(n.id), "p=Map({\"a\": Integer(1)})");

  // Values that name nothing to change are ignored.
  ASSERT_EQ(run("MATCH (n) SET n = 5, n += null, x = {a: 1}, x:L, x.p = 1, n.q = n.q",
                {bind({{"n", n}, {"x", N()}})}),
            "");
  // Only n.q = n.q has an effect: the missing q reads as Null and is stored as such.
  EXPECT_EQ(props(n.id), "p=Map({\"a\": Integer(1)}), q=Null");

  ASSERT_EQ(run("MATCH (n) SET n = {}", {bind({{"n", n}})}), "");
  EXPECT_EQ(props(n.id), "");
  // The two removed keys, p and q.
  EXPECT_EQ(log_.properties_set, 2u);
}

TEST_F(Set, RefusedValuesChangeNothing) {
  NodeValue n = node({}, PropertyMap{{"a", PropertyValue::integer(1)}});
  NodeValue m = node({});
  struct Case {
    std::string query;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"MATCH (n) SET n.b = 2, n.p = {a: 1}", "Type error: Cannot store map as property value"},
      {"MATCH (n) SET n.p = [1, [2, {a: 3}]]", "Type error: Cannot store map as property value"},
      {"MATCH (n) SET n.p = [m]", "Type error: Cannot store NODE as property value"},
      {"MATCH (n) SET x.p = {a: 1}", "Type error: Cannot store map as property value"},
      {"MATCH (n) SET n.p = nope", "Variable not found: nope"},
  };
  for (const Case& c : cases) {
    // In the first case n.b = 2 is valid and comes first, yet b must not appear: a bad value has
    // to be found before anything is written. The x.p case shows that the value is checked even
    // when x is null.
    EXPECT_EQ(run(c.query, {bind({{"n", n}, {"m", m}, {"x", N()}})}), c.error) << c.query;
    EXPECT_EQ(props(n.id), "a=Integer(1)") << c.query;
  }
}

TEST_F(Set, LabelsAndRelationships) {
  NodeValue a = node({});
  NodeValue b = node({"B"});
  auto rel = graph_.create_relationship(a.id, b.id, "R", {});
  ASSERT_TRUE(rel);
  RelationshipValue r = make_relationship_value(graph_, **rel);
  ASSERT_EQ(run("MATCH (n) SET a:A:A, b:A, r.w = 2, r += {v: 1}, a = b", {bind({{"a", a}, {"b", b}, {"r", r}})}), "");
  // Two nodes gain A, but this counter is 1, while added_labels has two entries; the repeated A on
  // node a adds none.
  EXPECT_EQ(log_.labels_added, 1u);
  EXPECT_EQ(log_.added_labels.size(), 2u);
  EXPECT_EQ(changed_keys(), (std::vector<std::string>{"r1.v", "r1.w"}));
  // a = b copies properties, not labels, so B does not appear here.
  EXPECT_EQ(out_[0].get("a")->as_node().labels, std::vector<std::string>{"A"});
  EXPECT_EQ(out_[0].get("r")->as_relationship().properties.size(), 2u);
  EXPECT_EQ(out_[0].get("r")->as_relationship().end_node_id, b.id);
  EXPECT_EQ(graph_.nodes_by_label("A").size(), 2u);

  // r = n: the relationship takes the node's properties.
  NodeValue c = node({}, PropertyMap{{"k", PropertyValue::string("v")}});
  ASSERT_EQ(run("MATCH (n) SET r = c", {bind({{"c", c}, {"r", r}})}), "");
  // Only k is left: w and v from the run above are replaced.
  EXPECT_EQ(graph_.get_relationship(r.id)->properties.size(), 1u);
}

TEST_F(Set, StoreRefusalsStopTheApplyPhase) {
  EXPECT_TRUE(graph_.create_unique_constraint("P", "email"));
  NodeValue a = node({"P"}, PropertyMap{{"email", PropertyValue::string("x")}});
  NodeValue b = node({"P"}, PropertyMap{{"email", PropertyValue::string("y")}});
  // Holds the same email as a, which is allowed as long as it lacks the label P.
  NodeValue c = node({}, PropertyMap{{"email", PropertyValue::string("x")}});
  graph_.create_index("P", "name");

  // The first change stays, the refused one and those after it are not made.
  EXPECT_EQ(run("MATCH (n) SET b.name = 'bee', b.email = 'x', b.other = 1", {bind({{"b", b}})}),
            "Constraint violation: Unique constraint on (:P {email}) violated: value String(\"x\") already exists");
  EXPECT_EQ(props(b.id), "email=String(\"y\"), name=String(\"bee\")");
  EXPECT_EQ(run("MATCH (n) SET b = {email: 'x'}", {bind({{"b", b}})}).substr(0, 21), "Constraint violation:");
  EXPECT_EQ(run("MATCH (n) SET b += {email: 'x'}", {bind({{"b", b}})}).substr(0, 21), "Constraint violation:");
  // Adding the label alone brings c under the constraint, where its email 'x' clashes with a's.
  EXPECT_EQ(run("MATCH (n) SET c:P", {bind({{"c", c}})}).substr(0, 21), "Constraint violation:");
  // The refused replacement must not have dropped name on the way.
  EXPECT_EQ(props(b.id), "email=String(\"y\"), name=String(\"bee\")");

  // Writes through SET keep the property index current.
  ASSERT_EQ(run("MATCH (n) SET a.name = 'ay', b = {name: 'bee2', email: 'y'}", {bind({{"a", a}, {"b", b}})}), "");
  // The order matters: the email becomes 'z' before P is added, so c no longer clashes with a.
  ASSERT_EQ(run("MATCH (n) SET c.email = 'z', c:P", {bind({{"c", c}})}), "");
  EXPECT_EQ(props(c.id), "email=String(\"z\")");
  // The index follows every write: the old value is free again, the new one taken.
  ASSERT_EQ(run("MATCH (n) SET b.email = 'w'", {bind({{"b", b}})}), "");
  const std::vector<std::string> p_label{"P"};
  // b moved from 'y' to 'w', so 'y' can be used again, while 'w' belongs to b and 'z' to c, which
  // gained its label through SET.
  EXPECT_TRUE(graph_.check_unique_constraints(p_label, PropertyMap{{"email", PropertyValue::string("y")}}));
  EXPECT_FALSE(graph_.check_unique_constraints(p_label, PropertyMap{{"email", PropertyValue::string("w")}}));
  EXPECT_FALSE(graph_.check_unique_constraints(p_label, PropertyMap{{"email", PropertyValue::string("z")}}));

  // A node that is gone: property items fail, replace items do nothing.
  ASSERT_TRUE(graph_.detach_delete_node(a.id));
  // The row still carries a's value although the store no longer has the node.
  EXPECT_EQ(run("MATCH (n) SET a = {x: 1}", {bind({{"a", a}})}), "");
  EXPECT_EQ(run("MATCH (n) SET a.x = 1", {bind({{"a", a}})}), "Node not found: 1");
  EXPECT_EQ(run("MATCH (n) SET a:Q", {bind({{"a", a}})}), "Node not found: 1");
}

TEST_F(Set, NoRowsNoChanges) {
  ASSERT_EQ(run("MATCH (n) SET n.a = 1", {}), "");
  EXPECT_TRUE(out_.empty());
  // Without rows nothing may be logged, even though the clause has an item.
  EXPECT_TRUE(log_.empty());
}

}  // namespace
}  // namespace vyn
