#include "vyn/executor/functions/list_functions.h"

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

QueryResultOr<Value> char_count_value(std::string_view text) {
  const std::size_t n = char_count(text);
  if (runtime::stop_requested()) return fn::interrupted();
  return Value::integer(count_of(n));
}

// size() of a list or a string, and length() (`path`) also of a path.
QueryResultOr<Value> size_of(std::string_view name, bool path, FunctionArgs& args) {
  if (args.size() != 1) return fn::exactly_one(name);
  const Value& v = args[0];
  switch (v.kind()) {
    case ValueKind::Null: return Value();
    case ValueKind::Path:
      if (path) return Value::integer(count_of(v.as_path().relationships.size()));
      break;
    case ValueKind::List: return Value::integer(count_of(v.as_list().size()));
    case ValueKind::String: return char_count_value(v.as_string());
    default: break;
  }
  return fn::requires_kind(name, path ? "a path, string, or list" : "a list or string", v);
}

enum class Pick { Head, Last, Tail };

QueryResultOr<Value> pick(std::string_view name, Pick which, FunctionArgs& args) {
  if (args.size() != 1) return fn::exactly_one(name);
  Value& v = args[0];
  if (v.is_null()) return Value();
  if (!v.is_list()) return fn::requires_kind(name, "a list", v);
  const ValueList& items = v.as_list();
  switch (which) {
    case Pick::Head: return items.empty() ? Value() : items.front();
    case Pick::Last: return items.empty() ? Value() : items.back();
    case Pick::Tail: {
      if (items.size() <= 1) return Value::list({});
      auto rest = fn::copy_items(items, 1, items.size());
      if (!rest) return std::unexpected(std::move(rest.error()));
      return Value::list(std::move(*rest));
    }
  }
  return Value();
}

QueryResultOr<Value> range_function(FunctionArgs args) {
  if (args.size() != 2 && args.size() != 3) return fn::invalid("range", "() requires 2 or 3 arguments");
  for (const Value& a : args) {
    if (a.is_null()) return Value();
    if (!a.is_int()) return fn::requires_kind("range", "integers", a);
  }
  const std::int64_t start = args[0].as_int();
  const std::int64_t end = args[1].as_int();
  const std::int64_t step = args.size() == 3 ? args[2].as_int() : 1;
  if (step == 0) return fn::invalid("range", "() step cannot be 0");
  if ((step > 0 && start > end) || (step < 0 && start < end)) return Value::list({});
  // Every value lies between the bounds, so none overflows; the count is
  // computed in 128 bits and bounded before anything is allocated.
  const __int128 span = static_cast<__int128>(end) - start;
  const __int128 count = span / step + 1;
  if (count > static_cast<__int128>(fn::kMaxListResult)) {
    return fn::invalid("range", "() would produce more than " + std::to_string(fn::kMaxListResult) + " elements");
  }
  ValueList out;
  out.reserve(static_cast<std::size_t>(count));
  __int128 value = start;
  for (__int128 i = 0; i < count; ++i, value += step) {
    if (i % fn::kCheckEvery == 0 && !runtime::keep_going()) return std::unexpected(runtime::interrupted());
    out.push_back(Value::integer(static_cast<std::int64_t>(value)));
  }
  return Value::list(std::move(out));
}

QueryResultOr<Value> reverse_function(FunctionArgs args) {
  if (args.empty()) return fn::exactly_one("reverse");
  Value& v = args[0];
  if (!v.is_null() && !v.is_string() && !v.is_list()) {
    return fn::requires_kind("reverse", "a string or list", v);
  }
  if (args.size() != 1) return fn::exactly_one("reverse");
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
QueryResultOr<Value> path_members(std::string_view name, FunctionArgs args) {
  if (args.size() != 1) return fn::exactly_one(name);
  const Value& v = args[0];
  if (v.is_null()) return Value();
  if (!v.is_path()) return fn::requires_kind(name, "a path", v);
  const auto& members = v.as_path().*Member;
  return Value::list(ValueList(members.begin(), members.end()));
}

QueryResultOr<Value> extract_function(FunctionArgs) {
  return std::unexpected(
      QueryError::invalid_argument("extract() is implemented via list comprehension syntax: [x IN list | expression]"));
}

}  // namespace

void register_list_functions(FunctionTable& table) {
  table.add("reverse", reverse_function);
  table.add("size", [](FunctionArgs a) { return size_of("size", false, a); });
  table.add("length", [](FunctionArgs a) { return size_of("length", true, a); });
  table.add("head", [](FunctionArgs a) { return pick("head", Pick::Head, a); });
  table.add("tail", [](FunctionArgs a) { return pick("tail", Pick::Tail, a); });
  table.add("last", [](FunctionArgs a) { return pick("last", Pick::Last, a); });
  table.add("range", range_function);
  table.add("nodes", [](FunctionArgs a) { return path_members<&PathValue::nodes>("nodes", a); });
  table.add("relationships",
            [](FunctionArgs a) { return path_members<&PathValue::relationships>("relationships", a); });
  table.add("extract", extract_function);
}

}  // namespace vyn
