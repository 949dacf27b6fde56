#include "vyn/executor/record.h"

#include <algorithm>

namespace vyn {

void Record::insert(std::string name, Value value) {
  if (Value* existing = values.find(name)) {
    *existing = std::move(value);
    return;
  }
  columns.push_back(name);
  values.push_back_unique(std::move(name), std::move(value));
}

void Record::insert_str(std::string_view name, Value value) {
  if (Value* existing = values.find(name)) {
    *existing = std::move(value);
    return;
  }
  columns.emplace_back(name);
  values.push_back_unique(std::string(name), std::move(value));
}

void Record::merge(Record other) {
  for (auto& entry : other.values) {
    insert(std::move(const_cast<std::string&>(entry.key)), std::move(entry.value));
  }
}

void Record::remove(std::string_view name) {
  auto pos = values.position(name);
  if (!pos) return;
  std::size_t n = values.size();
  if (*pos + 1 == n) {
    values.remove(name);
  } else {
    ValueMap rebuilt;
    rebuilt.reserve(n - 1);
    for (std::size_t i = 0; i + 1 < n; ++i) {
      std::size_t from = i == *pos ? n - 1 : i;
      const auto& e = values.entry_at(from);
      rebuilt.push_back_unique(e.key, std::move(values.value_at(from)));
    }
    values = std::move(rebuilt);
  }
  remove_column_name(columns, name);
}

void Record::append_debug_string(std::string& out) const {
  out += "Record { columns: [";
  bool first = true;
  for (const auto& c : columns) {
    if (!first) out += ", ";
    first = false;
    append_debug_text(out, c);
  }
  out += "], values: {";
  first = true;
  for (const auto& e : values) {
    if (!first) out += ", ";
    first = false;
    append_debug_text(out, e.key);
    out += ": ";
    e.value.append_debug_string(out);
  }
  out += "} }";
}

std::string Record::debug_string() const {
  std::string out;
  append_debug_string(out);
  return out;
}

void remove_column_name(std::vector<std::string>& columns, std::string_view name) {
  std::erase_if(columns, [&](const std::string& c) { return c == name; });
}

Records single_empty_record() {
  Records out;
  out.emplace_back();
  return out;
}

void retain_distinct_records(Records& records, std::unordered_set<std::string>& seen) {
  std::size_t kept = 0;
  std::string text;
  for (std::size_t i = 0; i < records.size(); ++i) {
    text.clear();
    records[i].append_debug_string(text);
    if (!seen.insert(text).second) continue;
    if (kept != i) records[kept] = std::move(records[i]);
    ++kept;
  }
  records.erase(records.begin() + static_cast<std::ptrdiff_t>(kept), records.end());
}

void retain_distinct_records(Records& records) {
  std::unordered_set<std::string> seen;
  retain_distinct_records(records, seen);
}

Records distinct_records(Records records) {
  retain_distinct_records(records);
  return records;
}

std::vector<std::string> strings_from_set(const std::unordered_set<std::string>& set) {
  return std::vector<std::string>(set.begin(), set.end());
}

bool is_truthy(const Value& value) {
  switch (value.kind()) {
    case ValueKind::Null: return false;
    case ValueKind::Boolean: return value.as_bool();
    case ValueKind::Integer: return value.as_int() != 0;
    case ValueKind::Float: return !(value.as_float() == 0.0);
    case ValueKind::String: return !value.as_string().empty();
    case ValueKind::List: return !value.as_list().empty();
    case ValueKind::Map: return !value.as_map().empty();
    default: return true;
  }
}

}  // namespace vyn
