#include "vyn/executor/operators/distinct.h"

#include <charconv>
#include <string_view>
#include <system_error>
#include <unordered_set>

#include "vyn/result/value_key.h"

namespace vyn::ops {

namespace {

bool is_sort_key(std::string_view name, std::size_t key_count) {
  if (key_count == 0 || !name.starts_with("__sort_") || !name.ends_with("__") || name.size() < 10) return false;
  const std::string_view digits = name.substr(7, name.size() - 9);
  std::size_t n = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  return error == std::errc() && end == digits.data() + digits.size() && n < key_count &&
         (digits.size() == 1 || digits.front() != '0');
}

// The columns DISTINCT passes over: the hidden sort keys and the names it
// was told to.
struct Unseen {
  std::size_t key_count;
  std::function<bool(std::string_view)> other;
  bool operator()(std::string_view name) const { return is_sort_key(name, key_count) || (other && other(name)); }
};

// A row whose columns are its slots in order (the common projected row)
// is read by position instead of by name.
bool in_slot_order(const Record& r) { return r.layout() == nullptr || r.layout()->in_slot_order(); }

// A row's identity for DISTINCT: its visible names and values, in column
// order, without the columns it passes over.
std::size_t identity_hash(const Record& r, const Unseen& unseen) {
  KeyHashBuilder h;
  const auto& columns = r.columns();
  const bool by_slot = in_slot_order(r);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const std::string& c = columns[i];
    if (unseen(c)) continue;
    h.add_text(c);
    if (const Value* v = by_slot ? &r.value_at(i) : r.get(c)) h.add(*v);
  }
  return h.hash();
}

bool same_identity(const Record& a, const Record& b, const Unseen& unseen) {
  if (a.layout() == b.layout() && in_slot_order(a)) {
    // One layout: the same columns at the same slots.
    const auto& columns = a.columns();
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (unseen(columns[i])) continue;
      if (!same_debug_key(a.value_at(i), b.value_at(i))) return false;
    }
    return true;
  }
  const auto& ca = a.columns();
  const auto& cb = b.columns();
  std::size_t i = 0, j = 0;
  while (true) {
    while (i < ca.size() && unseen(ca[i])) ++i;
    while (j < cb.size() && unseen(cb[j])) ++j;
    if (i == ca.size() || j == cb.size()) return i == ca.size() && j == cb.size();
    if (ca[i] != cb[j]) return false;
    const Value* va = a.get(ca[i]);
    const Value* vb = b.get(cb[j]);
    if ((va == nullptr) != (vb == nullptr)) return false;
    if (va && !same_debug_key(*va, *vb)) return false;
    ++i;
    ++j;
  }
}

}  // namespace

// Positions into the projection's rows, hashed and compared as the rows'
// identities.
struct Distinct::Index {
  struct Hash {
    const std::vector<ProjectedRow>* rows;
    const Unseen* unseen;
    std::size_t operator()(std::size_t i) const { return identity_hash((*rows)[i].record, *unseen); }
  };
  struct Eq {
    const std::vector<ProjectedRow>* rows;
    const Unseen* unseen;
    bool operator()(std::size_t a, std::size_t b) const {
      return same_identity((*rows)[a].record, (*rows)[b].record, *unseen);
    }
  };
  Unseen unseen;
  std::unordered_set<std::size_t, Hash, Eq> kept;
  Index(const std::vector<ProjectedRow>& rows, Unseen passed_over)
      : unseen(std::move(passed_over)), kept(16, Hash{&rows, &unseen}, Eq{&rows, &unseen}) {}
};

Distinct::Distinct(const std::vector<ProjectedRow>& rows, std::size_t key_count, bool streams,
                   std::function<bool(std::string_view)> unseen)
    : index_(std::make_unique<Index>(rows, Unseen{key_count, std::move(unseen)})), streams_(streams) {}
Distinct::~Distinct() = default;

bool Distinct::keep(std::size_t i) { return index_->kept.insert(i).second; }

void Distinct::finish(std::vector<ProjectedRow>& rows) {
  index_->kept.reserve(rows.size());
  std::vector<std::uint32_t> kept;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (keep(i)) kept.push_back(static_cast<std::uint32_t>(i));
  }
  keep_rows(rows, kept);
}

}  // namespace vyn::ops
