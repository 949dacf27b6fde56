// Looking into values: indexing (x[i]), slicing (x[a..b]), membership
// (x IN y) over evaluated values, and the split of a text into characters
// that slicing and the string functions substring and right share.
//
// Who: the expression evaluator (which evaluates the operands in their
// order) and the string functions. Results are fresh values; nothing here
// reads a store (node and relationship values carry their properties).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "vyn/result/error.h"
#include "vyn/result/value.h"

namespace vyn {

// The number of characters of well-formed UTF-8 text.
std::size_t char_count(std::string_view text) noexcept;

// collection[index] without copying: a pointer to the element, map value or
// property; nullptr when the result is Null. Type error
// "Cannot index {} with {}" for a pairing that cannot be indexed.
QueryResultOr<const Value*> index_lookup(const Value& collection, const Value& index);

// collection[index] as a fresh value.
QueryResultOr<Value> index_value(const Value& collection, const Value& index);

// collection[start..end] with already evaluated bounds; absent bounds mean
// 0 and the end. REQUIRES: collection is a List or a String.
Value slice_value(const Value& collection, std::optional<std::int64_t> start, std::optional<std::int64_t> end);

// Type error "Cannot slice {}, expected list or string" for a collection
// that is neither a list, a string nor Null.
QueryError not_sliceable_error(const Value& collection);

// The integer of an evaluated slice bound (`which`: "start" or "end"), or
// Type error "Slice {which} must be integer, got {}". REQUIRES: not Null.
QueryResultOr<std::int64_t> slice_bound_value(const Value& bound, const char* which);

// collection[from..to] with its bounds evaluated in order, each only where
// needed, by `bound(k, scratch)` (k 0: start, 1: end), which gives a
// QueryResultOr<const Value*> (nullptr: no such bound; `scratch` may hold
// the value): Null for a Null collection and at a Null bound, else
// not_sliceable_error, the first failure of a bound, slice_bound_value's
// error, or slice_value.
template <class Bound>
QueryResultOr<Value> slice_of(const Value& collection, Bound&& bound) {
  if (collection.is_null()) return Value();
  if (!collection.is_list() && !collection.is_string()) return std::unexpected(not_sliceable_error(collection));
  std::optional<std::int64_t> at[2];
  for (int k = 0; k < 2; ++k) {
    Value scratch;
    QueryResultOr<const Value*> b = bound(k, scratch);
    if (!b) return std::unexpected(std::move(b.error()));
    if (*b == nullptr) continue;
    if ((*b)->is_null()) return Value();
    auto value = slice_bound_value(**b, k == 0 ? "start" : "end");
    if (!value) return std::unexpected(std::move(value.error()));
    at[k] = *value;
  }
  return slice_value(collection, at[0], at[1]);
}

// candidate IN container: a Boolean or Null, or Type error
// "IN requires a list or string, got {}".
QueryResultOr<Value> membership(const Value& candidate, const Value& container);

}  // namespace vyn
