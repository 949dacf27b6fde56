// OrderedMap<V>: an insertion-ordered map from text keys to V, the map of
// property maps, value maps and rows.
//
// - Iteration follows first insertion; inserting an existing key replaces
//   its value in place without moving it; removing keeps the order of the rest.
// - Entries live in one flat vector (cache-friendly for the small maps that
//   dominate: properties, rows). Lookup is a linear scan up to kIndexFrom
//   entries; larger maps keep an open-addressing hash index beside the
//   entries, so lookup stays constant-time on average.
// - Keys are compared exactly (case-sensitive bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vyn {

template <class V>
class OrderedMap {
 public:
  struct Entry {
    std::string key;
    V value;
  };
  using iterator = typename std::vector<Entry>::iterator;
  using const_iterator = typename std::vector<Entry>::const_iterator;

  static constexpr std::size_t kIndexFrom = 12;

  OrderedMap() = default;
  OrderedMap(std::initializer_list<std::pair<std::string, V>> init) {
    for (const auto& [k, v] : init) insert_or_assign(k, v);
  }

  std::size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  void reserve(std::size_t n) { entries_.reserve(n); }
  void clear() noexcept {
    entries_.clear();
    index_.clear();
  }

  // Entries in insertion order. Values may be changed through the mutable
  // iterators; keys must not be.
  const_iterator begin() const noexcept { return entries_.begin(); }
  const_iterator end() const noexcept { return entries_.end(); }
  iterator begin() noexcept { return entries_.begin(); }
  iterator end() noexcept { return entries_.end(); }
  const Entry& entry_at(std::size_t i) const { return entries_[i]; }
  V& value_at(std::size_t i) { return entries_[i].value; }
  const std::vector<Entry>& entries() const noexcept { return entries_; }

  // Position of `key` in insertion order, or nullopt.
  std::optional<std::size_t> position(std::string_view key) const noexcept {
    std::size_t i = find_index(key);
    if (i == kNone) return std::nullopt;
    return i;
  }
  const V* find(std::string_view key) const noexcept {
    std::size_t i = find_index(key);
    return i == kNone ? nullptr : &entries_[i].value;
  }
  V* find(std::string_view key) noexcept {
    std::size_t i = find_index(key);
    return i == kNone ? nullptr : &entries_[i].value;
  }
  bool contains(std::string_view key) const noexcept { return find_index(key) != kNone; }

  // Inserts at the end, or replaces the value of an existing key in place.
  // Returns true when the key is new.
  bool insert_or_assign(std::string key, V value) {
    std::size_t i = find_index(key);
    if (i != kNone) {
      entries_[i].value = std::move(value);
      return false;
    }
    entries_.push_back(Entry{std::move(key), std::move(value)});
    after_push();
    return true;
  }
  // Appends without looking for the key. REQUIRES: key not present.
  void push_back_unique(std::string key, V value) {
    entries_.push_back(Entry{std::move(key), std::move(value)});
    after_push();
  }
  // The value under `key`, default-constructed at the end when missing.
  V& operator[](std::string_view key) {
    std::size_t i = find_index(key);
    if (i != kNone) return entries_[i].value;
    entries_.push_back(Entry{std::string(key), V{}});
    after_push();
    return entries_.back().value;
  }

  // Removes `key`, keeping the order of the other entries; returns its value.
  std::optional<V> remove(std::string_view key) {
    std::size_t i = find_index(key);
    if (i == kNone) return std::nullopt;
    V out = std::move(entries_[i].value);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    rebuild_index();
    return out;
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  static constexpr std::uint32_t kEmpty = 0xffffffffu;

  static std::size_t hash(std::string_view k) noexcept { return std::hash<std::string_view>{}(k); }

  std::size_t find_index(std::string_view key) const noexcept {
    if (index_.empty()) {
      for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].key == key) return i;
      }
      return kNone;
    }
    std::size_t mask = index_.size() - 1;
    for (std::size_t s = hash(key) & mask;; s = (s + 1) & mask) {
      std::uint32_t e = index_[s];
      if (e == kEmpty) return kNone;
      if (entries_[e].key == key) return e;
    }
  }

  void after_push() {
    if (entries_.size() < kIndexFrom) return;
    if (index_.empty() || entries_.size() * 2 > index_.size()) {
      rebuild_index();
    } else {
      place(entries_.size() - 1);
    }
  }
  void place(std::size_t i) {
    std::size_t mask = index_.size() - 1;
    std::size_t s = hash(entries_[i].key) & mask;
    while (index_[s] != kEmpty) s = (s + 1) & mask;
    index_[s] = static_cast<std::uint32_t>(i);
  }
  void rebuild_index() {
    index_.clear();
    if (entries_.size() < kIndexFrom) return;
    std::size_t cap = 32;
    while (cap < entries_.size() * 4) cap *= 2;
    index_.assign(cap, kEmpty);
    for (std::size_t i = 0; i < entries_.size(); ++i) place(i);
  }

  std::vector<Entry> entries_;
  std::vector<std::uint32_t> index_;  // empty below kIndexFrom entries
};

}  // namespace vyn
