#include "vyn/executor/entity_row.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <tuple>
#include <variant>

#include "vyn/ast/children.h"
#include "vyn/executor/evaluator/compiled_expression.h"
#include "vyn/executor/evaluator/constant_folds.h"
#include "vyn/executor/evaluator/evaluator.h"
#include "vyn/executor/evaluator/operators.h"
#include "vyn/executor/expression_text.h"
#include "vyn/executor/functions/registry.h"
#include "vyn/executor/record.h"
#include "vyn/executor/scope.h"

namespace vyn {

namespace {

// How the streamed query uses each new variable of the chain.
class UseWalk {
 public:
  // `relationship`: by candidate, whether it is a relationship variable.
  UseWalk(std::vector<std::string> candidates, std::vector<char> relationship, const EngineChoices& choices)
      : candidates_(std::move(candidates)),
        whole_(candidates_.size(), 0),
        relationship_(std::move(relationship)),
        choices_(&choices) {}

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
        case K::Variable: {
          const std::string& name = e.as<ast::Variable>().name;
          // The matcher's working bindings ("__last_node__" ...) exist only
          // in rows it builds whole.
          if (name.starts_with("__")) {
            unsupported_ = true;
            return;
          }
          mark_whole(name);
          continue;
        }
        case K::FunctionCall: {
          // An aggregate's arguments after the first are read once, in the
          // loop scope, which holds the first row whole.
          const auto& call = e.as<ast::FunctionCall>();
          // count(v) of an item only asks whether v is bound, which a new
          // variable of a MATCH always is: v need not be built for it.
          if (counting_ && counts_bound_variable(call)) {
            counts_.emplace_back(&call, static_cast<std::size_t>(
                                            index_of(ast::unparenthesized(call.arguments.front()).as<ast::Variable>().name)));
            continue;
          }
          // count(DISTINCT v) tells records apart by their place in the
          // store, which v need not be built for either.
          if (counting_distinct_ && counts_bound_variable(call, /*distinct=*/true)) {
            distinct_counts_.emplace_back(
                &call,
                static_cast<std::size_t>(index_of(ast::unparenthesized(call.arguments.front()).as<ast::Variable>().name)));
            continue;
          }
          // id(v), type(v), labels(v) read the record (EntityFunctions).
          if (served && serve_calls_ && entity_call(call)) continue;
          if (served && call.arguments.size() > 1 && is_aggregate_function(call.qualified_name())) {
            stack.push_back(&call.arguments.front());
            for (std::size_t i = 1; i < call.arguments.size(); ++i) expression(call.arguments[i], false);
            continue;
          }
          break;
        }
        case K::PropertyAccess: {
          const auto& p = e.as<ast::PropertyAccess>();
          if (const auto* v = p.object->get_if<ast::Variable>()) {
            // A variable named "v.key" answers the read first: it is looked
            // up by name, so it is bound whole.
            if (!p.column_free) mark_whole(v->name + "." + p.key);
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
        // Patterns and subqueries see the row's bindings by name; a hop
        // between two node variables, and the start of a walk that reads
        // no other variable of the rows', find thin ones in the entity row.
        case K::PatternPredicate:
          if (served && choices_->thin_predicate_ends) {
            const ast::Pattern& pattern = e.as<ast::PatternPredicate>().pattern;
            if (thin_hop_ends(pattern)) {
              subqueries_.push_back({nullptr, &pattern});
              continue;
            }
            if (const std::string* start =
                    thin_predicate_start(pattern, [&](const std::string& name) { return index_of(name) >= 0; })) {
              keep_node_start(*start);
              subqueries_.push_back({nullptr, &pattern});
              continue;
            }
          }
          unsupported_ = true;
          return;
        case K::ExistsSubquery:
          // The start of a first-match walk that reads other variables of
          // the rows' only as `v.key` is found in the entity row, and so
          // are those.
          if (served && choices_->thin_exists_starts) {
            std::vector<const ast::PropertyAccess*> row_reads;
            const ast::Query& query = *e.as<ast::ExistsSubquery>().query;
            if (const std::string* start =
                    thin_exists_start(query, [&](const std::string& name) { return index_of(name) >= 0; }, &row_reads)) {
              keep_node_start(*start);
              subqueries_.push_back({&query, nullptr});
              // A variable named "v.key" answers such a read first.
              for (const ast::PropertyAccess* p : row_reads) {
                if (!p->column_free) mark_whole(p->object->as<ast::Variable>().name + "." + p->key);
              }
              continue;
            }
          }
          unsupported_ = true;
          return;
        case K::PatternComprehension:
          // The start of a walk that reads no other variable of the rows'
          // is found in the entity row.
          if (served && choices_->thin_comprehension_starts) {
            const auto& c = e.as<ast::PatternComprehension>();
            if (const std::string* start =
                    thin_comprehension_start(c, [&](const std::string& name) { return index_of(name) >= 0; })) {
              keep_node_start(*start);
              subqueries_.push_back({nullptr, nullptr, &c});
              continue;
            }
          }
          unsupported_ = true;
          return;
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

  // Whether a count(v) (a count(DISTINCT v)) found walking items may go
  // without building v.
  void count_in_items(bool on, bool distinct) {
    counting_ = on;
    counting_distinct_ = distinct;
  }

  // Whether id(v), type(v) and labels(v) may be answered from records.
  void serve_calls() { serve_calls_ = true; }

  // The start of a walk found in the entity row must be a node there: a
  // relationship variable in a node's place is bound whole, and the walk
  // finds it no node.
  void keep_node_start(std::string_view name) {
    if (const int i = index_of(name); i >= 0 && relationship_[static_cast<std::size_t>(i)] != 0) mark_whole(name);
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
    for (const auto& [call, i] : counts_) {
      if (slot[i] >= 0) out.counted.emplace_back(call, static_cast<std::uint32_t>(slot[i]));
    }
    for (const auto& [call, i] : distinct_counts_) {
      if (slot[i] >= 0) out.distinct_counted.emplace_back(call, static_cast<std::uint32_t>(slot[i]));
    }
    for (const auto& [call, i, which] : entity_calls_) {
      if (slot[i] >= 0) out.entity_calls.push_back(EntityCall{call, static_cast<std::uint32_t>(slot[i]), which, Value()});
    }
    out.thin_subqueries = subqueries_;
    return out;
  }

 private:
  // count(v) (count(DISTINCT v) when `distinct`) of a candidate v.
  bool counts_bound_variable(const ast::FunctionCall& call, bool distinct = false) const {
    const ast::Variable* v = counted_variable(call, distinct);
    return v != nullptr && index_of(v->name) >= 0;
  }

  // Notes `call` when it is id(v), type(v) of a relationship or labels(v)
  // of a node, v a candidate.
  bool entity_call(const ast::FunctionCall& call) {
    if (call.distinct || call.arguments.size() != 1 || !call.namespace_.empty()) return false;
    const auto* v = ast::unparenthesized(call.arguments.front()).get_if<ast::Variable>();
    const int i = v != nullptr ? index_of(v->name) : -1;
    if (i < 0) return false;
    const bool relationship = relationship_[static_cast<std::size_t>(i)] != 0;
    const std::string name = lower_case_function_name(call.name);
    EntityCall::Which which;
    if (name == "id") {
      which = EntityCall::Which::Id;
    } else if (name == "type" && relationship) {
      which = EntityCall::Which::Type;
    } else if (name == "labels" && !relationship) {
      which = EntityCall::Which::Labels;
    } else {
      return false;
    }
    entity_calls_.emplace_back(&call, static_cast<std::size_t>(i), which);
    return true;
  }

  int index_of(std::string_view name) const {
    for (std::size_t i = 0; i < candidates_.size(); ++i) {
      if (candidates_[i] == name) return static_cast<int>(i);
    }
    return -1;
  }

  std::vector<std::string> candidates_;
  std::vector<char> whole_;
  std::vector<std::pair<const ast::PropertyAccess*, std::size_t>> accesses_;
  std::vector<std::pair<const ast::FunctionCall*, std::size_t>> counts_;
  std::vector<std::pair<const ast::FunctionCall*, std::size_t>> distinct_counts_;
  std::vector<std::tuple<const ast::FunctionCall*, std::size_t, EntityCall::Which>> entity_calls_;
  // The EXISTS subqueries, pattern predicates and pattern comprehensions
  // that find variables of the rows thin, settled by take_slot_kinds once
  // the slots are.
  std::vector<EntityReadPlan::ThinSubquery> subqueries_;
  std::vector<char> relationship_;  // by candidate
  const EngineChoices* choices_;
  bool serve_calls_ = false;
  bool counting_ = false;
  bool counting_distinct_ = false;
  bool unsupported_ = false;
};

// The value of a literal, a given parameter or a list of those; none for
// anything else (a missing parameter included: the WHERE fails on it).
// `row_values`: the filters serve one row, so a variable `scope` binds is
// one more constant (a thin variable or a hidden binding is not).
std::optional<Value> constant_operand(const ast::Expression& e, const Scope& scope, const EngineChoices& choices,
                                      bool row_values = false) {
  if (const auto* literal = e.get_if<ast::Literal>()) return eval_detail::literal_value(*literal);
  if (const auto* variable = e.get_if<ast::Variable>()) {
    if (!row_values || variable->name.starts_with("__")) return std::nullopt;
    const Value* bound = scope.lookup(variable->name);
    if (bound == nullptr) return std::nullopt;
    return *bound;
  }
  if (const auto* parameter = e.get_if<ast::Parameter>()) {
    const Value* given = scope.parameter(parameter->name);
    if (given == nullptr) return std::nullopt;
    return *given;
  }
  if (const auto* list = e.get_if<ast::List>()) {
    ValueList items;
    items.reserve(list->elements.size());
    for (const ast::Expression& element : list->elements) {
      const auto* literal = element.get_if<ast::Literal>();
      if (literal == nullptr) return std::nullopt;
      items.push_back(eval_detail::literal_value(*literal));
    }
    return Value::list(std::move(items));
  }
  // A pure call over constants that does not fail (ConstantCalls).
  return folded_call_value(e, scope, choices);
}

// The most operands and operators one side of an arithmetic filter holds.
constexpr std::size_t kMaxOperandTerms = 16;

// Whether `operand` (one side of a comparison) is made of reads `v.key` of
// the plan's variables, literals, given parameters (with `row_values`:
// variables of the row) and + - * / % ^ and unary - + over them; the slots
// it reads go to `slots`. `terms` counts what both sides hold.
template <class DottedFree>
bool arithmetic_operand(const ast::Expression& operand, const EntityReadPlan& plan, const Scope& scope,
                        const EngineChoices& choices, DottedFree& dotted_free, std::vector<std::uint32_t>& slots,
                        std::size_t& terms, bool row_values) {
  std::vector<const ast::Expression*> stack{&operand};
  while (!stack.empty()) {
    if (++terms > kMaxOperandTerms) return false;
    const ast::Expression& e = ast::unparenthesized(*stack.back());
    stack.pop_back();
    if (const auto* b = e.get_if<ast::BinaryOp>()) {
      using Op = ast::BinaryOperator;
      if (b->op != Op::Add && b->op != Op::Subtract && b->op != Op::Multiply && b->op != Op::Divide &&
          b->op != Op::Modulo && b->op != Op::Power) {
        return false;
      }
      stack.push_back(b->right.get());
      stack.push_back(b->left.get());
      continue;
    }
    if (const auto* u = e.get_if<ast::UnaryOp>()) {
      if (u->op == ast::UnaryOperator::Not) return false;
      stack.push_back(u->operand.get());
      continue;
    }
    if (const auto* p = e.get_if<ast::PropertyAccess>()) {
      const auto* variable = p->object->get_if<ast::Variable>();
      const int slot = variable ? plan.slot_of(variable->name) : -1;
      if (slot < 0 || (!p->column_free && !dotted_free(variable->name, p->key))) return false;
      slots.push_back(static_cast<std::uint32_t>(slot));
      continue;
    }
    if (e.get_if<ast::Literal>() == nullptr && e.get_if<ast::Parameter>() == nullptr &&
        (!row_values || e.get_if<ast::Variable>() == nullptr)) {
      return false;
    }
    if (!constant_operand(e, scope, choices, row_values)) return false;
  }
  return true;
}

// The filters of the leading conjuncts of `where` (entity_row.h), up to the
// first conjunct that is not one. `dotted_free(v, key)`: no binding named
// "v.key" can answer the read before the record does (asked only where the
// binder did not find the read column_free). The operands of each row they
// take go to the plan's row_operands.
template <class DottedFree>
std::vector<EntityFilter> leading_filters(std::span<const ast::Expression* const> conjuncts, EntityReadPlan& plan,
                                          const Scope& scope, const Symbols& names, const EngineChoices& choices,
                                          DottedFree dotted_free, RowOperands rows = RowOperands::None) {
  const bool row_values = rows == RowOperands::Now;
  // An operand of each row: a variable other than the plan's, or a
  // property of one (evaluated as the WHERE would, row by row).
  auto row_operand = [&](const ast::Expression& e) {
    const ast::Expression& operand = ast::unparenthesized(e);
    const ast::Expression* object = &operand;
    if (const auto* p = operand.get_if<ast::PropertyAccess>()) object = &ast::unparenthesized(*p->object);
    const auto* v = object->get_if<ast::Variable>();
    return v != nullptr && !v->name.starts_with("__") && plan.slot_of(v->name) < 0;
  };
  std::vector<EntityFilter> out;
  for (const ast::Expression* c : conjuncts) {
    enum class Test : std::uint8_t { Compare, String, In, IsNull, Literals };
    Test test = Test::Compare;
    const ast::Expression* left = nullptr;
    const ast::Expression* right = nullptr;
    bool may_fail = false;
    const ast::Expression& conjunct = ast::unparenthesized(*c);
    if (const auto* b = conjunct.get_if<ast::BinaryOp>(); b && ast::is_comparison(b->op)) {
      left = b->left.get();
      right = b->right.get();
    } else if (b && b->op == ast::BinaryOperator::RegexMatch) {
      // `=~` fails on a value other than a String, or on a bad pattern:
      // there the filter cannot tell, and the WHERE reports it.
      test = Test::String;
      left = b->left.get();
      right = b->right.get();
      may_fail = true;
    } else if (const auto* sp = conjunct.get_if<ast::StringPredicate>()) {
      test = Test::String;
      left = sp->left.get();
      right = sp->right.get();
    } else if (const auto* in = conjunct.get_if<ast::InPredicate>(); in && in->element->get_if<ast::PropertyAccess>()) {
      test = Test::In;
      left = in->element.get();
      right = in->list.get();
    } else if (const auto* n = conjunct.get_if<ast::NullPredicate>()) {
      test = Test::IsNull;
      left = n->expression.get();
      right = n->expression.get();
    } else if (const auto in = ast::equalities_of_one_read(conjunct)) {
      // `v.key = c1 OR v.key = c2 ...`, compiled as `v.key IN [c1, c2, ...]`:
      // its literals need no operand.
      test = Test::Literals;
      left = in->read;
      right = in->read;
    } else {
      break;
    }
    EntityFilter f;
    f.may_fail = may_fail;
    std::optional<CompiledExpr::Operand> operand;
    // The filter compiled; false where it does not compile.
    auto finish = [&]() {
      std::span<const CompiledExpr::Operand> given;
      if (operand) given = std::span<const CompiledExpr::Operand>(&*operand, 1);
      auto compiled = CompiledExpr::compile_filter(conjunct, plan, scope, names, choices, given);
      if (!compiled) return false;
      f.test = std::make_shared<const CompiledExpr>(std::move(*compiled));
      std::ranges::sort(f.slots);
      f.slots.erase(std::ranges::unique(f.slots).begin(), f.slots.end());
      out.push_back(std::move(f));
      return true;
    };
    // `x <op> y` with reads of the thin variables inside arithmetic, or on
    // both sides.
    auto operands = [&]() {
      if (test != Test::Compare || !choices.operand_filters) return false;
      f.slots.clear();
      std::size_t terms = 0;
      if (!arithmetic_operand(*left, plan, scope, choices, dotted_free, f.slots, terms, row_values) ||
          !arithmetic_operand(*right, plan, scope, choices, dotted_free, f.slots, terms, row_values) ||
          f.slots.empty()) {
        return false;
      }
      f.may_fail = true;
      operand.reset();
      return finish();
    };
    const ast::PropertyAccess* read = nullptr;
    const ast::Expression* other = nullptr;
    if (const auto* p = left->get_if<ast::PropertyAccess>()) {
      read = p;
      other = right;
    } else if (const auto* q = right->get_if<ast::PropertyAccess>()) {
      read = q;
      other = left;
    }
    if (read == nullptr) {
      if (operands()) continue;
      break;
    }
    const auto* variable = read->object->get_if<ast::Variable>();
    const int slot = variable ? plan.slot_of(variable->name) : -1;
    if (slot < 0 || (!read->column_free && !dotted_free(variable->name, read->key))) {
      if (operands()) continue;
      break;
    }
    bool each_row = false;
    if (test == Test::IsNull || test == Test::Literals) {
      // no operand
    } else if (auto constant = constant_operand(*other, scope, choices, row_values)) {
      // Membership fails on a container other than a list, a string or Null.
      if (test == Test::In && !constant->is_list() && !constant->is_string() && !constant->is_null()) break;
      operand = CompiledExpr::Operand{other, std::move(*constant), 0};
    } else if (rows == RowOperands::EachRow && test != Test::In && row_operand(*other)) {
      operand = CompiledExpr::Operand{other, std::nullopt, static_cast<std::uint32_t>(plan.row_operands.size())};
      each_row = true;
    } else {
      if (operands()) continue;
      break;
    }
    f.slots.push_back(static_cast<std::uint32_t>(slot));
    f.row_operand = each_row;
    if (!finish()) break;
    if (each_row) {
      plan.row_operands.push_back(std::make_shared<const ast::Expression>(*other));
      plan.row_values.emplace_back();
    }
  }
  return out;
}

template <class DottedFree>
std::vector<EntityFilter> leading_filters(const ast::Expression& where, EntityReadPlan& plan,
                                          const Scope& scope, const Symbols& names, const EngineChoices& choices,
                                          DottedFree dotted_free,
                                          std::size_t& conjuncts_out) {
  // The conjuncts of the AND chain in evaluation order (the evaluator
  // follows the left spine through parentheses).
  const std::vector<const ast::Expression*> conjuncts = ast::and_spine(where);
  conjuncts_out = conjuncts.size();
  return leading_filters(conjuncts, plan, scope, names, choices, dotted_free);
}

// Gives each slot of `plan` its candidate's kind (`relationship`, by
// candidate) and settles the plan's thin subqueries from its slots: the
// same decision as a row of the plan would make from the names it holds
// as records (its slots), made once.
void take_slot_kinds(EntityReadPlan& plan, std::span<const std::string> candidates,
                     std::span<const char> relationship) {
  for (const std::string& name : plan.variables) {
    const auto at = std::ranges::find(candidates, name) - candidates.begin();
    plan.relationship.push_back(relationship[static_cast<std::size_t>(at)]);
  }
  auto thin = [&](const std::string& name) { return plan.slot_of(name) >= 0; };
  auto none = [](const std::string&) { return false; };
  auto node = [&](const std::string* name) {
    const int slot = name != nullptr ? plan.slot_of(*name) : -1;
    return slot >= 0 && plan.relationship[static_cast<std::size_t>(slot)] == 0 ? slot : -1;
  };
  for (EntityReadPlan::ThinSubquery& t : plan.thin_subqueries) {
    if (t.comprehension != nullptr) {
      t.start = node(thin_comprehension_start(*t.comprehension, none));
      continue;
    }
    if (t.query != nullptr) {
      std::vector<const ast::PropertyAccess*> reads;
      t.start = node(thin_exists_start(*t.query, thin, &reads));
      for (const ast::PropertyAccess* p : reads) {
        const auto slot = static_cast<std::uint32_t>(plan.slot_of(p->object->as<ast::Variable>().name));
        if (std::ranges::find(t.reads, slot) == t.reads.end()) t.reads.push_back(slot);
      }
      continue;
    }
    if (thin_hop_ends(*t.pattern)) {
      const auto& chain = std::get<ast::PatternChain>(t.pattern->parts.front().element.node);
      t.from = node(&*chain.start.variable);
      t.far = node(&*chain.chain.front().node.variable);
    }
    t.start = node(thin_predicate_start(*t.pattern, none));
  }
}

// Walks the property maps of `chain`'s nodes and relationships.
void walk_chain_properties(UseWalk& walk, const ast::PatternChain& chain) {
  auto walk_map = [&](const std::optional<ast::PatternProperties>& properties) {
    if (!properties || !properties->is_map()) return;
    for (const auto& [key, value] : properties->map().entries) walk.expression(value, false);
  };
  walk_map(chain.start.properties);
  for (const ast::PatternStep& step : chain.chain) {
    walk_map(step.relationship.properties);
    walk_map(step.node.properties);
  }
}

// Adds the variables of `chain` to the candidates (`relationship` tells
// the kind of each): the start where `start`, those of the steps where
// `steps`. False unless every step is a single hop and each variable added
// is plain, named once among them and no name the rows bind (`bound`): the
// shape the chain walker and the lone-node scan bind from records.
//
// With `closed_on`, a step's node may also be one the rows bind, or one of
// the first `carried` candidates (a node record an earlier MATCH carries),
// where the step's property maps are literals: the walk closes on that
// node (rule ExpandInto), which stays no candidate of the chain and is
// listed in `closed_on`.
template <class Bound>
bool add_candidates(std::vector<std::string>& candidates, std::vector<char>& relationship,
                    const ast::PatternChain& chain, Bound&& bound, bool start, bool steps = true,
                    std::vector<std::string>* closed_on = nullptr, std::size_t carried = 0) {
  auto closes = [&](const ast::PatternStep& step) {
    const std::optional<std::string>& variable = step.node.variable;
    if (closed_on == nullptr || !variable || variable->starts_with("__") ||
        !ast::literal_property_map(step.node.properties) ||
        !ast::literal_property_map(step.relationship.properties)) {
      return false;
    }
    const auto at = static_cast<std::size_t>(std::ranges::find(candidates, *variable) - candidates.begin());
    if (at < candidates.size() ? at >= carried || relationship[at] != 0 : !bound(*variable)) return false;
    if (std::ranges::find(*closed_on, *variable) == closed_on->end()) closed_on->push_back(*variable);
    return true;
  };
  auto add = [&](const std::optional<std::string>& variable, bool is_relationship) {
    if (!variable) return true;
    if (variable->starts_with("__") || bound(*variable) ||
        std::ranges::find(candidates, *variable) != candidates.end()) {
      return false;
    }
    candidates.push_back(*variable);
    relationship.push_back(is_relationship ? 1 : 0);
    return true;
  };
  // Without `steps`, a step's variables are bound whole by the walk: they
  // must be new.
  auto taken = [&](const std::optional<std::string>& variable) {
    return variable && (bound(*variable) || std::ranges::find(candidates, *variable) != candidates.end());
  };
  if (start && !add(chain.start.variable, false)) return false;
  return std::ranges::none_of(chain.chain, [&](const ast::PatternStep& step) {
    if (step.relationship.length) return true;
    if (closes(step)) return steps ? !add(step.relationship.variable, true) : taken(step.relationship.variable);
    if (!steps) return taken(step.relationship.variable) || taken(step.node.variable);
    return !add(step.relationship.variable, true) || !add(step.node.variable, false);
  });
}

// Whether no binding named "v.key" can answer a read `v.key` before the
// property: none that `named` tells of, and no candidate.
template <class Named>
auto dotted_free_of(Named named, std::span<const std::string> candidates) {
  return [named, candidates](const std::string& variable, const std::string& key) {
    const std::string dotted = variable + "." + key;
    return !named(dotted) && std::ranges::find(candidates, dotted) == candidates.end();
  };
}

// The variables a pattern names, its path variables too, as written (a
// name may come twice): views of the pattern's own names.
std::vector<std::string_view> uncorrelated_variables(const ast::Pattern& pattern) {
  std::vector<std::string_view> out;
  ast::for_each_pattern_variable(pattern, [&](const std::string& v) { out.emplace_back(v); });
  return out;
}

// Whether a later MATCH shares no variable with the rows (each of its
// variables `is_new`) and its property maps are literals: it is matched
// once and paired with every row (MatchOnce), the rows' records kept as
// they are; where it is not, the MATCH builds them whole first.
template <class IsNew>
bool uncorrelated_match(const ast::MatchClause& m, IsNew& is_new) {
  const std::vector<std::string_view> variables = uncorrelated_variables(m.pattern);
  if (variables.empty() || !std::ranges::all_of(variables, is_new)) return false;
  return std::ranges::all_of(m.pattern.parts, [](const ast::PatternPart& part) {
    return ast::literal_property_maps(part.element.innermost_chain());
  });
}

// Walks the uses of the candidates in the MATCH clauses after this one,
// `later` (rule ThinStarts). False unless each is a chain a walk takes from
// the records: one chain of single hops without a path variable, its
// property maps literals, from a bare start that a node of the rows binds
// (a node variable of this chain, of the carried plan or of an earlier
// such chain) or from a new start to a step's node that one binds, its
// other variables new; or a MATCH that shares no variable with the rows
// (uncorrelated_match). Such a start or node is no use of the variable;
// the WHEREs' are.
bool walk_later_matches(UseWalk& walk, std::span<const ast::MatchClause* const> later, const ast::PatternChain& own,
                        const EntityReadPlan* carried, const RowNames& row_names) {
  std::vector<std::string_view> bound, nodes;
  auto bind = [&](const std::optional<std::string>& v, bool node) {
    if (!v) return;
    bound.emplace_back(*v);
    if (node) nodes.emplace_back(*v);
  };
  bind(own.start.variable, true);
  for (const ast::PatternStep& step : own.chain) {
    bind(step.relationship.variable, false);
    bind(step.node.variable, true);
  }
  if (carried != nullptr) {
    for (std::size_t i = 0; i < carried->variables.size(); ++i) {
      bound.emplace_back(carried->variables[i]);
      if (carried->relationship[i] == 0) nodes.emplace_back(carried->variables[i]);
    }
  }
  auto among = [](const std::vector<std::string_view>& names, std::string_view v) {
    return std::ranges::find(names, v) != names.end();
  };
  auto is_new = [&](std::string_view v) {
    return !v.starts_with("__") && !among(bound, v) && !row_names.any(v);
  };
  for (const ast::MatchClause* m : later) {
    const ast::Pattern& pattern = m->pattern;
    if (uncorrelated_match(*m, is_new)) {
      // Matched once and paired with the rows, which keep their records
      // (MatchOnce); none of its variables is a start of a later chain.
      std::ranges::copy(uncorrelated_variables(pattern), std::back_inserter(bound));
      if (m->where_clause) walk.expression(*m->where_clause, true);
      continue;
    }
    if (pattern.parts.size() != 1 || pattern.parts[0].variable ||
        pattern.parts[0].element.kind() != ast::PatternElement::Kind::Chain) {
      return false;
    }
    const auto& chain = std::get<ast::PatternChain>(pattern.parts[0].element.node);
    const ast::NodePattern& start = chain.start;
    const bool bound_start = start.variable && among(nodes, *start.variable);
    if (chain.chain.empty() || (bound_start && (!start.labels.empty() || start.properties)) ||
        (!bound_start && ((start.variable && !is_new(*start.variable)) || !ast::literal_property_map(start.properties)))) {
      return false;
    }
    bool closes = false;  // a step closes on a node of the rows
    const std::size_t own = nodes.size();  // the nodes from here on are the chain's own
    if (!bound_start && start.variable) {
      bound.emplace_back(*start.variable);
      nodes.emplace_back(*start.variable);
    }
    for (const ast::PatternStep& step : chain.chain) {
      if (step.relationship.length || !ast::literal_property_map(step.relationship.properties) ||
          !ast::literal_property_map(step.node.properties)) {
        return false;
      }
      if (step.relationship.variable) {
        if (!is_new(*step.relationship.variable)) return false;
        bound.emplace_back(*step.relationship.variable);
      }
      if (const auto& node = step.node.variable; node && among(nodes, *node)) {
        // A node of the rows; a cycle back to one of the chain's own is
        // no walk from the records.
        if (std::ranges::find(nodes.begin() + static_cast<std::ptrdiff_t>(own), nodes.end(), *node) != nodes.end()) {
          return false;
        }
        closes = true;
      } else if (node) {
        if (!is_new(*node)) return false;
        bound.emplace_back(*node);
        nodes.emplace_back(*node);
      }
    }
    if (!bound_start && !closes) return false;
    if (m->where_clause) walk.expression(*m->where_clause, true);
  }
  return true;
}

// Marks each read of `plan` direct where no binding named "v.key" can
// answer it first (a candidate's, or one `named(dotted, access)` tells of;
// the access is nullptr for a conjunct of the WHERE), and plans the leading
// filters of `where` (nullptr: none) over the scope.
template <class Named>
void finish_reads(EntityReadPlan& plan, const ast::Expression* where, const Scope& scope, const Symbols& names,
                  const EngineChoices& choices, std::span<const std::string> candidates, Named named) {
  auto dotted_free_at = [&](const ast::PropertyAccess* access) {
    return dotted_free_of([&, access](const std::string& dotted) { return named(dotted, access); }, candidates);
  };
  for (EntityRead& read : plan.reads) {
    read.direct = dotted_free_at(read.access)(plan.variables[read.slot], read.access->key);
  }
  if (where != nullptr) {
    std::size_t conjuncts = 0;
    plan.filters = leading_filters(*where, plan, scope, names, choices, dotted_free_at(nullptr), conjuncts);
    plan.filters_cover_where = plan.filters.size() == conjuncts;
  }
}

}  // namespace

bool RowNames::any(std::string_view name) const {
  if (known != nullptr && !name.starts_with("__")) return BoundNames(scope, known).has(name);
  return scope.lookup(name) != nullptr ||
         std::ranges::any_of(rows, [&](const Record& r) { return r.get(name) != nullptr; });
}

bool RowNames::every(std::string_view name) const {
  if (known != nullptr && !name.starts_with("__")) return BoundNames(scope, known).has(name);
  return !rows.empty() && std::ranges::all_of(rows, [&](const Record& r) { return r.get(name) != nullptr; });
}

std::optional<EntityReadsShape> shape_entity_reads(const EngineChoices& choices, const ast::MatchClause& match,
                                                   const ast::Projection& projection, const RowNames& row_names,
                                                   std::span<const ast::Expression* const> also_read,
                                                   bool bound_start, const ThinStartsPlan& starts) {
  const ast::PatternChain* lone = thin_start_detail::lone_chain(match.pattern);
  if (lone == nullptr || projection.items.star || projection.items.items.empty()) return std::nullopt;
  const ast::PatternChain& chain = *lone;
  std::vector<std::string> candidates;
  std::vector<char> relationship;  // by candidate
  // The carried variables come first and keep their slots (ThinStarts).
  const EntityReadPlan* carried = starts.carried;
  if (carried != nullptr) {
    candidates = carried->variables;
    relationship = carried->relationship;
  }
  const bool carried_start = carried != nullptr && chain.start.variable && carried->slot_of(*chain.start.variable) >= 0;
  if (carried_start && (!chain.start.labels.empty() || chain.start.properties)) return std::nullopt;
  // A start every input row binds stays whole (it is no candidate).
  auto bound_everywhere = [&](const std::optional<std::string>& variable) {
    return bound_start && variable && !variable->starts_with("__") && row_names.every(*variable);
  };
  const bool own_start = !carried_start && !bound_everywhere(chain.start.variable);
  std::vector<std::string> closed_on;
  const bool closing = choices.chain_walk && choices.expand_into;
  if ((own_start && !starts.own) ||
      !add_candidates(candidates, relationship, chain, [&](std::string_view name) { return row_names.any(name); },
                      own_start, starts.own, closing ? &closed_on : nullptr, candidates.size())) {
    return std::nullopt;
  }
  // A node variable that is a grouping item as it is (`WITH a, count(b)`)
  // may stay thin: the projection groups by the node's id and builds the
  // node once per group (the grouped ORDER BY reads the built rows).
  std::vector<const ast::ProjectionItem*> keyed_items;
  const bool grouped = std::ranges::any_of(projection.items.items, [](const ast::ProjectionItem& item) {
    return contains_aggregate(item.expression);
  });
  if (grouped && choices.thin_group_keys) {
    for (const ast::ProjectionItem& item : projection.items.items) {
      const auto* v = item.expression.get_if<ast::Variable>();
      const auto at = v != nullptr ? std::ranges::find(candidates, v->name) - candidates.begin() : 0;
      if (v != nullptr && projection_column_name(item) == v->name && at < std::ssize(candidates) &&
          relationship[static_cast<std::size_t>(at)] == 0) {
        keyed_items.push_back(&item);
      }
    }
  }
  // A variable returned as it is by a plain ORDER BY ... LIMIT may stay
  // thin too: the projection holds its id while it sorts and builds the
  // value for the rows it outputs. Under the item's own name only, so that
  // the ORDER BY's `a.key` (of the column or of the variable alike) is the
  // read of the record; a DISTINCT compares the built values.
  std::vector<const ast::ProjectionItem*> deferred_items;
  if (!grouped && projection.order_by && projection.limit && !projection.distinct &&
      choices.top_k_records) {
    for (const ast::ProjectionItem& item : projection.items.items) {
      const auto* v = item.expression.get_if<ast::Variable>();
      if (v != nullptr && projection_column_name(item) == v->name &&
          std::ranges::find(candidates, v->name) != candidates.end()) {
        deferred_items.push_back(&item);
      }
    }
  }
  auto keyed_item = [&](const ast::ProjectionItem& item) {
    return std::ranges::find(keyed_items, &item) != keyed_items.end() ||
           std::ranges::find(deferred_items, &item) != deferred_items.end();
  };
  UseWalk walk(candidates, relationship, choices);
  if (choices.entity_functions) walk.serve_calls();
  // An item column named like a variable shadows it in a plain ORDER BY
  // (and in a WITH's WHERE, which may come as `also_read`); where no name
  // is read over the projected columns, the column shadows nothing the
  // rows serve (rule UnshadowedColumns).
  const bool shadows = !choices.unshadowed_columns || projection.order_by || !also_read.empty();
  for (const ast::ProjectionItem& item : projection.items.items) {
    if (shadows && !keyed_item(item)) walk.mark_whole(projection_column_name(item));
  }
  walk_chain_properties(walk, chain);
  if (match.where_clause) walk.expression(*match.where_clause, true);
  if (!walk_later_matches(walk, starts.later, chain, carried, row_names)) return std::nullopt;
  for (const ast::Expression* e : also_read) walk.expression(*e, true);
  walk.count_in_items(choices.count_bound, choices.count_distinct_records);
  for (const ast::ProjectionItem& item : projection.items.items) {
    if (!keyed_item(item)) walk.expression(item.expression, true);
  }
  walk.count_in_items(false, false);
  if (projection.order_by) {
    for (const ast::OrderItem& o : *projection.order_by) walk.expression(o.expression, true);
  }
  if (projection.skip) walk.expression(*projection.skip, false);
  if (projection.limit) walk.expression(*projection.limit, false);
  // The store's names number the reads when the shape is finished.
  static const Symbols no_names;
  auto plan = walk.plan(no_names);
  if (!plan) return std::nullopt;
  // The carried variables keep their slots, or this plan cannot take them.
  if (carried != nullptr) {
    if (plan->variables.size() < carried->variables.size() ||
        !std::equal(carried->variables.begin(), carried->variables.end(), plan->variables.begin())) {
      return std::nullopt;
    }
    plan->carried = static_cast<std::uint32_t>(carried->variables.size());
  }
  for (const ast::ProjectionItem* item : keyed_items) {
    const std::string& name = item->expression.as<ast::Variable>().name;
    if (plan->slot_of(name) >= 0) plan->keyed.push_back(name);
  }
  // A relationship of one type written in the pattern has that type.
  for (EntityCall& call : plan->entity_calls) {
    if (call.which != EntityCall::Which::Type || call.slot < plan->carried) continue;
    for (const ast::PatternStep& step : chain.chain) {
      if (step.relationship.variable == plan->variables[call.slot] && step.relationship.types.size() == 1) {
        call.type = Value::string(step.relationship.types.front());
      }
    }
  }
  for (const ast::ProjectionItem* item : deferred_items) {
    const std::string& name = item->expression.as<ast::Variable>().name;
    if (plan->slot_of(name) >= 0) plan->deferred.push_back(name);
  }
  plan->closed_on = std::move(closed_on);
  take_slot_kinds(*plan, candidates, relationship);
  EntityReadsShape shape{std::move(*plan), std::move(candidates), {}};
  // The MATCH's WHERE and the items themselves are read before any column
  // is made (rule ItemReads).
  if (choices.item_reads) {
    auto note = [&](const ast::Expression& e) {
      if (const auto* p = e.get_if<ast::PropertyAccess>()) shape.before_columns.push_back(p);
      return ast::Walk::Into;
    };
    if (match.where_clause) ast::walk_subexpressions(*match.where_clause, note);
    for (const ast::ProjectionItem& item : projection.items.items) ast::walk_subexpressions(item.expression, note);
  }
  return shape;
}

EntityReadPlan finish_entity_reads(const EntityReadsShape& shape, const Symbols& names, const EngineChoices& choices,
                                   const ast::MatchClause& match, const ast::Projection& projection,
                                   const RowNames& row_names) {
  EntityReadPlan plan = shape.plan;
  for (EntityRead& read : plan.reads) read.key = names.find(read.access->key);
  // Whether "v.key" names no binding of the row scopes: the caller's, the
  // input rows', the pattern's variables, the items' columns (ORDER BY and
  // a WITH's WHERE see them), but those read before the columns.
  const ast::Expression* where = match.where_clause ? &*match.where_clause : nullptr;
  finish_reads(plan, where, row_names.scope, names, choices, shape.candidates,
               [&](const std::string& dotted, const ast::PropertyAccess* access) {
                 if (row_names.any(dotted)) return true;
                 if (choices.item_reads && (access == nullptr || std::ranges::find(shape.before_columns, access) !=
                                                                     shape.before_columns.end())) {
                   return false;
                 }
                 return std::ranges::any_of(projection.items.items, [&](const ast::ProjectionItem& item) {
                   return projection_column_name(item) == dotted;
                 });
               });
  return plan;
}

std::optional<EntityReadPlan> plan_entity_reads(const Symbols& names, const EngineChoices& choices,
                                                const ast::MatchClause& match,
                                                const ast::Projection& projection, const RowNames& row_names,
                                                std::span<const ast::Expression* const> also_read,
                                                bool bound_start, const ThinStartsPlan& starts) {
  auto shape = shape_entity_reads(choices, match, projection, row_names, also_read, bound_start, starts);
  if (!shape) return std::nullopt;
  return finish_entity_reads(*shape, names, choices, match, projection, row_names);
}

std::optional<EntityReadPlan> plan_update_reads(const Symbols& names, const EngineChoices& choices,
                                                const ast::MatchClause& match, const ast::Clause& update,
                                                const RowNames& row_names) {
  const ast::PatternChain* lone = thin_start_detail::lone_chain(match.pattern);
  if (lone == nullptr) return std::nullopt;
  const ast::PatternChain& chain = *lone;
  // New, distinct, plain variables of single hops, as plan_entity_reads
  // takes them; with whether each is a relationship.
  std::vector<std::string> candidates;
  std::vector<char> relationship;
  auto any = [&](std::string_view name) { return row_names.any(name); };
  if (!add_candidates(candidates, relationship, chain, any, true)) return std::nullopt;
  // The variables whose ids the clause takes from the records: those it
  // deletes, or the targets of its items.
  std::vector<std::string> targets;
  auto target = [&](const std::string& name) {
    if (std::ranges::find(candidates, name) == candidates.end()) return false;
    targets.push_back(name);
    return true;
  };
  UseWalk walk(candidates, relationship, choices);
  if (update.kind() == ast::Clause::Kind::Delete) {
    for (const ast::Expression& e : update.delete_().expressions) {
      const auto* v = ast::unparenthesized(e).get_if<ast::Variable>();
      if (v == nullptr || !target(v->name)) return std::nullopt;
    }
  } else if (update.kind() == ast::Clause::Kind::Set) {
    for (const ast::SetItem& item : update.set().items) {
      bool ok = false;
      if (const auto* p = std::get_if<ast::SetProperty>(&item.node)) {
        const auto* v = ast::unparenthesized(p->target).get_if<ast::Variable>();
        ok = v != nullptr && target(v->name);
        walk.expression(p->value, true);
      } else if (const auto* l = std::get_if<ast::SetLabels>(&item.node)) {
        ok = target(l->variable);
      } else if (const auto* a = std::get_if<ast::SetAllProperties>(&item.node)) {
        ok = target(a->variable);
        walk.expression(a->value, true);
      } else if (const auto* m = std::get_if<ast::SetMergeProperties>(&item.node)) {
        ok = target(m->variable);
        walk.expression(m->value, true);
      }
      if (!ok) return std::nullopt;
    }
  } else {
    return std::nullopt;
  }
  walk_chain_properties(walk, chain);
  if (match.where_clause) walk.expression(*match.where_clause, true);
  auto plan = walk.plan(names);
  if (!plan) return plan;
  for (const std::string& name : targets) {
    if (plan->slot_of(name) < 0) return std::nullopt;
  }
  take_slot_kinds(*plan, candidates, relationship);
  finish_reads(*plan, match.where_clause ? &*match.where_clause : nullptr, row_names.scope, names, choices, candidates,
               [&](const std::string& dotted, const ast::PropertyAccess*) { return any(dotted); });
  return plan;
}

std::optional<EntityReadPlan> plan_comprehension_reads(const Symbols& names, const EngineChoices& choices,
                                                       const ast::PatternChain& chain,
                                                       const ast::Expression* where,
                                                       const ast::Expression& projection, const BoundNames& bound) {
  std::vector<std::string> candidates;
  std::vector<char> relationship;  // by candidate
  auto has = [&](std::string_view name) { return bound.has(name); };
  const bool bound_start = chain.start.variable && bound.has(*chain.start.variable);
  if (!add_candidates(candidates, relationship, chain, has, !bound_start)) return std::nullopt;
  UseWalk walk(candidates, relationship, choices);
  walk_chain_properties(walk, chain);
  if (where != nullptr) walk.expression(*where, true);
  walk.expression(projection, true);
  auto plan = walk.plan(names);
  if (!plan) return plan;
  take_slot_kinds(*plan, candidates, relationship);
  finish_reads(*plan, where, bound.scope(), names, choices, candidates,
               [&](const std::string& dotted, const ast::PropertyAccess*) { return has(dotted); });
  return plan;
}

std::optional<StartFilter> StartFilter::plan(const Symbols& names, const EngineChoices& choices,
                                             const ast::Pattern& pattern,
                                             const ast::Expression* where, const BoundNames& bound,
                                             RowOperands rows) {
  if (pattern.parts.size() != 1 || where == nullptr) return std::nullopt;
  return plan(names, choices, pattern.parts[0], ast::and_spine(*where), bound, true, rows);
}

std::optional<StartFilter> StartFilter::plan(const Symbols& names, const EngineChoices& choices,
                                             const ast::PatternPart& part,
                                             std::span<const ast::Expression* const> conjuncts,
                                             const BoundNames& bound, bool whole_where, RowOperands rows) {
  if (part.element.kind() != ast::PatternElement::Kind::Chain) return std::nullopt;
  const auto& chain = std::get<ast::PatternChain>(part.element.node);
  const auto& start = chain.start.variable;
  if (start && start->starts_with("__")) return std::nullopt;
  // Matching from a start must be unable to fail, or dropping the start
  // could drop an error: every variable but the start new, every property
  // map made of literals and given parameters (or a given map).
  const Scope& row_scope = bound.scope();
  auto fresh = [&](const std::optional<std::string>& v) { return !v || !bound.has(*v); };
  if (!fresh(part.variable) || !given_property_maps(chain, row_scope, /*whole_maps=*/true)) return std::nullopt;
  for (const ast::PatternStep& step : chain.chain) {
    if (!fresh(step.relationship.variable) || !fresh(step.node.variable)) return std::nullopt;
  }
  auto plan = std::make_unique<EntityReadPlan>();
  // A variable twice in the chain is read once; the filters of a bound
  // start are left to the WHERE.
  auto add = [&](const std::optional<std::string>& v) {
    if (v && !v->starts_with("__") && fresh(v) && plan->slot_of(*v) < 0) plan->variables.push_back(*v);
  };
  add(start);
  for (const ast::PatternStep& step : chain.chain) {
    add(step.relationship.variable);
    add(step.node.variable);
  }
  if (plan->variables.empty()) return std::nullopt;
  // "v.key" must name no binding the WHERE would read before the property:
  // none of the rows', no variable of the part (the start's too).
  std::vector<std::string> named = plan->variables;
  if (part.variable) named.push_back(*part.variable);
  auto dotted_free = dotted_free_of([&](const std::string& dotted) { return bound.has(dotted); }, named);
  plan->filters = leading_filters(conjuncts, *plan, row_scope, names, choices, dotted_free, rows);
  if (plan->filters.empty()) return std::nullopt;
  plan->filters_cover_where = whole_where && plan->filters.size() == conjuncts.size();
  return StartFilter(std::move(plan), start);
}

bool given_property_maps(const ast::PatternChain& chain, const Scope& scope, bool whole_maps) {
  auto given = [&](const std::optional<ast::PatternProperties>& properties) {
    if (!properties) return true;
    if (!properties->is_map()) {
      const Value* map = whole_maps ? scope.parameter(properties->parameter()) : nullptr;
      return map != nullptr && map->is_map();
    }
    return std::ranges::all_of(properties->map().entries, [&](const auto& entry) {
      const auto* parameter = entry.second.template get_if<ast::Parameter>();
      return entry.second.template get_if<ast::Literal>() != nullptr ||
             (parameter != nullptr && scope.parameter(parameter->name) != nullptr);
    });
  };
  return given(chain.start.properties) && std::ranges::all_of(chain.chain, [&](const ast::PatternStep& step) {
           return given(step.relationship.properties) && given(step.node.properties);
         });
}

std::optional<bool> EntityRow::verdict() const {
  if (plan == nullptr) return std::nullopt;
  bool all_hold = true;
  for (const EntityFilter& f : plan->filters) {
    switch (f.test->filter(*this, plan->row_values)) {
      case -1: return std::nullopt;  // a record not known yet, or the WHERE reports a failure
      case 0: return false;
      case 1: break;
      default: all_hold = false;  // Null: the WHERE can still be false, or fail later
    }
  }
  if (all_hold && plan->filters_cover_where) return true;
  return std::nullopt;
}

}  // namespace vyn
