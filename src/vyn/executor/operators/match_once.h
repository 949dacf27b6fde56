// MatchOnce: a MATCH whose pattern shares no variable with its input rows
// matches that pattern once and pairs every input row with the matches
// (rule MatchOnce), instead of matching it again for every row; the
// equalities of its WHERE between an expression of the row and one of the
// pattern's variables pair them through a hash table on those keys (rule
// MatchHashJoin).
//
// Who: MatchOp (match_op.h), for a MATCH or an OPTIONAL MATCH of one
// part whose rows are records.
//
// The rows are those of matching the row alone, in the same order: each
// input row in turn, with the matches in the matcher's order, kept where
// the WHERE holds; for an OPTIONAL MATCH a row none of whose pairs is kept
// comes once with the pattern's variables Null (and no record for the thin
// ones), as the usual way makes it. That holds where the WHERE cannot fail on any pair, so
// that its conjuncts may be asked in any order and a pair kept exactly
// when each is true:
//   - the pattern's property maps are literals (its matches do not depend
//     on the row, and matching cannot fail);
//   - the WHERE is a conjunction of comparisons, IS [NOT] NULL, NOT, AND,
//     OR and XOR over literals, parameters, variables and properties of
//     variables (a property of a pattern variable only where it is a node
//     or a relationship of one hop);
//   - checked for each row: the row and the loop scope bind none of the
//     pattern's variables nor a column named like a property of one
//     ("b.age"), they bind every other variable the WHERE reads, and a
//     variable whose property it reads holds Null, a map, or a node or
//     relationship the store still has; the parameters it reads are given.
// A row that fails the checks is matched the usual way (so it fails where
// it failed before).
//
// Thin matches (match_thin): where the caller planned an entity row for
// own() whose reads take in the conjuncts reads() names, the pattern's
// variables it plans thin are kept as the store records each match found
// (no node or relationship value is built), and every pair is handed on
// with that entity row: its leading slots the thin variables the input row
// carries (rule ThinStarts), the rest those of the match. The WHERE's
// conjuncts and the keys read them from the records as they read the
// built values. A row matched the usual way among such rows goes on with
// that entity row too, the records of what its matches bind in the slots
// (MatchOp): the rows of one stream come with one plan. The caller holds
// the first row until a second one comes, and matches a lone row the
// usual way: a statement over one row
// matches nothing twice, and one over more matches the pattern once. Matching the pattern once that fails, or finds
// more matches than kMaxMatches, leaves every row to the usual way.
//
// The WHERE's conjuncts that read only the pattern's variables are matched
// with the pattern (its pins and filters serve them); those that read only
// the row's are asked once per row; the rest on each pair. Every equality
// `x = y` among those (x read from the row, y from the pattern) is a key
// of one hash table, made, hashed and compared as the equality keys of
// comma parts are (equality_key, keys_hash and keys_equal, join.h): a pair
// is asked the equalities only where its keys have one hash or a side has
// a key without a hash (NaN, a list holding a Null ...), and the other
// conjuncts only where every equality holds. Keys of two hashes have an
// `=` that is not true, and so has the WHERE. A key that is Null pairs
// with nothing.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vyn/ast/syntax_tree.h"
#include "vyn/executor/clauses/match.h"
#include "vyn/executor/evaluator/compiled_expression.h"
#include "vyn/executor/evaluator/operators.h"
#include "vyn/executor/pattern_matcher/join.h"
#include "vyn/executor/pattern_matcher/where_pins.h"
#include "vyn/runtime/interrupt.h"

namespace vyn::ops {

namespace match_once_detail {

// What a WHERE reads, for the checks.
struct Reads {
  std::vector<std::string> variables;  // every variable read
  std::vector<std::string> objects;    // variables whose properties are read
  std::vector<std::string> parameters;
};

inline void add_name(std::vector<std::string>& names, const std::string& name) {
  if (std::ranges::find(names, name) == names.end()) names.push_back(name);
}

// Whether `expr` (a WHERE or a conjunct) cannot fail on any row that
// passes the checks (see the file comment); notes its reads.
inline bool safe_where(const ast::Expression& expr, Reads& reads) {
  auto operand = [&](const ast::Expression& operand_expr) {
    const ast::Expression& e = ast::unparenthesized(operand_expr);
    if (e.is<ast::Literal>()) return true;
    if (const auto* p = e.get_if<ast::Parameter>()) {
      add_name(reads.parameters, p->name);
      return true;
    }
    if (const auto* v = e.get_if<ast::Variable>()) {
      add_name(reads.variables, v->name);
      return true;
    }
    if (const auto* p = e.get_if<ast::PropertyAccess>()) {
      const auto* v = p->object->get_if<ast::Variable>();
      if (v == nullptr) return false;
      add_name(reads.variables, v->name);
      add_name(reads.objects, v->name);
      return true;
    }
    return false;
  };
  return boolean_of_safe_parts(expr, operand, [](const ast::InPredicate&) { return false; });
}

}  // namespace match_once_detail

template <MatchEnv E>
class MatchOnce {
 public:
  // Most matches held; a pattern with more is matched once per row.
  static constexpr std::size_t kMaxMatches = std::size_t{1} << 18;

  // The plan for `clause` (an OPTIONAL MATCH where `optional`), or
  // nullptr when it does not qualify: an OPTIONAL MATCH of several parts
  // does not, nor, where only the number of matches is read (`counted`),
  // a plan without a hash table: every row counts its matches without
  // making them otherwise.
  static std::unique_ptr<MatchOnce> plan(const ast::MatchClause& clause, const EngineChoices& choices,
                                         bool optional = false, bool counted = false) {
    if (!choices.match_once || (optional && clause.pattern.parts.size() != 1)) return nullptr;
    std::vector<std::string> variables = pattern_variables(clause.pattern);
    auto plan = std::unique_ptr<MatchOnce>(new MatchOnce());
    // A map entry `{k: x}` of a named node or relationship whose value is a
    // variable of the row is the equality `v.k = x`, which cannot fail: the
    // pattern is matched once without it and the equality pairs the rows.
    plan->own_.pattern = clause.pattern;
    std::vector<const ast::Expression*> conjuncts;
    std::vector<std::string> keys;  // the row's variables those equalities read
    auto take_row_entries = [&](std::optional<std::string>& named, std::optional<ast::PatternProperties>& props) {
      if (!named || !props || !props->is_map()) return;
      auto& entries = std::get<ast::ExpressionMap>(props->value).entries;
      std::erase_if(entries, [&](ast::ExpressionMap::Entry& entry) {
        const auto* value = entry.second.get_if<ast::Variable>();
        if (value == nullptr || std::ranges::find(variables, value->name) != variables.end()) return false;
        keys.push_back(value->name);
        plan->made_conjuncts_.push_back(std::make_unique<ast::Expression>(ast::make_binary(
            ast::PropertyAccess{ast::Box<ast::Expression>(ast::Variable{*named}), entry.first},
            ast::BinaryOperator::Equal, std::move(entry.second))));
        conjuncts.push_back(plan->made_conjuncts_.back().get());
        return true;
      });
      if (entries.empty()) props.reset();
    };
    for (ast::PatternPart& part : plan->own_.pattern.parts) {
      if (part.element.kind() != ast::PatternElement::Kind::Chain) continue;
      auto& chain = std::get<ast::PatternChain>(part.element.node);
      take_row_entries(chain.start.variable, chain.start.properties);
      for (ast::PatternStep& step : chain.chain) {
        if (!step.relationship.length) take_row_entries(step.relationship.variable, step.relationship.properties);
        take_row_entries(step.node.variable, step.node.properties);
      }
    }
    std::vector<std::string> entities;  // variables whose properties read safely
    for (const ast::PatternPart& part : plan->own_.pattern.parts) {
      const ast::PatternChain& chain = part.element.innermost_chain();
      if (!match_detail::chain_maps_cannot_fail(chain)) return nullptr;
      if (chain.start.variable) entities.push_back(*chain.start.variable);
      for (const ast::PatternStep& step : chain.chain) {
        if (step.relationship.variable && !step.relationship.length) entities.push_back(*step.relationship.variable);
        if (step.node.variable) entities.push_back(*step.node.variable);
      }
    }
    if (variables.empty()) return nullptr;
    plan->variables_ = std::move(variables);
    plan->optional_ = optional;
    auto own = [&](const std::string& name) { return std::ranges::find(plan->variables_, name) != plan->variables_.end(); };
    std::vector<const ast::Expression*> own_conjuncts;
    if (clause.where_clause) std::ranges::copy(ast::and_conjuncts(*clause.where_clause), std::back_inserter(conjuncts));
    if (!conjuncts.empty()) {
      match_once_detail::Reads all;
      for (const ast::Expression* c : conjuncts) {
        match_once_detail::Reads reads;
        if (!match_once_detail::safe_where(*c, reads)) return nullptr;
        // A pattern variable's property only where it is an entity of one hop.
        for (const std::string& o : reads.objects) {
          if (own(o) && std::ranges::find(entities, o) == entities.end()) return nullptr;
        }
        const bool reads_own = std::ranges::any_of(reads.variables, own);
        const bool reads_row = !std::ranges::all_of(reads.variables, own);
        if (!reads_row) {
          own_conjuncts.push_back(c);
        } else if (!reads_own) {
          plan->row_conjuncts_.push_back(c);
        } else {
          if (choices.match_hash_join) plan->plan_equality(*c, own);
          plan->pair_conjuncts_.push_back(c);
        }
        for (const std::string& v : reads.variables) match_once_detail::add_name(all.variables, v);
        for (const std::string& v : reads.objects) match_once_detail::add_name(all.objects, v);
        for (const std::string& v : reads.parameters) match_once_detail::add_name(all.parameters, v);
      }
      for (const std::string& v : all.variables) {
        if (!own(v)) {
          plan->row_reads_.push_back({RowName(v), std::ranges::find(all.objects, v) != all.objects.end(),
                                      std::ranges::find(keys, v) != keys.end()});
        }
      }
      plan->parameters_ = std::move(all.parameters);
    }
    // The clause that matches the pattern once: its own conjuncts as WHERE.
    for (const ast::Expression* c : own_conjuncts) {
      if (!plan->own_.where_clause) {
        plan->own_.where_clause = *c;
      } else {
        plan->own_.where_clause =
            ast::Expression(ast::BinaryOp{ast::Box<ast::Expression>(std::move(*plan->own_.where_clause)),
                                          ast::BinaryOperator::And, ast::Box<ast::Expression>(*c)});
      }
    }
    if (counted && plan->hash_keys() == 0) return nullptr;
    return plan;
  }

  MatchOnce(const MatchOnce&) = delete;
  MatchOnce& operator=(const MatchOnce&) = delete;

  // The clause that matches the pattern once: the pattern, with the WHERE's
  // conjuncts that read its variables alone.
  const ast::MatchClause& own() const { return own_; }
  // The other conjuncts of the WHERE: those evaluated over the input rows
  // and over the pairs, which an entity row for own() must serve too.
  std::vector<const ast::Expression*> reads() const {
    std::vector<const ast::Expression*> out = row_conjuncts_;
    out.insert(out.end(), pair_conjuncts_.begin(), pair_conjuncts_.end());
    return out;
  }
  // How many equalities of the WHERE pair the rows through the hash table
  // (rule MatchHashJoin).
  std::size_t hash_keys() const { return equalities_.size(); }
  // Whether an equality pairs a property of a chain's labelled start node
  // that `indexed(label, key)` finds indexed: matched the usual way, each
  // row then finds its starts through the index, which costs less than
  // matching the whole pattern once.
  template <class Indexed>
  bool seeks_starts(Indexed&& indexed) const {
    for (const Equality& e : equalities_) {
      const ast::Expression& own = ast::unparenthesized(*e.own_side);
      const ast::PropertyAccess* p = own.get_if<ast::PropertyAccess>();
      const ast::Variable* v = p != nullptr ? p->object->get_if<ast::Variable>() : nullptr;
      if (v == nullptr) continue;
      for (const ast::PatternPart& part : own_.pattern.parts) {
        const ast::NodePattern& start = part.element.innermost_chain().start;
        if (start.variable != v->name) continue;
        if (std::ranges::any_of(start.labels, [&](const std::string& l) { return indexed(l, p->key); })) return true;
      }
    }
    return false;
  }
  // Keeps the matches thin in `thin` (see the file comment), whose plan is
  // one for own() with reads() among its reads. REQUIRES: no row ran yet.
  void match_thin(EntityRow& thin) { thin_ = &thin; }

  // Asked of the first row (with its thin variables `entities`, or
  // nullptr) over the loop scope: whether it binds none of the pattern's
  // variables. Where it binds one, the later rows most likely do too (they
  // would each be matched the usual way): the caller then drops the plan.
  bool shares_nothing(const Record& row, const EntityRow* entities, const Scope& loop) const {
    if (rows_ != 0) return true;
    return std::ranges::none_of(variables_, [&](const std::string& v) {
      if (row.get(v) != nullptr || loop.lookup(v) != nullptr) return true;
      return entities != nullptr && std::ranges::find(entities->plan->variables, v) != entities->plan->variables.end();
    });
  }

  // Hands the rows of `row` (over the loop scope `loop`; with thin matches,
  // `entities` holds the thin variables it carries, or is nullptr) to
  // `sink` (QueryResultOr<void>(Record&&, const EntityRow*)) and answers
  // true, or answers false, having handed nothing on, when the row must be
  // matched the usual way. A sink with `add_pair()` is told of each row
  // instead, and no row is made.
  template <class Sink>
  QueryResultOr<bool> run(const E& env, const Scope& loop, const Record& row, const EntityRow* entities, Sink& sink) {
    ++rows_;
    if (given_up_) return false;
    const bool carries = thin_ != nullptr && thin_->plan->carried != 0;
    if (carries) {
      if (entities == nullptr) return false;
      thin_->take_carried(*entities);
    }
    if (!row_fits(env, loop, row)) return false;
    if (!matched_) {
      matched_ = true;
      if (!match_once(env, loop)) {
        given_up_ = true;
        return false;
      }
      if (carries) thin_->take_carried(*entities);  // match_once emptied them
    }
    bool kept = false;  // a pair of the row was handed on
    // The row's end: for an OPTIONAL MATCH without a pair kept, the row
    // with the pattern's variables Null.
    auto unmatched = [&]() -> QueryResultOr<bool> {
      if (!optional_ || kept) return true;
      if constexpr (requires { sink.add_pair(); }) {
        sink.add_pair();
      } else {
        if (thin_ != nullptr) std::fill(thin_->slots.begin() + thin_->plan->carried, thin_->slots.end(), nullptr);
        Record out = row;
        fill_steps_.resize(variables_.size());
        for (std::size_t i = 0; i < variables_.size(); ++i) {
          if (out.get(variables_[i]) == nullptr) out.insert(variables_[i], Value(), fill_steps_[i]);
        }
        if (auto r = sink(std::move(out), thin_); !r) return std::unexpected(std::move(r.error()));
      }
      return true;
    };
    if (!row_scope_) row_scope_.emplace(loop);
    const Scope& at_row = row_scope_->bind(row, thin_);
    for (const ast::Expression* c : row_conjuncts_) {
      auto v = env.evaluate(*c, at_row);
      if (!v) return false;  // cannot happen (see the checks); the usual way tells
      if (!is_truthy(*v)) return unmatched();
    }
    if (!where_scope_) where_scope_.emplace(loop);
    // The equalities' keys of the row.
    row_keys_.clear();
    for (const Equality& e : equalities_) {
      auto k = env.evaluate(*e.row_side, at_row);
      if (!k) return false;
      if (k->is_null()) return unmatched();
      row_keys_.push_back(equality_key(std::move(*k)));
    }
    auto pair = [&](std::size_t i) -> QueryResultOr<bool> {
      if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
      // The equalities are asked of the keys alone: no conjunct can fail,
      // so the order they are asked in does not matter.
      if (!equalities_.empty() && !equal_keys(i)) return true;
      if (thin_ != nullptr) thin_->restore(thin_->plan->carried, held_.data() + i * held_width_);
      const Record& match = matches_[i];
      if (!other_conjuncts_.empty()) {
        auto holds = pair_holds(env, loop, row, match);
        if (!holds) return std::unexpected(std::move(holds.error()));
        if (!*holds) return true;
      }
      kept = true;
      if constexpr (requires { sink.add_pair(); }) {
        sink.add_pair();
      } else if (auto r = sink(merged_row(row, match), thin_); !r) {
        return std::unexpected(std::move(r.error()));
      }
      return true;
    };
    const std::optional<std::uint64_t> h = equalities_.empty() ? std::nullopt : keys_hash(row_keys_);
    if (!h) {
      for (std::size_t i = 0; i < matches_.size(); ++i) {
        if (auto r = pair(i); !r) return std::unexpected(std::move(r.error()));
      }
      return unmatched();
    }
    // The matches of the key's hash and those of no hash, merged in order.
    static const std::vector<std::uint32_t> kNone;
    auto it = by_key_.find(*h);
    const std::vector<std::uint32_t>& same = it == by_key_.end() ? kNone : it->second;
    std::size_t a = 0, b = 0;
    while (a < same.size() || b < unhashed_.size()) {
      const bool take_same = b == unhashed_.size() || (a < same.size() && same[a] < unhashed_[b]);
      if (auto r = pair(take_same ? same[a++] : unhashed_[b++]); !r) return std::unexpected(std::move(r.error()));
    }
    return unmatched();
  }

 private:
  MatchOnce() = default;

  struct Equality {
    const ast::Expression* conjunct;
    const ast::Expression* row_side;
    const ast::Expression* own_side;
  };

  // Whether other_conjuncts_ hold for the pair of `row` and `match` (its
  // thin records in thin_), each asked in its compiled form where it has
  // one; the pair's row is made only for a conjunct that has none.
  QueryResultOr<bool> pair_holds(const E& env, const Scope& loop, const Record& row, const Record& match) {
    std::optional<Record> merged;
    for (std::size_t k = 0; k < other_conjuncts_.size(); ++k) {
      std::optional<QueryResultOr<bool>> holds = compiled_test(env, k, loop, row, match);
      if (!holds) {
        if (!merged) merged.emplace(merged_row(row, match));
        auto v = env.evaluate(*other_conjuncts_[k], where_scope_->bind(*merged, thin_));
        if (!v) return std::unexpected(std::move(v.error()));
        holds.emplace(is_truthy(*v));
      }
      if (!*holds || !**holds) return *holds;
    }
    return true;
  }

  // Conjunct k of other_conjuncts_ asked of the pair of `row` and `match`
  // in its compiled form (rule CompiledExpressions): over the match's
  // slots with the row's under them (the match's names shadow the row's,
  // as in the merged row) and the thin records; none where it does not
  // compile or the pair does not serve it (the caller asks the merged row).
  std::optional<QueryResultOr<bool>> compiled_test(const E& env, std::size_t k, const Scope& loop, const Record& row,
                                                   const Record& match) {
    if constexpr (EngineMatchEnv<E>) {
      return compiled_[k].test_over(env.eval_env(), loop, row, match, thin_);
    }
    return std::nullopt;
  }

  // Whether every equality holds between the row's keys (none Null) and
  // those of match `i`, as its conjunct would tell it.
  bool equal_keys(std::size_t i) const {
    const EqualityKey* own = own_keys_.data() + i * equalities_.size();
    for (std::size_t k = 0; k < equalities_.size(); ++k) {
      if (!keys_equal(row_keys_[k], own[k]).value_or(false)) return false;
    }
    return true;
  }

  // The row with the bindings of `match`, as Record::merge would make it;
  // the layout and the place of each match binding are kept for the last
  // pair of layouts.
  Record merged_row(const Record& row, const Record& match) {
    if (match.empty()) return row;  // every variable of the match went thin
    if (row.layout() == nullptr || match.layout() == nullptr) {
      Record merged = row;
      merged.merge(Record(match));
      return merged;
    }
    if (row.layout().get() != merge_.row || match.layout().get() != merge_.match) {
      Record probe = row;
      merge_.to.clear();
      for (std::size_t i = 0; i < match.size(); ++i) {
        const std::string& name = match.name_at(i);
        const Value* bound = probe.get(name);
        if (bound == nullptr) {
          probe.insert(name, Value());
          merge_.to.push_back(probe.size() - 1);
        } else {
          merge_.to.push_back(static_cast<std::size_t>(bound - probe.slots().data()));
        }
      }
      merge_.row = row.layout().get();
      merge_.match = match.layout().get();
      merge_.row_layout = row.layout();
      merge_.match_layout = match.layout();
      merge_.layout = probe.layout();
      merge_.size = probe.size();
    }
    std::vector<Value> slots;
    slots.reserve(merge_.size);
    slots.insert(slots.end(), row.slots().begin(), row.slots().end());
    slots.resize(merge_.size);
    for (std::size_t i = 0; i < match.size(); ++i) slots[merge_.to[i]] = match.value_at(i);
    return Record(merge_.layout, std::move(slots));
  }

  // `c` as the equality of the join: `x = y` with one side reading only
  // the row's variables and the other only the pattern's.
  template <class Own>
  void plan_equality(const ast::Expression& c, Own& own) {
    const auto* b = ast::unparenthesized(c).get_if<ast::BinaryOp>();
    if (b == nullptr || b->op != ast::BinaryOperator::Equal) return;
    auto side = [&](const ast::Expression& e) {
      match_once_detail::Reads reads;
      (void)match_once_detail::safe_where(e, reads);
      if (reads.variables.empty()) return 0;
      // A hidden binding may be the match's as well as the row's.
      if (std::ranges::any_of(reads.variables, [](const std::string& v) { return v.starts_with("__"); })) return 0;
      if (std::ranges::all_of(reads.variables, own)) return 2;
      if (std::ranges::none_of(reads.variables, own)) return 1;
      return 0;
    };
    const int l = side(*b->left);
    const int r = side(*b->right);
    if (l == 1 && r == 2) equalities_.push_back(Equality{&c, b->left.get(), b->right.get()});
    if (l == 2 && r == 1) equalities_.push_back(Equality{&c, b->right.get(), b->left.get()});
  }

  // Whether a name is one of the pattern's variables or a column named like
  // a property of one.
  bool shadows(std::string_view name) const {
    for (const std::string& v : variables_) {
      if (name == v || (name.size() > v.size() && name.starts_with(v) && name[v.size()] == '.')) return true;
    }
    return false;
  }

  // The checks of the file comment for `row` (its carried records in
  // thin_, with thin matches).
  bool row_fits(const E& env, const Scope& loop, const Record& row) {
    if (!loop_checked_) {
      loop_checked_ = true;
      loop_fits_ = loop.all_layouts([&](const RowLayoutPtr& layout) {
        return std::ranges::none_of(layout->names(), [&](const std::string& n) { return shadows(n); });
      });
      for (const std::string& p : parameters_) loop_fits_ = loop_fits_ && loop.parameter(p) != nullptr;
    }
    if (!loop_fits_) return false;
    if (row.layout() == nullptr || row.layout() != fitted_layout_) {
      for (std::size_t i = 0; i < row.size(); ++i) {
        if (shadows(row.name_at(i))) return false;
      }
      fitted_layout_ = row.layout();
    }
    const EntityReadPlan* carried = thin_ != nullptr ? thin_->plan : nullptr;
    for (RowRead& read : row_reads_) {
      const Value* value = read.name.in(row, loop, carried);
      if (value == nullptr) {
        // A record the row carries: the store has it (not a key the equality decides).
        if (!read.key && carried_record(read.name.thin_slot(row, carried))) continue;
        return false;
      }
      if (read.key && !value->is_bool() && !value->is_int() && !value->is_string() &&
          (!value->is_float() || is_nan(*value))) {
        return false;
      }
      if (!read.object) continue;
      if (value->is_node()) {
        if (!env.graph().get_node(value->as_node().id)) return false;
      } else if (value->is_relationship()) {
        if (!env.graph().get_relationship(value->as_relationship().id)) return false;
      } else if (!value->is_null() && !value->is_map()) {
        return false;
      }
    }
    return true;
  }

  // Whether `slot` (of thin_'s records, or -1) is a carried one that holds a record.
  bool carried_record(int slot) const {
    return slot >= 0 && static_cast<std::uint32_t>(slot) < thin_->plan->carried &&
           thin_->slots[static_cast<std::size_t>(slot)] != nullptr;
  }

  // Matches the pattern with its own conjuncts, and hashes the matches by
  // the equalities' keys; false where that fails or finds too many.
  bool match_once(const E& env, const Scope& loop) {
    MatchRowState<E> state;
    bool too_many = false;
    if (thin_ != nullptr) {
      // No carried record: the pattern is matched for no row.
      std::fill(thin_->slots.begin(), thin_->slots.begin() + thin_->plan->carried, nullptr);
      held_width_ = thin_->slots.size() - thin_->plan->carried;
    }
    auto keep = [&](Record&& match) -> QueryResultOr<void> {
      if (matches_.size() >= kMaxMatches) {
        too_many = true;
        return std::unexpected(QueryError::stopped());
      }
      matches_.push_back(std::move(match));
      if (thin_ != nullptr) thin_->hold(thin_->plan->carried, held_);
      return {};
    };
    auto r = match_row(env, own_, loop, false, {}, Record{}, keep, state, thin_);
    if (!r || too_many) {
      matches_.clear();
      held_.clear();
      return false;
    }
    for (const ast::Expression* c : pair_conjuncts_) {
      if (std::ranges::none_of(equalities_, [&](const Equality& e) { return e.conjunct == c; })) {
        other_conjuncts_.push_back(c);
        compiled_.emplace_back(c);
      }
    }
    if (equalities_.empty()) return true;
    RowScope at(loop);
    const std::size_t n = equalities_.size();
    own_keys_.reserve(matches_.size() * n);
    for (std::size_t i = 0; i < matches_.size(); ++i) {
      if (thin_ != nullptr) thin_->restore(thin_->plan->carried, held_.data() + i * held_width_);
      const Scope& scope = at.bind(matches_[i], thin_);
      bool null = false;
      for (const Equality& e : equalities_) {
        auto key = env.evaluate(*e.own_side, scope);
        // Interrupted: the usual way stops at once too.
        if (!key || !runtime::keep_going()) {
          matches_.clear();
          own_keys_.clear();
          held_.clear();
          return false;
        }
        null = null || key->is_null();
        own_keys_.push_back(equality_key(std::move(*key)));
      }
      if (null) continue;  // an `=` is never true
      if (const auto h = keys_hash(std::span<const EqualityKey>(own_keys_).last(n))) {
        by_key_[*h].push_back(static_cast<std::uint32_t>(i));
      } else {
        unhashed_.push_back(static_cast<std::uint32_t>(i));
      }
    }
    return true;
  }

  std::vector<std::string> variables_;  // the pattern's
  bool optional_ = false;               // an OPTIONAL MATCH's
  std::vector<LayoutStep> fill_steps_;  // by variable: its Null's place in the unmatched rows
  ast::MatchClause own_;                // the pattern with the conjuncts on its variables alone
  // The equalities made of the pattern's map entries that read the row.
  std::vector<std::unique_ptr<ast::Expression>> made_conjuncts_;
  std::vector<const ast::Expression*> row_conjuncts_;   // read only the row
  std::vector<const ast::Expression*> pair_conjuncts_;  // read both
  std::vector<Equality> equalities_;    // of pair_conjuncts_
  std::vector<const ast::Expression*> other_conjuncts_;  // pair_conjuncts_ but the equalities
  using Graph = std::remove_cvref_t<decltype(std::declval<const E&>().graph())>;
  std::vector<LayoutCompiled<Graph>> compiled_;  // by other conjunct: its compiled form
  // A variable of the row the WHERE reads, by slot; `object`: it reads its properties.
  // `key`: the value of a map entry (made_conjuncts_), which the equality
  // decides as the map does only for a Boolean, an Integer, a String or a
  // Float but NaN; a row holding another is matched the usual way.
  struct RowRead {
    RowName name;
    bool object;
    bool key = false;
  };
  std::vector<RowRead> row_reads_;
  std::vector<std::string> parameters_;

  std::size_t rows_ = 0;
  bool given_up_ = false;
  bool matched_ = false;
  bool loop_checked_ = false, loop_fits_ = false;
  RowLayoutPtr fitted_layout_;
  Records matches_;
  EntityRow* thin_ = nullptr;  // see match_thin()
  // With thin matches: the records of each match's own slots, match by
  // match, held_width_ to a match.
  std::vector<EntityRow::Held> held_;
  std::size_t held_width_ = 0;
  std::vector<EqualityKey> own_keys_;  // the equalities' keys of each match, match by match
  std::vector<EqualityKey> row_keys_;  // those of the row at hand
  struct {
    const RowLayout* row = nullptr;
    const RowLayout* match = nullptr;
    RowLayoutPtr row_layout, match_layout;  // held: the addresses stay theirs
    RowLayoutPtr layout;                    // of the merged rows
    std::vector<std::size_t> to;            // the merged slot of each match slot
    std::size_t size = 0;
  } merge_;
  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> by_key_;
  std::vector<std::uint32_t> unhashed_;  // matches whose key has no hash
  std::optional<RowScope> row_scope_, where_scope_;
};

}  // namespace vyn::ops
