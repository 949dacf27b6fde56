#include "vyn/executor/operators/top_k.h"

#include <string>
#include <string_view>

namespace vyn::ops {

namespace {

// Doubles hold every Integer from -kExact to kExact exactly.
constexpr std::int64_t kExact = std::int64_t{1} << 53;

// total_cmp of a stored key (nullptr: missing, Null) and a kept key, where
// telling it costs no value: Integers doubles hold exactly against
// Integers, Strings against Strings; none otherwise.
std::optional<int> compare_stored_key(const PropertyValue* stored, const Value& kept) {
  if (stored == nullptr) return std::nullopt;
  if (stored->is(PropertyKind::Integer) && kept.is_int()) {
    const std::int64_t a = stored->as_int();
    if (a < -kExact || a > kExact) return std::nullopt;
    const std::int64_t b = kept.as_int();
    return a < b ? -1 : a > b ? 1 : 0;
  }
  if (stored->is(PropertyKind::String) && kept.is_string()) {
    const int c = std::string_view(stored->as_string()).compare(kept.as_string());
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  return std::nullopt;
}

}  // namespace

bool consistently_ordered(const Value& key) {
  switch (key.kind()) {
    case ValueKind::Null:
    case ValueKind::Boolean:
    case ValueKind::Float:
    case ValueKind::String:
      return true;
    case ValueKind::Integer: return key.as_int() >= -kExact && key.as_int() <= kExact;
    default: return false;
  }
}

bool TopK::behind_last_kept(const EntityRow* entities) {
  if (!has_last_ || entities == nullptr) return false;
  if (!probe_checked_) {
    probe_checked_ = true;
    probe_ok_ = plans_probe(*entities);
  }
  if (!probe_ok_) return false;
  const auto& order_by = *projection_.order_by;
  for (std::size_t i = 0; i < key_reads_.size(); ++i) {
    const KeyRead& read = key_reads_[i];
    const RecordProperties* props = entities->slots[read.slot];
    if (props == nullptr) return false;
    const PropertyValue* stored = read.key ? props->find(*read.key) : nullptr;
    const Value& kept = last_keys_[i];
    std::optional<int> c = stored_sort_keys_ ? compare_stored_key(stored, kept) : std::nullopt;
    if (!c) {
      const Value v = stored != nullptr ? stored->to_value() : Value();
      if (!consistently_ordered(v)) return false;
      const auto order = total_cmp(v, kept);
      c = order < 0 ? -1 : order > 0 ? 1 : 0;
    }
    if (*c == 0) continue;
    return (order_by[i].direction == ast::SortDirection::Descending ? -*c : *c) > 0;
  }
  return true;  // ties with the last kept row: it came first
}

bool TopK::plans_probe(const EntityRow& entities) {
  auto direct = [&](const ast::Expression& e) -> const ast::PropertyAccess* {
    const auto* read = e.get_if<ast::PropertyAccess>();
    return read != nullptr && entities.direct_stored(*read).has_value() ? read : nullptr;
  };
  // A key that reads a column of the projection (a name, or a `v.key` a
  // column of that name answers first) sorts by the column's item.
  auto item_of = [&](const ast::Expression& e) -> const ast::Expression& {
    std::string name;
    if (const auto* v = e.get_if<ast::Variable>()) {
      name = v->name;
    } else if (const auto* p = e.get_if<ast::PropertyAccess>(); p != nullptr && !p->column_free) {
      const auto* object = p->object->get_if<ast::Variable>();
      if (object == nullptr) return e;
      name = object->name + "." + p->key;
    } else {
      return e;
    }
    for (const ast::ProjectionItem& item : projection_.items.items) {
      if (item.column_name() == name) return item.expression;
    }
    return e;
  };
  key_reads_.clear();
  for (const ast::OrderItem& o : *projection_.order_by) {
    const ast::PropertyAccess* read = direct(item_of(o.expression));
    if (read == nullptr) return false;
    const auto r = std::ranges::find(entities.plan->reads, read, &EntityRead::access);
    if (r == entities.plan->reads.end()) return false;
    key_reads_.push_back(KeyRead{r->slot, r->key});
  }
  const bool star = projection_.items.star || projection_.items.items.empty();
  return !star && std::ranges::all_of(projection_.items.items, [&](const ast::ProjectionItem& item) {
    return item.expression.get_if<ast::Variable>() != nullptr || direct(item.expression) != nullptr;
  });
}

}  // namespace vyn::ops
