/*
 * Gives a projection its row-level groundwork: telling equal rows apart for DISTINCT, ordering and
 * cutting rows for ORDER BY and LIMIT, and walking item expressions to learn what they read from a
 * row. DISTINCT hashes and compares rows where they lie, through pointers or positions, and passes
 * over the hidden sort columns, so two rows that differ in those alone are repeats. Sorting and
 * top-k selection both order rows through one key comparison, which keeps a cut consistent with a
 * full sort. The expression walks use an explicit stack and give the cautious answer for any kind
 * they do not list.
 */
#include "vyn/executor/projection/projection.h"

#include <algorithm>
#include <format>
#include <unordered_set>

#include "vyn/ast/children.h"
#include "vyn/executor/functions/registry.h"
#include "vyn/runtime/interrupt.h"
#include "vyn/graph/property_graph.h"

namespace vyn {

namespace projection_detail {

// The spelling is a contract with is_sort_key, which parses it back: i = 0 gives "__sort_0__", i =
// 12 gives "__sort_12__". Change both together, or DISTINCT starts to compare the hidden keys.
std::string sort_key_name(std::size_t i) { return std::format("__sort_{}__", i); }

// A column that `from` lists but holds no value for is left out of `to`, not written as Null.
void copy_visible_columns(const Record& from, Record& to) {
  for (const std::string& c : from.columns()) {
    if (is_internal_name(c)) continue;
    if (const Value* v = from.get(c)) to.insert(c, *v);
  }
}

// Kinds not listed are refused, so a new PropertyKind is not plain until it is added here.
bool is_plain_group_key(const PropertyValue& v) noexcept {
  using K = PropertyKind;
  switch (v.kind()) {
    case K::Null:
    case K::Bool:
    case K::Integer:
    case K::Float:
    case K::String: return true;
    default: return false;
  }
}

// Fills `reads` as it walks, so after a false return it may hold part of the accesses and must be
// ignored. The pointers lead into e's tree, which has to outlive them, and a property read twice
// is listed twice.
bool collect_stored_inputs(const ast::Expression& e, std::vector<const ast::PropertyAccess*>& reads) {
  using K = ast::Expression::Kind;
  std::vector<const ast::Expression*> stack{&e};
  while (!stack.empty()) {
    const ast::Expression& x = *stack.back();
    stack.pop_back();
    switch (x.kind()) {
      case K::PropertyAccess: {
        const auto& read = x.as<ast::PropertyAccess>();
        // The object must be a bare variable: n.x is taken, while n.x.y is refused because its
        // object is itself a property access.
        if (!read.object || read.object->get_if<ast::Variable>() == nullptr) return false;
        reads.push_back(&read);
        continue;  // the variable itself is not read
      }
      // These kinds read nothing from the row themselves; the answer rests on their children,
      // pushed below.
      case K::Literal:
      case K::Parameter:
      case K::BinaryOp:
      case K::UnaryOp:
      case K::Case:
      case K::StringPredicate:
      case K::InPredicate:
      case K::NullPredicate:
      case K::List:
      case K::Map:
      case K::Parenthesized: break;
      default: return false;  // reads the row otherwise, calls, binds names
    }
    ast::for_each_child(x.node, [&](const ast::Expression& child) { stack.push_back(&child); });
  }
  return true;
}

namespace {

// A row's identity for DISTINCT: its visible names and values, in column
// order, without the hidden sort keys.
struct RowIdentity {
  const Record* record;
  std::size_t key_count;
};

// True only for the names sort_key_name gives to indexes below key_count. With key_count 2,
// "__sort_1__" is a sort key, while "__sort_2__" and "__sort_01__" are ordinary columns.
bool is_sort_key(std::string_view name, std::size_t key_count) {
  // The shortest match is 7 + 1 + 2 = 10 characters. The size test also keeps `size() - 9` below
  // from wrapping for "__sort__", whose prefix and suffix overlap.
  if (key_count == 0 || !name.starts_with("__sort_") || !name.ends_with("__") || name.size() < 10) return false;
  std::string_view digits = name.substr(7, name.size() - 9);
  std::size_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<std::size_t>(c - '0');
    // Leaving at the bound also keeps n from overflowing on a long run of digits.
    if (n >= key_count) return false;
  }
  return !digits.empty() && (digits.size() == 1 || digits.front() != '0');
}

// A row whose columns are its slots in order (the common projected row)
// is read by position instead of by name.
bool in_slot_order(const Record& r) { return r.layout() == nullptr || r.layout()->in_slot_order(); }

// Has to skip the same columns as RowIdentityEq, or equal rows would hash apart and both be kept.
// A column without a value adds its name alone.
struct RowIdentityHash {
  std::size_t operator()(const RowIdentity& r) const noexcept {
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
  bool operator()(const RowIdentity& a, const RowIdentity& b) const noexcept {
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
    // Walks both column lists in step, each cursor stepping over its own sort keys. With key_count
    // 1, columns (a, __sort_0__) match (a), but (a, b) does not match (b, a): order counts.
    std::size_t i = 0, j = 0;
    while (true) {
      while (i < ca.size() && is_sort_key(ca[i], a.key_count)) ++i;
      while (j < cb.size() && is_sort_key(cb[j], b.key_count)) ++j;
      if (i == ca.size() || j == cb.size()) return i == ca.size() && j == cb.size();
      if (ca[i] != cb[j]) return false;
      const Value* va = a.record->get(ca[i]);
      const Value* vb = b.record->get(cb[j]);
      // A column without a value equals only another without one, not a stored Null.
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
struct SeenRows::Index {
  // Points at the vector, not at its elements, so rows may be appended and reallocated while the
  // index lives. The vector itself must stay at its address, and a kept row must keep its position
  // and visible values.
  struct Hash {
    const std::vector<Row>* rows;
    std::size_t key_count;
    std::size_t operator()(std::size_t i) const noexcept {
      return RowIdentityHash{}(RowIdentity{&(*rows)[i].record, key_count});
    }
  };
  struct Eq {
    const std::vector<Row>* rows;
    std::size_t key_count;
    bool operator()(std::size_t a, std::size_t b) const noexcept {
      return RowIdentityEq{}(RowIdentity{&(*rows)[a].record, key_count}, RowIdentity{&(*rows)[b].record, key_count});
    }
  };
  std::unordered_set<std::size_t, Hash, Eq> kept;
  Index(const std::vector<Row>& rows, std::size_t key_count)
      : kept(16, Hash{&rows, key_count}, Eq{&rows, key_count}) {}
};

SeenRows::SeenRows(const std::vector<Row>& rows, std::size_t key_count)
    : index_(std::make_unique<Index>(rows, key_count)) {}
// Defined here because deleting the index needs the complete Index type.
SeenRows::~SeenRows() = default;

// Row i must already be in the vector, since hashing reads it. A refused position is not stored,
// so the caller may pop that row and use the position for the next one.
bool SeenRows::keep(std::size_t i) { return index_->kept.insert(i).second; }

// `seen` holds pointers to the records inside `rows`, so a record must stay in place for as long
// as later rows are compared with it.
void distinct_rows(std::vector<Row>& rows, std::size_t key_count) {
  std::unordered_set<RowIdentity, RowIdentityHash, RowIdentityEq> seen;
  seen.reserve(rows.size());
  retain_first_seen(rows, [&](const Row& r) { return seen.insert(RowIdentity{&r.record, key_count}).second; });
}

// The first differing key decides, and a key missing from a span counts as Null. For keys (1, 5)
// and (1, 3) with the second descending, the first ties, the second gives 1 and is turned to -1,
// so (1, 5) comes first. Descending turns the whole order round, Nulls included.
int compare_keys(std::span<const Value> a, std::span<const Value> b, const std::vector<ast::OrderItem>& order_by) {
  for (std::size_t i = 0; i < order_by.size(); ++i) {
    static const Value kNull;
    const Value& ka = i < a.size() ? a[i] : kNull;
    const Value& kb = i < b.size() ? b[i] : kNull;
    const auto c = total_cmp(ka, kb);
    if (c == 0) continue;
    const int sign = c < 0 ? -1 : 1;
    return order_by[i].direction == ast::SortDirection::Descending ? -sign : sign;
  }
  return 0;
}

int compare_row_keys(const Row& a, const Row& b, const std::vector<ast::OrderItem>& order_by) {
  return compare_keys(a.keys, b.keys, order_by);
}

void sort_rows(std::vector<Row>& rows, const std::vector<ast::OrderItem>& order_by, bool in_place) {
  // An interrupted query leaves the order undone: the comparator then calls
  // everything equal and the sort runs out at once (the caller fails).
  bool stopped = false;
  auto cmp = [&](const Row& a, const Row& b) -> int {
    if (stopped || (stopped = !runtime::keep_going())) return 0;
    return compare_row_keys(a, b, order_by);
  };
  if (!in_place) {
    stable_sort_by(rows, cmp);
    return;
  }
  // The rows move along the sorted order's cycles: no second array of rows.
  std::vector<std::uint32_t> order = stable_sorted_positions(rows, cmp);
  apply_permutation(rows, order);
}

// Moves no row: the result lists positions in sorted order. Must run before HeldRows::drop_keys,
// after which each key span is empty, reads as Null and ties with the rest.
std::vector<std::uint32_t> sorted_held_rows(const HeldRows& rows, const std::vector<ast::OrderItem>& order_by) {
  bool stopped = false;
  return stable_sorted_positions_by(rows.size(), [&](std::uint32_t a, std::uint32_t b) -> int {
    if (stopped || (stopped = !runtime::keep_going())) return 0;
    return compare_keys(rows.keys(a), rows.keys(b), order_by);
  });
}

// Without a cut there is no last kept row to report: k of 0 empties `rows`, and k of at least the
// row count leaves them untouched and unsorted; both return nullopt.
std::optional<std::size_t> keep_first_rows(std::vector<Row>& rows, std::size_t k,
                                           const std::vector<ast::OrderItem>& order_by) {
  if (rows.size() <= k || k == 0) {
    if (k == 0) rows.clear();
    return std::nullopt;
  }
  auto [order, last_at] = first_positions(rows.size(), k, [&](std::uint32_t a, std::uint32_t b) {
    return compare_row_keys(rows[a], rows[b], order_by);
  });
  keep_rows(rows, order);
  return last_at;
}

// The result follows `positions`, in whatever order they come: {2, 0} over A, B, C leaves C, A.
// Rows are moved out, so a position given twice would yield a moved-from row the second time.
void keep_rows(std::vector<Row>& rows, std::span<const std::uint32_t> positions) {
  std::vector<Row> kept;
  kept.reserve(positions.size());
  for (std::uint32_t i : positions) kept.push_back(std::move(rows[i]));
  rows = std::move(kept);
}

// Beside an aggregate, a separate item n.x does not ask for a kept row when group keys are in use,
// but count(*) + n.x does: it mixes both in one item.
bool projection_keeps_rows(const ast::Projection& projection, const ProjectionChoices& choices) {
  const auto& items = projection.items.items;
  if (!std::ranges::any_of(items, [](const ast::ProjectionItem& i) { return contains_aggregate(i.expression); })) {
    return false;
  }
  if (projection.items.star || !choices.group_keys) return true;
  return std::ranges::any_of(items, [](const ast::ProjectionItem& i) {
    return contains_aggregate(i.expression) && reads_row_outside_aggregates(i.expression);
  });
}

// Does not descend into aggregate calls, whose arguments are read while folding: sum(n.x) + 1
// gives false, sum(n.x) + n.y gives true.
bool reads_row_outside_aggregates(const ast::Expression& item) {
  std::vector<const ast::Expression*> stack{&item};
  while (!stack.empty()) {
    const ast::Expression& e = *stack.back();
    stack.pop_back();
    using K = ast::Expression::Kind;
    switch (e.kind()) {
      case K::Literal:
      case K::Parameter:
      case K::CountAll: continue;
      case K::FunctionCall:
        if (is_aggregate_function(qualified_name(e.as<ast::FunctionCall>()))) continue;
        break;
      case K::IndexAccess:
      case K::ListSlice:
      case K::BinaryOp:
      case K::UnaryOp:
      case K::List:
      case K::Map:
      case K::Case:
      case K::StringPredicate:
      case K::InPredicate:
      case K::NullPredicate:
      case K::Parenthesized: break;
      // Variables and property accesses land here, as does any kind not listed; true is the
      // cautious answer, since it makes the row be kept.
      default: return true;
    }
    ast::for_each_child(e.node, [&](const ast::Expression& child) { stack.push_back(&child); });
  }
  return false;
}

ItemMap make_item_map(std::span<const ast::ProjectionItem> items) {
  ItemMap map;
  for (const ast::ProjectionItem& item : items) {
    // Keyed by the expression's text, so of two items with the same expression the later one's
    // column name stands.
    map.insert_or_assign(ast::debug_string(item.expression), projection_column_name(item));
  }
  return map;
}

}  // namespace projection_detail

}  // namespace vyn
