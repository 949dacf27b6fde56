#include "vyn/planner/binder.h"

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <variant>

#include "vyn/ast/children.h"
#include "vyn/executor/evaluator/evaluator.h"
#include "vyn/executor/expression_text.h"

namespace vyn {

namespace {

// The dotted names the projections before some point of a query bind (and
// those of the queries around it): a chain of frames, innermost first, each
// holding the dotted columns of one projection. Only projections with such a
// column make a frame, so the chain is usually empty.
struct Frame {
  const Frame* outer = nullptr;
  std::vector<std::string> names;
};

// Whether `name` may be visible at `frame`. A long chain is not searched to
// its end (a script of many such projections would cost reads × columns):
// past kMaxSearched names the answer is yes, and the read is looked up.
constexpr std::size_t kMaxSearched = 256;
bool visible(const Frame* frame, std::string_view name) {
  std::size_t searched = 0;
  for (; frame != nullptr; frame = frame->outer) {
    for (const std::string& n : frame->names) {
      if (n == name || ++searched > kMaxSearched) return true;
    }
  }
  return false;
}

// Walks a script with an explicit stack: expressions nest without bound, and
// so do EXISTS subqueries and FOREACH bodies inside them. Each piece of work
// carries the frame visible where it is evaluated.
class Binder {
 public:
  FunctionBindings run(std::vector<ast::Statement>& statements) {
    for (ast::Statement& statement : statements) {
      auto* query = std::get_if<ast::Query>(&statement.node);
      if (query == nullptr) continue;
      pending_.push_back({query, nullptr});
      while (!pending_.empty()) {
        Work work = pending_.back();
        pending_.pop_back();
        frame_ = work.frame;
        std::visit([&](auto* item) { visit(*item); }, work.item);
      }
      decide_reads();
    }
    return std::move(bindings_);
  }

 private:
  struct Work {
    std::variant<ast::Expression*, ast::Query*, ast::UpdateClause*> item;
    const Frame* frame;
  };

  // Marks the reads of the statement just walked, then forgets them.
  void decide_reads() {
    if (!unnamed_columns_) {
      std::string dotted;
      for (const auto& [read, frame] : reads_) {
        dotted = read->object->as<ast::Variable>().name;
        dotted += '.';
        dotted += read->key;
        read->column_free = !dotted_variables_.contains(dotted) && !visible(frame, dotted);
      }
    }
    reads_.clear();
    dotted_variables_.clear();
    frames_.clear();
    unnamed_columns_ = false;
  }

  void visit(ast::Expression& e) {
    if (auto* call = std::get_if<ast::FunctionCall>(&e.node)) {
      if (bindings_.size() < ast::kUnboundCall) {
        call->binding = bindings_.add(resolve_function_call(*call, registry_));
      }
    } else if (auto* read = std::get_if<ast::PropertyAccess>(&e.node); read && read->object->get_if<ast::Variable>()) {
      reads_.emplace_back(read, frame_);
    } else if (auto* comprehension = std::get_if<ast::PatternComprehension>(&e.node)) {
      variable(comprehension->variable);
      add(comprehension->pattern);
    } else if (auto* exists = std::get_if<ast::ExistsSubquery>(&e.node)) {
      if (exists->query) pending_.push_back({exists->query.get(), frame_});
    } else if (auto* predicate = std::get_if<ast::PatternPredicate>(&e.node)) {
      add(predicate->pattern);
    } else if (auto* list = std::get_if<ast::ListComprehension>(&e.node)) {
      variable(list->variable);
    } else if (auto* reduce = std::get_if<ast::ReduceExpression>(&e.node)) {
      variable(reduce->accumulator);
      variable(reduce->variable);
    } else if (auto* quantifier = std::get_if<ast::QuantifierExpression>(&e.node)) {
      variable(quantifier->variable);
    }
    ast::for_each_child(e.node, [&](ast::Expression& child) { pending_.push_back({&child, frame_}); });
  }

  // Each part starts from the frame around the query (none at the top);
  // within a part, a projection's dotted columns are visible from its own
  // ORDER BY and WHERE on.
  void visit(ast::Query& query) {
    const Frame* around = frame_;
    for (ast::SingleQuery& part : query.parts) {
      frame_ = around;
      for (ast::Clause& clause : part.clauses) {
        std::visit([&](auto& c) { add(c); }, clause.node);
      }
    }
  }

  void visit(ast::UpdateClause& clause) {
    std::visit([&](auto& c) { add(c); }, clause.node);
  }

  // A name a variable is bound to: one holding a dot counts everywhere.
  void variable(const std::string& name) {
    if (name.contains('.')) dotted_variables_.insert(name);
  }
  void variable(const std::optional<std::string>& name) {
    if (name) variable(*name);
  }

  void add(ast::Expression& e) { pending_.push_back({&e, frame_}); }
  void add(std::optional<ast::Expression>& e) {
    if (e) add(*e);
  }

  // A node or relationship pattern.
  template <class Element>
  void add_element(Element& element) {
    variable(element.variable);
    add(element.properties);
  }
  void add(std::optional<ast::PatternProperties>& properties) {
    if (!properties) return;
    if (auto* map = std::get_if<ast::ExpressionMap>(&properties->value)) {
      for (auto& entry : map->entries) add(entry.second);
    }
  }
  void add(ast::PatternPart& part) {
    variable(part.variable);
    // The chain inside any number of shortest-path wrappers (never empty once built).
    ast::PatternElement* element = &part.element;
    while (element->node.index() != 0) {
      element = element->node.index() == 1 ? std::get<1>(element->node).element.get()
                                           : std::get<2>(element->node).element.get();
    }
    auto& chain = std::get<ast::PatternChain>(element->node);
    add_element(chain.start);
    for (ast::PatternStep& step : chain.chain) {
      add_element(step.relationship);
      add_element(step.node);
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
  // The items are evaluated over the rows before the projection; what
  // follows them sees its columns too.
  void add(ast::Projection& p, std::optional<ast::Expression>* where = nullptr) {
    std::vector<std::string> dotted;
    for (ast::ProjectionItem& item : p.items.items) {
      add(item.expression);
      if (std::string column = projection_column_name(item); column.contains('.')) dotted.push_back(std::move(column));
    }
    if (!dotted.empty()) frame_ = &frames_.emplace_back(Frame{frame_, std::move(dotted)});
    if (p.order_by) {
      for (ast::OrderItem& item : *p.order_by) add(item.expression);
    }
    if (where != nullptr) add(*where);
    add(p.skip);
    add(p.limit);
  }
  void add(ast::WithClause& c) { add(c.projection, &c.where_clause); }
  void add(ast::ReturnClause& c) { add(c.projection); }
  void add(ast::UnwindClause& c) {
    add(c.expression);
    variable(c.variable);
  }
  void add(ast::ForeachClause& c) {
    add(c.expression);
    variable(c.variable);
    for (ast::UpdateClause& inner : c.clauses) pending_.push_back({&inner, frame_});
  }
  void add(ast::CallClause& c) {
    for (ast::Expression& e : c.procedure.arguments) add(e);
    if (!c.yield_items || c.yield_items->items.all) unnamed_columns_ = true;
    if (!c.yield_items) return;
    for (const ast::YieldItem& item : c.yield_items->items.items) variable(item.alias ? *item.alias : item.name);
    add(c.yield_items->where_clause);
  }

  const FunctionRegistry registry_;  // the built-in table
  FunctionBindings bindings_;
  std::vector<Work> pending_;
  const Frame* frame_ = nullptr;  // the frame of the work being walked

  // Of the statement being walked: the reads `v.key` with the frame where
  // each is evaluated, the frames, the dotted variable names, and whether a
  // call may bind columns the text does not name.
  std::vector<std::pair<ast::PropertyAccess*, const Frame*>> reads_;
  std::deque<Frame> frames_;
  std::unordered_set<std::string> dotted_variables_;
  bool unnamed_columns_ = false;
};

}  // namespace

FunctionBindings bind_statements(std::vector<ast::Statement>& statements) { return Binder().run(statements); }

}  // namespace vyn
