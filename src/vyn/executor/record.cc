#include "vyn/executor/record.h"

#include <algorithm>

#include "vyn/result/value_key.h"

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

Record Record::with(std::string_view name, Value value) const {
  Record out;
  out.columns.reserve(columns.size() + 1);
  out.values.reserve(values.size() + 1);
  out.columns.insert(out.columns.end(), columns.begin(), columns.end());
  for (const auto& e : values) out.values.push_back_unique(e.key, e.value);
  out.insert_str(name, std::move(value));
  return out;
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
  std::string text;
  retain_first_seen(records, [&](const Record& r) {
    text.clear();
    r.append_debug_string(text);
    return seen.insert(text).second;
  });
}

namespace {

// Record identity without building texts: two records have equal debug
// texts exactly when their column lists are equal and their value entries
// agree in order, by key and by same_debug_key.
struct RecordKeyHash {
  std::size_t operator()(const Record* r) const noexcept {
    KeyHashBuilder h;
    for (const std::string& c : r->columns) h.add_text(c);
    for (const auto& e : r->values) {
      h.add_text(e.key);
      h.add(e.value);
    }
    return h.hash();
  }
};

struct RecordKeyEq {
  bool operator()(const Record* a, const Record* b) const noexcept {
    if (a->columns != b->columns || a->values.size() != b->values.size()) return false;
    for (std::size_t i = 0; i < a->values.size(); ++i) {
      const auto& ea = a->values.entry_at(i);
      const auto& eb = b->values.entry_at(i);
      if (ea.key != eb.key || !same_debug_key(ea.value, eb.value)) return false;
    }
    return true;
  }
};

}  // namespace

void retain_distinct_records(Records& records) {
  std::unordered_set<const Record*, RecordKeyHash, RecordKeyEq> seen;
  seen.reserve(records.size());
  retain_first_seen(records, [&](const Record& r) { return seen.insert(&r).second; });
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
