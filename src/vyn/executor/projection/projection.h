// execute_projection: the projection of one WITH or RETURN clause over the
// rows that reach it, then DISTINCT, ORDER BY, SKIP and LIMIT.
//
// Who: the clause loop of a single query (for every WITH with its running
// scope, for the final RETURN with a scope holding only the parameters).
// Written once against GraphBackend and instantiated per store; it only
// reads the store (through the evaluator).
//
// Modes: items "*" (or none) copy every visible column of each row (names
// beginning with "__" are internal and never pass); explicit items make one
// output row per input row, each item evaluated with the input row bound
// over the caller's scope; when an item contains an aggregate the rows are
// grouped by the values of the other items (grouping keys compare like the
// values' debug texts: 1 and 1.0 apart, 0.0 and -0.0 apart, every NaN alike,
// map entries in order) and every output row holds the grouping columns
// first, then the aggregate columns. "*, items" copies the visible columns
// first; in a grouped projection they group like items.
//
// Ordering: one hidden binding "__sort_{i}__" per ORDER BY item is attached
// to every output row (an evaluation failure gives Null), the rows are
// sorted stably with total_cmp (Null last ascending), then the keys are
// removed. DISTINCT compares the projected columns only (the hidden keys do
// not count) and keeps the first of equal rows. SKIP and LIMIT are
// evaluated once in the caller's scope and checked also when there are no
// rows. Grouped rows come in first-seen order of their keys unless ORDER BY
// says otherwise.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vyn/ast/debug_text.h"
#include "vyn/ast/syntax_tree.h"
#include "vyn/executor/evaluator/evaluator.h"
#include "vyn/executor/expression_text.h"
#include "vyn/executor/projection/aggregate_evaluator.h"
#include "vyn/executor/projection/sort_rewrite.h"
#include "vyn/executor/record.h"
#include "vyn/executor/scope.h"
#include "vyn/result/sort.h"
#include "vyn/runtime/interrupt.h"

namespace vyn {

// The output rows of the projection, or the first error. `sources`, when
// given, receives for each output row of a plain projection the position of
// the input row it was made from (after DISTINCT, ORDER BY, SKIP and
// LIMIT); it is cleared for a grouped projection.
template <class G>
QueryResultOr<Records> execute_projection(const EvalEnv<G>& env, const ast::Projection& projection,
                                          const Scope& scope, Records rows,
                                          std::vector<std::size_t>* sources = nullptr);

// ---- helpers shared by every instance ------------------------------------------

namespace projection_detail {

// Internal binding names: at least two characters, the first two "_".
inline bool is_internal_name(std::string_view name) { return name.size() >= 2 && name.starts_with("__"); }

// "__sort_{i}__".
std::string sort_key_name(std::size_t i);

// The row count of a SKIP or LIMIT value; nullopt for Null. `clause` is
// "SKIP" or "LIMIT".
QueryResultOr<std::optional<std::size_t>> row_count(const Value& v, std::string_view clause);

// Copies every visible column of `from` into `to`, in column order.
void copy_visible_columns(const Record& from, Record& to);

// Hashing of grouping keys (lists of values compared by debug-text keys).
struct GroupKeyHash {
  std::size_t operator()(const ValueList& key) const noexcept;
};
struct GroupKeyEq {
  bool operator()(const ValueList& a, const ValueList& b) const noexcept;
};

// Output rows with their sort keys and the input row each came from.
struct Row {
  Record record;
  std::size_t source = 0;
  ValueList keys;
};

// Drops rows equal in their columns to an earlier row (hidden sort keys do
// not count); the first stays, order kept.
void distinct_rows(std::vector<Row>& rows, std::size_t key_count);

// Stable sort by the keys with total_cmp, each item's direction applied.
void sort_rows(std::vector<Row>& rows, const std::vector<ast::OrderItem>& order_by);

// The item map of a grouped ORDER BY: debug text of each item's expression
// to its column name, later items winning.
ItemMap make_item_map(std::span<const ast::ProjectionItem> items);

}  // namespace projection_detail

// ---- implementation -----------------------------------------------------------

namespace projection_detail {

template <class G>
class Projector {
 public:
  Projector(const EvalEnv<G>& env, const ast::Projection& projection, const Scope& scope)
      : env_(env), p_(projection), scope_(scope) {
    for (const ast::ProjectionItem& item : projection.items.items) names_.push_back(projection_column_name(item));
    key_count_ = projection.order_by ? projection.order_by->size() : 0;
    for (std::size_t i = 0; i < key_count_; ++i) key_names_.push_back(sort_key_name(i));
    star_ = projection.items.star || projection.items.items.empty();
  }

  QueryResultOr<Records> run(Records input, std::vector<std::size_t>* sources) {
    const auto& items = p_.items.items;
    bool grouped = false;
    for (const ast::ProjectionItem& item : items) {
      if (contains_aggregate(item.expression)) {
        grouped = true;
        break;
      }
    }
    std::vector<Row> rows;
    auto made = grouped ? grouped_rows(std::move(input)) : plain_rows(std::move(input));
    if (!made) return std::unexpected(std::move(made.error()));
    rows = std::move(*made);

    if (p_.distinct) distinct_rows(rows, key_count_);
    if (p_.order_by) {
      if (rows.size() >= 2) sort_rows(rows, *p_.order_by);
      if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
      for (Row& row : rows) {
        for (const std::string& name : key_names_) row.record.remove(name);
      }
    }
    std::size_t begin = 0, end = rows.size();
    if (p_.skip) {
      auto n = count_of(*p_.skip, "SKIP");
      if (!n) return std::unexpected(std::move(n.error()));
      if (*n) begin = std::min(end, **n);
    }
    if (p_.limit) {
      auto n = count_of(*p_.limit, "LIMIT");
      if (!n) return std::unexpected(std::move(n.error()));
      if (*n && **n < end - begin) end = begin + **n;
    }
    Records out;
    out.reserve(end - begin);
    if (sources) sources->clear();
    for (std::size_t i = begin; i < end; ++i) {
      out.push_back(std::move(rows[i].record));
      if (sources && !grouped) sources->push_back(rows[i].source);
    }
    return out;
  }

 private:
  QueryResultOr<std::optional<std::size_t>> count_of(const ast::Expression& e, std::string_view clause) {
    auto v = evaluate_expression(env_, e, scope_);
    if (!v) return std::unexpected(std::move(v.error()));
    return row_count(*v, clause);
  }

  void attach_key(Row& row, std::size_t i, Value v) {
    row.record.insert(key_names_[i], v);
    row.keys.push_back(std::move(v));
  }

  QueryResultOr<std::vector<Row>> plain_rows(Records input) {
    const auto& items = p_.items.items;
    std::vector<Row> rows;
    rows.reserve(input.size());
    for (std::size_t r = 0; r < input.size(); ++r) {
      if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
      const Record& in = input[r];
      Row row;
      row.source = r;
      const std::size_t width = items.size() + key_count_ + (star_ ? in.columns.size() : 0);
      row.record.columns.reserve(width);
      row.record.values.reserve(width);
      if (star_) copy_visible_columns(in, row.record);
      if (!items.empty()) {
        const Scope row_scope = scope_.for_row(in);
        for (std::size_t i = 0; i < items.size(); ++i) {
          auto v = evaluate_expression(env_, items[i].expression, row_scope);
          if (!v) return std::unexpected(std::move(v.error()));
          row.record.insert(names_[i], std::move(*v));
        }
      }
      if (p_.order_by) {
        const Scope key_scope = scope_.for_row(in).for_row(row.record);
        row.keys.reserve(key_count_);
        for (std::size_t i = 0; i < key_count_; ++i) {
          auto v = evaluate_expression(env_, (*p_.order_by)[i].expression, key_scope);
          attach_key(row, i, v ? std::move(*v) : Value());
        }
      }
      rows.push_back(std::move(row));
    }
    return rows;
  }

  QueryResultOr<std::vector<Row>> grouped_rows(Records input) {
    const auto& items = p_.items.items;
    std::vector<std::size_t> grouping, aggregates;
    for (std::size_t i = 0; i < items.size(); ++i) {
      (contains_aggregate(items[i].expression) ? aggregates : grouping).push_back(i);
    }
    const bool star = star_;

    // Groups in first-seen order; the map holds each key's group position.
    std::vector<Records> groups;
    std::unordered_map<ValueList, std::size_t, GroupKeyHash, GroupKeyEq> index;
    for (Record& in : input) {
      if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
      ValueList key;
      if (star) {
        for (const std::string& c : in.columns) {
          if (is_internal_name(c)) continue;
          if (const Value* v = in.get(c)) {
            key.push_back(Value::string(c));
            key.push_back(*v);
          }
        }
      }
      if (!grouping.empty()) {
        const Scope row_scope = scope_.for_row(in);
        for (std::size_t i : grouping) {
          auto v = evaluate_expression(env_, items[i].expression, row_scope);
          if (!v) return std::unexpected(std::move(v.error()));
          key.push_back(std::move(*v));
        }
      }
      auto [it, fresh] = index.try_emplace(std::move(key), groups.size());
      if (fresh) groups.emplace_back();
      groups[it->second].push_back(std::move(in));
    }
    if (groups.empty() && grouping.empty() && !star) groups.emplace_back();

    std::vector<Row> rows;
    rows.reserve(groups.size());
    for (const Records& group : groups) {
      Row row;
      if (!group.empty()) {
        if (star) copy_visible_columns(group.front(), row.record);
        const Scope row_scope = scope_.for_row(group.front());
        for (std::size_t i : grouping) {
          auto v = evaluate_expression(env_, items[i].expression, row_scope);
          if (!v) return std::unexpected(std::move(v.error()));
          row.record.insert(names_[i], std::move(*v));
        }
      }
      for (std::size_t i : aggregates) {
        auto v = evaluate_aggregate_expression(env_, items[i].expression, scope_, std::span<const Record>(group));
        if (!v) return std::unexpected(std::move(v.error()));
        row.record.insert(names_[i], std::move(*v));
      }
      rows.push_back(std::move(row));
    }
    if (p_.order_by) {
      const ItemMap item_map = make_item_map(items);
      // The item column each ORDER BY expression names as a whole, if any.
      std::vector<const std::string*> item_columns;
      for (const ast::OrderItem& o : *p_.order_by) {
        auto it = item_map.find(ast::debug_string(o.expression));
        item_columns.push_back(it == item_map.end() ? nullptr : &it->second);
      }
      for (Row& row : rows) {
        row.keys.reserve(key_count_);
        // Keys are computed against the row as projected, before any key.
        const Record projected = row.record;
        for (std::size_t i = 0; i < key_count_; ++i) {
          attach_key(row, i, grouped_key((*p_.order_by)[i].expression, item_columns[i], projected, item_map));
        }
      }
    }
    return rows;
  }

  Value grouped_key(const ast::Expression& e, const std::string* item_column, const Record& row,
                    const ItemMap& item_map) {
    if (item_column != nullptr) {
      if (const Value* v = row.get(*item_column)) return *v;
    }
    if (const auto* var = e.get_if<ast::Variable>()) {
      if (const Value* v = row.get(var->name)) return *v;
    }
    if (auto rewritten = substitute_projected_columns(e, row, item_map)) {
      auto v = evaluate_expression(env_, rewritten->expression, rewritten->scope);
      if (v) return std::move(*v);
    }
    auto v = evaluate_expression(env_, e, scope_.for_row(row));
    return v ? std::move(*v) : Value();
  }

  const EvalEnv<G>& env_;
  const ast::Projection& p_;
  const Scope& scope_;
  std::vector<std::string> names_;
  std::size_t key_count_ = 0;
  std::vector<std::string> key_names_;  // "__sort_{i}__"
  bool star_ = false;  // "*" (or no items): visible input columns first
};

}  // namespace projection_detail

template <class G>
QueryResultOr<Records> execute_projection(const EvalEnv<G>& env, const ast::Projection& projection,
                                          const Scope& scope, Records rows, std::vector<std::size_t>* sources) {
  return projection_detail::Projector<G>(env, projection, scope).run(std::move(rows), sources);
}

}  // namespace vyn
