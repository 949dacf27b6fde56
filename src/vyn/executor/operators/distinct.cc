#include "vyn/executor/operators/distinct.h"

#include <string_view>
#include <unordered_set>

#include "vyn/result/value_key.h"

namespace vyn::ops {

namespace {

// A row's identity for DISTINCT: its visible names and values, in column
// order, without the hidden sort keys.
struct RowIdentity {
  const Record* record;
  std::size_t key_count;
};

bool is_sort_key(std::string_view name, std::size_t key_count) {
  if (key_count == 0 || !name.starts_with("__sort_") || !name.ends_with("__") || name.size() < 10) return false;
  std::string_view digits = name.substr(7, name.size() - 9);
  std::size_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<std::size_t>(c - '0');
    if (n >= key_count) return false;
  }
  return !digits.empty() && (digits.size() == 1 || digits.front() != '0');
}

// A row whose columns are its slots in order (the common projected row)
// is read by position instead of by name.
bool in_slot_order(const Record& r) { return r.layout() == nullptr || r.layout()->in_slot_order(); }

struct RowIdentityHash {
  std::size_t operator()(const RowIdentity& r) const {
    KeyHashBuilder h;
    const auto& columns = r.record->columns();
    const bool by_slot = in_slot_order(*r.record);
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const std::string& c = columns[i];
      if (is_sort_key(c, r.key_count)) continue;
      h.add_text(c);
      if (const Value* v = by_slot ? &r.record->value_at(i) : r.record->get(c)) h.add(*v);
    }
    return h.hash();
  }
};

struct RowIdentityEq {
  bool operator()(const RowIdentity& a, const RowIdentity& b) const {
    if (a.record->layout() == b.record->layout() && in_slot_order(*a.record)) {
      // One layout: the same columns at the same slots.
      const auto& columns = a.record->columns();
      for (std::size_t i = 0; i < columns.size(); ++i) {
        if (is_sort_key(columns[i], a.key_count)) continue;
        if (!same_debug_key(a.record->value_at(i), b.record->value_at(i))) return false;
      }
      return true;
    }
    const auto& ca = a.record->columns();
    const auto& cb = b.record->columns();
    std::size_t i = 0, j = 0;
    while (true) {
      while (i < ca.size() && is_sort_key(ca[i], a.key_count)) ++i;
      while (j < cb.size() && is_sort_key(cb[j], b.key_count)) ++j;
      if (i == ca.size() || j == cb.size()) return i == ca.size() && j == cb.size();
      if (ca[i] != cb[j]) return false;
      const Value* va = a.record->get(ca[i]);
      const Value* vb = b.record->get(cb[j]);
      if ((va == nullptr) != (vb == nullptr)) return false;
      if (va && !same_debug_key(*va, *vb)) return false;
      ++i;
      ++j;
    }
  }
};

}  // namespace

// Positions into the projection's rows, hashed and compared as the rows'
// identities.
struct Distinct::Index {
  struct Hash {
    const std::vector<ProjectedRow>* rows;
    std::size_t key_count;
    std::size_t operator()(std::size_t i) const {
      return RowIdentityHash{}(RowIdentity{&(*rows)[i].record, key_count});
    }
  };
  struct Eq {
    const std::vector<ProjectedRow>* rows;
    std::size_t key_count;
    bool operator()(std::size_t a, std::size_t b) const {
      return RowIdentityEq{}(RowIdentity{&(*rows)[a].record, key_count}, RowIdentity{&(*rows)[b].record, key_count});
    }
  };
  std::unordered_set<std::size_t, Hash, Eq> kept;
  Index(const std::vector<ProjectedRow>& rows, std::size_t key_count)
      : kept(16, Hash{&rows, key_count}, Eq{&rows, key_count}) {}
};

Distinct::Distinct(const std::vector<ProjectedRow>& rows, std::size_t key_count, bool streams)
    : key_count_(key_count), index_(streams ? std::make_unique<Index>(rows, key_count) : nullptr) {}
Distinct::~Distinct() = default;

bool Distinct::keep(std::size_t i) { return index_->kept.insert(i).second; }

void Distinct::finish(std::vector<ProjectedRow>& rows) const {
  std::unordered_set<RowIdentity, RowIdentityHash, RowIdentityEq> seen;
  seen.reserve(rows.size());
  retain_first_seen(rows, [&](const ProjectedRow& r) { return seen.insert(RowIdentity{&r.record, key_count_}).second; });
}

}  // namespace vyn::ops
