// Internals shared by the builder's source files: the Builder walk (one
// object per build, holding only the nesting depth) and small text helpers.
// Not for use outside src/vyn/ast/builder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vyn/ast/builder/builder.h"
#include "vyn/runtime/stack_room.h"

namespace vyn::ast::detail {

// Propagates a ParseError: BUILD_TRY(auto x, build_something(node));
#define VYN_BUILD_CAT2(a, b) a##b
#define VYN_BUILD_CAT(a, b) VYN_BUILD_CAT2(a, b)
#define BUILD_TRY_IMPL(tmp, decl, expr)                          \
  auto tmp = (expr);                                              \
  if (!tmp) return std::unexpected(std::move(tmp.error()));      \
  decl = std::move(*tmp)
#define BUILD_TRY(decl, expr) BUILD_TRY_IMPL(VYN_BUILD_CAT(built_, __LINE__), decl, expr)

inline ParseError unexpected(std::string_view expected, Rule found) {
  return ParseError::unexpected_rule(std::string(expected), std::string(rule_name(found)));
}
inline ParseError missing(std::string_view element) { return ParseError::missing_element(std::string(element)); }

// The name a symbol node stands for (unescaped).
inline std::string name_of_symbol(ParseNode symbol) { return unescape_symbol(symbol.text()); }

// The offset in `text` after white space and comments starting at `pos`.
std::size_t skip_trivia(std::string_view text, std::size_t pos);

// Past this many nested builder calls, or with too little of the thread's
// stack left, the build stops with a clear error instead of risking the
// stack. The parser's own nesting bound keeps real queries below it.
inline constexpr int kMaxNesting = 20000;

class Builder {
 public:
  // Statements and queries.
  Built<Statement> statement(ParseNode node);
  Built<Query> query(ParseNode node);
  Built<Query> regular_query(ParseNode node);
  Built<SingleQuery> single_query(ParseNode node);
  Built<std::vector<Clause>> clauses(ParseNode single_query);
  Built<Clause> clause(ParseNode clause_child);
  Built<MatchHint> hint(ParseNode node);
  Built<YieldClause> yield_clause(ParseNode node);
  Built<Projection> projection_body(ParseNode node);
  Built<ProjectionItem> projection_item(ParseNode node);
  Built<Clause> create_clause(ParseNode node);
  Built<Clause> delete_clause(ParseNode node);
  Built<Clause> merge_clause(ParseNode node);
  Built<Clause> foreach_clause(ParseNode node);
  Built<std::vector<SetItem>> set_items(ParseNode node);
  Built<std::vector<RemoveItem>> remove_items(ParseNode node);
  Built<ProcedureCall> procedure_call(ParseNode node);
  // The expression of a where_clause node, if it has one.
  Built<std::optional<Expression>> where(ParseNode node);

  // Patterns.
  Built<Pattern> pattern(ParseNode node);
  Built<PatternPart> pattern_part(ParseNode node);
  Built<PatternElement> pattern_chain(ParseNode node);
  Built<NodePattern> node_pattern(ParseNode node);
  std::vector<std::string> node_labels(ParseNode node);
  Built<PatternProperties> properties(ParseNode node);
  Built<Pattern> relationships_pattern(ParseNode node);
  Built<PatternStep> relationship_step(ParseNode node);
  Built<RelationshipLength> range_literal(ParseNode node);

  // Expressions.
  Built<Expression> expression(ParseNode node);
  Built<Expression> atom(ParseNode node);
  Built<Expression> function_invocation(ParseNode node);
  std::string parameter(ParseNode node);
  Built<Expression> literal(ParseNode node);
  Built<ExpressionMap> map_entries(ParseNode node);

 private:
  struct BareComprehension {
    ParseNode variable;  // the symbol
    ParseNode list;      // the operand after IN
  };
  std::optional<BareComprehension> bare_comprehension(ParseNode list_literal);
  Built<Expression> list_comprehension_of(const BareComprehension& c);
  Built<Expression> fixed_chain(ParseNode node, BinaryOperator op);
  Built<Expression> operator_chain(ParseNode node);
  Built<Expression> not_expression(ParseNode node);
  Built<Expression> in_expression(ParseNode node);
  Built<Expression> unary_expression(ParseNode node);
  Built<Expression> property_expr(ParseNode node);
  Built<Expression> comparison_chain(ParseNode node);
  Built<Expression> predicate_suffix(ParseNode node);
  Built<Expression> postfix_chain(ParseNode node);
  Built<Expression> bracket_expression(ParseNode node);
  Built<Expression> bracket_unary(ParseNode node);
  Built<Expression> bracket_atom(ParseNode node);
  Built<Expression> case_expression(ParseNode node);
  Built<Expression> list_comprehension(ParseNode node);
  Built<Expression> pattern_comprehension(ParseNode node);
  Built<Expression> quantifier(ParseNode node, QuantifierKind kind, bool from_keyword);
  Built<Expression> reduce(ParseNode node);
  Built<Expression> exists_subquery(ParseNode node);

  friend class DepthGuard;
  int depth_ = 0;
};

// Counts one level of builder nesting for as long as it lives.
class DepthGuard {
 public:
  explicit DepthGuard(Builder& b) : b_(b) { ++b_.depth_; }
  ~DepthGuard() { --b_.depth_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
  bool too_deep() const { return b_.depth_ > kMaxNesting || ((b_.depth_ & 7) == 0 && runtime::stack_low()); }

 private:
  Builder& b_;
};

inline ParseError too_deep_error() { return ParseError::syntax("query nested too deeply to build"); }

// Integer and float literal texts.
Built<std::int64_t> parse_integer_literal(std::string_view text);
Built<double> parse_float_literal(std::string_view text);
bool is_float_text(std::string_view text);
Built<std::string> unescape_string_literal(std::string_view quoted);

}  // namespace vyn::ast::detail
