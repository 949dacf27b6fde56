#include "vyn/runtime/interrupt.h"
#include "vyn/executor/pattern_matcher/join.h"

#include <string_view>
#include <utility>

namespace vyn {

namespace {

bool agree(const Record& left, const Record& right) {
  for (const auto& entry : right.values) {
    if (std::string_view(entry.key).starts_with("__")) continue;
    const Value* mine = left.get(entry.key);
    if (mine != nullptr && !(*mine == entry.value)) return false;
  }
  return true;
}

}  // namespace

Records join_records(Records left, Records right) {
  Records out;
  if (left.empty() || right.empty()) return out;
  // The common first join: one empty record on the left.
  if (left.size() == 1 && left.front().empty()) return right;
  for (const Record& l : left) {
    for (const Record& r : right) {
      if (!runtime::keep_going()) return out;  // the caller fails the query
      if (!agree(l, r)) continue;
      Record merged = l;
      for (const auto& entry : r.values) merged.insert(entry.key, entry.value);
      out.push_back(std::move(merged));
    }
  }
  return out;
}

}  // namespace vyn
