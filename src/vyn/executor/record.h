// Record: one row of the executor and of a query result: the bound names in
// first-binding order (`columns()`) and, slot by slot, their values.
//
// A row holds no names: it is a shared RowLayout (the names of its slots)
// and a vector of values, one per slot. Rows made the same way share one
// layout, because a layout remembers the layouts made from it by adding a
// name; so a clause that binds the same names for every row allocates one
// layout for all of them, and copying, moving or binding a row copies
// values, never names.
//
// The slot order is the order of the record's `values`: insertion order,
// except that removing a name moves the last slot into its place (the
// `columns()` order keeps the names in first-binding order regardless).
// The difference shows only in the debug text, which DISTINCT and UNION
// use as the identity of a row.
//
// Also here: the duplicate removal of DISTINCT and UNION (records are equal
// exactly when their debug texts are; compared through hash keys, no texts
// built) and `single_empty_record` (one empty row).
//
// Copies are cheap: values share their payloads (see vyn/result/value.h).
// A record belongs to one query on one thread; layouts may be shared by
// any number of threads.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vyn/result/value.h"

namespace vyn {

class RowLayout;
using RowLayoutPtr = std::shared_ptr<const RowLayout>;

// The names of a row's slots. Immutable once made, except for the cache of
// the layouts made from it, which is locked.
class RowLayout {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  // The layout without names, shared by every empty row.
  static const RowLayoutPtr& empty();

  std::size_t size() const noexcept { return names_.size(); }
  // The name of each slot, in slot order.
  const std::vector<std::string>& names() const noexcept { return names_; }
  // The names in first-binding order (the slot order unless a name was
  // removed from between others).
  const std::vector<std::string>& columns() const noexcept { return columns_ ? *columns_ : names_; }
  // Whether the columns are in slot order.
  bool in_slot_order() const noexcept { return !columns_; }

  // The slot of `name`, or npos.
  std::size_t find(std::string_view name) const noexcept {
    if (!index_.empty()) {
      auto it = index_.find(name);
      return it == index_.end() ? npos : it->second;
    }
    for (std::size_t i = 0; i < names_.size(); ++i) {
      if (names_[i] == name) return i;
    }
    return npos;
  }

  // This layout with `name` (not one of its names) as a new last slot and
  // last column. The same call gives the same layout while it is in use.
  RowLayoutPtr appended(std::string_view name) const;
  // The same for the layout `from` (nullptr: the empty layout), through a
  // small per-thread cache of recent steps, so it seldom takes the lock.
  static RowLayoutPtr extend(const RowLayoutPtr& from, std::string_view name);
  // This layout without the name of `slot`: the last slot moves into its
  // place; the columns keep their order. The same call gives the same
  // layout while it is in use, as appended() does.
  RowLayoutPtr removed(std::size_t slot) const;

  RowLayout() = default;
  RowLayout(const RowLayout&) = delete;
  RowLayout& operator=(const RowLayout&) = delete;

 private:
  static constexpr std::size_t kIndexFrom = 12;
  static constexpr std::size_t kMaxRemembered = 32;

  void build_index();

  std::vector<std::string> names_;
  std::optional<std::vector<std::string>> columns_;
  std::unordered_map<std::string_view, std::size_t> index_;  // only for wide layouts

  mutable std::mutex mu_;
  mutable std::vector<std::pair<std::string, std::weak_ptr<const RowLayout>>> next_;
  mutable std::vector<std::pair<std::size_t, std::weak_ptr<const RowLayout>>> without_;  // removed()'s
};

// Remembers the layout one step (appending one name) makes from another, so
// a loop that extends every row the same way finds it without a lock.
class LayoutStep {
 public:
  // The layout of `from` with `name` appended (see RowLayout::appended).
  const RowLayoutPtr& to(const RowLayoutPtr& from, std::string_view name) {
    if (from.get() != from_ || !to_) {
      to_ = RowLayout::extend(from, name);
      from_ = from.get();
    }
    return to_;
  }

 private:
  const RowLayout* from_ = nullptr;
  RowLayoutPtr to_;
};

class Record {
 public:
  Record() noexcept = default;
  // A row of `layout` holding `slots` (one value per slot of the layout).
  Record(RowLayoutPtr layout, std::vector<Value> slots) noexcept
      : layout_(std::move(layout)), slots_(std::move(slots)) {}

  // The bound names in first-binding order.
  const std::vector<std::string>& columns() const noexcept {
    return layout_ ? layout_->columns() : RowLayout::empty()->columns();
  }
  std::size_t size() const noexcept { return slots_.size(); }
  bool empty() const noexcept { return slots_.empty(); }

  // The value bound to `name`, or nullptr.
  const Value* get(std::string_view name) const noexcept {
    if (!layout_) return nullptr;
    const std::size_t i = layout_->find(name);
    return i == RowLayout::npos ? nullptr : &slots_[i];
  }
  Value* get(std::string_view name) noexcept {
    return const_cast<Value*>(std::as_const(*this).get(name));
  }

  // Binds `name`: a new name is appended as the last column and slot; a
  // bound name keeps its position and takes the new value.
  void insert(std::string_view name, Value value);
  void insert_str(std::string_view name, Value value) { insert(name, std::move(value)); }
  // The same, with the layout step remembered by the caller (for loops
  // that add the same name to rows of the same layout).
  void insert(std::string_view name, Value value, LayoutStep& step);
  // Inserts every binding of `other`, in the order of other's slots.
  void merge(Record other);
  // Unbinds `name`: the last slot moves into its place (so the slot order
  // can differ from `columns()` afterwards); `columns()` keeps the order of
  // the other names. Nothing happens when it is not bound.
  void remove(std::string_view name);

  // Slot access, in slot order (the order of the record's values).
  const std::string& name_at(std::size_t slot) const { return layout_->names()[slot]; }
  const Value& value_at(std::size_t slot) const { return slots_[slot]; }
  Value& value_at(std::size_t slot) { return slots_[slot]; }
  const std::vector<Value>& slots() const noexcept { return slots_; }
  std::span<Value> slot_values() noexcept { return slots_; }
  // The values, taken out (the record is left without a layout).
  std::vector<Value> take_slots() && {
    layout_.reset();
    return std::move(slots_);
  }
  // The layout, or nullptr for a record that never held a binding.
  const RowLayoutPtr& layout() const noexcept { return layout_; }

  // Reserves room for `n` slots.
  void reserve(std::size_t n) { slots_.reserve(n); }

  // `Record { columns: ["a"], values: {"a": Integer(1)} }`.
  std::string debug_string() const;
  void append_debug_string(std::string& out) const;

 private:
  RowLayoutPtr layout_;
  std::vector<Value> slots_;
};

using Records = std::vector<Record>;

// One record without columns.
Records single_empty_record();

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

// Drops, in place, the records whose debug text equals an earlier one's;
// the first of equal records stays, order kept. Compared through hash keys
// of the columns and values, no texts built.
void retain_distinct_records(Records& records);

// The engine's one truth rule (WHERE, AND/OR/XOR/NOT): Null false; Boolean
// itself; Integer non-zero; Float unequal to 0.0 (NaN true, -0.0 false);
// String, List and Map non-empty; every other kind true.
bool is_truthy(const Value& value);

}  // namespace vyn
