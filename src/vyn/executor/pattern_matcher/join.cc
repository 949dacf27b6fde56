#include "vyn/executor/pattern_matcher/join.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vyn/executor/plan_rules.h"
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
// (left-major, right in order); none when the join does not qualify.
std::optional<Records> hash_join(const Records& left, const Records& right) {
  if (left.size() < kHashJoinMin || right.size() < kHashJoinMin || !rule_enabled(PlanRule::HashJoin)) {
    return std::nullopt;
  }
  const std::vector<std::string_view> left_names = visible_names(left.front());
  const std::vector<std::string_view> right_names = visible_names(right.front());
  std::vector<std::string_view> shared;
  for (std::string_view name : right_names) {
    if (left.front().get(name) != nullptr) shared.push_back(name);
  }
  if (shared.empty() || !all_bind(left, left_names) || !all_bind(right, right_names)) return std::nullopt;
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> by_hash;
  for (std::size_t i = 0; i < right.size(); ++i) {
    const auto h = entity_hash(right[i], shared);
    if (!h) return std::nullopt;
    by_hash[*h].push_back(i);
  }
  std::vector<std::uint64_t> left_hashes;
  left_hashes.reserve(left.size());
  for (const Record& l : left) {
    const auto h = entity_hash(l, shared);
    if (!h) return std::nullopt;
    left_hashes.push_back(*h);
  }
  Records out;
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (!runtime::keep_going()) return out;  // the caller fails the query
    auto it = by_hash.find(left_hashes[i]);
    if (it == by_hash.end()) continue;
    for (std::size_t j : it->second) {
      if (agree(left[i], right[j])) out.push_back(merged(left[i], right[j]));
    }
  }
  return out;
}

}  // namespace

Records join_records(Records left, Records right) {
  Records out;
  if (left.empty() || right.empty()) return out;
  // The common first join: one empty record on the left.
  if (left.size() == 1 && left.front().empty()) return right;
  if (auto joined = hash_join(left, right)) return std::move(*joined);
  for (const Record& l : left) {
    for (const Record& r : right) {
      if (!runtime::keep_going()) return out;  // the caller fails the query
      if (!agree(l, r)) continue;
      out.push_back(merged(l, r));
    }
  }
  return out;
}

}  // namespace vyn
