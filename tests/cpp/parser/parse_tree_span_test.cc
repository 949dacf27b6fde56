// Spans of parse-tree nodes: where the implicit skip leaves a node's end, and
// the invariants every tree keeps (children inside their parent, in order).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vyn/parser/parser.h"

namespace vyn {
namespace {

// Texts of all nodes of `rule` in preorder.
std::vector<std::string> texts_of(const ParseTree& tree, Rule rule) {
  std::vector<std::string> out;
  ParseNode root = tree.root();
  // Index 0 is the root itself and subtree_size counts it, so a search for Rule::script finds the
  // root too.
  for (std::uint32_t i = 0; i < root.subtree_size(); ++i) {
    ParseNode n = root.preorder(i);
    if (n.rule() == rule) out.emplace_back(n.text());
  }
  return out;
}

struct SpanCase {
  const char* query;
  Rule rule;
  std::vector<std::string> texts;
};

TEST(ParseTreeSpans, TrailingSkipStaysInsideTheNode) {
  const SpanCase cases[] = {
      {"RETURN n AS x", Rule::expression, {"n "}},
      {"RETURN n", Rule::expression, {"n"}},
      {"RETURN a + b  AS c", Rule::expression, {"a + b  "}},
      {"RETURN a  , b", Rule::projection_item, {"a  ", "b"}},
      {"RETURN * ORDER BY x", Rule::projection_items, {"* "}},
      {"MATCH (a)  RETURN a", Rule::pattern, {"(a)  "}},
      {"MATCH (a)  RETURN a", Rule::node_pattern, {"(a)"}},
      {"RETURN [x IN xs  | x]", Rule::filter_expression, {"x IN xs  "}},
      {"MATCH (n) RETURN n", Rule::match_clause, {"MATCH (n) "}},
      {"RETURN 1 RETURN 2", Rule::single_query, {"RETURN 1 RETURN 2"}},
      {"RETURN 1 ", Rule::single_query, {"RETURN 1 "}},
      {"MATCH (n:A :B) RETURN n", Rule::node_label, {":A", ":B"}},
      {"RETURN $ a", Rule::parameter, {"$ a"}},
      {"CREATE INDEX  ", Rule::create_index, {"CREATE INDEX  "}},
      {"/* c */ RETURN 1 // d", Rule::script, {"/* c */ RETURN 1 // d"}},
      {"/* c */ RETURN 1 // d", Rule::statement, {"RETURN 1 // d"}},
      {"RETURN x[..3]", Rule::slice_expression, {"..3"}},
      {"RETURN x[1..]", Rule::slice_expression, {"1.."}},
  };
  for (const SpanCase& c : cases) {
    auto tree = QueryParser::parse(c.query);
    ASSERT_TRUE(tree.has_value()) << c.query;
    // All nodes of the rule are compared in preorder, so an extra or missing node fails as well as
    // a wrong span.
    EXPECT_EQ(texts_of(*tree, c.rule), c.texts) << c.query << " / " << rule_name(c.rule);
  }
}

TEST(ParseTreeSpans, EndOfInputNode) {
  const std::string q = "MATCH (n) RETURN n  ";
  auto tree = QueryParser::parse(q);
  ASSERT_TRUE(tree.has_value());
  auto kids = tree->root().children().to_vector();
  // Asserted rather than expected, because the lines below index both children.
  ASSERT_EQ(kids.size(), 2u);
  EXPECT_EQ(kids[0].rule(), Rule::statement);
  EXPECT_EQ(kids[1].rule(), Rule::EOI);
  // The query is 20 characters long with its two trailing blanks, so the end-of-input node is
  // empty and spans 20 to 20.
  EXPECT_EQ(kids[1].start(), q.size());
  EXPECT_EQ(kids[1].end(), q.size());
  EXPECT_EQ(tree->root().start(), 0u);
  EXPECT_EQ(tree->root().end(), q.size());
}

TEST(ParseTreeSpans, Invariants) {
  const char* queries[] = {
      "MATCH p = (a:Person {name: $n})-[r:KNOWS|:LIKES*1..3]->(b) WHERE a.x IN [1, 2] RETURN p, count(*) AS c",
      "UNWIND [x IN range(1, 10) WHERE x % 2 = 0 | x ^ 2] AS y WITH y ORDER BY y DESC LIMIT 3 RETURN y",
      "MERGE (n {k: 1}) ON CREATE SET n.c = 1 ON MATCH SET n += {m: 2} RETURN CASE WHEN n.c THEN 1 ELSE 2 END",
      "CALL db.labels() YIELD label RETURN label UNION ALL RETURN 'x' AS label",
  };
  for (const char* q : queries) {
    auto tree = QueryParser::parse(q);
    ASSERT_TRUE(tree.has_value()) << q;
    ParseNode root = tree->root();
    for (std::uint32_t i = 0; i < root.subtree_size(); ++i) {
      ParseNode n = root.preorder(i);
      EXPECT_LE(n.start(), n.end());
      if (n.start() > 0) {
        // For the end-of-input node this reads q at its length, which is the terminating zero and
        // allowed in a C string.
        EXPECT_NE(q[n.start()], ' ') << rule_name(n.rule());
      }
      // Starting from the parent's own start makes the first child obey the same check as its
      // siblings: it may not begin before the parent.
      std::uint32_t last_end = n.start();
      for (ParseNode c : n.children()) {
        EXPECT_GE(c.start(), last_end) << rule_name(c.rule());
        EXPECT_LE(c.end(), n.end());
        // The next child may touch this end or leave a gap after it, but not overlap it.
        last_end = c.end();
      }
      if (rule_kind(n.rule()) == RuleKind::Atomic) {
        EXPECT_FALSE(n.has_children()) << rule_name(n.rule());
      }
      // Silent rules take part in parsing but must leave no node of their own in the tree.
      EXPECT_NE(rule_kind(n.rule()), RuleKind::Silent);
    }
  }
}

}  // namespace
}  // namespace vyn
