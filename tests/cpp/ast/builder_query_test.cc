// Query text to syntax tree, end to end through the parser: the debug text
// of what the builder makes, and the builder's errors.
#include <gtest/gtest.h>

#include "vyn/ast/builder/builder.h"
#include "vyn/ast/debug_text.h"

namespace vyn::ast {
namespace {

// One plain query decides whether the parser works at all. The tests assert this first, and a
// failed ASSERT leaves the test body at once, so a parser that refuses everything gives one clear
// message per test and not a mismatch for each table row.
bool parser_ready() { return parse_statements("RETURN 1").has_value(); }

// A broken parser fails these tests; it never skips them.
#define REQUIRE_PARSER() ASSERT_TRUE(parser_ready()) << "the parser refuses RETURN 1"

// The debug texts of all statements (joined by " ; "), or the error text.
std::string build(std::string_view text) {
  // On an error the message comes back in place of the tree text. An expected error can therefore
  // stand in the same column as an expected tree, and a query that fails unexpectedly shows its
  // reason in the mismatch.
  auto s = parse_statements(text);
  if (!s) return s.error().to_string();
  std::string out;
  for (const auto& st : *s) {
    // The separator goes in front of every statement but the first, so a single statement's text
    // comes out unchanged and can be compared directly.
    if (!out.empty()) out += " ; ";
    out += debug_string(st);
  }
  return out;
}

// The expression of "RETURN <text>", or the error text.
std::string expr(std::string_view text) {
  // The text is pasted behind RETURN as it is, with no parentheses added, because those would show
  // up as a Parenthesized node. A comma outside brackets would start a second projection item,
  // which is not looked at: `1, 2` would give only the text of 1. The string_view has to become a
  // std::string before it can be joined to the literal.
  auto s = parse_statements("RETURN " + std::string(text));
  if (!s) return s.error().to_string();
  // std::get throws if the statement is not a Query. The RETURN put in front makes the wanted
  // expression the first item of the first clause of the first part, so the fixed zero indices
  // below hold as long as the text contributes an expression of its own; a bare `*` does not, and
  // is tested through `clause` instead.
  const auto& q = std::get<Query>((*s)[0].node);
  return debug_string(q.parts[0].clauses[0].return_().projection.items.items[0].expression);
}

// The first clause of a one-statement query.
std::string clause(std::string_view text, std::size_t index = 0) {
  // Only the clause at `index` is compared, so a row can test one clause without spelling out the
  // rest of the query. Rows such as `WITH a WHERE a > 1` show that the parser accepts a query that
  // does not end in RETURN.
  auto s = parse_statements(text);
  if (!s) return s.error().to_string();
  const auto& q = std::get<Query>((*s)[0].node);
  // at() throws on an index past the last clause, which gtest reports as a failure of the test,
  // where operator[] would read outside the vector.
  return debug_string(q.parts[0].clauses.at(index));
}

// The debug text of the bare node `(n)`, pasted into longer expectations. It shows the conventions
// of the format: an optional value is written Some(...) or None, and an empty list is [].
const char* kN = R"(NodePattern { variable: Some("n"), labels: [], properties: None })";

// `text` is a std::string and not a pointer because some expectations are joined at run time from
// kN and other pieces. It holds either a debug text or an error message, and the row does not say
// which.
struct Case {
  const char* query;
  std::string text;
};

// The nesting of each expected text is the grouping the parser chose. Operators of equal rank
// group from the left, power included: `2 ^ 3 ^ 2` is (2 ^ 3) ^ 2, which is 64, and not 2 ^ 9,
// which is 512. NOT takes the whole comparison after it, but IS NULL and STARTS WITH bind tighter
// than arithmetic: `a + b IS NULL` tests only b, and `-x IS NULL` negates the outcome of the test.
// IN is looser, so `a + 1 IN list` looks up the sum. Written parentheses stay in the tree as
// Parenthesized.
TEST(BuilderQuery, Expressions) {
  REQUIRE_PARSER();
  // 9223372036854775808 is 2^63, one more than the largest signed 64-bit integer. It is accepted
  // only with a single minus right before it, spaces allowed, and the two then become one literal;
  // hexadecimal and octal spellings follow the same rule. A second minus or a parenthesis in
  // between leaves the bare number, which overflows. 9223372036854775807 fits without its sign, so
  // there the minus stays a Negate node. Floats differ: 1e400 is too large for a double and
  // becomes inf without an error. In `0x1E` the E is a digit, giving 16 + 14 = 30, and not an
  // exponent.
  const Case cases[] = {
      {"1 + 2.5", "BinaryOp(Literal(Integer(1)), Add, Literal(Float(2.5)))"},
      {"1 + 2 * 3", "BinaryOp(Literal(Integer(1)), Add, BinaryOp(Literal(Integer(2)), Multiply, Literal(Integer(3))))"},
      {"(1 + 2) * 3",
       "BinaryOp(Parenthesized(BinaryOp(Literal(Integer(1)), Add, Literal(Integer(2)))), Multiply, Literal(Integer(3)))"},
      {"a - b - c", R"(BinaryOp(BinaryOp(Variable("a"), Subtract, Variable("b")), Subtract, Variable("c")))"},
      {"a / b * c % d",
       R"(BinaryOp(BinaryOp(BinaryOp(Variable("a"), Divide, Variable("b")), Multiply, Variable("c")), Modulo, Variable("d")))"},
      {"2 ^ 3 ^ 2", "BinaryOp(BinaryOp(Literal(Integer(2)), Power, Literal(Integer(3))), Power, Literal(Integer(2)))"},
      {"a OR b AND c", R"(BinaryOp(Variable("a"), Or, BinaryOp(Variable("b"), And, Variable("c"))))"},
      {"a XOR b OR c", R"(BinaryOp(BinaryOp(Variable("a"), Xor, Variable("b")), Or, Variable("c")))"},
      {"NOT NOT x", R"(UnaryOp(Not, UnaryOp(Not, Variable("x"))))"},
      {"NOT a = b", R"(UnaryOp(Not, BinaryOp(Variable("a"), Equal, Variable("b"))))"},
      {"-+x", R"(UnaryOp(Negate, UnaryOp(Positive, Variable("x"))))"},
      {"-5", "UnaryOp(Negate, Literal(Integer(5)))"},
      {"-1.5", "UnaryOp(Negate, Literal(Float(1.5)))"},
      {"-9223372036854775808", "Literal(Integer(-9223372036854775808))"},
      {"- 9223372036854775808", "Literal(Integer(-9223372036854775808))"},
      {"-0x8000000000000000", "Literal(Integer(-9223372036854775808))"},
      {"-0o1000000000000000000000", "Literal(Integer(-9223372036854775808))"},
      {"-9223372036854775807", "UnaryOp(Negate, Literal(Integer(9223372036854775807)))"},
      {"--9223372036854775808", "Integer overflow: 9223372036854775808"},
      {"-(9223372036854775808)", "Integer overflow: 9223372036854775808"},
      {"9223372036854775808", "Integer overflow: 9223372036854775808"},
      {"0x1F", "Literal(Integer(31))"},
      {"0x1E", "Literal(Integer(30))"},
      {"0o777", "Literal(Integer(511))"},
      {"007", "Literal(Integer(7))"},
      {"1E3", "Literal(Float(1000.0))"},
      {".5", "Literal(Float(0.5))"},
      {"1e400", "Literal(Float(inf))"},
      {"1e16", "Literal(Float(1e16))"},
      {"TRUE", "Literal(Boolean(true))"},
      {"null", "Literal(Null)"},
      {R"('a"b')", R"(Literal(String("a\"b")))"},
      {R"("it's")", R"(Literal(String("it's")))"},
      {R"('\uD83D\uDE00')", "Literal(String(\"\xf0\x9f\x98\x80\"))"},
      {R"('\uD83D')", "Parse error: invalid string escape \\uD83D: unpaired UTF-16 surrogate"},
      {"x IN [1, 2]", R"(InPredicate(Variable("x"), List([Literal(Integer(1)), Literal(Integer(2))])))"},
      {"a + 1 IN list", R"(InPredicate(BinaryOp(Variable("a"), Add, Literal(Integer(1))), Variable("list")))"},
      {"1 < 2 <= 3",
       "BinaryOp(BinaryOp(Literal(Integer(1)), LessThan, Literal(Integer(2))), And, BinaryOp(Literal(Integer(2)), "
       "LessThanOrEqual, Literal(Integer(3))))"},
      {"a = b = c",
       R"(BinaryOp(BinaryOp(Variable("a"), Equal, Variable("b")), And, BinaryOp(Variable("b"), Equal, Variable("c"))))"},
      {"a <> b", R"(BinaryOp(Variable("a"), NotEqual, Variable("b")))"},
      {"a >= b", R"(BinaryOp(Variable("a"), GreaterThanOrEqual, Variable("b")))"},
      {"name STARTS WITH 'A'", R"(StringPredicate(Variable("name"), StartsWith, Literal(String("A"))))"},
      {"name ENDS WITH 'A'", R"(StringPredicate(Variable("name"), EndsWith, Literal(String("A"))))"},
      {"n.name CONTAINS m.part",
       R"(StringPredicate(PropertyAccess(Variable("n"), "name"), Contains, PropertyAccess(Variable("m"), "part")))"},
      {"name =~ 'A.*'", R"(BinaryOp(Variable("name"), RegexMatch, Literal(String("A.*"))))"},
      {"x IS NULL", R"(NullPredicate(Variable("x"), true))"},
      {"x IS NOT NULL", R"(NullPredicate(Variable("x"), false))"},
      {"-x IS NULL", R"(UnaryOp(Negate, NullPredicate(Variable("x"), true)))"},
      {"a + b IS NULL", R"(BinaryOp(Variable("a"), Add, NullPredicate(Variable("b"), true)))"},
      {"(a + b) IS NULL", R"(NullPredicate(Parenthesized(BinaryOp(Variable("a"), Add, Variable("b"))), true))"},
      {"a STARTS WITH b + c",
       R"(BinaryOp(StringPredicate(Variable("a"), StartsWith, Variable("b")), Add, Variable("c")))"},
      {"a < b IS NULL", R"(BinaryOp(Variable("a"), LessThan, NullPredicate(Variable("b"), true)))"},
      {"n.name", R"(PropertyAccess(Variable("n"), "name"))"},
      {"(n.name)", R"(Parenthesized(PropertyAccess(Variable("n"), "name")))"},
      {"`n`.`first name`", R"(PropertyAccess(Variable("n"), "first name"))"},
      {"m.a.b[0].c",
       R"(PropertyAccess(IndexAccess(PropertyAccess(PropertyAccess(Variable("m"), "a"), "b"), Literal(Integer(0))), "c"))"},
      {"xs[1..3]", R"(ListSlice(Variable("xs"), Some(Literal(Integer(1))), Some(Literal(Integer(3)))))"},
      {"xs[..3]", R"(ListSlice(Variable("xs"), None, Some(Literal(Integer(3)))))"},
      {"xs[1..]", R"(ListSlice(Variable("xs"), Some(Literal(Integer(1))), None))"},
      {"xs[..]", R"(ListSlice(Variable("xs"), None, None))"},
      {"xs[1 .. ]", R"(ListSlice(Variable("xs"), Some(Literal(Integer(1))), None))"},
      {"xs[ /* .. */ ..2]", R"(ListSlice(Variable("xs"), None, Some(Literal(Integer(2)))))"},
      {"xs[1 + 2 * 3]",
       R"(IndexAccess(Variable("xs"), BinaryOp(Literal(Integer(1)), Add, BinaryOp(Literal(Integer(2)), Multiply, Literal(Integer(3))))))"},
      {"xs[(1 + 2 * 3)]",
       R"(IndexAccess(Variable("xs"), Parenthesized(BinaryOp(Literal(Integer(1)), Add, BinaryOp(Literal(Integer(2)), Multiply, Literal(Integer(3)))))))"},
      {"xs[-1]", R"(IndexAccess(Variable("xs"), UnaryOp(Negate, Literal(Integer(1)))))"},
      {"xs[+1]", R"(IndexAccess(Variable("xs"), Literal(Integer(1))))"},
      {"xs[-9223372036854775808]", R"(IndexAccess(Variable("xs"), Literal(Integer(-9223372036854775808))))"},
      {"xs[$i]", R"(IndexAccess(Variable("xs"), Parameter("i")))"},
      {"xs[`my i`]", R"(IndexAccess(Variable("xs"), Variable("my i")))"},
      {"xs[size(ys) - 1]",
       R"(IndexAccess(Variable("xs"), BinaryOp(FunctionCall(FunctionCall { namespace: [], name: "size", arguments: [Variable("ys")], distinct: false }), Subtract, Literal(Integer(1)))))"},
      {"n:A:B", R"(LabelCheck(Variable("n"), ["A", "B"]))"},
      {"n:`My Label`", R"(LabelCheck(Variable("n"), ["My Label"]))"},
      {"n.x:A", R"(LabelCheck(PropertyAccess(Variable("n"), "x"), ["A"]))"},
      {"count(*)", "CountAll"},
      {"COUNT(DISTINCT x)",
       R"(FunctionCall(FunctionCall { namespace: [], name: "COUNT", arguments: [Variable("x")], distinct: true }))"},
      {"a.b.f(1, 2)",
       R"(FunctionCall(FunctionCall { namespace: ["a", "b"], name: "f", arguments: [Literal(Integer(1)), Literal(Integer(2))], distinct: false }))"},
      {"{k: null, `a b`: 1, k: 2}", R"(Map({"k": Literal(Integer(2)), "a b": Literal(Integer(1))}))"},
      {"{}", "Map({})"},
      {"[]", "List([])"},
      {"[1, [2]]", "List([Literal(Integer(1)), List([Literal(Integer(2))])])"},
      {"$p", R"(Parameter("p"))"},
      {"$1", R"(Parameter("1"))"},
      {"$`my param`", R"(Parameter("my param"))"},
      {"CASE WHEN x THEN 1 END",
       R"(Case(CaseExpression { operand: None, alternatives: [(Variable("x"), Literal(Integer(1)))], default: None }))"},
      {"CASE n.k WHEN 1 THEN 'a' WHEN 2 THEN 'b' ELSE 'c' END",
       R"(Case(CaseExpression { operand: Some(PropertyAccess(Variable("n"), "k")), alternatives: [(Literal(Integer(1)), Literal(String("a"))), (Literal(Integer(2)), Literal(String("b")))], default: Some(Literal(String("c"))) }))"},
      {"[x IN xs]",
       R"(ListComprehension(ListComprehension { variable: "x", list: Variable("xs"), filter: None, projection: None }))"},
      {"[`x` IN xs + [1]]",
       R"(ListComprehension(ListComprehension { variable: "x", list: BinaryOp(Variable("xs"), Add, List([Literal(Integer(1))])), filter: None, projection: None }))"},
      {"[x IN xs, 1]", R"(List([InPredicate(Variable("x"), Variable("xs")), Literal(Integer(1))]))"},
      {"[x.a IN xs]", R"(List([InPredicate(PropertyAccess(Variable("x"), "a"), Variable("xs"))]))"},
      {"[(x IN xs)]", R"(List([Parenthesized(InPredicate(Variable("x"), Variable("xs")))]))"},
      {"[x IN xs | x]",
       R"(ListComprehension(ListComprehension { variable: "x", list: Variable("xs"), filter: None, projection: Some(Variable("x")) }))"},
      {"[x IN xs WHERE x > 1 | x * 2]",
       R"(ListComprehension(ListComprehension { variable: "x", list: Variable("xs"), filter: Some(BinaryOp(Variable("x"), GreaterThan, Literal(Integer(1)))), projection: Some(BinaryOp(Variable("x"), Multiply, Literal(Integer(2)))) }))"},
      {"[(a)-->(b) | b.name]",
       R"(PatternComprehension(PatternComprehension { variable: None, pattern: Pattern { parts: [PatternPart { variable: None, element: Chain(PatternChain { start: NodePattern { variable: Some("a"), labels: [], properties: None }, chain: [(RelationshipPattern { variable: None, types: [], length: None, properties: None, direction: Outgoing }, NodePattern { variable: Some("b"), labels: [], properties: None })] }) }] }, filter: None, projection: PropertyAccess(Variable("b"), "name") }))"},
      {"all(x IN xs WHERE x > 0)",
       R"(Quantifier(QuantifierExpression { quantifier: All, variable: "x", list: Variable("xs"), condition: BinaryOp(Variable("x"), GreaterThan, Literal(Integer(0))) }))"},
      {"ANY(x IN xs WHERE x)",
       R"(Quantifier(QuantifierExpression { quantifier: Any, variable: "x", list: Variable("xs"), condition: Variable("x") }))"},
      {"none(x IN xs WHERE x)",
       R"(Quantifier(QuantifierExpression { quantifier: None, variable: "x", list: Variable("xs"), condition: Variable("x") }))"},
      {"Single(x IN xs WHERE x)",
       R"(Quantifier(QuantifierExpression { quantifier: Single, variable: "x", list: Variable("xs"), condition: Variable("x") }))"},
      {"all(x IN xs)", "Missing required element: condition"},
      {"reduce(s = 0, x IN xs | s + x)",
       R"(Reduce(ReduceExpression { accumulator: "s", init: Literal(Integer(0)), variable: "x", list: Variable("xs"), expression: BinaryOp(Variable("s"), Add, Variable("x")) }))"},
      {"extract(x IN xs | x)", "Unexpected rule: expected atom, found extract_expression"},
      {"EXISTS { (a)-->(b) WHERE b.k = 1 }",
       R"(ExistsSubquery(Query { parts: [SingleQuery { clauses: [Match(MatchClause { pattern: Pattern { parts: [PatternPart { variable: None, element: Chain(PatternChain { start: NodePattern { variable: Some("a"), labels: [], properties: None }, chain: [(RelationshipPattern { variable: None, types: [], length: None, properties: None, direction: Outgoing }, NodePattern { variable: Some("b"), labels: [], properties: None })] }) }] }, where_clause: Some(BinaryOp(PropertyAccess(Variable("b"), "k"), Equal, Literal(Integer(1)))), hints: [] }), Return(ReturnClause { projection: Projection { distinct: false, items: All, order_by: None, skip: None, limit: None } })] }], union_all: false }))"},
      {"(a)-[:KNOWS]->(:B)",
       R"(PatternPredicate(Pattern { parts: [PatternPart { variable: None, element: Chain(PatternChain { start: NodePattern { variable: Some("a"), labels: [], properties: None }, chain: [(RelationshipPattern { variable: None, types: ["KNOWS"], length: None, properties: None, direction: Outgoing }, NodePattern { variable: None, labels: ["B"], properties: None })] }) }] }))"},
  };
  // Several rows separate forms that look alike. `[x IN xs]` is a comprehension, but a comma,
  // parentheses or `x.a` in place of the bare name makes it a list holding an IN test. `1 < 2 <=
  // 3` becomes two comparisons joined by AND, with the middle operand in both. A repeated map key
  // keeps its first position and takes the last value. EXISTS with a bare pattern is filled up to
  // a whole query with MATCH and RETURN *. The surrogates D83D and DE00 combine to 0x10000 + 0x3D
  // * 0x400 + 0x200 = 0x1F600, four bytes in UTF-8.
  for (const auto& c : cases) EXPECT_EQ(expr(c.query), c.text) << c.query;
}

// Equal operators group from the left, so this chain is no flat list but a tree leaning to one
// side, with one level for each OR. Work that recurses once per level would need a stack thousands
// of frames deep; the test takes such a tree through parsing, measuring, copying, printing and, at
// the end of the scope, destruction.
TEST(BuilderQuery, DeepOrChainBuilds) {
  REQUIRE_PARSER();
  std::string q = "RETURN a";
  for (int i = 0; i < 10000; ++i) q += " OR a";
  auto s = parse_statements(q);
  // gtest evaluates the streamed message only when the assertion fails, so error() is not called
  // on a result that holds a value.
  ASSERT_TRUE(s.has_value()) << s.error().to_string();
  // e refers into the tree owned by s, so s has to stay alive and unchanged while e is used.
  const auto& e = std::get<Query>((*s)[0].node).parts[0].clauses[0].return_().projection.items.items[0].expression;
  // A lone `a` has depth 1 and each of the 10000 ORs adds one level above it, which gives 10001.
  EXPECT_EQ(expression_depth(e), 10001u);
  // A full copy of the tree, which has to reach the bottom level as well.
  Expression copy = e;
  // Comparing lengths keeps a failure message down to two numbers, where comparing the strings
  // would print two texts with 10001 variables each. It shows that the copy has the same extent,
  // not that each node is equal.
  EXPECT_EQ(debug_string(copy).size(), debug_string(e).size());
}

// Whole statements, including those that are not queries: index and constraint commands have their
// own statement types with no clauses, so they are compared through `build`. The helpers `expr`
// and `clause` would throw on them, since both take a Query out of the statement.
TEST(BuilderQuery, Statements) {
  REQUIRE_PARSER();
  // The first piece is made a std::string because a literal and the pointer kN cannot be added to
  // each other.
  const std::string n_pattern = std::string("Pattern { parts: [PatternPart { variable: None, element: Chain(PatternChain { start: ") +
                                kN + ", chain: [] }) }] }";
  // The semicolon after the last statement adds no empty third one. In the expected text the " ; "
  // between the two statements comes from `build`, and original_text is the source text of the
  // returned item, kept beside its tree.
  EXPECT_EQ(build("MATCH (n) RETURN n; CREATE INDEX ON :Person(name);"),
            "Query(Query { parts: [SingleQuery { clauses: [Match(MatchClause { pattern: " + n_pattern +
                R"(, where_clause: None, hints: [] }), Return(ReturnClause { projection: Projection { distinct: false, items: Explicit([ProjectionItem { expression: Variable("n"), alias: None, original_text: Some("n") }]), order_by: None, skip: None, limit: None } })] }], union_all: false }) ; CreateIndex { label: "Person", property: "name" })");
  // Backticks only quote a name and are gone from the tree, so `Person` with and without them has
  // the same expected text. A constraint written on a relationship pattern uses the same fields as
  // one on a node: the relationship type KNOWS stands in `label`, and `relationship: true` tells
  // the two apart.
  const Case cases[] = {
      {"CREATE INDEX ON :`Person`(`name`)", R"(CreateIndex { label: "Person", property: "name" })"},
      {"DROP INDEX ON :Person(name)", R"(DropIndex { label: "Person", property: "name" })"},
      {"CREATE CONSTRAINT ON (p:Person) ASSERT p.email IS UNIQUE",
       R"(CreateConstraint { variable: "p", label: "Person", property: "email", kind: Unique, relationship: false })"},
      {"CREATE CONSTRAINT ON (p:`Person`) ASSERT p.`email` IS UNIQUE",
       R"(CreateConstraint { variable: "p", label: "Person", property: "email", kind: Unique, relationship: false })"},
      {"DROP CONSTRAINT ON ()-[r:KNOWS]->() ASSERT r.since IS NOT NULL",
       R"(DropConstraint { variable: "r", label: "KNOWS", property: "since", kind: NotNull, relationship: true })"},
  };
  for (const auto& c : cases) EXPECT_EQ(build(c.query), c.text) << c.query;

  // UNION ALL and plain UNION are mixed on purpose. The query holds one union_all flag for all its
  // parts and not one per joint, so the second, plain UNION leaves no trace of its own: the result
  // is three parts and a flag that is true.
  auto unions = parse_statements("RETURN 1 UNION ALL RETURN 2 UNION RETURN 3");
  // ASSERT and not EXPECT, because the next line dereferences the result, which is valid only when
  // it holds a value.
  ASSERT_TRUE(unions.has_value());
  const auto& q = std::get<Query>((*unions)[0].node);
  EXPECT_EQ(q.parts.size(), 3u);
  EXPECT_TRUE(q.union_all);
  auto plain = parse_statements("RETURN 1 UNION RETURN 2");
  ASSERT_TRUE(plain.has_value());
  // The counterpart to the mixed query: with no ALL anywhere the flag has to stay false, so a flag
  // that is simply always set would be caught here.
  EXPECT_FALSE(std::get<Query>((*plain)[0].node).union_all);
  // The second statement fails: nothing is returned.
  EXPECT_EQ(build("RETURN 1; RETURN 9223372036854775808"), "Integer overflow: 9223372036854775808");
}

// Each row compares the first clause of its query. A projection item keeps its source text beside
// its tree: `a+1` and `a + 1` give equal trees but different original_text, an inner comment stays
// in it, and the blank before the comma is dropped. The text is kept even when the item has an
// alias. `RETURN *` and `RETURN *, a` are told apart as All and AllAnd. `CALL db.labels` without
// parentheses has the same tree as a call with an empty argument list.
TEST(BuilderQuery, Clauses) {
  REQUIRE_PARSER();
  // Parts written apart can end up together: the two ON CREATE SET lists of the MERGE row become
  // one, in written order, although ON MATCH stands between them. In SET, `n.a.b = 1` splits at
  // the last dot, so the target is the expression n.a and the key is b; `=` with a whole map gives
  // AllProperties and `+=` gives MergeProperties. The planner hints of the OPTIONAL MATCH row
  // stand between pattern and WHERE and keep their order, and the colon before a second
  // relationship type may be written or left out.
  const Case cases[] = {
      {"RETURN *", "Return(ReturnClause { projection: Projection { distinct: false, items: All, order_by: None, skip: None, limit: None } })"},
      {"RETURN *, a",
       R"(Return(ReturnClause { projection: Projection { distinct: false, items: AllAnd([ProjectionItem { expression: Variable("a"), alias: None, original_text: Some("a") }]), order_by: None, skip: None, limit: None } }))"},
      {"RETURN DISTINCT *", "Return(ReturnClause { projection: Projection { distinct: true, items: All, order_by: None, skip: None, limit: None } })"},
      {"RETURN a+1, a + 1 AS `the x`",
       R"(Return(ReturnClause { projection: Projection { distinct: false, items: Explicit([ProjectionItem { expression: BinaryOp(Variable("a"), Add, Literal(Integer(1))), alias: None, original_text: Some("a+1") }, ProjectionItem { expression: BinaryOp(Variable("a"), Add, Literal(Integer(1))), alias: Some("the x"), original_text: Some("a + 1") }]), order_by: None, skip: None, limit: None } }))"},
      {"RETURN a /* note */ , n.`k`",
       R"(Return(ReturnClause { projection: Projection { distinct: false, items: Explicit([ProjectionItem { expression: Variable("a"), alias: None, original_text: Some("a /* note */") }, ProjectionItem { expression: PropertyAccess(Variable("n"), "k"), alias: None, original_text: Some("n.`k`") }]), order_by: None, skip: None, limit: None } }))"},
      {"RETURN a ORDER BY a, b DESCENDING SKIP 2 LIMIT $l",
       R"(Return(ReturnClause { projection: Projection { distinct: false, items: Explicit([ProjectionItem { expression: Variable("a"), alias: None, original_text: Some("a") }]), order_by: Some([OrderItem { expression: Variable("a"), direction: Ascending }, OrderItem { expression: Variable("b"), direction: Descending }]), skip: Some(Literal(Integer(2))), limit: Some(Parameter("l")) } }))"},
      {"WITH a WHERE a > 1",
       R"(With(WithClause { projection: Projection { distinct: false, items: Explicit([ProjectionItem { expression: Variable("a"), alias: None, original_text: Some("a") }]), order_by: None, skip: None, limit: None }, where_clause: Some(BinaryOp(Variable("a"), GreaterThan, Literal(Integer(1)))) }))"},
      {"UNWIND [1] AS `my x`",
       R"(Unwind(UnwindClause { expression: List([Literal(Integer(1))]), variable: "my x" }))"},
      {"MERGE (n) ON CREATE SET n.a = 1 ON MATCH SET n.c = 3 ON CREATE SET n.b = 2",
       std::string("Merge(MergeClause { pattern: PatternPart { variable: None, element: Chain(PatternChain { start: ") + kN +
           R"(, chain: [] }) }, on_create: Some(SetClause { items: [Property(Variable("n"), "a", Literal(Integer(1))), Property(Variable("n"), "b", Literal(Integer(2)))] }), on_match: Some(SetClause { items: [Property(Variable("n"), "c", Literal(Integer(3)))] }) }))"},
      {"SET n.a.b = 1, n:Person:`Big Admin`, n += {a: 1}, n = $props, `m` /* c */ += {}",
       R"(Set(SetClause { items: [Property(PropertyAccess(Variable("n"), "a"), "b", Literal(Integer(1))), Labels("n", ["Person", "Big Admin"]), MergeProperties("n", Map({"a": Literal(Integer(1))})), AllProperties("n", Parameter("props")), MergeProperties("m", Map({}))] }))"},
      {"REMOVE n.age, `n`:Temp",
       R"(Remove(RemoveClause { items: [Property(Variable("n"), "age"), Labels("n", ["Temp"])] }))"},
      {"detach delete a, b", R"(Delete(DeleteClause { expressions: [Variable("a"), Variable("b")], detach: true }))"},
      {"FOREACH (x IN a | FOREACH (y IN x | DELETE y) SET x.seen = true)",
       R"(Foreach(ForeachClause { variable: "x", expression: Variable("a"), clauses: [Foreach(ForeachClause { variable: "y", expression: Variable("x"), clauses: [Delete(DeleteClause { expressions: [Variable("y")], detach: false })] }), Set(SetClause { items: [Property(Variable("x"), "seen", Literal(Boolean(true)))] })] }))"},
      {"CALL db.labels() YIELD label AS `l` WHERE l <> 'x'",
       R"(Call(CallClause { procedure: ProcedureCall { namespace: ["db"], name: "labels", arguments: [] }, yield_items: Some(YieldClause { items: Explicit([YieldItem { name: "label", alias: Some("l") }]), where_clause: Some(BinaryOp(Variable("l"), NotEqual, Literal(String("x")))) }) }))"},
      {"CALL db.labels",
       R"(Call(CallClause { procedure: ProcedureCall { namespace: ["db"], name: "labels", arguments: [] }, yield_items: None }))"},
      {"CALL `my`.proc(1, x + 1) YIELD *",
       R"(Call(CallClause { procedure: ProcedureCall { namespace: ["my"], name: "proc", arguments: [Literal(Integer(1)), BinaryOp(Variable("x"), Add, Literal(Integer(1)))] }, yield_items: Some(YieldClause { items: All, where_clause: None }) }))"},
      {"OPTIONAL MATCH (a:`Person` {name: 'x'})-[r:KNOWS|:LIKES*1..3 {since: 2000}]->(b $props) USING INDEX a:Person(name) USING SCAN b:`Movie` USING JOIN ON a, b WHERE a.x = 1",
       R"(OptionalMatch(MatchClause { pattern: Pattern { parts: [PatternPart { variable: None, element: Chain(PatternChain { start: NodePattern { variable: Some("a"), labels: ["Person"], properties: Some(Map({"name": Literal(String("x"))})) }, chain: [(RelationshipPattern { variable: Some("r"), types: ["KNOWS", "LIKES"], length: Some(RelationshipLength { min: Some(1), max: Some(3), min_explicit: true }), properties: Some(Map({"since": Literal(Integer(2000))})), direction: Outgoing }, NodePattern { variable: Some("b"), labels: [], properties: Some(Parameter("props")) })] }) }] }, where_clause: Some(BinaryOp(PropertyAccess(Variable("a"), "x"), Equal, Literal(Integer(1)))), hints: [UseIndex("a", "Person", "name"), UseScan("b", "Movie"), UseJoin(["a", "b"])] }))"},
      {"MATCH p = shortestPath((a)-[*]-(b))",
       R"(Match(MatchClause { pattern: Pattern { parts: [PatternPart { variable: Some("p"), element: ShortestPath(Chain(PatternChain { start: NodePattern { variable: Some("a"), labels: [], properties: None }, chain: [(RelationshipPattern { variable: None, types: [], length: Some(RelationshipLength { min: None, max: None, min_explicit: false }), properties: None, direction: Both }, NodePattern { variable: Some("b"), labels: [], properties: None })] })) }] }, where_clause: None, hints: [] }))"},
      {"MATCH (a)<-[*0x10]-(b), ((c)<-[* 2 /* .. */]->(d))",
       R"(Match(MatchClause { pattern: Pattern { parts: [PatternPart { variable: None, element: Chain(PatternChain { start: NodePattern { variable: Some("a"), labels: [], properties: None }, chain: [(RelationshipPattern { variable: None, types: [], length: Some(RelationshipLength { min: Some(16), max: Some(16), min_explicit: true }), properties: None, direction: Incoming }, NodePattern { variable: Some("b"), labels: [], properties: None })] }) }, PatternPart { variable: None, element: Chain(PatternChain { start: NodePattern { variable: Some("c"), labels: [], properties: None }, chain: [(RelationshipPattern { variable: None, types: [], length: Some(RelationshipLength { min: Some(2), max: Some(2), min_explicit: true }), properties: None, direction: Both }, NodePattern { variable: Some("d"), labels: [], properties: None })] }) }] }, where_clause: None, hints: [] }))"},
      {"MATCH (a)-[*..0o7]->(b)",
       R"(Match(MatchClause { pattern: Pattern { parts: [PatternPart { variable: None, element: Chain(PatternChain { start: NodePattern { variable: Some("a"), labels: [], properties: None }, chain: [(RelationshipPattern { variable: None, types: [], length: Some(RelationshipLength { min: None, max: Some(7), min_explicit: false }), properties: None, direction: Outgoing }, NodePattern { variable: Some("b"), labels: [], properties: None })] }) }] }, where_clause: None, hints: [] }))"},
      {"MATCH (a)-[*4294967296]->(b)", "Integer overflow: 4294967296"},
      {"MATCH (a), (c {k: 9223372036854775808})", "Integer overflow: 9223372036854775808"},
  };
  // In relationship lengths a single number sets both ends, so `*2` is 2 to 2 and `*0x10` is 16 to
  // 16, while `*` and `*..0o7` leave the minimum None with min_explicit false. Dots inside a
  // comment do not make a range. 4294967296 is 2^32, one above the largest unsigned 32-bit value,
  // and overflows as a length although it would fit an integer literal. Arrows on both sides mean
  // Both, just as no arrow does. An overflow in a later pattern part fails the whole query, so
  // only the message is returned.
  for (const auto& c : cases) EXPECT_EQ(clause(c.query), c.text) << c.query;
}

}  // namespace
}  // namespace vyn::ast
