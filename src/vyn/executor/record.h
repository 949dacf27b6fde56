// Record: one row of the executor and of a query result: the bound names in
// first-binding order (`columns`) and an insertion-ordered map from name to
// Value (`values`). Every clause consumes a list of records and produces the
// next one; the last list becomes the result rows.
//
// Also here: the duplicate removal of DISTINCT and UNION (records are equal
// exactly when their debug texts are; compared through hash keys, no texts
// built), `single_empty_record` (the start of
// every clause loop) and `strings_from_set`.
//
// Copies are cheap: values share their payloads (see vyn/result/value.h).
// A record belongs to one query on one thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vyn/result/value.h"

namespace vyn {

struct Record {
  std::vector<std::string> columns;  // each bound name once, first-binding order
  ValueMap values;                   // one entry per column

  // Binds `name`: a new name is appended to columns and values; a bound name
  // keeps its position and takes the new value.
  void insert(std::string name, Value value);
  // The same with a borrowed name, copied only when it is new.
  void insert_str(std::string_view name, Value value);
  // A copy with `name` bound as insert would bind it, allocated at its
  // final size.
  Record with(std::string_view name, Value value) const;
  // Inserts every binding of `other`, in the order of other's values.
  void merge(Record other);
  // Unbinds `name`: the last entry of `values` moves into its place (so the
  // order of `values` can differ from `columns` afterwards); `columns` keeps
  // the order of the other names. Nothing happens when it is not bound.
  void remove(std::string_view name);

  // The value bound to `name`, or nullptr.
  const Value* get(std::string_view name) const { return values.find(name); }
  bool empty() const { return columns.empty(); }

  // `Record { columns: ["a"], values: {"a": Integer(1)} }`.
  std::string debug_string() const;
  void append_debug_string(std::string& out) const;
};

using Records = std::vector<Record>;

// Removes every element equal to `name`, keeping the order of the rest.
void remove_column_name(std::vector<std::string>& columns, std::string_view name);

// One record without columns.
Records single_empty_record();
inline void push_record(Records& records, Record record) { records.push_back(std::move(record)); }

// Keeps, in order, the items for which `first_seen(item)` answers true, each
// item asked once in order. All are asked before any item moves, so the
// predicate may remember items by address (a set of pointers into `items`).
template <class T, class FirstSeen>
void retain_first_seen(std::vector<T>& items, FirstSeen&& first_seen) {
  std::vector<char> keep(items.size(), 0);
  for (std::size_t i = 0; i < items.size(); ++i) keep[i] = first_seen(std::as_const(items[i])) ? 1 : 0;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!keep[i]) continue;
    if (kept != i) items[kept] = std::move(items[i]);
    ++kept;
  }
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(kept), items.end());
}

// The records without those whose debug text equals an earlier one's; the
// first of equal records stays, order kept.
Records distinct_records(Records records);
// The same in place, with the caller's set of texts already seen (which
// gains the texts of the kept records).
void retain_distinct_records(Records& records, std::unordered_set<std::string>& seen);
// The same in place, without texts (hash keys of the columns and values).
void retain_distinct_records(Records& records);

// A list holding a copy of every string of the set, in its iteration order.
std::vector<std::string> strings_from_set(const std::unordered_set<std::string>& set);

// The engine's one truth rule (WHERE, AND/OR/XOR/NOT): Null false; Boolean
// itself; Integer non-zero; Float unequal to 0.0 (NaN true, -0.0 false);
// String, List and Map non-empty; every other kind true.
bool is_truthy(const Value& value);

}  // namespace vyn
