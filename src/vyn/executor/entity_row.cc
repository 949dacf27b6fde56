#include "vyn/executor/entity_row.h"

#include "vyn/ast/children.h"
#include "vyn/executor/expression_text.h"
#include "vyn/executor/record.h"
#include "vyn/executor/scope.h"

namespace vyn {

namespace {

// How the streamed query uses each new variable of the chain.
class UseWalk {
 public:
  explicit UseWalk(std::vector<std::string> candidates)
      : candidates_(std::move(candidates)), whole_(candidates_.size(), 0) {}

  // Every use in `root`. `served`: a `v.key` here may be answered from the
  // entity row (the row scopes of the WHERE, the items and ORDER BY);
  // elsewhere any mention keeps the variable whole.
  void expression(const ast::Expression& root, bool served) {
    std::vector<const ast::Expression*> stack{&root};
    while (!stack.empty()) {
      const ast::Expression& e = *stack.back();
      stack.pop_back();
      using K = ast::Expression::Kind;
      switch (e.kind()) {
        case K::Variable: mark_whole(e.as<ast::Variable>().name); continue;
        case K::PropertyAccess: {
          const auto& p = e.as<ast::PropertyAccess>();
          if (const auto* v = p.object->get_if<ast::Variable>()) {
            const int i = index_of(v->name);
            if (i >= 0) {
              if (served) {
                accesses_.emplace_back(&p, static_cast<std::size_t>(i));
              } else {
                whole_[static_cast<std::size_t>(i)] = 1;
              }
              continue;
            }
          }
          break;
        }
        // Patterns and subqueries see the row's bindings by name.
        case K::PatternComprehension:
        case K::PatternPredicate:
        case K::ExistsSubquery: unsupported_ = true; return;
        case K::ListComprehension: mark_whole(e.as<ast::ListComprehension>().variable); break;
        case K::Quantifier: mark_whole(e.as<ast::QuantifierExpression>().variable); break;
        case K::Reduce: {
          const auto& r = e.as<ast::ReduceExpression>();
          mark_whole(r.accumulator);
          mark_whole(r.variable);
          break;
        }
        default: break;
      }
      ast::for_each_child(e.node, [&](const ast::Expression& child) { stack.push_back(&child); });
    }
  }

  void mark_whole(std::string_view name) {
    if (const int i = index_of(name); i >= 0) whole_[static_cast<std::size_t>(i)] = 1;
  }

  // The plan, or none when nothing goes thin.
  std::optional<EntityReadPlan> plan(const Symbols& names) const {
    if (unsupported_) return std::nullopt;
    EntityReadPlan out;
    std::vector<int> slot(candidates_.size(), -1);
    for (std::size_t i = 0; i < candidates_.size(); ++i) {
      if (whole_[i]) continue;
      slot[i] = static_cast<int>(out.variables.size());
      out.variables.push_back(candidates_[i]);
    }
    if (out.variables.empty()) return std::nullopt;
    for (const auto& [access, i] : accesses_) {
      if (slot[i] < 0) continue;
      out.reads.push_back(EntityRead{access, static_cast<std::uint32_t>(slot[i]), names.find(access->key)});
    }
    return out;
  }

 private:
  int index_of(std::string_view name) const {
    for (std::size_t i = 0; i < candidates_.size(); ++i) {
      if (candidates_[i] == name) return static_cast<int>(i);
    }
    return -1;
  }

  std::vector<std::string> candidates_;
  std::vector<char> whole_;
  std::vector<std::pair<const ast::PropertyAccess*, std::size_t>> accesses_;
  bool unsupported_ = false;
};

void walk_pattern_properties(UseWalk& walk, const std::optional<ast::PatternProperties>& properties) {
  if (!properties || !properties->is_map()) return;
  for (const auto& [key, value] : properties->map().entries) walk.expression(value, false);
}

}  // namespace

std::optional<EntityReadPlan> plan_entity_reads(const Symbols& names, const ast::MatchClause& match,
                                                const ast::Projection& projection, const Scope& scope,
                                                const Records& rows) {
  const ast::Pattern& pattern = match.pattern;
  if (pattern.parts.size() != 1 || pattern.parts[0].variable ||
      pattern.parts[0].element.kind() != ast::PatternElement::Kind::Chain) {
    return std::nullopt;
  }
  if (projection.items.star || projection.items.items.empty()) return std::nullopt;
  const auto& chain = std::get<ast::PatternChain>(pattern.parts[0].element.node);
  // The variables must be new, distinct and plain, every step a single hop:
  // the shape the chain walker and the lone-node scan bind from records.
  std::vector<std::string> candidates;
  auto add = [&](const std::optional<std::string>& variable) {
    if (!variable) return true;
    if (variable->starts_with("__") || scope.lookup(*variable) != nullptr) return false;
    for (const Record& row : rows) {
      if (row.get(*variable) != nullptr) return false;
    }
    for (const std::string& seen : candidates) {
      if (seen == *variable) return false;
    }
    candidates.push_back(*variable);
    return true;
  };
  if (!add(chain.start.variable)) return std::nullopt;
  for (const ast::PatternStep& step : chain.chain) {
    if (step.relationship.length || !add(step.relationship.variable) || !add(step.node.variable)) return std::nullopt;
  }
  UseWalk walk(candidates);
  // An item column named like a variable shadows it in a plain ORDER BY.
  for (const ast::ProjectionItem& item : projection.items.items) walk.mark_whole(projection_column_name(item));
  walk_pattern_properties(walk, chain.start.properties);
  for (const ast::PatternStep& step : chain.chain) {
    walk_pattern_properties(walk, step.relationship.properties);
    walk_pattern_properties(walk, step.node.properties);
  }
  if (match.where_clause) walk.expression(*match.where_clause, true);
  for (const ast::ProjectionItem& item : projection.items.items) walk.expression(item.expression, true);
  if (projection.order_by) {
    for (const ast::OrderItem& o : *projection.order_by) walk.expression(o.expression, true);
  }
  if (projection.skip) walk.expression(*projection.skip, false);
  if (projection.limit) walk.expression(*projection.limit, false);
  return walk.plan(names);
}

}  // namespace vyn
