/*
 * Implements rows as a shared layout of names plus a vector of values, and the steps that keep the
 * two in line. Binding or unbinding a name moves the row to another layout and makes the matching
 * change to its values, so slot i of the layout names value i. Layouts find their successors
 * through weak references under a lock, with a per-thread cache in front for appending. Distinct
 * rows are found by hashing columns, names and values in the order the debug text shows them.
 */
#include "vyn/executor/record.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_set>

#include "vyn/result/value_key.h"
#include "vyn/runtime/per_thread.h"

namespace vyn {

const RowLayoutPtr& RowLayout::empty() {
  // Allocated once and not deleted, so the returned reference stays valid even while other static
  // objects are destroyed.
  static const auto* layout = new RowLayoutPtr(std::make_shared<const RowLayout>());
  return *layout;
}

// The index keys are views into names_, so this runs only once names_ is final. Below 12 names the
// index stays empty and find() scans instead.
void RowLayout::build_index() {
  index_.clear();
  if (names_.size() < kIndexFrom) return;
  index_.reserve(names_.size());
  for (std::size_t i = 0; i < names_.size(); ++i) index_.emplace(names_[i], i);
}

RowLayoutPtr RowLayout::appended(std::string_view name) const {
  std::lock_guard lock(mu_);
  for (auto& [known, layout] : next_) {
    if (known != name) continue;
    // An expired entry does not end the search: the same name may have been remembered again
    // further on, and otherwise a new layout is made.
    if (auto alive = layout.lock()) return alive;
  }
  auto out = std::make_shared<RowLayout>();
  out->names_.reserve(names_.size() + 1);
  out->names_ = names_;
  out->names_.emplace_back(name);
  // A separate column list exists only where it differs from the slot order, and then both lists
  // must get the new name.
  if (columns_) {
    out->columns_ = *columns_;
    out->columns_->emplace_back(name);
  }
  out->build_index();
  // Forget layouts no row uses any more; remember a bounded number.
  std::erase_if(next_, [](const auto& e) { return e.second.expired(); });
  // With 32 successors still in use the new layout is returned without being remembered, so a
  // later call for the same name may give a different pointer. Equal names therefore do not imply
  // equal layouts.
  if (next_.size() < kMaxRemembered) next_.emplace_back(std::string(name), out);
  return out;
}

RowLayoutPtr RowLayout::extend(const RowLayoutPtr& from, std::string_view name) {
  // Direct-mapped by layout and name, per thread (none: every step takes the lock). An entry
  // holds both layouts, so its `from` cannot be freed and its address taken by another layout.
  struct Step {
    RowLayoutPtr from, to;
    std::string name;
  };
  static constexpr std::size_t kSteps = 64;
  const RowLayoutPtr& base = from ? from : empty();
  auto* steps = runtime::PerThread<std::array<Step, kSteps>>::get();
  if (steps == nullptr) return base->appended(name);
  // A cheap spread of the name (its length and ends): a collision only
  // costs a lookup under the lock.
  const std::size_t spread = name.empty() ? 0 : name.size() * 31 + static_cast<unsigned char>(name.front()) * 7 +
                                                    static_cast<unsigned char>(name.back());
  // The shift drops low address bits, which alignment tends to make the same for every layout.
  const std::size_t h = (spread ^ (reinterpret_cast<std::uintptr_t>(base.get()) >> 4)) % kSteps;
  Step& step = (*steps)[h];
  // An unused entry has a null from and cannot match, as base is never null here.
  if (step.from == base && step.name == name) return step.to;
  RowLayoutPtr to = base->appended(name);
  step.from = base;
  step.to = to;
  step.name.assign(name);
  return to;
}

// The slot must be a valid one. Removing slot 1 from a, b, c, d gives the slots a, d, c and the
// columns a, c, d.
RowLayoutPtr RowLayout::removed(std::size_t slot) const {
  std::lock_guard lock(mu_);
  for (auto& [known, layout] : without_) {
    if (known != slot) continue;
    if (auto alive = layout.lock()) return alive;
  }
  auto out = std::make_shared<RowLayout>();
  out->names_ = names_;
  const std::string name = names_[slot];
  if (slot + 1 != out->names_.size()) out->names_[slot] = std::move(out->names_.back());
  out->names_.pop_back();
  std::vector<std::string> columns = this->columns();
  std::erase(columns, name);
  // Stored only when the orders differ, so in_slot_order() becomes true again once they agree:
  // dropping c from the slots a, d, c leaves a, d in both.
  if (columns != out->names_) out->columns_ = std::move(columns);
  out->build_index();
  // Rows that drop the same column share one layout, so what is settled per
  // layout downstream (compiled expressions, slot reads) stays settled.
  std::erase_if(without_, [](const auto& e) { return e.second.expired(); });
  if (without_.size() < kMaxRemembered) without_.emplace_back(slot, out);
  return out;
}

void Record::insert(std::string_view name, Value value) {
  if (Value* existing = get(name)) {
    *existing = std::move(value);
    return;
  }
  layout_ = RowLayout::extend(layout_, name);
  slots_.push_back(std::move(value));
}

void Record::insert(std::string_view name, Value value, LayoutStep& step) {
  if (Value* existing = get(name)) {
    *existing = std::move(value);
    return;
  }
  // The step compares only the layout it came from, not the name, so one step object must be used
  // with one name.
  layout_ = step.to(layout_, name);
  slots_.push_back(std::move(value));
}

void Record::merge(Record other) {
  // Taking other over whole is right only if its columns are in slot order, because inserting slot
  // by slot would bind them in that order.
  if (empty() && (!other.layout_ || other.layout_->in_slot_order())) {
    *this = std::move(other);
    return;
  }
  for (std::size_t i = 0; i < other.slots_.size(); ++i) insert(other.name_at(i), std::move(other.slots_[i]));
}

void Record::remove(std::string_view name) {
  if (!layout_) return;
  const std::size_t slot = layout_->find(name);
  if (slot == RowLayout::npos) return;
  layout_ = layout_->removed(slot);
  // Mirrors the move RowLayout::removed makes with the names; the two must stay alike or values
  // end up under wrong names. The test avoids moving the last value onto itself.
  if (slot + 1 != slots_.size()) slots_[slot] = std::move(slots_.back());
  slots_.pop_back();
}

void Record::append_debug_string(std::string& out) const {
  out += "Record { columns: [";
  bool first = true;
  for (const auto& c : columns()) {
    if (!first) out += ", ";
    first = false;
    append_debug_text(out, c);
  }
  out += "], values: {";
  first = true;
  // Values are listed in slot order while the columns above are in binding order, so two rows with
  // the same bindings can still differ in text.
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (!first) out += ", ";
    first = false;
    append_debug_text(out, name_at(i));
    out += ": ";
    slots_[i].append_debug_string(out);
  }
  out += "} }";
}

std::string Record::debug_string() const {
  std::string out;
  append_debug_string(out);
  return out;
}

Records single_empty_record() {
  Records out;
  out.emplace_back();
  return out;
}

namespace {

// Record identity without building texts: two records have equal debug
// texts exactly when their column lists are equal and their value entries
// agree in order, by key and by same_debug_key.
struct RecordKeyHash {
  std::size_t operator()(const Record* r) const {
    KeyHashBuilder h;
    // Hashes the same things RecordKeyEq compares, so that equal rows land in the same bucket.
    for (const std::string& c : r->columns()) h.add_text(c);
    for (std::size_t i = 0; i < r->size(); ++i) {
      h.add_text(r->name_at(i));
      h.add(r->value_at(i));
    }
    return h.hash();
  }
};

struct RecordKeyEq {
  bool operator()(const Record* a, const Record* b) const {
    if (a->size() != b->size()) return false;
    // Rows sharing a layout need no name comparison. Rows without slots skip it too, so one with
    // no layout equals one with the empty layout.
    if (a->layout() != b->layout() && a->size() != 0) {
      if (a->columns() != b->columns()) return false;
      for (std::size_t i = 0; i < a->size(); ++i) {
        if (a->name_at(i) != b->name_at(i)) return false;
      }
    }
    for (std::size_t i = 0; i < a->size(); ++i) {
      if (!same_debug_key(a->value_at(i), b->value_at(i))) return false;
    }
    return true;
  }
};

}  // namespace

void retain_distinct_records(Records& records) {
  std::unordered_set<const Record*, RecordKeyHash, RecordKeyEq> seen;
  seen.reserve(records.size());
  // The set holds addresses of the records, which works because retain_first_seen asks about every
  // record before it moves one.
  retain_first_seen(records, [&](const Record& r) { return seen.insert(&r).second; });
}

bool is_truthy(const Value& value) {
  switch (value.kind()) {
    case ValueKind::Null: return false;
    case ValueKind::Boolean: return value.as_bool();
    case ValueKind::Integer: return value.as_int() != 0;
    // Written as a negated equality because NaN == 0.0 is false, which makes NaN true, while -0.0
    // == 0.0 holds.
    case ValueKind::Float: return !(value.as_float() == 0.0);
    case ValueKind::String: return !value.as_string().empty();
    case ValueKind::List: return !value.as_list().empty();
    case ValueKind::Map: return !value.as_map().empty();
    default: return true;
  }
}

}  // namespace vyn
