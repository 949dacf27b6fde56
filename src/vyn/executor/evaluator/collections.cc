/*
 * Indexes, slices and searches values that are already evaluated. A lookup yields a pointer into
 * the collection, which index_value turns into a value of its own. A slice first measures its
 * collection, then fits both bounds to that length, and only then cuts. Text is measured in
 * characters, not bytes, with a shorter path for ASCII. The loops here poll a StepCheck: the text
 * helpers stop early with a partial answer, while membership returns an error.
 */
#include "vyn/executor/evaluator/collections.h"

#include <format>

#include "vyn/executor/evaluator/operators.h"
#include "vyn/executor/functions/function_support.h"

namespace vyn {

namespace {

// (false, as for a text that is not, when the query is to stop)
bool is_ascii(std::string_view s) noexcept {
  fn::StepCheck check;
  for (unsigned char c : s) {
    if (c >= 0x80 || !check.keep_going()) return false;
  }
  return true;
}

// Length of the UTF-8 sequence starting with `lead` (1 for a stray byte, so
// the walk always advances).
std::size_t sequence_length(unsigned char lead) noexcept {
  if (lead < 0x80) return 1;
  // The shifts keep just the length prefix: 0xC3 >> 5 is 6, so two bytes. A continuation byte such
  // as 0xA9 matches no prefix and falls through to 1.
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  return 1;
}

// Byte offset of character `index` (0..count) of `text` (or of an earlier
// one when the query is to stop).
std::size_t byte_offset(std::string_view text, std::int64_t index) noexcept {
  fn::StepCheck check;
  std::size_t pos = 0;
  for (std::int64_t i = 0; i < index && pos < text.size() && check.keep_going(); ++i) {
    pos += sequence_length(static_cast<unsigned char>(text[pos]));
  }
  // A sequence cut off at the end can carry pos past the text: a lone 0xE2 gives 3 for size 1.
  // Unclamped, substr would throw in slice_value.
  return std::min(pos, text.size());
}

const Value* map_lookup(const ValueMap& m, const Value& key) { return m.find(key.as_string()); }

// A slice bound normalised against a length n: negative bounds count from
// the end (raised to 0), others are lowered to n.
std::int64_t normalise_slice_bound(std::int64_t b, std::int64_t n) noexcept {
  // With n = 5, -2 becomes 3, -9 becomes 0 and 8 becomes 5.
  if (b < 0) {
    if (b <= -n) return 0;  // n + b would not be positive (and cannot overflow here)
    return n + b;
  }
  return b > n ? n : b;
}

}  // namespace

std::size_t char_count(std::string_view text) noexcept {
  fn::StepCheck check;
  std::size_t n = 0;
  for (unsigned char c : text) {
    if (!check.keep_going()) break;
    // Continuation bytes have the form 10xxxxxx and are skipped, so the pair 0xC3 0xA9 counts
    // once.
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

// The result points into `c`, so it is usable only while `c` lives unchanged. A Null collection
// gives Null before the index type is looked at.
QueryResultOr<const Value*> index_lookup(const Value& c, const Value& i) {
  switch (c.kind()) {
    case ValueKind::Null:
      return nullptr;
    case ValueKind::List:
      if (i.is_int()) {
        const ValueList& list = c.as_list();
        const auto n = static_cast<std::int64_t>(list.size());
        std::int64_t k = i.as_int();
        // With n = 3, -1 becomes 2, while -4 becomes -1 and so ends as Null on the next line.
        if (k < 0) k = k < -n ? -1 : n + k;  // no overflow: -n <= k < 0 here
        if (k < 0 || k >= n) return nullptr;
        return &list[static_cast<std::size_t>(k)];
      }
      break;
    case ValueKind::Map:
      if (i.is_string()) return map_lookup(c.as_map(), i);
      break;
    case ValueKind::Node:
      if (i.is_string()) return map_lookup(c.as_node().properties, i);
      break;
    case ValueKind::Relationship:
      if (i.is_string()) return map_lookup(c.as_relationship().properties, i);
      break;
    default:
      break;
  }
  // Pairings that matched no case end here. A Null index gives Null even on a kind that cannot be
  // indexed.
  if (i.is_null()) return nullptr;
  return std::unexpected(QueryError::type(std::format("Cannot index {} with {}", c.type_name(), i.type_name())));
}

QueryResultOr<Value> index_value(const Value& c, const Value& i) {
  auto p = index_lookup(c, i);
  if (!p) return std::unexpected(std::move(p.error()));
  return *p ? **p : Value();
}

QueryError not_sliceable_error(const Value& collection) {
  return QueryError::type("Cannot slice " + std::string(collection.type_name()) + ", expected list or string");
}

QueryResultOr<std::int64_t> slice_bound_value(const Value& bound, const char* which) {
  if (!bound.is_int()) {
    return std::unexpected(
        QueryError::type(std::string("Slice ") + which + " must be integer, got " + std::string(bound.type_name())));
  }
  return bound.as_int();
}

Value slice_value(const Value& c, std::optional<std::int64_t> start, std::optional<std::int64_t> end) {
  // The length in elements, or in characters.
  const bool list = c.is_list();
  const std::string_view text = list ? std::string_view() : std::string_view(c.as_string());
  // In ASCII text characters and bytes coincide, so size() is the length and substr can cut
  // without a walk.
  const bool ascii = !list && is_ascii(text);
  const auto n = static_cast<std::int64_t>(list ? c.as_list().size() : ascii ? text.size() : char_count(text));
  const std::int64_t s = start ? normalise_slice_bound(*start, n) : 0;
  const std::int64_t e = end ? normalise_slice_bound(*end, n) : n;
  // Also takes crossed bounds, such as [4..2], and must precede the casts below, where a negative
  // e - s would become a huge size.
  if (s >= e) return list ? Value::list({}) : Value::string(std::string());
  if (s == 0 && e == n) return c;
  if (list) {
    auto items = fn::copy_items(c.as_list(), static_cast<std::size_t>(s), static_cast<std::size_t>(e));
    return items ? Value::list(std::move(*items)) : Value();
  }
  if (ascii) return Value::string(text.substr(static_cast<std::size_t>(s), static_cast<std::size_t>(e - s)));
  std::size_t from = byte_offset(text, s);
  // The second walk starts at `from`, not at 0. For [1..2] of a text with bytes 61 C3 A9 62, from
  // is 1 and to is 1 + 2 = 3.
  std::size_t to = from + byte_offset(text.substr(from), e - s);
  return Value::string(text.substr(from, to - from));
}

QueryResultOr<Value> membership(const Value& candidate, const Value& container) {
  switch (container.kind()) {
    case ValueKind::Null:
      return Value();
    case ValueKind::String:
      if (candidate.is_null()) return Value();
      if (!candidate.is_string()) return Value::boolean(false);
      return Value::boolean(fn::find_text(container.as_string(), candidate.as_string()) != std::string::npos);
    case ValueKind::List: {
      const ValueList& list = container.as_list();
      // Null IN [] is false, as there is nothing to compare with; in a non-empty list the answer
      // is unknown, hence Null.
      if (candidate.is_null()) return list.empty() ? Value::boolean(false) : Value();
      bool saw_null = false;
      fn::StepCheck check;
      for (const Value& element : list) {
        if (!check.keep_going()) return fn::interrupted();
        Value eq = ternary_equal(candidate, element);
        if (eq.is_null()) {
          // An unknown comparison must not end the loop, since a later element may still match: 2
          // IN [null, 2] is true, 3 IN [null, 2] is Null.
          saw_null = true;
        } else if (eq.as_bool()) {
          return Value::boolean(true);
        }
      }
      return saw_null ? Value() : Value::boolean(false);
    }
    default:
      return std::unexpected(QueryError::type(std::format("IN requires a list or string, got {}", container.type_name())));
  }
}

}  // namespace vyn
