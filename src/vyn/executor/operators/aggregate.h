// Aggregate: the grouping of a WITH or RETURN whose items hold aggregates.
// The rows are grouped by the values of the other items (grouping keys
// compare like the values' debug texts: 1 and 1.0 apart, 0.0 and -0.0 apart,
// every NaN alike, map entries in order); every output row holds the
// grouping columns first, then the aggregate columns, groups in first-seen
// order of their keys. With "*" the visible columns of a group's first row
// come first and group like items. Aggregates alone over no rows make one
// row. A DISTINCT whose repeats are found as groups (rule DistinctGroups) is
// an Aggregate of grouping items alone.
//
// A group holds its folds and its key, and its first row only where an item
// reads it at the end (rule GroupKeys); its faster ways are the plan's to
// choose (ProjectionChoices, each named for its rule).
//
// Who: the projection (projection/projection.h), which hands the rows on to
// Sort and SkipLimit.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vyn/ast/syntax_tree.h"
#include "vyn/executor/evaluator/evaluator.h"
#include "vyn/executor/expression_text.h"
#include "vyn/executor/operators/project.h"
#include "vyn/executor/projection/aggregate_evaluator.h"
#include "vyn/executor/projection/group_index.h"
#include "vyn/executor/projection/projection_choices.h"
#include "vyn/executor/record.h"
#include "vyn/executor/scope.h"
#include "vyn/result/value_key.h"
#include "vyn/runtime/interrupt.h"

namespace vyn::ops {

using projection_detail::GroupIndex;
using projection_detail::KeyArena;
using projection_detail::key_hash;
using projection_detail::same_key;

// Grouping keys read from store records (a missing key as a Null) are
// looked up by the stored values in place.
using StoredKeyView = PropertyKeyView;
// Stored values whose runtime values group exactly as they do (Null,
// Boolean, Integer, Float, String): the kinds the stored-key index takes.
bool is_plain_group_key(const PropertyValue& v) noexcept;

// Whether `e` is computed only from property reads of variables, literals
// and parameters, through operators, CASE, list and map literals: given the
// same stored values it gives the same value, or the same error. Appends its
// reads to `reads` when it is.
bool collect_stored_inputs(const ast::Expression& e, std::vector<const ast::PropertyAccess*>& reads);

// The stored value of a grouping read that finds no property.
inline const PropertyValue kMissingStoredKey;

template <MatchableGraph G>
class Aggregate {
 public:
  // REQUIRES: an item holds an aggregate, or ProjectionShape::distinct_as_groups. The arguments are the
  // caller's, which outlive it; not copied or moved (the folds point at the
  // calls).
  Aggregate(const EvalEnv<G>& env, const ast::Projection& projection, const ProjectionShape& shape, const Scope& scope,
            const ProjectionChoices& choices)
      : env_(env), p_(projection), scope_(scope), choices_(choices), items_(env, projection, scope),
        names_(shape.names), star_(shape.star), grouping_(shape.grouping),
        aggregates_(shape.aggregates) {
    const auto& items = projection.items.items;
    for (std::size_t i : aggregates_) collect_aggregate_calls(items[i].expression, calls_);
    folds_ = GroupFolds(calls_);
    compiled_args_.reserve(calls_.size());
    for (const ast::FunctionCall* call : calls_) {
      compiled_args_.emplace_back(call->arguments.empty() ? nullptr : &call->arguments.front());
    }
    keeps_rows_ = shape.keeps_rows(choices);
    if (star_) return;
    for (std::size_t j = 0; j < grouping_.size(); ++j) {
      const ast::Expression& e = items[grouping_[j]].expression;
      const std::size_t before = grouping_reads_.size();
      if (const auto* read = e.get_if<ast::PropertyAccess>()) {
        grouping_reads_.push_back(read);
      } else if (choices.computed_group_keys && collect_stored_inputs(e, grouping_reads_)) {
        // Halves agg_grouped and case_group (6.4 against 13.3 ms, 7.3 against 15.7 ms).
        computed_keys_ = true;
      } else if (choices.mixed_group_keys) {
        grouping_reads_.resize(before);
        evaluated_.push_back(j);
      } else {
        grouping_reads_.clear();
        evaluated_.clear();
        break;
      }
    }
    // Items evaluated beside no stored read gain nothing from the table.
    if (grouping_reads_.empty()) evaluated_.clear();
    evaluated_stored_.resize(evaluated_.size());
    evaluated_values_.resize(evaluated_.size());
  }
  Aggregate(const Aggregate&) = delete;
  Aggregate& operator=(const Aggregate&) = delete;

  // Whether add() may keep the row it is handed (a group's first row);
  // otherwise it only reads it.
  bool keeps_rows() const { return keeps_rows_; }

  // Folds the next input row into its group (keeping only a group's first
  // row). `entities`: the row's thin variables (entity_row.h), if any.
  QueryResultOr<void> add(Record&& in, const EntityRow* entities) {
    return add_rows<false>(std::move(in), entities, 1);
  }

  // Whether add_alike() may take rows: every aggregate call is a count
  // without DISTINCT (count(*) is the group's size).
  bool takes_alike_rows() const { return !star_ && only_counts(calls_); }
  // Whether every call of `calls` is a count of one value without DISTINCT.
  static bool only_counts(std::span<const ast::FunctionCall* const> calls) {
    return std::ranges::all_of(calls, [](const ast::FunctionCall* call) {
      return counted_variable(*call, /*distinct=*/false) != nullptr;
    });
  }
  // Takes `n` rows that group as `in` with `entities` does, counted but
  // not read. REQUIRES: takes_alike_rows(), and each count's argument is
  // not Null in such rows.
  QueryResultOr<void> add_alike(Record&& in, const EntityRow* entities, std::uint64_t n) {
    return add_rows<true>(std::move(in), entities, n);
  }

 private:
  // add() (kAlike false: one row, read) and add_alike() (`n` rows, only
  // counted).
  template <bool kAlike>
  QueryResultOr<void> add_rows(Record&& in, const EntityRow* entities, std::uint64_t n) {
    if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
    items_.next_row();
    if (const std::size_t* known = stored_group(in, entities)) return fold_rows<kAlike>(*known, in, entities, n);
    ValueList& key = key_;  // reused: a row of a known group allocates no key
    key.clear();
    if (star_) {
      for (const std::string& c : in.columns()) {
        if (is_internal_name(c)) continue;
        if (const Value* v = in.get(c)) {
          key.push_back(Value::string(c));
          key.push_back(*v);
        }
      }
    }
    if (auto r = plan_id_keys(entities); !r) return r;
    std::size_t held = 0;  // the evaluated items stored_group evaluated, taken in order
    for (std::size_t j = 0; j < grouping_.size(); ++j) {
      if (held < held_ && evaluated_[held] == j) {
        key.push_back(std::move(evaluated_values_[held++]));
        continue;
      }
      if (!id_keys_.empty() && id_keys_[j] >= 0) {
        // A thin node: its id tells the groups apart as the node would; a
        // slot without a record (an OPTIONAL MATCH that found nothing) is
        // the Null group.
        const auto slot = static_cast<std::size_t>(id_keys_[j]);
        key.push_back(entities->slots[slot] == nullptr ? Value()
                                                       : Value::integer(static_cast<std::int64_t>(entities->id(slot))));
        continue;
      }
      auto v = items_.value(grouping_[j], in, entities);
      if (!v) return std::unexpected(std::move(v.error()));
      key.push_back(std::move(*v));
    }
    // Hashing and comparing a key that holds a list or a map walks it,
    // however long it is: the clock is read at every such row.
    if (std::ranges::any_of(key, [](const Value& v) { return v.is_list() || v.is_map(); }) &&
        !runtime::keep_going_long()) {
      return std::unexpected(runtime::interrupted());
    }
    const std::span<const Value> key_view(key);
    std::size_t at = GroupIndex::kNone;
    bool opened = false;
    if (choices_.repeated_groups && last_group_ != GroupIndex::kNone && same_key(key_view, keys_.key(last_group_))) {
      // Rows of one group often come one after another (the matches from
      // one start node): no hash, no probe.
      at = last_group_;
    } else {
      const std::size_t hash = key_hash(key_view);
      at = index_.find(hash, [&](std::size_t i) { return same_key(key_view, keys_.key(i)); });
      opened = at == GroupIndex::kNone;
      if (opened) {
        at = folds_.size();
        if (auto r = open_group(key, hash); !r) return r;
      }
    }
    last_group_ = at;
    if (computed_keys_ && !stored_key_.empty() && stored_keys_.size() >= kComputedKeysBeyondGroups + 2 * folds_.size()) {
      // The items read many more combinations of stored values than they
      // make groups (`a.uid % 10`): the table would grow with the rows.
      drop_stored_index();
    }
    if (!stored_key_.empty() && stored_keys_.size() < GroupIndex::kMaxPositions) {
      // Stored values that group alike have runtime values that do: the
      // stored-key index only remembers what `index_` decided.
      stored_index_.insert(key_hash(StoredKeyView(stored_key_)), stored_keys_.size());
      stored_keys_.push(stored_key_);
      stored_groups_.push_back(at);
    }
    if (auto r = fold_rows<kAlike>(at, in, entities, n); !r) return r;
    if (opened) keep_first_row(at, std::move(in), entities);
    return {};
  }

  template <bool kAlike>
  QueryResultOr<void> fold_rows(std::size_t group, const Record& in, const EntityRow* entities, std::uint64_t n) {
    if constexpr (kAlike) {
      folds_.at(group).count_unread_rows(n);
      return {};
    } else {
      return fold(group, in, entities);
    }
  }

 public:

  // True when the output depends on the number of input rows only (every
  // item is count(*)): the caller may count rows instead of adding them.
  // Kept beside add(): a label's count(*) takes 0.3 ms for 2.8 ms through add().
  bool reads_no_rows() const {
    if (star_ || !grouping_.empty() || !calls_.empty()) return false;
    for (const ast::ProjectionItem& item : p_.items.items) {
      const ast::Expression* e = &item.expression;
      while (const auto* p = e->get_if<ast::Parenthesized>()) e = p->inner.get();
      if (e->kind() != ast::Expression::Kind::CountAll) return false;
    }
    return true;
  }

  // Takes `n` input rows without their contents. REQUIRES: reads_no_rows(),
  // or every call is a count that no such row has a Null for (a MATCH
  // counting its matches of a RETURN count(v)).
  QueryResultOr<void> add_unread(std::uint64_t n) {
    if (n == 0) return {};
    if (folds_.size() == 0) {
      if (auto r = open_group(ValueList{}, key_hash(std::span<const Value>())); !r) return r;
      firsts_.push_back(std::make_unique<FirstRow>());
    }
    folds_.at(0).count_unread_rows(n);
    return {};
  }

  // Whether fold_thin_row may take rows once some came the usual way: the
  // calls fold into one group, or rows are counted or folded into groups
  // keyed by stored values of the records alone (no item evaluated beside
  // them, no first row kept).
  bool may_fold_thin_rows() const { return one_group() ? !calls_.empty() : stored_keys_alone(); }
  // Whether fold_thin_row may take the rows of `row`'s plan: the one group
  // is open, or every grouping item is a direct read of its records; and
  // the calls were planned for the plan. A row the caller hands this way
  // holds nothing but the records, so an argument evaluated over the
  // records alone (fold()) is the one the row would give.
  bool folds_thin_rows(const EntityRow& row) const {
    const bool keys = one_group() ? folds_.size() == 1
                                  : stored_keys_alone() && std::ranges::all_of(grouping_reads_, [&](const auto* read) {
                                      return row.direct_stored(*read).has_value();
                                    });
    if (!keys || calls_.empty()) return keys;
    return fold_arguments_planned_ && fold_arguments_plan_ == row.plan;
  }
  // Takes a row whose contents are the records `row` holds, as add() would
  // take an empty row with it. REQUIRES: folds_thin_rows(row) was true.
  // A row of the one open group goes straight to fold(): no key, no scope,
  // no step counted (the scan that hands it counts its own).
  QueryResultOr<void> fold_thin_row(const EntityRow& row) {
    if (!one_group()) return add(Record(), &row);
    return fold(0, no_columns_, &row);
  }

  // Columns whose values nothing after the projection reads: a grouping
  // item that is a thin node keyed by id gives Null there, unbuilt.
  void leave_unbuilt(std::span<const std::string> columns) { unbuilt_.assign(columns.begin(), columns.end()); }


  // The number of output rows.
  std::size_t output_rows() const { return folds_.size() + (no_rows_group() ? 1 : 0); }

  // Hands the output row of every group to `take(Record&&)` (a
  // QueryResultOr<void>), in first-seen order of their keys, each made with
  // room for `room` more columns; the first error ends it.
  template <class Take>
  QueryResultOr<void> each_row(std::size_t room, Take&& take) {
    const auto& items = p_.items.items;
    std::optional<GroupFolds> no_rows;  // the one group of aggregates over no rows
    if (no_rows_group()) {
      auto folds = open_accumulators(env_, calls_, scope_);
      if (!folds) return std::unexpected(std::move(folds.error()));
      no_rows.emplace(calls_);
      no_rows->push(std::move(*folds));
    }
    static const Record kNoRow;
    // `position`: the group's position in `folds` and among the keys.
    auto emit = [&](const Record* representative, GroupFolds& folds, const EntityRow* entities,
                    std::size_t position) -> QueryResultOr<void> {
      folds.finish(position, results_);
      Record row;
      row.reserve(names_.size() + room);
      if (representative == &kNoRow) {
        // The key holds the grouping items' values, in item order.
        for (std::size_t j = 0; j < grouping_.size(); ++j) {
          auto v = key_column(position, j);
          if (!v) return std::unexpected(std::move(v.error()));
          row.insert(names_[grouping_[j]], std::move(*v));
        }
      } else if (representative != nullptr) {
        if (star_) copy_visible_columns(*representative, row);
        Scope row_scope = scope_.for_row(*representative);
        row_scope.set_entity_row(entities);
        for (std::size_t j = 0; j < grouping_.size(); ++j) {
          const std::size_t i = grouping_[j];
          auto v = !id_keys_.empty() && id_keys_[j] >= 0 ? key_column(position, j)
                                                          : evaluate_expression(env_, items[i].expression, row_scope);
          if (!v) return std::unexpected(std::move(v.error()));
          row.insert(names_[i], std::move(*v));
        }
      }
      const FoldedGroup group{representative, calls_, results_, folds.rows(position), entities};
      for (std::size_t i : aggregates_) {
        auto v = evaluate_aggregate_expression(env_, items[i].expression, scope_, group);
        if (!v) return std::unexpected(std::move(v.error()));
        row.insert(names_[i], std::move(*v));
      }
      return take(std::move(row));
    };
    const bool release = choices_.release_groups;
    if (release) {
      // No row is looked up any more.
      index_ = GroupIndex();
      drop_stored_index();
    }
    for (std::size_t g = 0; g < folds_.size(); ++g) {
      FirstRow* first = g < firsts_.size() ? firsts_[g].get() : nullptr;
      const Record* representative = first != nullptr ? &first->record : &kNoRow;
      const EntityRow* entities = first != nullptr && first->entities ? &*first->entities : nullptr;
      if (auto r = emit(representative, folds_, entities, g); !r) return r;
      if (release) {
        // The group's output row holds all it is still needed for.
        folds_.release_before(g + 1);
        keys_.release_before(g + 1);
        if (first != nullptr) firsts_[g].reset();
      }
    }
    if (release) {
      folds_ = GroupFolds(calls_);
      std::vector<std::unique_ptr<FirstRow>>().swap(firsts_);
      keys_ = KeyArena<Value>();
    }
    if (no_rows) return emit(nullptr, *no_rows, nullptr, 0);
    return {};
  }

 private:
  // One group's first input row, where it is kept.
  struct FirstRow {
    Record record;
    std::optional<EntityRow> entities;  // the record's thin variables
  };

  // Aggregates alone: every row is of one group, whose key is empty.
  bool one_group() const { return grouping_.empty() && !star_; }
  // Every grouping item is a read of a stored value, found by the values
  // (stored_group), and no group keeps its first row.
  bool stored_keys_alone() const {
    return !grouping_reads_.empty() && evaluated_.empty() && !computed_keys_ && !keeps_rows_ &&
           choices_.stored_group_keys;
  }
  // Aggregates alone over no rows: one group, opened at the end.
  bool no_rows_group() const { return folds_.size() == 0 && one_group(); }

  // The group of a row whose grouping items are all direct entity reads of
  // plain stored values (or computed from them), beside items evaluated to
  // Nulls, Booleans, Integers or Floats (rule MixedGroupKeys), found by
  // those values in place (no value is built for the reads); nullptr when
  // the row is not such a row or its key is new, then `stored_key_` holds
  // its stored values when it is such a row, and the evaluated items'
  // values are held for the key made from the row (held_ of them).
  const std::size_t* stored_group(const Record& in, const EntityRow* entities) {
    stored_key_.clear();
    held_ = 0;
    if (entities == nullptr || grouping_reads_.empty() || !choices_.stored_group_keys) return nullptr;
    for (const ast::PropertyAccess* read : grouping_reads_) {
      auto stored = entities->direct_stored(*read);
      if (!stored || (*stored != nullptr && !is_plain_group_key(**stored))) {
        stored_key_.clear();
        return nullptr;
      }
      stored_key_.push_back(*stored != nullptr ? *stored : &kMissingStoredKey);
    }
    if (!evaluated_.empty() && !evaluate_keys(in, *entities)) {
      stored_key_.clear();
      return nullptr;
    }
    const StoredKeyView view(stored_key_);
    // A key with a stored String: the store shares the text of equal
    // strings it keeps, so the texts' addresses, with the other items'
    // kinds and bits, name the stored key position the last row with them
    // found, without hashing the texts (the key is still compared). Rows
    // that pair a few records with many others (a MATCH matched once,
    // parts of a pattern) repeat a few such keys.
    KeyName* memo = nullptr;
    const std::uint64_t name = choices_.stored_key_texts ? key_name(view) : 0;
    if (name != 0) {
      if (key_names_.empty()) key_names_.resize(std::size_t{1} << kKeyNameBits);
      memo = &key_names_[key_name_slot(name)];
      if (memo->check == key_name_check(name) && same_key(view, stored_keys_.key(memo->at))) {
        return &stored_groups_[memo->at];
      }
    }
    const std::size_t at = stored_index_.find(key_hash(view), [&](std::size_t i) {
      return same_key(view, stored_keys_.key(i));
    });
    if (at == GroupIndex::kNone) return nullptr;
    if (memo != nullptr) *memo = KeyName{key_name_check(name), static_cast<std::uint32_t>(at)};
    return &stored_groups_[at];
  }

  // Evaluates the items of evaluated_ for the row into evaluated_values_
  // and appends their stored forms to stored_key_: a Null as a missing
  // key, a Boolean, Integer or Float as the stored value of its kind and
  // bits (stored and runtime values of those kinds group alike). False
  // where an item fails (the key made from the row evaluates it again) or
  // gives another kind: the stored index is then let go of, as it is for
  // a thin variable (it would be built for every row to be told apart).
  bool evaluate_keys(const Record& in, const EntityRow& entities) {
    if (entities.plan != evaluated_plan_) {
      evaluated_plan_ = entities.plan;
      for (std::size_t j : evaluated_) {
        const auto* v = p_.items.items[grouping_[j]].expression.get_if<ast::Variable>();
        if (v != nullptr && entities.plan->slot_of(v->name) >= 0) {
          drop_stored_index();
          return false;
        }
      }
    }
    for (std::size_t e = 0; e < evaluated_.size(); ++e) {
      auto v = items_.value(grouping_[evaluated_[e]], in, &entities);
      if (!v) return false;
      PropertyValue& stored = evaluated_stored_[e];
      if (v->is_null()) {
        stored_key_.push_back(&kMissingStoredKey);
      } else {
        if (v->is_bool()) {
          stored = PropertyValue::boolean(v->as_bool());
        } else if (v->is_int()) {
          stored = PropertyValue::integer(v->as_int());
        } else if (v->is_float()) {
          stored = PropertyValue::floating(v->as_float());
        } else {
          drop_stored_index();
          return false;
        }
        stored_key_.push_back(&stored);
      }
      evaluated_values_[e] = std::move(*v);
      held_ = e + 1;
    }
    return true;
  }

  // A new group of `key`, last in folds_.
  QueryResultOr<void> open_group(const ValueList& key, std::size_t hash) {
    if (folds_.size() >= GroupIndex::kMaxPositions) {
      return std::unexpected(QueryError::aggregation("too many groups: the grouping keys take more than 2^32 values"));
    }
    auto folds = open_accumulators(env_, calls_, scope_);
    if (!folds) return std::unexpected(std::move(folds.error()));
    folds_.push(std::move(*folds));
    index_.insert(hash, folds_.size() - 1);
    keys_.push(key);
    return {};
  }

  // A new group keeps its first row where something reads it at the end.
  void keep_first_row(std::size_t group, Record&& in, const EntityRow* entities) {
    if (!keeps_rows_) return;
    if (firsts_.size() <= group) firsts_.resize(group + 1);
    auto& first = firsts_[group];
    first = std::make_unique<FirstRow>(FirstRow{std::move(in), std::nullopt});
    if (entities != nullptr) first->entities.emplace(*entities);
  }

  // Lets go of the groups found by stored values; later rows evaluate their
  // grouping items.
  void drop_stored_index() {
    grouping_reads_.clear();
    held_ = 0;
    stored_key_.clear();
    stored_index_ = GroupIndex();
    stored_keys_ = KeyArena<PropertyValue>();
    std::vector<std::size_t>().swap(stored_groups_);
    std::vector<KeyName>().swap(key_names_);
  }

  // Feeds the row to a group's aggregate calls: the row's scope is bound
  // only for an argument that is evaluated, and a direct read of a stored
  // value is folded from the record.
  QueryResultOr<void> fold(std::size_t group, const Record& in, const EntityRow* entities) {
    if (calls_.empty()) {
      // Nothing to evaluate: only counts.
      folds_.count_row(group);
      return {};
    }
    const EntityReadPlan* plan = entities != nullptr ? entities->plan : nullptr;
    if (!fold_arguments_planned_ || plan != fold_arguments_plan_) [[unlikely]] plan_arguments(plan);
    // A local view, not an argument: passed by value it would be copied
    // through the stack on every row.
    GroupAccumulators folds = folds_.at(group);
    struct Row {
      Aggregate* self;
      const Record* in;
      const EntityRow* entities;
    } row{this, &in, entities};
    return folds.update_planned(
        [](void* context, std::size_t i, const ast::Expression& argument) {
          const Row& r = *static_cast<const Row*>(context);
          return r.self->evaluate_argument(i, argument, *r.in, r.entities);
        },
        &row, entities, fold_arguments_);
  }

  // The arguments of the calls over rows of `plan`, planned once for them.
  void plan_arguments(const EntityReadPlan* plan) {
    fold_arguments_ = plan_fold_arguments(calls_, plan);
    fold_arguments_plan_ = plan;
    fold_arguments_planned_ = true;
  }

  // Call i's argument for the row: its compiled form (rule
  // CompiledExpressions), or the evaluator in the row's scope, bound only
  // then.
  QueryResultOr<Value> evaluate_argument(std::size_t i, const ast::Expression& argument, const Record& in,
                                         const EntityRow* entities) {
    const EntityReadPlan* plan = entities != nullptr ? entities->plan : nullptr;
    if (const auto* c = compiled_args_[i].get(env_, in.layout(), scope_, nullptr, plan)) {
      return c->evaluate(in.slots(), entities);
    }
    return evaluate_expression(env_, argument, items_.scope_for(in, entities));
  }

  // Which grouping items are thin nodes keyed by id (EntityReadPlan::keyed):
  // fixed at the first row, for every row of the projection alike.
  QueryResultOr<void> plan_id_keys(const EntityRow* entities) {
    const EntityReadPlan* plan = entities != nullptr ? entities->plan : nullptr;
    if (id_keys_planned_) {
      // A stream hands all its rows with one plan; keys of two kinds never mix.
      if (plan != id_keys_plan_) return std::unexpected(QueryError::internal("grouped rows changed their plan"));
      return {};
    }
    id_keys_planned_ = true;
    id_keys_plan_ = plan;
    if (plan == nullptr || plan->keyed.empty()) return {};
    id_keys_.assign(grouping_.size(), -1);
    for (std::size_t j = 0; j < grouping_.size(); ++j) {
      const auto* v = p_.items.items[grouping_[j]].expression.get_if<ast::Variable>();
      if (v != nullptr && std::ranges::find(plan->keyed, v->name) != plan->keyed.end()) {
        id_keys_[j] = plan->slot_of(v->name);
      }
    }
    return {};
  }

  // The value of grouping column j of the group at `position`: its key's
  // value (taken when the keys are let go of next), or the node a thin
  // node's id names.
  QueryResultOr<Value> key_column(std::size_t position, std::size_t j) {
    const std::span<Value> key = keys_.key_items(position);
    Value& item = key[key.size() - grouping_.size() + j];  // after the columns of "*"
    if (id_keys_.empty() || id_keys_[j] < 0) return choices_.release_groups ? std::move(item) : item;
    if (item.is_null() || std::ranges::find(unbuilt_, names_[grouping_[j]]) != unbuilt_.end()) return Value();
    return stored_entity_value(env_.graph, static_cast<std::uint64_t>(item.as_int()), /*relationship=*/false);
  }

  const EvalEnv<G>& env_;
  const ast::Projection& p_;
  const Scope& scope_;
  const ProjectionChoices choices_;
  RowItems<G> items_;
  // Of the projection's shape (projection_shape.h): the column names,
  // "*" (or no items: visible input columns first) and the item positions.
  const std::vector<std::string>& names_;
  const bool star_;
  const std::vector<std::size_t>&grouping_, &aggregates_;
  bool keeps_rows_ = true;  // a group keeps its first row (ProjectionShape::keeps_rows)
  std::vector<const ast::FunctionCall*> calls_;     // the aggregate calls the items fold
  std::vector<LayoutCompiled<G>> compiled_args_;    // by aggregate call: its first argument
  ValueList key_;                                   // the grouping key being built
  Record no_columns_;                               // the row fold_thin_row folds beside the records
  std::size_t last_group_ = GroupIndex::kNone;  // the group of the previous row
  std::vector<FoldArgument> fold_arguments_;  // by call, for fold_arguments_plan_
  const EntityReadPlan* fold_arguments_plan_ = nullptr;
  bool fold_arguments_planned_ = false;
  // By grouping position: the entity slot of a thin node keyed by its id,
  // or -1 (empty: none is); see plan_id_keys.
  std::vector<int> id_keys_;
  std::vector<std::string> unbuilt_;  // see leave_unbuilt
  bool id_keys_planned_ = false;
  const EntityReadPlan* id_keys_plan_ = nullptr;
  GroupFolds folds_{{}};  // by group, in first-seen order
  // By group: its first row where it is kept (none: the grouping columns
  // come from the key).
  std::vector<std::unique_ptr<FirstRow>> firsts_;
  ValueList results_;     // the folded values of the group being emitted
  GroupIndex index_;      // key -> group position
  KeyArena<Value> keys_;  // by group position
  // Grouping by stored values (see stored_group): the item reads, when
  // every grouping item is a property read; the current row's stored key;
  // stored key -> group position, for the keys seen so far.
  std::vector<const ast::PropertyAccess*> grouping_reads_;
  // Some grouping item is computed from its reads (rule ComputedGroupKeys);
  // the table of stored keys is then dropped once it holds this many more
  // than twice the groups.
  bool computed_keys_ = false;
  static constexpr std::size_t kComputedKeysBeyondGroups = 4096;
  // By evaluated item (rule MixedGroupKeys): its grouping position, the
  // stored form and the value of the current row's (the first held_
  // evaluated), and the plan whose thin variables none of them names.
  std::vector<std::size_t> evaluated_;
  std::vector<PropertyValue> evaluated_stored_;
  std::vector<Value> evaluated_values_;
  std::size_t held_ = 0;
  const EntityReadPlan* evaluated_plan_ = nullptr;
  std::vector<const PropertyValue*> stored_key_;
  GroupIndex stored_index_;
  KeyArena<PropertyValue> stored_keys_;
  std::vector<std::size_t> stored_groups_;  // by stored key position
  // By the name of a key with a String (key_name): the stored key
  // position last found for that name (rule StoredKeyTexts; see
  // stored_group). Names that differ may share a slot; a slot names the
  // last one.
  // 8 bytes a slot (a stored key position is below 2^32, see add()).
  struct KeyName {
    std::uint32_t check = 0;  // key_name_check of the name; 0: none
    std::uint32_t at = 0;
  };
  // Made at the first key with a String; 2048 slots (16 KiB, in the
  // fastest cache) take the keys of a few dozen texts paired with a few
  // dozen others, a pair of them seldom taking turns at one slot.
  static constexpr int kKeyNameBits = 11;
  std::vector<KeyName> key_names_;
  static std::size_t key_name_slot(std::uint64_t name) {
    return static_cast<std::size_t>((name * 0x9E3779B97F4A7C15ull) >> (64 - kKeyNameBits));
  }
  static std::uint32_t key_name_check(std::uint64_t name) { return static_cast<std::uint32_t>(name >> 32) | 1u; }
  // A name of the stored key `key` (plain stored values) from what its
  // items hold: a String's text address, another item's kind and bits;
  // 0 where no item is a String (the key's hash costs little then). Equal
  // names do not make equal keys: the key is compared.
  static std::uint64_t key_name(StoredKeyView key) {
    std::uint64_t h = 0x2545F4914F6CDD1Dull;
    bool text = false;
    for (const PropertyValue* v : key) {
      std::uint64_t bits = 0;
      switch (v->kind()) {
        case PropertyKind::String:
          bits = reinterpret_cast<std::uintptr_t>(v->string_handle().data());
          text = true;
          break;
        case PropertyKind::Integer: bits = static_cast<std::uint64_t>(v->as_int()); break;
        case PropertyKind::Float: bits = std::bit_cast<std::uint64_t>(v->as_float()); break;
        case PropertyKind::Bool: bits = v->as_bool() ? 1 : 0; break;
        default: break;
      }
      h = (h ^ (bits + static_cast<std::uint64_t>(v->kind()))) * 0xff51afd7ed558ccdull;
      h ^= h >> 29;
    }
    return text ? (h | 1) : 0;
  }
};

}  // namespace vyn::ops
