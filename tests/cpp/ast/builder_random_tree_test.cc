// The builder over random trees of random rules: whatever the shape, it
// returns a tree or a ParseError, never crashes (the sanitizer build checks
// for undefined behaviour too), and a tree it returns renders and copies.
#include <gtest/gtest.h>

#include <random>

#include "hand_tree.h"
#include "vyn/ast/builder/builder.h"
#include "vyn/ast/debug_text.h"

namespace vyn::ast {
namespace {

using testing::HandTree;
using testing::N;

// Holds one generator that each draw advances, so a seed fixes the whole sequence of trees.
// Adding, removing or reordering a draw changes the trees that come after it, even with the same
// seed.
class RandomTrees {
 public:
  explicit RandomTrees(std::uint32_t seed) : rng_(seed) {}

  // Picks a rule without looking at the parent, then makes either a text leaf or a node with
  // children one level shallower. A leaf is forced at depth 0 and otherwise has a one in three
  // chance, so tree(7) ends after at most eight levels of nodes.
  N tree(int depth) {
    const Rule rule = pick_rule();
    if (depth == 0 || coin(3)) return N(rule, pick_text());
    std::vector<N> children;
    // The remainder is 0 to 3, so an inner node gets one to four children and is never left with
    // an empty list.
    const int n = 1 + static_cast<int>(rng_() % 4);
    for (int i = 0; i < n; ++i) children.push_back(tree(depth - 1));
    return N(rule, std::move(children));
  }

 private:
  // True when the draw divides evenly by one_in, so coin(3) holds for about a third of the draws.
  // The argument must be positive, because it is the divisor.
  bool coin(int one_in) { return rng_() % static_cast<unsigned>(one_in) == 0; }

  Rule pick_rule() {
    // Mostly the rules the builder reads, some of any kind.
    static constexpr Rule common[] = {
        Rule::statement, Rule::query, Rule::regular_query, Rule::single_query, Rule::clause, Rule::match_clause,
        Rule::pattern, Rule::pattern_part, Rule::anonymous_pattern_part, Rule::pattern_element,
        Rule::pattern_element_chain, Rule::node_pattern, Rule::relationship_pattern, Rule::rel_detail,
        Rule::range_literal, Rule::integer_literal, Rule::symbol, Rule::expression, Rule::or_expression,
        Rule::comparison_expression, Rule::partial_comparison_expression, Rule::comparison_operator,
        Rule::unary_expression, Rule::MINUS, Rule::PLUS, Rule::MULT, Rule::atom, Rule::literal, Rule::number_literal,
        Rule::string_literal, Rule::list_literal, Rule::map_literal, Rule::map_entry, Rule::property_expr,
        Rule::property_lookup, Rule::property_key_name, Rule::property_or_labels_expression, Rule::bracket_access,
        Rule::bracket_contents, Rule::slice_expression, Rule::bracket_expression, Rule::bracket_unary,
        Rule::bracket_atom, Rule::set_clause, Rule::set_item, Rule::remove_item, Rule::merge_clause,
        Rule::merge_action, Rule::foreach_clause, Rule::update_clause, Rule::projection_body,
        Rule::projection_items, Rule::projection_item, Rule::yield_clause, Rule::yield_items, Rule::yield_item,
        Rule::case_expression, Rule::case_alternatives, Rule::filter_expression, Rule::quantifier,
        Rule::reduce_expression, Rule::existential_subquery, Rule::where_clause, Rule::schema_command,
        Rule::create_index, Rule::create_constraint, Rule::constraint_pattern, Rule::constraint_expr,
        Rule::string_list_null_predicate_expression, Rule::predicate_expression, Rule::string_predicate,
        Rule::null_predicate, Rule::in_expression, Rule::not_expression, Rule::NOT, Rule::function_invocation,
        Rule::function_name, Rule::namespace_, Rule::parameter, Rule::variable, Rule::node_labels,
        Rule::node_label, Rule::properties, Rule::hint, Rule::index_hint, Rule::join_hint, Rule::call_clause,
        Rule::procedure_call, Rule::procedure_name, Rule::unwind_clause, Rule::with_clause, Rule::return_clause,
        Rule::order_clause, Rule::order_item, Rule::skip_clause, Rule::delete_clause, Rule::expression_list,
        Rule::relationships_pattern, Rule::list_comprehension, Rule::pattern_comprehension,
        Rule::parenthesized_expression, Rule::boolean_literal, Rule::TRUE, Rule::union_clause,
        Rule::standalone_call, Rule::shortest_path_pattern, Rule::left_arrow_head,
    };
    // About one pick in ten is taken from the whole range 0 to kRuleCount - 1, which brings in
    // rules the table leaves out. The other picks give each table entry the same weight, and
    // listing a rule twice would double its share.
    if (coin(10)) return static_cast<Rule>(rng_() % kRuleCount);
    return common[rng_() % std::size(common)];
  }

  // The text is chosen without regard to the rule, so a number rule may well receive an operator
  // or a quoted string.
  std::string pick_text() {
    // Several entries sit just past a limit: 9223372036854775808 is one more than the largest
    // signed 64-bit integer and 4294967296 is one more than the largest unsigned 32-bit one. The
    // surrogate escapes are raw strings, so the backslashes reach the builder unconverted.
    static const char* texts[] = {
        "1", "x", "`a``b`", "0x10", "0o7", "9223372036854775808", "-9223372036854775808", "1.5", "1e400", "'s'",
        R"('\uD800')", R"('\uD83D\uDE00')", "..", "*", "+=", "=", "<", "<>", "$p", "", "`", "..5", "4294967296",
        "-", "/* .. */", "\xc2\xa0", "true", "null", "(", "[",
    };
    return texts[rng_() % std::size(texts)];
  }

  std::mt19937 rng_;
};

TEST(BuilderRandomTree, NeverCrashes) {
  // A fixed seed makes a failing run repeatable.
  RandomTrees gen(20261212);
  int built = 0;
  for (int i = 0; i < 20000; ++i) {
    HandTree t(gen.tree(7));
    auto statements = build_ast(t.tree());
    if (statements) {
      ++built;
      // Rendering the copy rather than the original walks the copied nodes, so a copy that lost
      // its contents would show here.
      auto copy = *statements;
      for (const auto& s : copy) EXPECT_FALSE(debug_string(s).empty());
    }
    // The same root is also offered as an expression, whether or not it was accepted as a script,
    // since the two entry points check different rules.
    auto e = build_expression(t.root());
    if (e) {
      Expression copy = *e;
      EXPECT_EQ(debug_string(copy), debug_string(*e));
    }
  }
  // Guards against a run in which build_ast rejects each tree, which would pass without rendering
  // a single statement. Expressions that were built do not count towards this number.
  EXPECT_GT(built, 0);
}

}  // namespace
}  // namespace vyn::ast
