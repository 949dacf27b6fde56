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

// A slice bound normalised against a length n: negative bounds count from
// the end (raised to 0), others are lowered to n.
std::int64_t normalise_slice_bound(std::int64_t bound, std::int64_t n) noexcept;

// collection[start..end] with already evaluated bounds; absent bounds mean
// 0 and the end. REQUIRES: collection is a List or a String.
Value slice_value(const Value& collection, std::optional<std::int64_t> start, std::optional<std::int64_t> end);

// Type error "Cannot slice {}, expected list or string" for a collection
// that is neither a list, a string nor Null.
QueryError not_sliceable_error(const Value& collection);

// The integer of an evaluated slice bound (`which`: "start" or "end"), or
// Type error "Slice {which} must be integer, got {}". REQUIRES: not Null.
QueryResultOr<std::int64_t> slice_bound_value(const Value& bound, const char* which);

// candidate IN container: a Boolean or Null, or Type error
// "IN requires a list or string, got {}".
QueryResultOr<Value> membership(const Value& candidate, const Value& container);

}  // namespace vyn
