// ThinChain, and what the planning of one reads of a WITH. Who: the
// optimizer's passes find the chains (optimizer/pass_support.h) and keep them
// on the plan (plan/clause_plan.h); MatchOp and WithOp follow them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "vyn/ast/children.h"
#include "vyn/executor/clauses/with.h"
#include "vyn/executor/entity_row.h"

namespace vyn::ops {

// Whether a WITH gathers its input rows before it projects them: a sorting
// or limiting projection whose WHERE also reads the input rows.
inline bool with_gathers(const ast::WithClause& clause) {
  const ast::Projection& p = clause.projection;
  return clause.where_clause && !is_aggregating_projection(p) && (p.distinct || p.order_by || p.skip || p.limit);
}

// Whether the WHERE of `clause` names a variable that its projection does
// not output, or may (a pattern or subquery in it). Such a WHERE reads the
// input rows: a WITH that projects row by row carries the variable on into
// its output row, and a grouping one reads it from the loop scope (the first
// row before it). The input rows must then hold the variable whole.
inline bool with_where_reads_input(const ast::WithClause& clause) {
  if (!clause.where_clause) return false;
  const ast::Projection& p = clause.projection;
  if (p.items.star) return false;
  if (reads_bindings_by_name(*clause.where_clause)) return true;
  return std::ranges::any_of(collect_variables(*clause.where_clause), [&](const std::string& name) {
    return std::ranges::none_of(p.items.items,
                                [&](const ast::ProjectionItem& item) { return projection_column_name(item) == name; });
  });
}

// The clauses a MATCH's thin variables (entity_row.h) stream through: the
// MATCH and OPTIONAL MATCH clauses that walk from them (`matches`, rule
// ThinStarts), WITHs that only pass variables on (`passes`), then the
// projection that reads them (`target`, and the WHERE of its WITH).
struct ThinChain {
  std::vector<const ast::MatchClause*> matches;
  std::vector<const ast::WithClause*> passes;
  const ast::Projection* target = nullptr;
  const ast::Expression* target_where = nullptr;

  // Whether `with` only passes variables on: every item a variable under
  // its own name, no DISTINCT, ORDER BY, SKIP or LIMIT, and a WHERE that
  // names none but those variables.
  static bool passes_on(const ast::WithClause& with) {
    const ast::Projection& p = with.projection;
    if (p.skip || p.limit) return false;
    return passes_variables(with);
  }
  // Whether `with` passes variables on as passes_on says, but under LIMIT
  // (and SKIP), with no WHERE: a window of its input rows.
  static bool passes_window(const ast::WithClause& with) {
    return with.projection.limit && !with.where_clause && passes_variables(with);
  }
  static bool passes_variables(const ast::WithClause& with) {
    const ast::Projection& p = with.projection;
    if (p.items.star || p.items.items.empty() || p.distinct || p.order_by ||
        !std::ranges::all_of(p.items.items, passed_variable)) {
      return false;
    }
    if (!with.where_clause) return true;
    return std::ranges::all_of(collect_variables(*with.where_clause), [&](const std::string& n) {
      return std::ranges::any_of(p.items.items,
                                 [&](const ast::ProjectionItem& item) { return projection_column_name(item) == n; });
    });
  }

  // Whether `with` passes variables on beside items it computes (`WITH a,
  // b, b.age - a.age AS gap`): a WITH projecting row by row, without "*",
  // whose items have distinct names, at least one a variable under its own
  // name and one something else, none holding a pattern or a subquery nor
  // named with a dot (a column "a.x" answers a later `a.x` before the record
  // of a would), and whose WHERE names nothing but its items. Its thin
  // variables' records go on as they are; its output row holds its other
  // items.
  static bool computes_on(const ast::WithClause& with) {
    const ast::Projection& p = with.projection;
    if (p.items.star || p.items.items.empty() || p.distinct || p.order_by || p.skip || p.limit ||
        is_aggregating_projection(p) || passes_variables(with) || with_where_reads_input(with)) {
      return false;
    }
    std::vector<std::string> names;
    bool passes_one = false;
    for (const ast::ProjectionItem& item : p.items.items) {
      std::string name = projection_column_name(item);
      if (std::ranges::find(names, name) != names.end() || name.find('.') != std::string::npos ||
          reads_bindings_by_name(item.expression)) {
        return false;
      }
      passes_one = passes_one || passed_variable(item);
      names.push_back(std::move(name));
    }
    return passes_one;
  }
  // Whether `item` is a variable under its own name.
  static bool passed_variable(const ast::ProjectionItem& item) {
    const auto* v = item.expression.get_if<ast::Variable>();
    return v != nullptr && projection_column_name(item) == v->name;
  }

  // The chain cut before its last WITH that computes items, which is its
  // target then (as it is where no rule carries records through such a
  // WITH); none where no WITH computes.
  std::optional<ThinChain> shortened() const {
    for (std::size_t i = passes.size(); i-- > 0;) {
      if (!computes_on(*passes[i])) continue;
      ThinChain out;
      out.matches = matches;
      out.passes.assign(passes.begin(), passes.begin() + static_cast<std::ptrdiff_t>(i));
      out.target = &passes[i]->projection;
      out.target_where = passes[i]->where_clause ? &*passes[i]->where_clause : nullptr;
      return out;
    }
    return std::nullopt;
  }
  // The chain cut before its first WITH that computes items.
  ThinChain through_no_computing() const {
    ThinChain out = *this;
    while (auto shorter = out.shortened()) out = std::move(*shorter);
    return out;
  }

  // The expressions evaluated over the rows on their way to the target's
  // items: the WHEREs, and the computed items of the WITHs that compute.
  std::vector<const ast::Expression*> also_read() const {
    std::vector<const ast::Expression*> out;
    for (const ast::WithClause* with : passes) {
      if (with->where_clause) out.push_back(&*with->where_clause);
      if (!computes_on(*with)) continue;
      for (const ast::ProjectionItem& item : with->projection.items.items) {
        if (!passed_variable(item)) out.push_back(&item.expression);
      }
    }
    if (target_where != nullptr) out.push_back(target_where);
    return out;
  }

  // Whether `plan` fits the chain: every item of a passing WITH goes thin
  // or is a column of its input rows (an item a computing WITH before it
  // output in its row, see row_columns), of a computing one a variable
  // item at least goes thin, and each passing WITH passes on every
  // variable of the plan that a clause after it names (the others it
  // drops, or shadows with a computed item, so a name of theirs must not
  // reach a record).
  bool fits(const EntityReadPlan& plan) const {
    if (!row_columns(plan)) return false;
    std::vector<std::string> named;
    auto name = [&](const ast::Expression& e) {
      for (std::string& n : collect_variables(e)) named.push_back(std::move(n));
    };
    for (const ast::ProjectionItem& item : target->items.items) name(item.expression);
    if (target->order_by) {
      for (const ast::OrderItem& o : *target->order_by) name(o.expression);
    }
    if (target_where != nullptr) name(*target_where);
    for (auto with = passes.rbegin(); with != passes.rend(); ++with) {
      const auto& items = (*with)->projection.items.items;
      const bool computing = computes_on(**with);
      auto passed = [&](const std::string& n) {
        return std::ranges::any_of(items, [&](const ast::ProjectionItem& i) {
          return projection_column_name(i) == n && (!computing || passed_variable(i));
        });
      };
      auto thin = [&](const ast::ProjectionItem& i) { return plan.slot_of(projection_column_name(i)) >= 0; };
      if (computing && std::ranges::none_of(items, [&](const ast::ProjectionItem& i) {
            return passed_variable(i) && thin(i);
          })) {
        return false;
      }
      // The WHERE reads the WITH's output row, as the clauses after it do.
      if ((*with)->where_clause) name(*(*with)->where_clause);
      for (const std::string& n : named) {
        if (plan.slot_of(n) >= 0 && !passed(n)) return false;
      }
      if (!computing) continue;
      for (const ast::ProjectionItem& item : items) {
        if (!passed_variable(item)) name(item.expression);
      }
    }
    return true;
  }

  // Whether the columns the rows of the chain hold beside the records
  // serve its passing WITHs. Each WITH hands on as columns its items that
  // are no thin variable of `plan` (a computing WITH computes them into its
  // output row; a passing WITH takes them from its input row, see WithOp).
  // False when a WITH that passes variables on names one that is neither
  // thin nor such a column (the chain reads no column of the MATCH's rows),
  // or passes a window (which hands no columns on) of any but thin
  // variables.
  bool row_columns(const EntityReadPlan& plan) const {
    std::vector<std::string> columns;
    for (const ast::WithClause* with : passes) {
      const bool computing = computes_on(*with);
      std::vector<std::string> next;
      for (const ast::ProjectionItem& item : with->projection.items.items) {
        std::string name = projection_column_name(item);
        if (passed_variable(item) && plan.slot_of(name) >= 0) continue;
        if (!computing && (!passes_on(*with) || std::ranges::find(columns, name) == columns.end())) {
          return false;
        }
        next.push_back(std::move(name));
      }
      columns = std::move(next);
    }
    return true;
  }
};

}  // namespace vyn::ops
