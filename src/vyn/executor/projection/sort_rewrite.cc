/*
 * Rebuilds an ORDER BY expression bottom up for one output row, swapping each part that matches a
 * projected column for a private variable. The recursion first tries a part as a whole, then as a
 * variable, and only then takes it apart by kind. Values met on the way collect in one scope,
 * which leaves together with the finished expression. A single part that cannot be rewritten makes
 * the whole result empty, so no half-rewritten expression gets out.
 */
#include "vyn/executor/projection/sort_rewrite.h"

#include <string>
#include <utility>

#include "vyn/ast/debug_text.h"

namespace vyn {

namespace {

// Rewrites deeper than this give up (the caller then evaluates the
// expression unrewritten).
constexpr int kMaxRewriteDepth = 200;

// Serves one expression and one row: the scope and the name counter grow through the recursion,
// while the lookups belong to the caller and outlive it.
class Rewriter {
 public:
  Rewriter(const Record& row, const ItemMap& items, ItemLookups& lookups)
      : row_(row), items_(items), lookups_(lookups) {}

  std::optional<ast::Expression> rewrite(const ast::Expression& e, int depth) {
    // The root has depth 0 and each nested part one more, so depth 200 is still rewritten and 201
    // gives up.
    if (depth > kMaxRewriteDepth) return std::nullopt;
    if (!items_.empty()) {
      // Keyed by the node's address, so the expression tree must stay alive and in place while the
      // lookups are used. A miss is remembered too, as nullptr, and is not rendered again for the
      // next row.
      auto [at, fresh] = lookups_.try_emplace(&e, nullptr);
      if (fresh) {
        auto it = items_.find(ast::debug_string(e));
        if (it != items_.end()) at->second = &it->second;
      }
      if (at->second != nullptr) {
        // When the row does not hold the matched column, the part is not given up but goes on to
        // be rewritten by its structure.
        if (const Value* v = row_.get(*at->second)) return column(*v);
      }
    }
    if (const auto* var = e.get_if<ast::Variable>()) {
      if (const Value* v = row_.get(var->name)) return column(*v);
      // The result has to be closed over its own scope, so a variable the row does not bind cannot
      // be left in it.
      return std::nullopt;
    }
    using K = ast::Expression::Kind;
    switch (e.kind()) {
      case K::Literal: return e;
      case K::BinaryOp: {
        const auto& b = e.as<ast::BinaryOp>();
        // The depth goes in unchanged because rewrite_both adds the one level itself.
        auto p = rewrite_both(*b.left, *b.right, depth);
        if (!p) return std::nullopt;
        return make_binary(std::move(p->first), b.op, std::move(p->second));
      }
      case K::UnaryOp: {
        const auto& u = e.as<ast::UnaryOp>();
        auto o = rewrite(*u.operand, depth + 1);
        if (!o) return std::nullopt;
        return make_unary(u.op, std::move(*o));
      }
      case K::FunctionCall: {
        const auto& c = e.as<ast::FunctionCall>();
        ast::FunctionCall out;
        out.namespace_ = c.namespace_;
        out.name = c.name;
        out.distinct = c.distinct;
        out.binding = c.binding;
        out.arguments.reserve(c.arguments.size());
        for (const ast::Expression& a : c.arguments) {
          auto r = rewrite(a, depth + 1);
          if (!r) return std::nullopt;
          out.arguments.push_back(std::move(*r));
        }
        return ast::Expression(std::move(out));
      }
      // The wrapper is dropped from the result; the nesting of the rebuilt tree keeps the
      // grouping.
      case K::Parenthesized: return rewrite(*e.as<ast::Parenthesized>().inner, depth + 1);
      case K::NullPredicate: {
        const auto& n = e.as<ast::NullPredicate>();
        auto o = rewrite(*n.expression, depth + 1);
        if (!o) return std::nullopt;
        return ast::Expression(ast::NullPredicate{box(std::move(*o)), n.is_null});
      }
      case K::InPredicate: {
        const auto& in = e.as<ast::InPredicate>();
        auto p = rewrite_both(*in.element, *in.list, depth);
        if (!p) return std::nullopt;
        return ast::Expression(ast::InPredicate{box(std::move(p->first)), box(std::move(p->second))});
      }
      case K::StringPredicate: {
        const auto& sp = e.as<ast::StringPredicate>();
        auto p = rewrite_both(*sp.left, *sp.right, depth);
        if (!p) return std::nullopt;
        return ast::Expression(ast::StringPredicate{box(std::move(p->first)), sp.op, box(std::move(p->second))});
      }
      case K::Case: {
        const auto& c = e.as<ast::CaseExpression>();
        ast::CaseExpression out;
        // The operand is optional and stays absent in the result when the CASE has none, as does
        // the default below.
        if (c.operand) {
          auto o = rewrite(*c.operand, depth + 1);
          if (!o) return std::nullopt;
          out.operand = box(std::move(*o));
        }
        for (const ast::CaseAlternative& alt : c.alternatives) {
          auto p = rewrite_both(*alt.when, *alt.then, depth);
          if (!p) return std::nullopt;
          out.alternatives.push_back(ast::CaseAlternative{box(std::move(p->first)), box(std::move(p->second))});
        }
        if (c.default_) {
          auto d = rewrite(*c.default_, depth + 1);
          if (!d) return std::nullopt;
          out.default_ = box(std::move(*d));
        }
        return ast::Expression(std::move(out));
      }
      case K::List: {
        ast::List out;
        for (const ast::Expression& a : e.as<ast::List>().elements) {
          auto r = rewrite(a, depth + 1);
          if (!r) return std::nullopt;
          out.elements.push_back(std::move(*r));
        }
        return ast::Expression(std::move(out));
      }
      // Giving up is needed here: copying such a part as it is could leave names in the result
      // that the scope does not bind.
      default: return std::nullopt;
    }
  }

  // Empties the rewriter's scope, so it is called last, once the expression is complete.
  Scope take_scope() { return std::move(scope_); }

 private:
  static ast::Box<ast::Expression> box(ast::Expression e) { return ast::Box<ast::Expression>(std::move(e)); }

  // Two operands of one expression, both rewritten, or none.
  std::optional<std::pair<ast::Expression, ast::Expression>> rewrite_both(const ast::Expression& left,
                                                                          const ast::Expression& right, int depth) {
    // Left goes before right, which also fixes the numbering: for a + b over columns a and b, a
    // becomes column 0 and b column 1. A failing left side spares the work on the right.
    auto l = rewrite(left, depth + 1);
    if (!l) return std::nullopt;
    auto r = rewrite(right, depth + 1);
    if (!r) return std::nullopt;
    return std::pair{std::move(*l), std::move(*r)};
  }

  // A private binding holding the column's value. Never a literal: a call
  // over literals is a constant that is folded once per statement (by the
  // call's binding, which the rewritten call keeps), while the rewritten
  // expression has other columns in it for every row.
  ast::Expression column(const Value& v) {
    std::string name = "  column " + std::to_string(next_++);
    // Binds before the name is moved into the variable below. The counter gives a column used
    // twice two bindings of the same value.
    scope_.bind(name, v);
    return ast::Expression(ast::Variable{std::move(name)});
  }

  const Record& row_;
  const ItemMap& items_;
  ItemLookups& lookups_;
  Scope scope_;
  std::size_t next_ = 0;
};

}  // namespace

std::optional<SubstitutedExpression> substitute_projected_columns(const ast::Expression& expression,
                                                                  const Record& row, const ItemMap& items,
                                                                  ItemLookups& lookups) {
  // A new rewriter per row starts the numbering at 0 with an empty scope. For size(tags) + 1 with
  // a column tags, the sum and the call are rebuilt, tags becomes a variable bound to this row's
  // list, and the 1 is copied.
  Rewriter rewriter(row, items, lookups);
  auto e = rewriter.rewrite(expression, 0);
  if (!e) return std::nullopt;
  return SubstitutedExpression{std::move(*e), rewriter.take_scope()};
}

}  // namespace vyn
