#include "vyn/executor/pattern_matcher/join.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "vyn/executor/entity_row.h"
#include "vyn/executor/evaluator/compiled_expression.h"
#include "vyn/executor/evaluator/operators.h"
#include "vyn/runtime/interrupt.h"

namespace vyn {

namespace {

bool hidden(std::string_view name) { return name.starts_with("__"); }

bool agree(const Record& left, const Record& right) {
  for (std::size_t i = 0; i < right.size(); ++i) {
    if (hidden(right.name_at(i))) continue;
    const Value* mine = left.get(right.name_at(i));
    if (mine != nullptr && !(*mine == right.value_at(i))) return false;
  }
  return true;
}

Record merged(const Record& left, const Record& right) {
  Record out = left;
  for (std::size_t i = 0; i < right.size(); ++i) out.insert(right.name_at(i), right.value_at(i));
  return out;
}

// The names of `r` that are not hidden.
std::vector<std::string_view> visible_names(const Record& r) {
  std::vector<std::string_view> names;
  for (std::size_t i = 0; i < r.size(); ++i) {
    if (!hidden(r.name_at(i))) names.push_back(r.name_at(i));
  }
  return names;
}

// Whether every record binds exactly `names` (beside hidden names).
bool all_bind(const Records& records, const std::vector<std::string_view>& names) {
  for (const Record& r : records) {
    std::size_t visible = 0;
    for (std::size_t i = 0; i < r.size(); ++i) visible += hidden(r.name_at(i)) ? 0 : 1;
    if (visible != names.size()) return false;
    for (std::string_view name : names) {
      if (r.get(name) == nullptr) return false;
    }
  }
  return true;
}

// A hash of the values of `r` under `shared`, or none when one is not a
// node or relationship. Equal values (Value::eq: equal ids) hash alike.
std::optional<std::uint64_t> entity_hash(const Record& r, const std::vector<std::string_view>& shared) {
  std::uint64_t h = 1469598103934665603ull;
  for (std::string_view name : shared) {
    const Value* v = r.get(name);
    std::uint64_t k = 0;
    if (v->is_node()) {
      k = v->as_node().id * 2;
    } else if (v->is_relationship()) {
      k = v->as_relationship().id * 2 + 1;
    } else {
      return std::nullopt;
    }
    h ^= k + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  }
  return h;
}

// Below this many records on either side the nested loop is as quick.
constexpr std::size_t kHashJoinMin = 64;

// The join through a hash table on the shared names, when it pairs exactly
// the records the nested loop pairs: every left record binds the same
// names, every right record too, they share some, and every shared value is
// a node or a relationship (whose Value::eq is equality of ids); agree()
// still decides each pair. Pairs come in the nested loop's order
// (left-major, right in order).
// Hands the pairs to `sink` and answers true, or false (nothing handed
// out) when the join does not qualify.
QueryResultOr<bool> hash_join(const Records& left, const Records& right, const JoinSink& sink,
                              const EngineChoices& choices) {
  if (left.size() < kHashJoinMin || right.size() < kHashJoinMin || !choices.hash_join) {
    return false;
  }
  const std::vector<std::string_view> left_names = visible_names(left.front());
  const std::vector<std::string_view> right_names = visible_names(right.front());
  std::vector<std::string_view> shared;
  for (std::string_view name : right_names) {
    if (left.front().get(name) != nullptr) shared.push_back(name);
  }
  if (shared.empty() || !all_bind(left, left_names) || !all_bind(right, right_names)) return false;
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> by_hash;
  for (std::size_t i = 0; i < right.size(); ++i) {
    const auto h = entity_hash(right[i], shared);
    if (!h) return false;
    by_hash[*h].push_back(i);
  }
  std::vector<std::uint64_t> left_hashes;
  left_hashes.reserve(left.size());
  for (const Record& l : left) {
    const auto h = entity_hash(l, shared);
    if (!h) return false;
    left_hashes.push_back(*h);
  }
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
    auto it = by_hash.find(left_hashes[i]);
    if (it == by_hash.end()) continue;
    for (std::size_t j : it->second) {
      if (!agree(left[i], right[j])) continue;
      if (auto r = sink(merged(left[i], right[j])); !r) return std::unexpected(std::move(r.error()));
    }
  }
  return true;
}

// A sink that gathers the pairs into `out`. An interrupted join keeps those
// made so far: the caller fails the query.
JoinSink gather_into(Records& out) {
  return [&out](Record&& pair) -> QueryResultOr<void> {
    out.push_back(std::move(pair));
    return {};
  };
}

// The key a record gives an equality join: its integer or string value,
// or none for any other value (the pair is then left to the WHERE).
using JoinKey = std::variant<std::monostate, std::int64_t, std::string_view>;

JoinKey join_key(const Record& r, EntityKeyRead read) {
  const Value* v = r.get(read.variable);
  if (v == nullptr) return {};
  const Value* found = nullptr;
  if (v->is_node()) {
    found = v->as_node().properties.find(read.key);
  } else if (v->is_relationship()) {
    found = v->as_relationship().properties.find(read.key);
  }
  if (found == nullptr) return {};
  if (found->is_int()) return found->as_int();
  if (found->is_string()) return std::string_view(found->as_string());
  return {};
}

// The keys of a record, or none when one of them is not an integer or a
// string.
using JoinKeys = std::vector<JoinKey>;

std::optional<JoinKeys> join_keys(const Record& r, std::span<const EntityKeyRead> reads) {
  JoinKeys keys;
  keys.reserve(reads.size());
  for (const EntityKeyRead& read : reads) {
    keys.push_back(join_key(r, read));
    if (std::holds_alternative<std::monostate>(keys.back())) return std::nullopt;
  }
  return keys;
}

struct JoinKeysHash {
  std::size_t operator()(const JoinKeys& keys) const {
    std::size_t h = 1469598103934665603ull;
    for (const JoinKey& k : keys) {
      std::size_t one = 0;
      if (const auto* i = std::get_if<std::int64_t>(&k)) {
        one = std::hash<std::int64_t>{}(*i);
      } else {
        one = std::hash<std::string_view>{}(std::get<std::string_view>(k)) ^ 0x9e3779b97f4a7c15ull;
      }
      h ^= one + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    }
    return h;
  }
};

std::uint64_t mix(std::uint64_t h, std::uint64_t k) { return h ^ (k + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2)); }

// Integers and Floats hash by their Float value: two numbers = finds
// equal have the same one.
std::optional<std::uint64_t> number_hash(double d) {
  if (std::isnan(d)) return std::nullopt;
  if (d == 0) d = 0;  // -0.0
  return std::hash<double>{}(d);
}

std::uint64_t string_hash(std::string_view s) { return mix(0x51ed27ull, std::hash<std::string_view>{}(s)); }

constexpr int kMaxKeyDepth = 8;

std::optional<std::uint64_t> value_hash(const Value& v, int depth) {
  if (v.is_bool()) return v.as_bool() ? 3 : 2;
  if (v.is_number()) return number_hash(v.as_number());
  if (v.is_string()) return string_hash(v.as_string());
  if (v.is_node()) return mix(0x6e6f6465ull, v.as_node().id);
  if (v.is_relationship()) return mix(0x72656cull, v.as_relationship().id);
  if (depth >= kMaxKeyDepth) return std::nullopt;
  if (v.is_list()) {
    std::uint64_t h = mix(0x6c697374ull, v.as_list().size());
    for (const Value& item : v.as_list()) {
      const auto one = value_hash(item, depth + 1);
      if (!one) return std::nullopt;
      h = mix(h, *one);
    }
    return h;
  }
  if (v.is_map()) {
    // The entries in any order: a sum.
    std::uint64_t h = mix(0x6d6170ull, v.as_map().size());
    for (const auto& e : v.as_map()) {
      const auto one = value_hash(e.value, depth + 1);
      if (!one) return std::nullopt;
      h += mix(std::hash<std::string_view>{}(e.key), *one);
    }
    return h;
  }
  return std::nullopt;
}

}  // namespace

EqualityKey equality_key(const PropertyValue* stored) {
  EqualityKey out;
  if (stored == nullptr) return out;
  switch (stored->kind()) {
    case PropertyKind::Null: return out;
    case PropertyKind::Bool: out.hash = stored->as_bool() ? 3 : 2; break;
    case PropertyKind::Integer: out.hash = number_hash(static_cast<double>(stored->as_int())); break;
    case PropertyKind::Float: out.hash = number_hash(stored->as_float()); break;
    case PropertyKind::String: out.hash = string_hash(stored->as_string()); break;
    default: return equality_key(stored->to_value());
  }
  out.stored = stored;
  return out;
}

EqualityKey equality_key(Value value) {
  EqualityKey out;
  out.hash = value_hash(value, 0);
  out.value = std::move(value);
  return out;
}

std::optional<bool> keys_equal(const EqualityKey& a, const EqualityKey& b) {
  if (a.stored != nullptr && b.stored != nullptr && a.stored->kind() == b.stored->kind()) {
    if (a.stored->is(PropertyKind::Integer)) return a.stored->as_int() == b.stored->as_int();
    if (a.stored->is(PropertyKind::String)) return a.stored->as_string() == b.stored->as_string();
  }
  const Value left = a.stored != nullptr ? a.stored->to_value() : a.value;
  const Value right = b.stored != nullptr ? b.stored->to_value() : b.value;
  const Value eq = ternary_equal(left, right);
  if (!eq.is_bool()) return std::nullopt;
  return eq.as_bool();
}

std::shared_ptr<const CompiledExpr> compile_record_check(const ast::Expression& conjunct,
                                                         const EntityReadPlan& records, const Scope& scope,
                                                         const Symbols& names, const EngineChoices& choices) {
  auto compiled = CompiledExpr::compile_filter(conjunct, records, scope, names, choices, {});
  if (!compiled) return nullptr;
  return std::make_shared<const CompiledExpr>(std::move(*compiled));
}

int check_records(const CompiledExpr& check, const EntityRow& row) { return check.filter(row, {}); }

QueryResultOr<void> join_on_equality_each(const Records& left, const Records& right,
                                          std::span<const EntityKeyRead> left_keys,
                                          std::span<const EntityKeyRead> right_keys, const JoinSink& sink) {
  if (left.empty() || right.empty()) return {};
  // Right records by keys, each list in right order; `others`: the right
  // records with a key that is not an integer or a string, which pair with
  // every left record.
  std::unordered_map<JoinKeys, std::vector<std::size_t>, JoinKeysHash> by_keys;
  std::vector<std::size_t> others;
  for (std::size_t i = 0; i < right.size(); ++i) {
    if (auto k = join_keys(right[i], right_keys)) {
      by_keys[std::move(*k)].push_back(i);
    } else {
      others.push_back(i);
    }
  }
  static const std::vector<std::size_t> kNone;
  auto pair = [&](const Record& l, const Record& r) -> QueryResultOr<void> { return sink(merged(l, r)); };
  for (const Record& l : left) {
    if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
    const auto k = join_keys(l, left_keys);
    if (!k) {
      for (const Record& r : right) {
        if (auto done = pair(l, r); !done) return done;
      }
      continue;
    }
    auto it = by_keys.find(*k);
    const std::vector<std::size_t>& same = it == by_keys.end() ? kNone : it->second;
    // The two ordered lists merged: the pairs in right order.
    std::size_t a = 0, b = 0;
    while (a < same.size() || b < others.size()) {
      const bool take_same = b == others.size() || (a < same.size() && same[a] < others[b]);
      if (auto done = pair(l, right[take_same ? same[a++] : others[b++]]); !done) return done;
    }
  }
  return {};
}

Records join_on_equality(Records left, Records right, std::span<const EntityKeyRead> left_keys,
                         std::span<const EntityKeyRead> right_keys) {
  Records out;
  (void)join_on_equality_each(left, right, left_keys, right_keys, gather_into(out));
  return out;
}

QueryResultOr<void> join_records_each(const Records& left, const Records& right, const JoinSink& sink,
                                      const EngineChoices& choices) {
  if (left.empty() || right.empty()) return {};
  // The common first join: one empty record on the left.
  if (left.size() == 1 && left.front().empty()) {
    for (const Record& r : right) {
      if (auto done = sink(Record(r)); !done) return done;
    }
    return {};
  }
  auto hashed = hash_join(left, right, sink, choices);
  if (!hashed) return std::unexpected(std::move(hashed.error()));
  if (*hashed) return {};
  for (const Record& l : left) {
    for (const Record& r : right) {
      if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
      if (!agree(l, r)) continue;
      if (auto done = sink(merged(l, r)); !done) return done;
    }
  }
  return {};
}

Records join_records(Records left, Records right, const EngineChoices& choices) {
  if (left.size() == 1 && left.front().empty() && !right.empty()) return right;
  Records out;
  (void)join_records_each(left, right, gather_into(out), choices);
  return out;
}

}  // namespace vyn
