#include "vyn/executor/pattern_matcher/join.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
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

// A sink that gathers the pairs into `out`. An interrupted join keeps those
// made so far: the caller fails the query.
JoinSink gather_into(Records& out) {
  return [&out](Record&& pair) -> QueryResultOr<void> {
    out.push_back(std::move(pair));
    return {};
  };
}

std::uint64_t mix(std::uint64_t h, std::uint64_t k) { return h ^ (k + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2)); }

// Integers and Floats hash by the bits of their Float value: two numbers
// = finds equal have the same one.
std::optional<std::uint64_t> number_hash(double d) {
  if (std::isnan(d)) return std::nullopt;
  if (d == 0) d = 0;  // -0.0
  return std::bit_cast<std::uint64_t>(d);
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
  // Integers and Strings compared without a copy of either value.
  if (a.stored == nullptr && b.stored == nullptr) {
    if (a.value.is_int() && b.value.is_int()) return a.value.as_int() == b.value.as_int();
    if (a.value.is_string() && b.value.is_string()) return a.value.as_string() == b.value.as_string();
  }
  Value made_a, made_b;
  const Value& left = a.stored != nullptr ? (made_a = a.stored->to_value()) : a.value;
  const Value& right = b.stored != nullptr ? (made_b = b.stored->to_value()) : b.value;
  const Value eq = ternary_equal(left, right);
  if (!eq.is_bool()) return std::nullopt;
  return eq.as_bool();
}

std::optional<std::uint64_t> keys_hash(std::span<const EqualityKey> keys, std::uint64_t seed) {
  for (const EqualityKey& k : keys) {
    if (!k.hash) return std::nullopt;
    seed = mix(seed, *k.hash);
  }
  return seed;
}

std::shared_ptr<const CompiledExpr> compile_record_check(const ast::Expression& conjunct,
                                                         const EntityReadPlan& records, const Scope& scope,
                                                         const Symbols& names, const EngineChoices& choices) {
  auto compiled = CompiledExpr::compile_filter(conjunct, records, scope, names, choices, {});
  if (!compiled) return nullptr;
  return std::make_shared<const CompiledExpr>(std::move(*compiled));
}

int check_records(const CompiledExpr& check, const EntityRow& row) { return check.filter(row, {}); }

namespace {

// Below this many records on either side a join on shared names alone is
// as quick as a nested loop.
constexpr std::size_t kHashJoinMin = 64;

// What a join pairs through its hash table: the names both sides bind
// where every record binds the same names and the join is large enough
// (hash_join), and the equality keys.
struct JoinOn {
  std::vector<std::string_view> shared;
  std::span<const EntityKeyRead> left_keys, right_keys;
  bool any() const { return !shared.empty() || !left_keys.empty(); }
};

JoinOn join_on(const Records& left, const Records& right, std::span<const EntityKeyRead> left_keys,
               std::span<const EntityKeyRead> right_keys, const EngineChoices& choices) {
  JoinOn on{{}, left_keys, right_keys};
  if (left.size() < kHashJoinMin || right.size() < kHashJoinMin || !choices.hash_join) return on;
  const std::vector<std::string_view> left_names = visible_names(left.front());
  const std::vector<std::string_view> right_names = visible_names(right.front());
  for (std::string_view name : right_names) {
    if (left.front().get(name) != nullptr) on.shared.push_back(name);
  }
  if (!all_bind(left, left_names) || !all_bind(right, right_names)) on.shared.clear();
  return on;
}

// The key `read` gives record `r`: the property of the node or
// relationship it binds (Null where it binds neither).
EqualityKey record_key(const Record& r, EntityKeyRead read) {
  const Value* v = r.get(read.variable);
  const Value* found = nullptr;
  if (v != nullptr && v->is_node()) {
    found = v->as_node().properties.find(read.key);
  } else if (v != nullptr && v->is_relationship()) {
    found = v->as_relationship().properties.find(read.key);
  }
  return equality_key(found != nullptr ? *found : Value());
}

// The hash of `r`'s shared entities (equal ids hash alike) and keys, or
// none where a shared value is no node or relationship or a key has no
// hash. The keys go to `keys`.
std::optional<std::uint64_t> record_hash(const Record& r, std::span<const std::string_view> shared,
                                         std::span<const EntityKeyRead> reads, std::vector<EqualityKey>& keys) {
  std::uint64_t h = 1469598103934665603ull;
  bool hashed = true;
  for (std::string_view name : shared) {
    const Value* v = r.get(name);
    if (v->is_node()) {
      h = mix(h, v->as_node().id * 2);
    } else if (v->is_relationship()) {
      h = mix(h, v->as_relationship().id * 2 + 1);
    } else {
      hashed = false;
    }
  }
  for (const EntityKeyRead& read : reads) keys.push_back(record_key(r, read));
  if (!hashed) return std::nullopt;
  return keys_hash(std::span<const EqualityKey>(keys).last(reads.size()), h);
}

}  // namespace

QueryResultOr<void> join_records_each(const Records& left, const Records& right, const JoinSink& sink,
                                      const EngineChoices& choices, std::span<const EntityKeyRead> left_keys,
                                      std::span<const EntityKeyRead> right_keys) {
  if (left.empty() || right.empty()) return {};
  // The common first join: one empty record on the left.
  if (left.size() == 1 && left.front().empty()) {
    for (const Record& r : right) {
      if (auto done = sink(Record(r)); !done) return done;
    }
    return {};
  }
  const JoinOn on = join_on(left, right, left_keys, right_keys, choices);
  // Right records by hash, each list in right order; `others`: those
  // without a hash, which every left record is tried with. Joined on
  // nothing, every left record is tried with every right one.
  const std::size_t width = on.right_keys.size();
  std::vector<EqualityKey> right_held, left_held;
  right_held.reserve(right.size() * width);
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> by_hash;
  std::vector<std::size_t> all, others;
  for (std::size_t i = 0; i < right.size(); ++i) {
    all.push_back(i);
    if (!on.any()) continue;
    if (const auto h = record_hash(right[i], on.shared, on.right_keys, right_held)) {
      by_hash[*h].push_back(i);
    } else {
      others.push_back(i);
    }
  }
  static const std::vector<std::size_t> kNone;
  for (const Record& l : left) {
    left_held.clear();
    const auto h = on.any() ? record_hash(l, on.shared, on.left_keys, left_held) : std::nullopt;
    const std::vector<std::size_t>* same = &all;
    const std::vector<std::size_t>* also = &kNone;
    if (h) {
      auto it = by_hash.find(*h);
      same = it == by_hash.end() ? &kNone : &it->second;
      also = &others;
    }
    // The two ordered lists merged: the pairs in right order. A pair two
    // keys tell apart has that equality false.
    std::size_t a = 0, b = 0;
    while (a < same->size() || b < also->size()) {
      if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
      const bool take_same = b == also->size() || (a < same->size() && (*same)[a] < (*also)[b]);
      const std::size_t i = take_same ? (*same)[a++] : (*also)[b++];
      if (!agree(l, right[i])) continue;
      bool apart = false;
      for (std::size_t k = 0; k < width && !apart; ++k) {
        const EqualityKey& x = left_held[k];
        const EqualityKey& y = right_held[i * width + k];
        apart = x.hash && y.hash && keys_equal(x, y) == false;
      }
      if (apart) continue;
      if (auto done = sink(merged(l, right[i])); !done) return done;
    }
  }
  return {};
}

Records join_records(Records left, Records right, const EngineChoices& choices,
                     std::span<const EntityKeyRead> left_keys, std::span<const EntityKeyRead> right_keys) {
  if (left.size() == 1 && left.front().empty() && !right.empty()) return right;
  Records out;
  (void)join_records_each(left, right, gather_into(out), choices, left_keys, right_keys);
  return out;
}

}  // namespace vyn
