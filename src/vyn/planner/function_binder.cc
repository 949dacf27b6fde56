/*
 * Walks the queries of a script from a work list, giving function calls a binding number and
 * deciding which property reads can skip the column lookup. The visit overloads handle one item
 * taken off pending_, and the add overloads queue the expressions they find inside clauses and
 * patterns. On the way the walk collects reads of the form `v.key` and projection columns with a
 * dot in their name; run compares the two only once the list is empty, since a column can turn up
 * after a read it answers. The list and reads_ hold raw pointers into the tree, so its nodes must
 * not move during a run.
 */
#include "vyn/planner/function_binder.h"

#include <optional>
#include <string>
#include <unordered_set>
#include <type_traits>
#include <utility>
#include <variant>

#include "vyn/ast/children.h"
#include "vyn/executor/evaluator/evaluator.h"
#include "vyn/executor/expression_text.h"

namespace vyn {

namespace {

// Walks a script with an explicit stack: expressions nest without bound, and
// so do EXISTS subqueries and FOREACH bodies inside them.
class FunctionBinder {
 public:
  FunctionBindings run(std::vector<ast::Statement>& statements, bool plain_names) {
    for (ast::Statement& statement : statements) {
      if (auto* query = std::get_if<ast::Query>(&statement.node)) pending_.push_back(query);
    }
    while (!pending_.empty()) {
      // Copied, not referenced: visit pushes onto pending_, which may reallocate it.
      Work work = pending_.back();
      pending_.pop_back();
      std::visit([&](auto* item) { visit(*item); }, work);
    }
    if (plain_names && !calls_procedure_) {
      std::string dotted;
      for (ast::PropertyAccess* read : reads_) {
        dotted = read->object->as<ast::Variable>().name;
        dotted += '.';
        dotted += read->key;
        // With a projected column named `n.age`, the read n.age gets false; n.name, with no column
        // of that name, gets true.
        read->column_free = !dotted_columns_.contains(dotted);
      }
    }
    return std::move(bindings_);
  }

 private:
  using Work = std::variant<ast::Expression*, ast::Query*, ast::UpdateClause*>;

  void visit(ast::Expression& e) {
    if (auto* call = std::get_if<ast::FunctionCall>(&e.node)) {
      // kUnboundCall is kept out of the numbers handed out. Once the table holds that many
      // entries, a call keeps the binding it was built with, but its arguments are still walked
      // below.
      if (bindings_.size() < ast::kUnboundCall) {
        call->binding = bindings_.add(resolve_function_call(*call, registry_));
      }
    } else if (auto* comprehension = std::get_if<ast::PatternComprehension>(&e.node)) {
      add(comprehension->pattern);
    } else if (auto* exists = std::get_if<ast::ExistsSubquery>(&e.node)) {
      if (exists->query) pending_.push_back(exists->query.get());
    } else if (auto* predicate = std::get_if<ast::PatternPredicate>(&e.node)) {
      add(predicate->pattern);
    } else if (auto* read = std::get_if<ast::PropertyAccess>(&e.node); read && read->object->get_if<ast::Variable>()) {
      // Only a read directly on a variable counts: in a.b.c the outer read has another read as its
      // object and is not recorded.
      reads_.push_back(read);
    }
    // Work comes off the back of the list, so calls are numbered in walk order, an outer call
    // before those in its arguments, not in script order.
    ast::for_each_child(e.node, [&](ast::Expression& child) { pending_.push_back(&child); });
  }

  void visit(ast::Query& query) {
    for (ast::SingleQuery& part : query.parts) {
      for (ast::Clause& clause : part.clauses) {
        // Each clause kind needs its own add overload; a new kind without one does not compile.
        std::visit([&](auto& c) { add(c); }, clause.node);
      }
    }
  }

  void visit(ast::UpdateClause& clause) {
    std::visit([&](auto& c) { add(c); }, clause.node);
  }

  void add(ast::Expression& e) { pending_.push_back(&e); }
  void add(std::optional<ast::Expression>& e) {
    if (e) pending_.push_back(&*e);
  }

  void add(ast::NodePattern& node) { add(node.properties); }
  void add(ast::RelationshipPattern& relationship) { add(relationship.properties); }
  void add(std::optional<ast::PatternProperties>& properties) {
    if (!properties) return;
    // Properties given in another form than a map are passed over.
    if (auto* map = std::get_if<ast::ExpressionMap>(&properties->value)) {
      for (auto& entry : map->entries) add(entry.second);
    }
  }
  void add(ast::PatternPart& part) {
    // The chain inside any number of shortest-path wrappers (never empty once built).
    ast::PatternElement* element = &part.element;
    // Alternative 0 is the chain, 1 and 2 are the wrappers; reordering the variant would break
    // this loop and the std::get after it.
    while (element->node.index() != 0) {
      element = element->node.index() == 1 ? std::get<1>(element->node).element.get()
                                           : std::get<2>(element->node).element.get();
    }
    auto& chain = std::get<ast::PatternChain>(element->node);
    add(chain.start);
    for (ast::PatternStep& step : chain.chain) {
      add(step.relationship);
      add(step.node);
    }
  }
  void add(ast::Pattern& pattern) {
    for (ast::PatternPart& part : pattern.parts) add(part);
  }

  void add(ast::MatchClause& c) {
    add(c.pattern);
    add(c.where_clause);
  }
  void add(ast::CreateClause& c) { add(c.pattern); }
  void add(ast::MergeClause& c) {
    add(c.pattern);
    if (c.on_create) add(*c.on_create);
    if (c.on_match) add(*c.on_match);
  }
  void add(ast::DeleteClause& c) {
    for (ast::Expression& e : c.expressions) add(e);
  }
  void add(ast::SetClause& c) {
    for (ast::SetItem& item : c.items) {
      std::visit(
          [&](auto& x) {
            using T = std::remove_cvref_t<decltype(x)>;
            // A property item queues its target and its value, a label item nothing, any other
            // kind only its value.
            if constexpr (std::is_same_v<T, ast::SetProperty>) add(x.target);
            if constexpr (!std::is_same_v<T, ast::SetLabels>) add(x.value);
          },
          item.node);
    }
  }
  void add(ast::RemoveClause& c) {
    for (ast::RemoveItem& item : c.items) {
      if (auto* property = std::get_if<ast::RemoveProperty>(&item.node)) add(property->target);
    }
  }
  void add(ast::Projection& p) {
    for (ast::ProjectionItem& item : p.items.items) {
      add(item.expression);
      // The names looked up in run are built with a dot, so a column without one could never match
      // and is not stored.
      if (std::string column = projection_column_name(item); column.contains('.')) {
        dotted_columns_.insert(std::move(column));
      }
    }
    if (p.order_by) {
      for (ast::OrderItem& item : *p.order_by) add(item.expression);
    }
    add(p.skip);
    add(p.limit);
  }
  void add(ast::WithClause& c) {
    add(c.projection);
    add(c.where_clause);
  }
  void add(ast::ReturnClause& c) { add(c.projection); }
  void add(ast::UnwindClause& c) { add(c.expression); }
  void add(ast::ForeachClause& c) {
    add(c.expression);
    for (ast::UpdateClause& inner : c.clauses) pending_.push_back(&inner);
  }
  void add(ast::CallClause& c) {
    // Holds for the whole run: one CALL in any statement leaves column_free untouched on all
    // reads.
    calls_procedure_ = true;
    for (ast::Expression& e : c.procedure.arguments) add(e);
    if (c.yield_items) add(c.yield_items->where_clause);
  }

  const FunctionRegistry registry_;  // the built-in table
  FunctionBindings bindings_;
  std::vector<Work> pending_;
  // For column_free: the reads `v.key`, the columns whose names hold a dot.
  std::vector<ast::PropertyAccess*> reads_;
  std::unordered_set<std::string> dotted_columns_;
  bool calls_procedure_ = false;
};

}  // namespace

FunctionBindings bind_functions(std::vector<ast::Statement>& statements, bool plain_names) {
  // Each script needs a fresh binder, because run moves the bindings out and does not reset the
  // other members.
  return FunctionBinder().run(statements, plain_names);
}

}  // namespace vyn
