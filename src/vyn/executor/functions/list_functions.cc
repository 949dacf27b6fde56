/*
 * Builds the results of the built-in functions over lists, strings and paths. Most bodies here are
 * entered through fn::screened, which has already checked the argument count and kinds and
 * answered Null for a Null argument, so they read their arguments without checking again. reverse
 * and extract go into the table unscreened and do whatever checking they need themselves. Work
 * that grows with the input looks for an interrupt on the way and then fails with the interrupt
 * error instead of returning a partial result.
 */
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "vyn/executor/evaluator/collections.h"
#include "vyn/executor/functions/function_support.h"
#include "vyn/executor/functions/registry.h"

namespace vyn {

namespace {

std::int64_t count_of(std::size_t n) { return static_cast<std::int64_t>(n); }

// The stop flag is read after the count, so a query that is being stopped reports the interrupt
// and not a number.
QueryResultOr<Value> char_count_value(std::string_view text) {
  const std::size_t n = char_count(text);
  if (runtime::stop_requested()) return fn::interrupted();
  return Value::integer(count_of(n));
}

// size() of a list or a string, and length() also of a path.
QueryResultOr<Value> size_body(FunctionArgs& args) {
  const Value& v = args[0];
  if (v.is_list()) return Value::integer(count_of(v.as_list().size()));
  // Only length() gets here, as kSize refuses paths. A path counts its relationships, not its
  // nodes: three nodes joined by two relationships give 2.
  if (v.is_path()) return Value::integer(count_of(v.as_path().relationships.size()));
  // A string is all that is left, by the kinds that kSize and kLength accept.
  return char_count_value(v.as_string());
}

enum class Pick { Head, Last, Tail };

// The choice is a template argument, so that each instance is a plain function that fits fn::Body.
// An empty list gives Null for head and last, but an empty list for tail.
template <Pick which>
QueryResultOr<Value> pick(FunctionArgs& args) {
  const ValueList& items = args[0].as_list();
  switch (which) {
    case Pick::Head: return items.empty() ? Value() : items.front();
    case Pick::Last: return items.empty() ? Value() : items.back();
    case Pick::Tail: {
      // Must come before copy_items: for an empty list its `to - from` would be 0 - 1 and wrap to
      // a huge reserve.
      if (items.size() <= 1) return Value::list({});
      auto rest = fn::copy_items(items, 1, items.size());
      if (!rest) return std::unexpected(std::move(rest.error()));
      return Value::list(std::move(*rest));
    }
  }
  return Value();
}

QueryResultOr<Value> range_body(FunctionArgs& args) {
  const std::int64_t start = args[0].as_int();
  const std::int64_t end = args[1].as_int();
  const std::int64_t step = args.size() == 3 ? args[2].as_int() : 1;
  // Refused first, since the count below divides by the step.
  if (step == 0) return fn::invalid("range() step cannot be 0");
  if ((step > 0 && start > end) || (step < 0 && start < end)) return Value::list({});
  // Every value lies between the bounds, so none overflows; the count is
  // computed in 128 bits and bounded before anything is allocated.
  const __int128 span = static_cast<__int128>(end) - start;
  // The bounds check above leaves span zero or of the step's sign, so the quotient is never
  // negative. range(1, 10, 3) has span 9 and count 4 (1, 4, 7, 10); range(10, 1, -4) has span -9
  // and count 3 (10, 6, 2).
  const __int128 count = span / step + 1;
  if (count > static_cast<__int128>(fn::kMaxListResult)) {
    return fn::invalid("range() would produce more than " + std::to_string(fn::kMaxListResult) + " elements");
  }
  ValueList out;
  out.reserve(static_cast<std::size_t>(count));
  // Kept in 128 bits because the loop adds the step once more after the last element, which can
  // pass the 64-bit range when `end` is near its limit.
  __int128 value = start;
  for (__int128 i = 0; i < count; ++i, value += step) {
    if (i % fn::kCheckEvery == 0 && !runtime::keep_going()) return std::unexpected(runtime::interrupted());
    out.push_back(Value::integer(static_cast<std::int64_t>(value)));
  }
  return Value::list(std::move(out));
}

// reverse() looks at the kind of its first argument before it counts them.
constexpr fn::Signature kReverse{"reverse", 1, 1, {}, "reverse() requires a string or list, got {}", nullptr};

QueryResultOr<Value> reverse_function(FunctionArgs args) {
  if (args.empty()) return std::unexpected(fn::arity_error(kReverse));
  Value& v = args[0];
  if (!v.is_null() && !v.is_string() && !v.is_list()) return std::unexpected(fn::refusal(kReverse, v));
  // Counted only now: reverse(5, 6) has already failed for the kind of 5, while reverse(null, 1)
  // fails here for its count.
  if (args.size() != 1) return std::unexpected(fn::arity_error(kReverse));
  if (v.is_null()) return Value();
  if (v.is_list()) {
    const ValueList& items = v.as_list();
    ValueList out;
    out.reserve(items.size());
    fn::StepCheck check;
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
      if (!check.keep_going()) return fn::interrupted();
      out.push_back(*it);
    }
    return Value::list(std::move(out));
  }
  std::string_view t = v.as_string();
  std::string out;
  out.reserve(t.size());
  std::size_t end = t.size();
  fn::StepCheck check;
  // Takes whole UTF-8 characters from the back, stepping `begin` over continuation bytes
  // (10xxxxxx) to the lead byte, so the bytes inside a character keep their order. For the bytes
  // 61 C3 A9 it appends C3 A9, then 61. Reversing single bytes would break every multi-byte
  // character.
  while (end > 0) {
    if (!check.keep_going()) return fn::interrupted();
    std::size_t begin = end - 1;
    while (begin > 0 && (static_cast<unsigned char>(t[begin]) & 0xC0) == 0x80) --begin;
    out.append(t.substr(begin, end - begin));
    end = begin;
  }
  return Value::string(std::move(out));
}

// nodes(path) and relationships(path): the path's `Member` list.
template <auto Member>
QueryResultOr<Value> path_members(FunctionArgs& args) {
  // `Member` is a pointer to a data member of PathValue, so one body serves both functions; the
  // elements are copied into a new list in path order.
  const auto& members = args[0].as_path().*Member;
  return Value::list(ValueList(members.begin(), members.end()));
}

// Fails whatever it is given, Null included, because no signature screens its arguments.
QueryResultOr<Value> extract_function(FunctionArgs) {
  return std::unexpected(
      QueryError::invalid_argument("extract() is implemented via list comprehension syntax: [x IN list | expression]"));
}

using K = ValueKind;
constexpr fn::Kinds kList = fn::kinds<K::List>;
constexpr fn::Kinds kInt = fn::kinds<K::Integer>;
constexpr fn::Kinds kPath = fn::kinds<K::Path>;
constexpr fn::Signature kSize{"size", 1, 1, {fn::kinds<K::List, K::String>}, "size() requires a list or string, got {}",
                              size_body};
constexpr fn::Signature kLength{"length", 1, 1, {fn::kinds<K::Path, K::String, K::List>},
                                "length() requires a path, string, or list, got {}", size_body};
constexpr fn::Signature kHead{"head", 1, 1, {kList}, "head() requires a list, got {}", pick<Pick::Head>};
constexpr fn::Signature kTail{"tail", 1, 1, {kList}, "tail() requires a list, got {}", pick<Pick::Tail>};
constexpr fn::Signature kLast{"last", 1, 1, {kList}, "last() requires a list, got {}", pick<Pick::Last>};
// The refusal names the type, so the first Null or wrong argument decides: range(null, "a") is
// Null, range("a", null) a Type error.
constexpr fn::Signature kRange{"range", 2, 3, {kInt, kInt, kInt}, "range() requires integers, got {}", range_body};
constexpr fn::Signature kNodes{"nodes", 1, 1, {kPath}, "nodes() requires a path, got {}",
                               path_members<&PathValue::nodes>};
constexpr fn::Signature kRelationships{"relationships", 1, 1, {kPath}, "relationships() requires a path, got {}",
                                       path_members<&PathValue::relationships>};

}  // namespace

void register_list_functions(FunctionTable& table) {
  fn::add_screened<kSize, kLength, kHead, kTail, kLast, kRange, kNodes, kRelationships>(table);
  table.add("reverse", reverse_function);
  table.add("extract", extract_function);
}

}  // namespace vyn
