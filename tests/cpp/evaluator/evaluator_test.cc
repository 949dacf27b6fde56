/*
 * Runs query expressions through parser and evaluator and compares the printed result or error
 * text. The fixture owns a graph, a function registry and a root scope; a test fills the graph and
 * binds variables first, then passes expression text to eval, which parses it anew and evaluates
 * it against that state. Node and relationship values are captured when bound, so tests change the
 * graph afterwards to tell reads of the store from reads of the value. The tests outside the
 * fixture use the built-in functions and evaluate one kept tree repeatedly, across graphs,
 * registries and threads.
 */
#include "../planned_registry.h"
#include "vyn/executor/evaluator/evaluator.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "test_values.h"
#include "vyn/ast/builder/builder.h"
#include "vyn/executor/evaluator/regex.h"
#include "vyn/graph/property_graph.h"

namespace vyn {
namespace {

using namespace testing_values;  // NOLINT

// Checks its own argument count and answers Null for anything but a node, so id(STARTNODE(r)) in
// the endpoint test prints an integer only if a node came back.
QueryResultOr<Value> id_of(FunctionArgs args) {
  if (args.size() != 1) return std::unexpected(QueryError::invalid_argument("id() requires exactly 1 argument"));
  if (args[0].is_node()) return Value::integer(static_cast<std::int64_t>(args[0].as_node().id));
  return Value();
}
// Reads args[0] without looking at the count, so it relies on exactly one argument being passed.
// The labels() and labels(a, a) rows expect an arity error that this function does not produce
// itself; it has to be raised before the call.
QueryResultOr<Value> labels_of(FunctionArgs args) {
  if (args[0].is_null()) return Value();
  if (!args[0].is_node()) {
    return std::unexpected(QueryError::type("labels() requires a node, got " + std::string(args[0].type_name())));
  }
  ValueList out;
  for (const std::string& l : args[0].as_node().labels) out.push_back(Value::string(l));
  return Value::list(std::move(out));
}
// Reports how many arguments reached the function, zero included, which lets the call tests see
// what the evaluator passed on.
QueryResultOr<Value> arg_count(FunctionArgs args) { return Value::integer(static_cast<std::int64_t>(args.size())); }

const FunctionTable& test_functions() {
  // Built once on first use and kept until the program ends, so the returned reference stays valid
  // for every fixture. Names are added in mixed case although the tests call them in other cases,
  // and the dotted name is an entry of its own, separate from argCount.
  static const FunctionTable table = [] {
    FunctionTable t;
    t.add("id", &id_of);
    t.add("labels", &labels_of);
    t.add("argCount", &arg_count);
    t.add("ns.argCount", &arg_count);
    return t;
  }();
  return table;
}

class Evaluate : public ::testing::Test {
 public:
  // With the registry made over the test table, names that table lacks, such as size and type,
  // come back as unknown functions in the fixture tests. startNode and endNode are not in the
  // table either, yet still resolve.
  Evaluate() : functions_(test_functions()) {}

  // The expression of `RETURN <text>`.
  ast::Expression parse(const std::string& text) {
    auto statements = ast::parse_statements("RETURN " + text);
    if (!statements) {
      // Records the failure without ending the test, then hands back a default expression so that
      // the caller still has something to evaluate.
      ADD_FAILURE() << "cannot parse " << text << ": " << statements.error().to_string();
      return ast::Expression();
    }
    // This reference points into statements, which dies when the function returns. The expression
    // is returned by value, so the caller gets a tree of its own.
    const auto& query = std::get<ast::Query>(statements->front().node);
    return query.parts.front().clauses.back().return_().projection.items.items.front().expression;
  }

  std::string eval(const std::string& text) { return eval_in(text, scope_); }
  // Takes the scope as an argument so that a test can evaluate in a child or an empty scope while
  // scope_ stays as it is. Each call parses a new tree, so nothing remembered inside a tree
  // carries over from one call to the next.
  std::string eval_in(const std::string& text, const Scope& scope) {
    ast::Expression e = parse(text);
    auto r = evaluate_expression(env(), e, scope);
    return r ? r->debug_string() : r.error().to_string();
  }
  // Made anew for each evaluation, so an expression sees the graph as it stands at that moment,
  // including deletions since the last eval.
  EvalEnv<PropertyGraph> env() const { return EvalEnv<PropertyGraph>{graph_, functions_}; }

 protected:

  // Stores the node and returns a value made from its record. Later changes to the graph do not
  // update that value, and several tests depend on the difference. The double dereference goes
  // through the result first, then through the record it holds.
  NodeValue node(std::vector<std::string> labels, PropertyMap props = {}) {
    auto rec = graph_.create_node(labels, std::move(props));
    EXPECT_TRUE(rec);
    return make_node_value(graph_, **rec);
  }
  // Creates the relationship with no properties, so reading one from it, as in r.since, gives Null
  // as long as the relationship exists.
  RelationshipValue relationship(NodeId a, NodeId b, std::string_view type) {
    auto rec = graph_.create_relationship(a, b, type, {});
    EXPECT_TRUE(rec);
    return make_relationship_value(graph_, **rec);
  }

  // The test framework constructs a new fixture for each test, so nodes and bindings made in one
  // test are not seen by another.
  PropertyGraph graph_;
  FunctionRegistry functions_ = test_support::planned_registry();
  Scope scope_;
};

// Holds bare pointers, so the texts must outlive the expect_all call. String literals do so by
// nature; the temporal test at the end relies on the lifetime of temporaries instead.
struct Case {
  const char* expression;
  const char* expected;
};

// Evaluates in the fixture's own scope_, so bindings have to be in place before the call. The
// expression is printed on a mismatch, because all rows share one EXPECT line.
void expect_all(Evaluate* t, std::initializer_list<Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(t->eval(c.expression), c.expected) << c.expression;
}

TEST_F(Evaluate, LiteralsVariablesAndParameters) {
  // Replaces the whole scope, so it must come before bind; in the other order the binding of x
  // would be lost.
  scope_ = Scope(ParameterMap{{"p", I(7)}, {"P", S("upper")}});
  scope_.bind("x", I(1));
  Scope inner = scope_.child();
  // Shadows x in the child only. The rows below run after this line and still expect x to be 1 in
  // scope_.
  inner.bind("x", I(2));
  // Parameters and variables live in separate namespaces: $p is 7 while plain p is not found. Both
  // are case-sensitive, as the different values of $p and $P show.
  expect_all(this, {{"null", "Null"},
                    {"true", "Boolean(true)"},
                    {"42", "Integer(42)"},
                    {"2.5", "Float(2.5)"},
                    {"'text'", "String(\"text\")"},
                    {"$p", "Integer(7)"},
                    {"$P", "String(\"upper\")"},
                    {"$q", "Variable not found: parameter $q"},
                    {"x", "Integer(1)"},
                    {"X", "Variable not found: X"},
                    {"p", "Variable not found: p"},
                    {"((((x))))", "Integer(1)"}});
  EXPECT_EQ(eval_in("x", inner), "Integer(2)");
  EXPECT_EQ(eval_in("$p", Scope()), "Variable not found: parameter $p");
}

// A left operand that settles the answer stops evaluation, so 1 OR unbound never looks up the
// variable. A null on the left settles nothing, since the right side may still decide, so null AND
// unbound reports the missing variable. XOR always needs both sides.
TEST_F(Evaluate, ThreeValuedLogicAndShortCircuits) {
  // Operand order matters for non-boolean values. 0 AND null is false because 0 on the left counts
  // as false and short-circuits, but null AND 0 is Null: after a null left side, only a real
  // boolean on the right can decide. With a non-null left side truthiness applies to the right as
  // well, so 1 AND 'x' is true.
  expect_all(this, {{"null AND false", "Boolean(false)"},
                    {"false AND null", "Boolean(false)"},
                    {"null AND true", "Null"},
                    {"null AND 0", "Null"},
                    {"0 AND null", "Boolean(false)"},
                    {"null OR true", "Boolean(true)"},
                    {"true OR null", "Boolean(true)"},
                    {"null OR false", "Null"},
                    {"null OR 1", "Null"},
                    {"1 OR unbound", "Boolean(true)"},
                    {"false AND unbound", "Boolean(false)"},
                    {"null AND unbound", "Variable not found: unbound"},
                    {"null XOR unbound", "Variable not found: unbound"},
                    {"1 AND 'x'", "Boolean(true)"},
                    {"[] OR {}", "Boolean(false)"},
                    {"true AND 1", "Boolean(true)"},
                    {"true AND null", "Null"},
                    {"false OR null", "Null"},
                    {"null XOR true", "Null"},
                    {"NOT null", "Null"},
                    {"NOT 0", "Boolean(true)"},
                    {"NOT 'a'", "Boolean(false)"},
                    {"NOT []", "Boolean(true)"},
                    {"unbound1 + unbound2", "Variable not found: unbound1"},
                    {"null + unbound2", "Variable not found: unbound2"},
                    {"1 = 1 AND 2 > 1 OR false", "Boolean(true)"}});
}

// Both chains have far more operators than the 5000 levels that the next test shows as the nesting
// limit. They pass only if a flat chain does not use up one level per operator. Every operand
// before the last is false, so the OR chain cannot stop early.
TEST_F(Evaluate, LongOperatorChainsNeedNoNesting) {
  std::string ors = "false";
  for (int i = 0; i < 20000; ++i) ors += " OR false";
  EXPECT_EQ(eval(ors + " OR true"), "Boolean(true)");
  std::string sum = "0";
  for (int i = 0; i < 20000; ++i) sum += " + 1";
  EXPECT_EQ(eval(sum), "Integer(20000)");
}

TEST_F(Evaluate, DeepNestingFailsCleanly) {
  // Built directly: nested lists far deeper than the limit.
  ast::Expression e = ast::Literal::integer(1);
  // Each round wraps the tree so far in a one-element list, giving 100000 levels without involving
  // the parser. Moving e keeps a round cheap; copying would duplicate the whole growing tree each
  // time.
  for (int i = 0; i < 100000; ++i) {
    ast::List l;
    l.elements.push_back(std::move(e));
    e = ast::Expression(std::move(l));
  }
  auto r = evaluate_expression(env(), e, scope_);
  // Must stop the test if evaluation succeeded, because error() may only be read from a failed
  // result.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(),
            "Invalid argument: Expression nested too deeply to evaluate (more than 5000 levels, or too little stack "
            "left)");
  // As deep as the parser lets a query nest works, and the depth count is
  // back to zero.
  ast::Expression ok = ast::Literal::integer(1);
  // An odd number of negations turns 1 into -1. This runs after the failed evaluation on the same
  // thread, so levels left counted from that run would add to these 1001 and could pass the limit.
  for (int i = 0; i < 1001; ++i) ok = ast::make_unary(ast::UnaryOperator::Negate, std::move(ok));
  auto fine = evaluate_expression(env(), ok, scope_);
  ASSERT_TRUE(fine) << fine.error().to_string();
  EXPECT_EQ(fine->debug_string(), "Integer(-1)");
}

// Null passes through either sign before the operand type is checked. Negating the smallest 64-bit
// integer has no positive counterpart, so it wraps to itself; it is bound as a variable rather
// than written as a literal. Negating 0.0 keeps the sign of zero.
TEST_F(Evaluate, UnaryOperators) {
  scope_.bind("m", I(kMin));
  expect_all(this, {{"-null", "Null"},
                    {"+null", "Null"},
                    {"-true", "Type error: Cannot negate BOOLEAN"},
                    {"+'s'", "Type error: Cannot apply + to STRING"},
                    {"-m", "Integer(-9223372036854775808)"},
                    {"-0.0", "Float(-0.0)"},
                    {"- (1 + 2)", "Integer(-3)"}});
}

// Elements are evaluated left to right and the first failure is returned: the list with unbound, 1
// / 0 and other reports only unbound. Maps keep the order in which their keys were written, so b
// prints before a.
TEST_F(Evaluate, ListsAndMaps) {
  expect_all(this, {{"[]", "List([])"},
                    {"[1, 'a', null]", "List([Integer(1), String(\"a\"), Null])"},
                    {"{b: 1, a: 2}", "Map({\"b\": Integer(1), \"a\": Integer(2)})"},
                    {"[1, unbound, 1 / 0, other]", "Variable not found: unbound"},
                    {"{a: 1, b: unbound}", "Variable not found: unbound"},
                    {"{}", "Map({})"}});
}

// An operand that is not a string makes the string predicates Null rather than a type error. Both
// sides are still evaluated first, so a null left side does not hide an unbound variable on the
// right. The null tests themselves answer true or false, never Null.
TEST_F(Evaluate, StringAndNullPredicates) {
  expect_all(this, {{"'abc' STARTS WITH ''", "Boolean(true)"},
                    {"'abc' ENDS WITH 'bc'", "Boolean(true)"},
                    {"'' CONTAINS ''", "Boolean(true)"},
                    {"'ab' ENDS WITH 'abc'", "Boolean(false)"},
                    {"1 STARTS WITH 'a'", "Null"},
                    {"null CONTAINS 'a'", "Null"},
                    {"'a' CONTAINS null", "Null"},
                    {"null STARTS WITH unbound", "Variable not found: unbound"},
                    {"null IS NULL", "Boolean(true)"},
                    {"null IS NOT NULL", "Boolean(false)"},
                    {"1 IS NULL", "Boolean(false)"},
                    {"[] IS NOT NULL", "Boolean(true)"}});
}

// NaN against a number gives a definite answer, so n < 1 is false, while values of types that have
// no order between them give Null. Comparing [1, null] with [2, null] is false because 1 and 2
// already differ, whatever the nulls are. A pattern may match anywhere in the text, as 'b' does in
// 'abc'.
TEST_F(Evaluate, ComparisonsEqualityAndRegex) {
  scope_.bind("n", F(kNaN));
  expect_all(this, {{"n = n", "Boolean(false)"},
                    {"n <> n", "Boolean(true)"},
                    {"n < 1", "Boolean(false)"},
                    {"n < 'a'", "Null"},
                    {"1 < 'a'", "Null"},
                    {"[1, null] = [2, null]", "Boolean(false)"},
                    {"'abc' =~ 'b'", "Boolean(true)"},
                    {"'ABC' =~ '(?i)abc'", "Boolean(true)"},
                    {"'a' =~ '('", "Invalid regex pattern: regex parse error: missing ): ("},
                    {"1 =~ 'a'", "Type error: Cannot regex match INTEGER with STRING"}});
  // A pattern is compiled once per query.
  const std::size_t before = functions_.regex_cache().size();
  // The left match fails, so OR goes on to the right one and the same pattern is needed twice. The
  // size is compared with the earlier count because the rows above have used patterns of their
  // own.
  EXPECT_EQ(eval("'x' =~ 'y+' OR 'yy' =~ 'y+'"), "Boolean(true)");
  EXPECT_EQ(functions_.regex_cache().size(), before + 1);
}

// The rows fix the order of checks. Indexing evaluates the index even when the container is null,
// so null[v] fails on v. Slicing checks the container first, so 5[v..] is a type error and v is
// not looked up. Then the start is settled before the end: M[null..'x'] is Null, but M['x'..null]
// complains about the start.
TEST_F(Evaluate, IndexingSlicingMembershipOrder) {
  scope_.bind("L", L({I(10), I(20), I(30)}));
  scope_.bind("M", L({I(1), I(2), I(3), I(4), I(5)}));
  expect_all(this, {{"L[0]", "Integer(10)"},
                    {"L[-1]", "Integer(30)"},
                    {"L[3]", "Null"},
                    {"null[v]", "Variable not found: v"},
                    {"L['0']", "Type error: Cannot index LIST with STRING"},
                    {"{a: {b: [1, 2]}}['a']['b'][1]", "Integer(2)"},
                    {"[[1, 2], [3]][0][1]", "Integer(2)"},
                    {"M[1..3]", "List([Integer(2), Integer(3)])"},
                    {"M[-2..]", "List([Integer(4), Integer(5)])"},
                    {"M[null..'x']", "Null"},
                    {"M[1..null]", "Null"},
                    {"null[1..2]", "Null"},
                    {"M['x'..null]", "Type error: Slice start must be integer, got STRING"},
                    {"M[1.5..]", "Type error: Slice start must be integer, got FLOAT"},
                    {"M[..'2']", "Type error: Slice end must be integer, got STRING"},
                    {"5[0..1]", "Type error: Cannot slice INTEGER, expected list or string"},
                    {"5[v..]", "Type error: Cannot slice INTEGER, expected list or string"},
                    {"'héllo'[1..3]", "String(\"él\")"},
                    {"M[..]", "List([Integer(1), Integer(2), Integer(3), Integer(4), Integer(5)])"},
                    {"2 IN [1, 2, 3]", "Boolean(true)"},
                    {"4 IN [1, null, 3]", "Null"},
                    {"unbound IN other", "Variable not found: unbound"},
                    {"1 IN 1", "Type error: IN requires a list or string, got INTEGER"}});
}

// A name that is absent gives Null on nodes and maps but an error on a date, whose property names
// are fixed and case-sensitive. Null gives Null for any property, while integers and lists reject
// property access altogether.
TEST_F(Evaluate, PropertyAccess) {
  NodeValue a = node({"Person"}, PropertyMap{{"name", PropertyValue::string("Ann")}});
  scope_.bind("n", Value(a));
  scope_.bind("m", M({{"k", I(1)}}));
  scope_.bind("d", Date(2021, 1, 1));
  expect_all(this, {{"n.name", "String(\"Ann\")"},
                    {"n.age", "Null"},
                    {"null.x", "Null"},
                    {"m.k", "Integer(1)"},
                    {"m.missing", "Null"},
                    {"m.k.x", "Type error: Cannot access property 'x' on type INTEGER"},
                    {"d.year", "Integer(2021)"},
                    {"d.Year", "Property not found: Date has no property 'Year'"},
                    {"[1].size", "Type error: Cannot access property 'size' on type LIST"},
                    {"{a: {b: 2}}.a.b", "Integer(2)"}});
  // A column projected as "n.name" answers before the node is read.
  Scope projected = scope_.child();
  // The binding's name contains the dot, so it is one variable called n.name and not a change to
  // n. It sits in the child scope, which leaves the plain eval below reading from the graph.
  projected.bind("n.name", S("projected"));
  EXPECT_EQ(eval_in("n.name", projected), "String(\"projected\")");
  // A node deleted since it was bound.
  ASSERT_TRUE(graph_.delete_node(a.id));
  // Property access looks the node up in the graph by its id, so a stale value yields an error
  // naming that id instead of an old property.
  EXPECT_EQ(eval("n.name"), "Node not found: " + std::to_string(a.id));
  EXPECT_EQ(eval("n:Person"), "Boolean(true)");  // labels come from the value in hand
}

// Separates two cases that could be confused: a missing property on an existing relationship is
// Null, while the same read after deletion is an error. A chain of types requires every one to
// match, so r:KNOWS:LIKES is false for a relationship of type KNOWS.
TEST_F(Evaluate, RelationshipPropertyOfDeletedRelationship) {
  NodeValue a = node({});
  NodeValue b = node({});
  RelationshipValue r = relationship(a.id, b.id, "KNOWS");
  scope_.bind("r", Value(r));
  EXPECT_EQ(eval("r.since"), "Null");
  EXPECT_EQ(eval("r:KNOWS"), "Boolean(true)");
  EXPECT_EQ(eval("r:KNOWS:LIKES"), "Boolean(false)");
  ASSERT_TRUE(graph_.delete_relationship(r.id));
  EXPECT_EQ(eval("r.since"), "Relationship not found: " + std::to_string(r.id));
}

// Several labels are joined by AND, so a:A:B fails when only A is present. A null subject gives
// Null, and a value that is neither node nor relationship gives false even if, like the map here,
// it has a key of that name.
TEST_F(Evaluate, LabelChecks) {
  scope_.bind("a", Value(node({"A"})));
  scope_.bind("bare", Value(node({})));
  expect_all(this, {{"a:A", "Boolean(true)"},
                    {"a:A:B", "Boolean(false)"},
                    {"bare:A", "Boolean(false)"},
                    {"null:A", "Null"},
                    {"{A: 1}:A", "Boolean(false)"}});
}

TEST_F(Evaluate, FunctionCalls) {
  NodeValue a = node({"A", "B"});
  scope_.bind("a", Value(a));
  // Function names match in any case, and error texts show them in lower case. Arguments are
  // evaluated before an unknown name is reported, so FooBar(unbound) fails on the variable.
  expect_all(this, {{"ARGCOUNT(1, 2)", "Integer(2)"},
                    {"argcount()", "Integer(0)"},
                    {"ns.ArgCount(1)", "Integer(1)"},
                    {"NS.ARGCOUNT(1, 2, 3)", "Integer(3)"},
                    {"FooBar(1)", "Unknown function: foobar"},
                    {"Foo.Bar(1)", "Unknown function: foo.bar"},
                    {"FooBar(unbound)", "Variable not found: unbound"},
                    {"count(a)", "Unknown function: count"},
                    {"count(*)", "Unknown function: count"},
                    {"argCount(DISTINCT 1)", "Integer(1)"},
                    {"labels(a)", "List([String(\"A\"), String(\"B\")])"},
                    {"labels(null)", "Null"},
                    {"labels(1)", "Type error: labels() requires a node, got INTEGER"},
                    {"labels()", "Invalid argument: labels() requires exactly 1 argument"},
                    {"labels(a, a)", "Invalid argument: labels() requires exactly 1 argument"}});
  ASSERT_TRUE(graph_.delete_node(a.id));
  // labels_of would simply read the labels from the value it is given, so this error shows that
  // the evaluator looks the node up before calling. The n:Person label check in the property test
  // does no such lookup.
  EXPECT_EQ(eval("labels(a)"), "Node not found: " + std::to_string(a.id));
}

TEST_F(Evaluate, StartAndEndNodeReadTheStore) {
  NodeValue a = node({"A"});
  NodeValue b = node({"B"});
  RelationshipValue r = relationship(a.id, b.id, "R");
  // Added after both a and r were made into values, so only a read of the graph can find this
  // label.
  ASSERT_TRUE(graph_.add_label(a.id, "Fresh"));
  scope_.bind("r", Value(r));
  scope_.bind("a", Value(a));
  EXPECT_EQ(eval("startNode(r):Fresh"), "Boolean(true)");  // current labels, not a's copy
  EXPECT_EQ(eval("id(STARTNODE(r))"), "Integer(" + std::to_string(a.id) + ")");
  EXPECT_EQ(eval("id(EndNode(r))"), "Integer(" + std::to_string(b.id) + ")");
  // These two functions raise their own type and arity errors. They are recognised only by their
  // bare name; with a prefix, x.startNode is looked up like any other function and not found.
  expect_all(this, {{"startNode(null)", "Null"},
                    {"startNode(a)", "Type error: startNode() requires a relationship, got NODE"},
                    {"endNode(1)", "Type error: endNode() requires a relationship, got INTEGER"},
                    {"startNode()", "Invalid argument: startNode() requires exactly 1 argument"},
                    {"endNode(r, r)", "Invalid argument: endNode() requires exactly 1 argument"},
                    {"x.startNode(r)", "Unknown function: x.startnode"}});
  // Once the end node is gone, endNode answers Null. Compare the property read on a deleted node,
  // which is an error.
  ASSERT_TRUE(graph_.detach_delete_node(b.id));
  EXPECT_EQ(eval("endNode(r)"), "Null");
}

// With a subject, a branch is chosen by a match that treats null as equal to null, unlike the =
// operator, while NaN still does not match itself. Without a subject, the first truthy condition
// wins: zeros and empty strings, lists and maps are false, but NaN and [0] are true.
TEST_F(Evaluate, Case) {
  scope_.bind("n", F(kNaN));
  // Integers are compared with floats as floats: 9007199254740993 is 2^53 + 1, which rounds to
  // 2^53 as a double and so matches 9007199254740992.0. Only what is needed gets evaluated, so
  // unbound names after the chosen branch, or in the result of a rejected one, cause no error.
  expect_all(this, {{"CASE null WHEN null THEN 1 ELSE 2 END", "Integer(1)"},
                    {"CASE 1 WHEN 1.0 THEN 1 END", "Integer(1)"},
                    {"CASE 9007199254740993 WHEN 9007199254740992.0 THEN 1 END", "Integer(1)"},
                    {"CASE [1, 2] WHEN [1.0, 2] THEN 1 END", "Integer(1)"},
                    {"CASE {a: 1, b: 2} WHEN {b: 2, a: 1} THEN 1 END", "Integer(1)"},
                    {"CASE 1 WHEN '1' THEN 1 WHEN true THEN 2 END", "Null"},
                    {"CASE n WHEN n THEN 1 ELSE 2 END", "Integer(2)"},
                    {"CASE WHEN null THEN 1 WHEN false THEN 2 WHEN 0 THEN 3 WHEN 0.0 THEN 4 WHEN -0.0 THEN 5 "
                     "WHEN '' THEN 6 WHEN [] THEN 7 WHEN {} THEN 8 ELSE 9 END",
                     "Integer(9)"},
                    {"CASE WHEN [0] THEN 1 END", "Integer(1)"},
                    {"CASE WHEN n THEN 1 END", "Integer(1)"},
                    {"CASE WHEN false THEN 1 END", "Null"},
                    {"CASE 2 WHEN 1 THEN 1 END", "Null"},
                    {"CASE WHEN unbound THEN 1 WHEN true THEN 2 END", "Variable not found: unbound"},
                    {"CASE WHEN true THEN 1 WHEN unbound THEN 2 ELSE other END", "Integer(1)"},
                    {"CASE 1 WHEN 1 THEN 'one' WHEN unbound THEN 2 END", "String(\"one\")"},
                    {"CASE WHEN false THEN unbound ELSE 'default' END", "String(\"default\")"}});
}

// The list is evaluated and checked before the initial value, so an unbound start goes unnoticed
// when the list is null or of a wrong type. If accumulator and element share a name, the element
// hides the accumulator: with x for both, the last step computes 3 * 10 = 30. Outside the reduce,
// s is again the outer 100, giving 3 + 100 = 103.
TEST_F(Evaluate, Reduce) {
  scope_.bind("s", I(100));
  expect_all(this, {{"reduce(s = 0, x IN [1, 2, 3] | s + x)", "Integer(6)"},
                    {"reduce(s = 0, x IN [] | s + x)", "Integer(0)"},
                    {"reduce(s = unbound, x IN null | s)", "Null"},
                    {"reduce(s = unbound, x IN 'abc' | s)", "Type error: Expected list, got STRING"},
                    {"reduce(s = unbound, x IN {a: 1} | s)", "Type error: Expected list, got MAP"},
                    {"reduce(s = 0, x IN 5 | s)", "Type error: Expected list, got INTEGER"},
                    {"reduce(x = 0, x IN [1, 2, 3] | x * 10)", "Integer(30)"},
                    {"reduce(s = null, x IN [1, 2] | x)", "Integer(2)"},
                    {"reduce(s = 0, x IN [1, 2] | s + x) + s", "Integer(103)"},
                    {"reduce(s = 0, x IN [1, 0] | 1 / x + unbound)", "Variable not found: unbound"},
                    {"[reduce(acc = '', c IN ['a', 'b'] | acc + c), s]", "List([String(\"ab\"), Integer(100)])"}});
  EXPECT_EQ(eval("reduce(s = 0, x IN [1] | s) + x"), "Variable not found: x");
}

// Nulls count as unknown and matter only while the answer is open. One true settles any and none,
// one false settles all, and two trues settle single, so [true, true, null] is false for single
// but [true, null] is Null. On an empty list all and none are true, any and single false.
TEST_F(Evaluate, Quantifiers) {
  // Bound to a string so that the last row can show the quantifier's x hiding this one inside the
  // predicate and the outer value returning afterwards.
  scope_.bind("x", S("outer"));
  expect_all(this, {{"all(x IN null WHERE x)", "Null"},
                    {"any(x IN null WHERE x)", "Null"},
                    {"none(x IN null WHERE x)", "Null"},
                    {"single(x IN null WHERE x)", "Null"},
                    {"all(x IN 5 WHERE x)", "Type error: Expected list, got INTEGER"},
                    {"all(x IN [] WHERE x)", "Boolean(true)"},
                    {"any(x IN [] WHERE x)", "Boolean(false)"},
                    {"none(x IN [] WHERE x)", "Boolean(true)"},
                    {"single(x IN [] WHERE x)", "Boolean(false)"},
                    {"all(x IN [true, null] WHERE x)", "Null"},
                    {"any(x IN [true, null] WHERE x)", "Boolean(true)"},
                    {"none(x IN [true, null] WHERE x)", "Boolean(false)"},
                    {"single(x IN [true, null] WHERE x)", "Null"},
                    {"all(x IN [false, null] WHERE x)", "Boolean(false)"},
                    {"any(x IN [false, null] WHERE x)", "Null"},
                    {"none(x IN [false, null] WHERE x)", "Null"},
                    {"single(x IN [false, null] WHERE x)", "Null"},
                    {"single(x IN [true, true] WHERE x)", "Boolean(false)"},
                    {"single(x IN [true, true, null] WHERE x)", "Boolean(false)"},
                    {"single(x IN [true, false] WHERE x)", "Boolean(true)"},
                    {"all(x IN [null] WHERE x)", "Null"},
                    {"any(x IN [null] WHERE x)", "Null"},
                    {"none(x IN [null] WHERE x)", "Null"},
                    {"single(x IN [null] WHERE x)", "Null"},
                    {"all(x IN [1, 'a', [0]] WHERE x)", "Boolean(true)"},
                    {"any(x IN [0, '', [], {}] WHERE x)", "Boolean(false)"},
                    {"all(x IN [1, 0] WHERE x)", "Boolean(false)"},
                    {"any(x IN [1, 0] WHERE 1 / x = 1 AND unbound)", "Variable not found: unbound"},
                    {"[any(x IN [1] WHERE x = 1), x]", "List([Boolean(true), String(\"outer\")])"}});
}

// The filter runs before the projection, so [x IN [0, 2] WHERE x <> 0 | 10 / x] never divides by
// zero. It keeps an element only when the condition is truthy; null drops it just as false does. A
// null source gives Null, an empty one an empty list.
TEST_F(Evaluate, ListComprehensions) {
  scope_ = Scope(ParameterMap{{"p", I(100)}});
  scope_.bind("k", I(3));
  scope_.bind("xs", L({I(1), I(2)}));
  // The source list is evaluated before the loop variable is bound, so [xs IN xs | xs + 1] still
  // reads the outer list. In the nested case the inner source uses the outer x: for x = 1 it is
  // [1, 10], which projects to [2, 11], and for x = 2 it is [2, 20], giving [3, 21].
  expect_all(this, {{"[x IN null | x + 1]", "Null"},
                    {"[x IN [] WHERE x.name = 1 | 1 / 0]", "List([])"},
                    {"[x IN 5 | x]", "Type error: Expected list, got INTEGER"},
                    {"[c IN 'abc' | c]", "Type error: Expected list, got STRING"},
                    {"[m IN {a: 1} | m]", "Type error: Expected list, got MAP"},
                    {"[x IN [1, 2, 3] WHERE true]", "List([Integer(1), Integer(2), Integer(3)])"},
                    {"[x IN [1, 2, 3]]", "List([Integer(1), Integer(2), Integer(3)])"},
                    {"[(x IN [1, 2, 3])]", "Variable not found: x"},  // a list literal holding x IN [...]
                    {"[x IN [1, 2, 3] WHERE x > 1]", "List([Integer(2), Integer(3)])"},
                    {"[x IN [0, 1, 2] WHERE x]", "List([Integer(1), Integer(2)])"},
                    {"[x IN [null, true, false] WHERE x]", "List([Boolean(true)])"},
                    {"[s IN ['', 'a'] WHERE s]", "List([String(\"a\")])"},
                    {"[l IN [[], [0]] WHERE l]", "List([List([Integer(0)])])"},
                    {"[f IN [0.0, -0.0, 0.5] WHERE f]", "List([Float(0.5)])"},
                    {"[x IN [0, 2] WHERE x <> 0 | 10 / x]", "List([Integer(5)])"},
                    {"[xs IN xs | xs + 1]", "List([Integer(2), Integer(3)])"},
                    {"[x IN [1, 2] | x + k + $p]", "List([Integer(104), Integer(105)])"},
                    {"[x IN [1, 2] | [x IN [x, x * 10] | x + 1]]",
                     "List([List([Integer(2), Integer(11)]), List([Integer(3), Integer(21)])])"},
                    {"[x IN [1, 2, 0] | 10 / x + unbound]", "Variable not found: unbound"},
                    {"[[k IN [1, 2] | k * 10], k]", "List([List([Integer(10), Integer(20)]), Integer(3)])"}});
  // The left operand fails first here, so this row says nothing about whether x is visible
  // afterwards; the next one does, because its left side succeeds.
  EXPECT_EQ(eval("size([x IN [1] | x]) + x"), "Unknown function: size");
  EXPECT_EQ(eval("[x IN [1] | x][0] + x"), "Variable not found: x");
}

TEST_F(Evaluate, PatternPredicatesAndComprehensions) {
  NodeValue a = node({"A"}, PropertyMap{{"name", PropertyValue::string("a")}});
  NodeValue b = node({"B"}, PropertyMap{{"name", PropertyValue::string("b")}});
  NodeValue c = node({"C"}, PropertyMap{{"name", PropertyValue::string("c")}});
  relationship(a.id, b.id, "R");
  relationship(a.id, b.id, "R");  // parallel
  relationship(b.id, c.id, "S");
  scope_.bind("a", Value(a));
  scope_.bind("c", Value(c));
  scope_.bind("nothing", Value());
  // A pattern as a condition asks whether a match exists, while a comprehension returns one item
  // per match, so the two parallel relationships list b twice. The projection runs only for
  // matches: type(r) fails because one was found, whereas 1 / 0 after (c)-->(x) is never reached.
  // A null start node matches nothing and gives an empty list, not Null.
  expect_all(this, {{"(a)-->()", "Boolean(true)"},
                    {"(c)-->()", "Boolean(false)"},
                    {"(a)-[:S]->()", "Boolean(false)"},
                    {"false AND (a)-->()", "Boolean(false)"},
                    {"[(a)-->(x) | x.name]", "List([String(\"b\"), String(\"b\")])"},
                    {"[(a)-[r]->(x) WHERE x.name = 'b' | type(r)]", "Unknown function: type"},
                    {"[(c)-->(x) | 1 / 0]", "List([])"},
                    {"[(nothing)-->(x) | x]", "List([])"},
                    {"[(c)<--(x) WHERE x:B | x.name]", "List([String(\"b\")])"},
                    {"size([p = (a)-->() | p])", "Unknown function: size"}});
  auto paths = eval("[p = (c)<-[:S]-() | p]");
  // Only the start of the text is compared, which is enough to show that p was bound to a path and
  // returned in a list.
  EXPECT_TRUE(paths.starts_with("List([Path(")) << paths;
  // The comprehension's bindings do not leak.
  EXPECT_EQ(eval("[(a)-->(x) | x][0].name + x"), "Variable not found: x");
}

TEST(EvaluateWithBuiltins, CallsReachTheBuiltinFunctions) {
  PropertyGraph graph;
  // A registry constructed without a table offers the built-in functions, which is why this test
  // does not use the fixture.
  FunctionRegistry functions;
  EvalEnv<PropertyGraph> env{graph, functions};
  std::vector<std::string> labels{"Person"};
  auto rec = graph.create_node(labels, PropertyMap{{"name", PropertyValue::string("Ann")}});
  ASSERT_TRUE(rec);
  Scope scope;
  scope.bind("n", Value(make_node_value(graph, **rec)));
  auto eval = [&](const char* text) {
    auto statements = ast::parse_statements(std::string("RETURN ") + text);
    EXPECT_TRUE(statements) << text;
    const auto& q = std::get<ast::Query>(statements->front().node);
    auto r = evaluate_expression(env, q.parts.front().clauses.back().return_().projection.items.items.front().expression,
                                 scope);
    return r ? r->debug_string() : r.error().to_string();
  };
  EXPECT_EQ(eval("toUpper(n.name)"), "String(\"ANN\")");
  EXPECT_EQ(eval("SIZE([1, 2, 3])"), "Integer(3)");
  EXPECT_EQ(eval("labels(n)"), "List([String(\"Person\")])");
  // The week-based year differs from the calendar year here: 1 January 2021 was a Friday and
  // belongs to the last ISO week of 2020.
  EXPECT_EQ(eval("date('2021-01-01').weekYear"), "Integer(2020)");
  // 31 days of January plus 28 of February make 59.
  EXPECT_EQ(eval("duration.inDays(date('2021-01-01'), date('2021-03-01')).days"), "Integer(59)");
  // An aggregate is not callable as an ordinary function, even with the built-in registry.
  EXPECT_EQ(eval("sum(1)"), "Unknown function: sum");
}

// A call remembers what its name resolved to; the same tree evaluated again
// (other rows, other stores, other threads, another registry) must answer
// exactly as a freshly parsed one.
TEST(EvaluateWithBuiltins, RememberedResolutionsAnswerLikeFreshOnes) {
  auto parse = [](const std::string& text) {
    auto statements = ast::parse_statements("RETURN " + text);
    EXPECT_TRUE(statements) << text;
    return std::get<ast::Query>(statements->front().node)
        .parts.front()
        .clauses.back()
        .return_()
        .projection.items.items.front()
        .expression;
  };
  // Keeps a graph together with a scope whose values were made from that graph, so a
  // relationship's endpoint ids are looked up where they belong.
  struct Store {
    PropertyGraph graph;
    Scope scope;
  };
  auto make_store = [](const char* label, const char* name) {
    auto store = std::make_unique<Store>();
    std::vector<std::string> labels{label};
    auto a = store->graph.create_node(labels, PropertyMap{{"name", PropertyValue::string(name)}});
    EXPECT_TRUE(a);
    // The id is copied out before the graph is changed again, so nothing below depends on the
    // record behind a.
    const NodeId a_id = (*a)->id;
    auto b = store->graph.create_node(labels, PropertyMap{});
    EXPECT_TRUE(b);
    auto r = store->graph.create_relationship(a_id, (*b)->id, "R", PropertyMap{});
    EXPECT_TRUE(r);
    store->scope.bind("r", Value(make_relationship_value(store->graph, **r)));
    store->scope.bind("n", Value(make_node_value(store->graph, *store->graph.get_node(a_id))));
    return store;
  };
  std::vector<std::unique_ptr<Store>> stores;
  stores.push_back(make_store("Person", "Ann"));
  stores.push_back(make_store("City", "Oslo"));
  // The texts cover nested calls, endpoint lookups, a call feeding a loop, a dotted name and
  // failing names. The CASE row answers 'fine' for the first store and fails with an unknown
  // function for the second, so an outcome remembered from one store would show up as a wrong
  // answer for the other.
  const std::vector<std::string> texts = {
      "ToUpper(n.name) + toString(size(labels(n)))",
      "[startNode(r).name, ENDNODE(r).name, labels(startNode(r))]",
      "reduce(s = 'a', x IN range(1, 3) | s + 'b') + 'c'",
      "date.truncate('month', date('2021-05-17'))",
      "CASE WHEN n.name = 'Oslo' THEN noSuch(1) ELSE 'fine' END",
      "Foo.Bar(1)",
      "noSuch(unbound)",
  };
  FunctionRegistry builtins;
  auto run = [](const ast::Expression& e, const PropertyGraph& g, const FunctionRegistry& f, const Scope& s) {
    auto r = evaluate_expression(EvalEnv<PropertyGraph>{g, f}, e, s);
    return r ? r->debug_string() : r.error().to_string();
  };
  for (const std::string& text : texts) {
    // This tree stays alive through all rounds and threads below, while fresh is parsed for every
    // comparison. From the second use on, kept may answer from what it remembered, and alternating
    // the stores changes the data under it each time.
    const ast::Expression kept = parse(text);
    for (int round = 0; round < 3; ++round) {
      for (const auto& store : stores) {
        const ast::Expression fresh = parse(text);
        EXPECT_EQ(run(kept, store->graph, builtins, store->scope),
                  run(fresh, store->graph, builtins, store->scope))
            << text << " round " << round;
      }
    }
    // Four threads on the one tree.
    std::vector<std::string> seen(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < seen.size(); ++t) {
      // The index is captured by value because the loop changes t while the threads run. Even
      // indexes use the first store and odd ones the second, so both are read at once through the
      // shared tree.
      threads.emplace_back([&, t] {
        // Each thread has its own registry, so the expression tree and the stores are what they
        // share.
        FunctionRegistry own;
        for (int i = 0; i < 200; ++i) seen[t] = run(kept, stores[t % 2]->graph, own, stores[t % 2]->scope);
      });
    }
    // Joining first makes the slots complete and safe to read from this thread.
    for (std::thread& th : threads) th.join();
    for (std::size_t t = 0; t < seen.size(); ++t) {
      EXPECT_EQ(seen[t], run(parse(text), stores[t % 2]->graph, builtins, stores[t % 2]->scope)) << text;
    }
  }
  // The error texts, whether a call site is new or has been run before.
  const ast::Expression unknown = parse("Foo.Bar(1)");
  const ast::Expression bad_argument = parse("noSuch(unbound)");
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(run(unknown, stores[0]->graph, builtins, stores[0]->scope), "Unknown function: foo.bar");
    EXPECT_EQ(run(bad_argument, stores[0]->graph, builtins, stores[0]->scope), "Variable not found: unbound");
  }
  // A registry over another table resolves for itself: toUpper, which the
  // built-in table answered above, is unknown to it.
  const ast::Expression upper = parse("toUpper('x')");
  // Run with the built-ins first, so that the call already has a remembered resolution when the
  // registry with the empty table meets it. Returning to the built-ins afterwards checks that the
  // failed lookup did not replace the good one.
  EXPECT_EQ(run(upper, stores[0]->graph, builtins, stores[0]->scope), "String(\"X\")");
  FunctionTable other;
  FunctionRegistry narrow(other);
  EXPECT_EQ(run(upper, stores[0]->graph, narrow, stores[0]->scope), "Unknown function: toupper");
  EXPECT_EQ(run(upper, stores[0]->graph, builtins, stores[0]->scope), "String(\"X\")");
  // A deep copy resolves again and answers the same.
  const ast::Expression copy = upper;
  EXPECT_EQ(run(copy, stores[0]->graph, builtins, stores[0]->scope), "String(\"X\")");
}

// Adding a month to 31 January lands on the last day of February. Subtracting the original date
// then gives 28 days rather than one month, because the difference of two dates is counted in
// days.
TEST_F(Evaluate, TemporalArithmeticThroughOperators) {
  scope_.bind("d", Date(2021, 1, 31));
  scope_.bind("p", Dur(1, 0, 0, 0));
  // The c_str pointers refer to temporary strings, which live until the end of this whole call.
  // Storing the rows in a variable first would leave them dangling.
  expect_all(this, {{"d + p", Date(2021, 2, 28).debug_string().c_str()},
                    {"p + d", Date(2021, 2, 28).debug_string().c_str()},
                    {"d - p", Date(2020, 12, 31).debug_string().c_str()},
                    {"(d + p) - d", Dur(0, 28, 0, 0).debug_string().c_str()},
                    {"p * 2 / 2", Dur(1, 0, 0, 0).debug_string().c_str()}});
}

}  // namespace
}  // namespace vyn
