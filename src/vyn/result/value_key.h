// Value keys: the identity under which WITH and RETURN group rows, DISTINCT
// and UNION drop rows, aggregates drop duplicates, and the property indexes
// and unique constraints file stored values. Hashing and comparing a key
// walks the value in place; no text is built.
//
// Two values are the same key exactly when their debug texts are equal. A
// debug text spells out a value unambiguously (strings and names are quoted
// and escaped, a float prints the shortest digits that read back to it), so
// equal texts mean equal structure: the same kind in every place, map
// entries in the same order, labels in the same order, every float with the
// same bits. The one collision the texts make is NaN: every NaN prints
// "NaN", so all NaNs are one key. Hence Integer 1 and Float 1.0 differ, 0.0
// and -0.0 differ, {a: 1, b: 2} and {b: 2, a: 1} differ, and a date-time is
// the same key as another with the same instant, offset and zone name.
// A Value and a PropertyValue are never compared with each other.
//
// How to use:
//   std::unordered_set<Value, DebugKeyHash, DebugKeyEq> seen;
//   std::unordered_map<ValueList, std::size_t, KeyListHash, KeyListEq> groups;
//   KeyHashBuilder h; h.add_text(column); h.add(value); h.hash();
//
// Nesting is walked with an explicit stack: any depth costs heap, never
// native stack (shallow_key_hash: neither). Pure functions, safe from any
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "vyn/result/value.h"

namespace vyn {

std::size_t debug_key_hash(const Value& v);
std::size_t debug_key_hash(const PropertyValue& v);
bool same_debug_key(const Value& a, const Value& b);
bool same_debug_key(const PropertyValue& a, const PropertyValue& b);
// A hash of the key that allocates nothing: a list or map nested deeper
// than the walk holds in place counts by its kind and size alone, so two
// values that differ only that deep collide. Equal keys hash alike.
std::size_t shallow_key_hash(const PropertyValue& v) noexcept;

struct DebugKeyHash {
  std::size_t operator()(const Value& v) const { return debug_key_hash(v); }
  std::size_t operator()(const PropertyValue& v) const { return debug_key_hash(v); }
};
struct DebugKeyEq {
  bool operator()(const Value& a, const Value& b) const { return same_debug_key(a, b); }
  bool operator()(const PropertyValue& a, const PropertyValue& b) const { return same_debug_key(a, b); }
};

// Folds the hashes of a composite key's parts (a row's columns and values,
// a grouping key's items), in order.
class KeyHashBuilder {
 public:
  void add_hash(std::size_t part) noexcept { h_ = (h_ ^ part) * 0x100000001b3ULL + (h_ >> 31); }
  void add(const Value& v) { add_hash(debug_key_hash(v)); }
  void add(const PropertyValue& v) { add_hash(debug_key_hash(v)); }
  void add_text(std::string_view s) noexcept { add_hash(std::hash<std::string_view>{}(s)); }
  std::size_t hash() const noexcept { return h_; }

 private:
  std::size_t h_ = 0x9e3779b97f4a7c15ULL;
};

// Keys of several values in order (the items of a grouping key): the same
// key when they have the same length and agree item by item. Stored keys may
// be looked up in place, as a span of pointers to the stored values.
using PropertyKeyView = std::span<const PropertyValue* const>;
struct KeyListHash {
  using is_transparent = void;
  std::size_t operator()(const ValueList& key) const;
  std::size_t operator()(const PropertyList& key) const;
  std::size_t operator()(PropertyKeyView key) const;
};
struct KeyListEq {
  using is_transparent = void;
  bool operator()(const ValueList& a, const ValueList& b) const;
  bool operator()(const PropertyList& a, const PropertyList& b) const;
  bool operator()(PropertyKeyView a, const PropertyList& b) const;
  bool operator()(const PropertyList& a, PropertyKeyView b) const { return (*this)(b, a); }
};

}  // namespace vyn
