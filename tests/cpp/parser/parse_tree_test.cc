/*
 * Checks the rule table and the flat tree form, in which nodes lie in preorder and navigation
 * relies on subtree sizes.
 */
#include "vyn/parser/parse_tree.h"

#include <gtest/gtest.h>

#include "vyn/parser/parser.h"
#include "vyn/parser/rule.h"

namespace vyn {
namespace {

TEST(Rule, NamesAndKinds) {
  EXPECT_EQ(rule_name(Rule::EOI), "EOI");
  EXPECT_EQ(rule_name(Rule::WITH_KW), "WITH_KW");
  EXPECT_EQ(rule_name(Rule::NULL_KW), "NULL");
  EXPECT_EQ(rule_name(Rule::COMMA), "COMMA");
  // Pins the enumerator's position: a rule added or removed before it shifts the number.
  EXPECT_EQ(static_cast<int>(Rule::COMMA), 207);
  EXPECT_EQ(static_cast<int>(Rule::reserved_word), 197);
  EXPECT_EQ(rule_kind(Rule::dash), RuleKind::Silent);
  EXPECT_EQ(rule_kind(Rule::symbol), RuleKind::Atomic);
  EXPECT_EQ(rule_kind(Rule::EOI), RuleKind::Normal);
  int normal = 0;
  for (std::size_t i = 0; i < kRuleCount; ++i) normal += rule_kind(static_cast<Rule>(i)) == RuleKind::Normal;
  EXPECT_EQ(normal, 129);
}

TEST(ParseTree, FlatPreorderWalk) {
  // (a (b) (c (d))) over the text "xyz".
  std::vector<ParseTreeEntry> e = {
      {0, 3, 4, Rule::script}, {0, 1, 1, Rule::statement}, {1, 3, 2, Rule::query}, {2, 3, 1, Rule::EOI}};
  // Each entry holds start, end, subtree size and rule. The size counts the node itself, so from
  // index 1 the next sibling is at 1 + 1 = 2.
  ParseTree t("xyz", std::move(e));
  ParseNode root = t.root();
  EXPECT_EQ(root.child_count(), 2u);
  auto kids = root.children().to_vector();
  EXPECT_EQ(kids[0].rule(), Rule::statement);
  EXPECT_EQ(kids[1].text(), "yz");
  EXPECT_EQ(kids[1].first_child(Rule::EOI)->text(), "z");
  EXPECT_FALSE(kids[0].first_child(Rule::EOI).has_value());
  // Only leaves print their text.
  EXPECT_EQ(to_sexpr(t), "(script (statement \"x\") (query (EOI \"z\")))");
}

}  // namespace
}  // namespace vyn
