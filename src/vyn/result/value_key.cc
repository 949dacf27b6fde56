/*
 * Hashes and compares Value and PropertyValue trees as keys, where NaN equals NaN, 0.0 differs
 * from -0.0 and values of different kinds never match. KeyWalk does both jobs: a root without
 * children goes straight to hash_leaf or same_leaf, while lists and maps are walked with an
 * explicit stack instead of recursion. The two sides must agree: whatever same() accepts as equal
 * has to feed the hasher the same sequence, though the hash may read less, as it does for nodes
 * and relationships. The functors at the end apply this item by item to whole key lists.
 */
#include "vyn/result/value_key.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <variant>
#include <vector>

#include "vyn/result/value_access.h"

namespace vyn {
namespace {

// Both hash_leaf and same_leaf read doubles through this function, which keeps them consistent.
// Since bits are compared rather than numbers, 0.0 and -0.0 become separate keys although == calls
// them equal.
std::uint64_t float_key_bits(double f) noexcept {
  if (std::isnan(f)) return 0x7ff8000000000000ull;  // every NaN prints alike
  std::uint64_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

// Running state of one hash. Each mix folds x into the current h, so the order of calls counts: 1
// then 2 leads to another state than 2 then 1. Equal keys must make the same calls in the same
// order.
struct KeyHasher {
  std::uint64_t h = 0x9e3779b97f4a7c15ull;
  void mix(std::uint64_t x) noexcept {
    h ^= x + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    h *= 0xff51afd7ed558ccdull;
  }
  void mix_text(std::string_view s) noexcept {
    mix(std::hash<std::string_view>{}(s));
    mix(s.size());
  }
  void mix_civil(const CivilDateTime& dt) noexcept {
    mix(static_cast<std::uint64_t>(dt.date.days_since_epoch()));
    mix(dt.time.seconds_from_midnight());
    mix(dt.time.nanosecond());
  }
};

// Temporal and scalar payloads of one kind: same debug text?
template <class T>
bool same_leaf(const T& a, const T& b) noexcept {
  if constexpr (std::is_same_v<T, double>) {
    return float_key_bits(a) == float_key_bits(b);
  } else if constexpr (std::is_same_v<T, DateTimeValue>) {
    // The same instant under two offsets is two keys: 12:00 at +00:00 and 13:00 at +01:00 share
    // utc() but differ in offset().
    return a.datetime.utc() == b.datetime.utc() && a.datetime.offset() == b.datetime.offset() &&
           a.timezone_name == b.timezone_name;
  } else if constexpr (std::is_same_v<T, TimeValue>) {
    return a.time == b.time && a.offset == b.offset;
  } else {
    return a == b;
  }
}

// Mixes the payload of a value without children. The caller must mix the kind tag first: true and
// the integer 1 both mix just 1 here, and null mixes nothing at all, so the tag is what tells them
// apart.
template <class T>
void hash_leaf(KeyHasher& k, const T& x) noexcept {
  if constexpr (std::is_same_v<T, std::monostate>) {
  } else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::int64_t>) {
    k.mix(static_cast<std::uint64_t>(x));
  } else if constexpr (std::is_same_v<T, double>) {
    k.mix(float_key_bits(x));
  } else if constexpr (std::is_same_v<T, SharedString>) {
    k.mix_text(x.view());
  } else if constexpr (std::is_same_v<T, DateValue>) {
    k.mix(static_cast<std::uint64_t>(x.date.days_since_epoch()));
  } else if constexpr (std::is_same_v<T, TimeValue>) {
    k.mix(x.time.seconds_from_midnight());
    k.mix(x.time.nanosecond());
    k.mix(static_cast<std::uint64_t>(x.offset.seconds));
  } else if constexpr (std::is_same_v<T, LocalTimeValue>) {
    k.mix(x.time.seconds_from_midnight());
    k.mix(x.time.nanosecond());
  } else if constexpr (std::is_same_v<T, DateTimeValue>) {
    k.mix_civil(x.datetime.utc());
    k.mix(static_cast<std::uint64_t>(x.datetime.offset().seconds));
    // An absent name mixes nothing, while an empty one still mixes its hash and the size 0.
    if (x.timezone_name) k.mix_text(x.timezone_name->view());
  } else if constexpr (std::is_same_v<T, LocalDateTimeValue>) {
    k.mix_civil(x.datetime);
  } else if constexpr (std::is_same_v<T, DurationValue>) {
    k.mix(static_cast<std::uint64_t>(x.months));
    k.mix(static_cast<std::uint64_t>(x.days));
    k.mix(static_cast<std::uint64_t>(x.seconds));
    k.mix(static_cast<std::uint64_t>(x.nanos));
  } else if constexpr (std::is_same_v<T, ExtendedDateValue>) {
    k.mix(static_cast<std::uint64_t>(x.year));
    // Days stay below 32, so month and day pack without overlap: 5 March gives 3 * 32 + 5 = 101.
    k.mix(x.month * 32u + x.day);
  } else if constexpr (std::is_same_v<T, ExtendedLocalDateTimeValue>) {
    k.mix(static_cast<std::uint64_t>(x.date.year));
    k.mix(x.date.month * 32u + x.date.day);
    // Minutes and seconds each fit below 64, so the packing is unique: 01:02:03 gives (1 * 64 + 2)
    // * 64 + 3 = 4227.
    k.mix((x.hour * 64u + x.minute) * 64u + x.second);
    k.mix(x.nanosecond);
  } else if constexpr (std::is_same_v<T, WideDate>) {
    // The standard and extended forms feed different sequences, so this relies on == never holding
    // between a date of one form and a date of the other.
    if (x.is_standard()) {
      k.mix(static_cast<std::uint64_t>(x.standard().days_since_epoch()));
    } else {
      k.mix(static_cast<std::uint64_t>(x.extended().year));
      k.mix(x.extended().month * 32u + x.extended().day + 1000u);
    }
  } else if constexpr (std::is_same_v<T, WideLocalDateTime>) {
    if (x.is_standard()) {
      k.mix_civil(x.standard());
    } else {
      k.mix(static_cast<std::uint64_t>(x.extended().date.year));
      k.mix(x.extended().date.month * 32u + x.extended().date.day + 1000u);
      k.mix(x.extended().time.seconds_from_midnight());
      k.mix(x.extended().time.nanosecond());
    }
  }
}

// A stack that holds its first few entries in place: the walk of a small
// key makes no allocation.
template <class T>
class SmallStack {
 public:
  bool empty() const noexcept { return size_ == 0; }
  // Whether a push would allocate.
  bool full_in_place() const noexcept { return size_ >= kInPlace; }
  // The ninth entry is the first to go to more_. That push can move the entries already there, so
  // a reference from back() must not be used after it.
  void push_back(const T& t) {
    if (size_ < kInPlace) {
      in_place_[size_] = t;
    } else {
      more_.push_back(t);
    }
    ++size_;
  }
  T& back() noexcept { return size_ <= kInPlace ? in_place_[size_ - 1] : more_.back(); }
  // The test comes before the decrement: at size 9 the top lives in more_ and is dropped there,
  // after which back() reads in_place_[7]. Like back(), this needs a non-empty stack.
  void pop_back() noexcept {
    if (size_ > kInPlace) more_.pop_back();
    --size_;
  }

 private:
  static constexpr std::size_t kInPlace = 8;
  std::array<T, kInPlace> in_place_;
  std::vector<T> more_;
  std::size_t size_ = 0;
};

// Walks values in pre-order with an explicit stack of the lists and maps it
// is in, each with the next child to visit.
template <class V>
struct KeyWalk {
  using List = std::conditional_t<std::is_same_v<V, Value>, ValueList, PropertyList>;
  using Map = std::conditional_t<std::is_same_v<V, Value>, ValueMap, PropertyMap>;
  // Exactly one of list and map is set. The pointers borrow from the value being walked, which
  // must stay alive and unchanged until the walk ends.
  struct Open {
    const List* list;
    const Map* map;
    std::size_t next;
  };
  // Either la and lb are set, or ma and mb. Both sides have equal sizes, checked before the push,
  // so one index and one end test serve the pair.
  struct OpenPair {
    const List* la;
    const List* lb;
    const Map* ma;
    const Map* mb;
    std::size_t next;
  };

  // Values without children (most grouping keys) need no stack.
  template <class T>
  static constexpr bool kNested = std::is_same_v<T, Shared<List>> || std::is_same_v<T, Shared<Map>> ||
                                  std::is_same_v<T, Shared<NodeValue>> ||
                                  std::is_same_v<T, Shared<RelationshipValue>> || std::is_same_v<T, Shared<PathValue>>;
  static std::uint64_t kind_tag(const V& v) noexcept { return static_cast<std::uint64_t>(v.kind()) + 0x100; }
  static bool nested(const V& v) noexcept {
    return ValueAccess::visit(v, [](const auto& x) { return kNested<std::decay_t<decltype(x)>>; });
  }

  // kShallow: lists and maps below the stack's places in place are mixed
  // by kind and size only, and the walk allocates nothing.
  template <bool kShallow = false>
  static std::size_t hash(const V& root) {
    KeyHasher k;
    if (!nested(root)) {
      k.mix(kind_tag(root));
      ValueAccess::visit(root, [&](const auto& x) {
        // The lambda is instantiated for every payload type, so the nested ones must be excluded
        // at compile time even though they cannot occur here.
        if constexpr (!kNested<std::decay_t<decltype(x)>>) hash_leaf(k, x);
      });
      return static_cast<std::size_t>(k.h);
    }
    // Entities hash by identity alone: equal keys hold the same id, and
    // the properties (which the comparison still reads) would cost a walk
    // of the whole map per row when rows are grouped by an entity.
    auto node = [&](const NodeValue& n) { k.mix(n.id); };
    auto rel = [&](const RelationshipValue& r) { k.mix(r.id); };
    if constexpr (std::is_same_v<V, Value>) {
      // Gives the same hash as visit(root) would, without setting up the stack.
      if (root.is_node()) {
        k.mix(kind_tag(root));
        node(root.as_node());
        return static_cast<std::size_t>(k.h);
      }
    }
    // The lists and maps the walk is in, each with the next child to visit:
    // a long list costs no stack of its elements. The children of a map are
    // its values (its keys are mixed when it is entered).
    SmallStack<Open> open;
    auto visit = [&](const V& v) {
      k.mix(kind_tag(v));
      ValueAccess::visit(v, [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, Shared<List>>) {
          // Mixing the size up front separates different nestings of the same leaves: [[1], 2]
          // starts with size 2 and [[1, 2]] with size 1.
          k.mix(x->size());
          // With eight lists and maps open, a ninth level is not entered. Equal values have the
          // same shape, so they stop at the same place and still hash alike.
          if (kShallow && open.full_in_place()) return;
          open.push_back(Open{&*x, nullptr, 0});
        } else if constexpr (std::is_same_v<T, Shared<Map>>) {
          k.mix(x->size());
          // Keys are mixed before the shallow cut below, so even a map that is not entered
          // contributes its keys.
          for (std::size_t i = x->size(); i-- > 0;) k.mix_text(x->entry_at(i).key);
          if (kShallow && open.full_in_place()) return;
          open.push_back(Open{nullptr, &*x, 0});
        } else if constexpr (std::is_same_v<T, Shared<NodeValue>>) {
          node(*x);
        } else if constexpr (std::is_same_v<T, Shared<RelationshipValue>>) {
          rel(*x);
        } else if constexpr (std::is_same_v<T, Shared<PathValue>>) {
          k.mix(x->nodes.size());
          k.mix(x->relationships.size());
          for (const auto& n : x->nodes) node(n);
          for (const auto& r : x->relationships) rel(r);
        } else {
          hash_leaf(k, x);
        }
      });
    };
    visit(root);
    while (!open.empty()) {
      Open& top = open.back();
      // The index is advanced before visit, because visit may push and so leave top dangling; top
      // is fetched afresh on each round.
      const std::size_t i = top.next++;
      if (i == (top.list != nullptr ? top.list->size() : top.map->size())) {
        open.pop_back();
        continue;
      }
      visit(top.list != nullptr ? (*top.list)[i] : top.map->entry_at(i).value);
    }
    return static_cast<std::size_t>(k.h);
  }

  // Compares kinds, sizes, keys and leaves at once and defers the children of lists and maps to
  // the stack. A true from the helpers thus means only that no difference has been found yet; the
  // answer is true once the stack has run empty.
  static bool same(const V& a, const V& b) {
    if (!nested(a)) {
      if (a.kind() != b.kind()) return false;
      return ValueAccess::visit_same(a, b, [&](const auto& p, const auto& q) -> bool {
        if constexpr (!kNested<std::decay_t<decltype(p)>>) {
          return same_leaf(p, q);
        } else {
          return false;
        }
      });
    }
    // The pairs of lists and maps the walk is in, each with the next pair
    // of children to compare (a long list costs no stack of its elements).
    SmallStack<OpenPair> open;
    auto same_map = [&](const auto& x, const auto& y) {
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        // Entries are compared by position, so the values later paired by index belong to equal
        // keys.
        if (x.entry_at(i).key != y.entry_at(i).key) return false;
      }
      if (x.size() != 0) open.push_back(OpenPair{nullptr, nullptr, &x, &y, 0});
      return true;
    };
    auto same_node = [&](const NodeValue& x, const NodeValue& y) {
      if (x.id != y.id || x.labels != y.labels) return false;
      // Only the Value walk can push a property map, as its stack holds the matching map type.
      if constexpr (std::is_same_v<V, Value>) return same_map(x.properties, y.properties);
      return true;
    };
    auto same_rel = [&](const RelationshipValue& x, const RelationshipValue& y) {
      if (x.id != y.id || x.rel_type != y.rel_type || x.start_node_id != y.start_node_id ||
          x.end_node_id != y.end_node_id) {
        return false;
      }
      if constexpr (std::is_same_v<V, Value>) return same_map(x.properties, y.properties);
      return true;
    };
    auto visit = [&](const V& x, const V& y) {
      if (x.kind() != y.kind()) return false;
      return ValueAccess::visit_same(x, y, [&](const auto& p, const auto& q) -> bool {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, Shared<List>>) {
          // Skipping a shared payload agrees with the full walk, since even a NaN inside it equals
          // itself under same_leaf.
          if (p.same_payload(q)) return true;
          if (p->size() != q->size()) return false;
          if (!p->empty()) open.push_back(OpenPair{&*p, &*q, nullptr, nullptr, 0});
          return true;
        } else if constexpr (std::is_same_v<T, Shared<Map>>) {
          return p.same_payload(q) || same_map(*p, *q);
        } else if constexpr (std::is_same_v<T, Shared<NodeValue>>) {
          return p.same_payload(q) || same_node(*p, *q);
        } else if constexpr (std::is_same_v<T, Shared<RelationshipValue>>) {
          return p.same_payload(q) || same_rel(*p, *q);
        } else if constexpr (std::is_same_v<T, Shared<PathValue>>) {
          if (p.same_payload(q)) return true;
          if (p->nodes.size() != q->nodes.size() || p->relationships.size() != q->relationships.size()) {
            return false;
          }
          // Each non-empty property map on the path is pushed before any is walked, so a long path
          // can fill the stack past its places in place without deep nesting.
          for (std::size_t i = 0; i < p->nodes.size(); ++i) {
            if (!same_node(p->nodes[i], q->nodes[i])) return false;
          }
          for (std::size_t i = 0; i < p->relationships.size(); ++i) {
            if (!same_rel(p->relationships[i], q->relationships[i])) return false;
          }
          return true;
        } else {
          return same_leaf(p, q);
        }
      });
    };
    if (!visit(a, b)) return false;
    while (!open.empty()) {
      OpenPair& top = open.back();
      const std::size_t i = top.next++;
      if (top.la != nullptr) {
        if (i == top.la->size()) {
          open.pop_back();
          continue;
        }
        if (!visit((*top.la)[i], (*top.lb)[i])) return false;
      } else {
        if (i == top.ma->size()) {
          open.pop_back();
          continue;
        }
        if (!visit(top.ma->entry_at(i).value, top.mb->entry_at(i).value)) return false;
      }
    }
    return true;
  }
};

}  // namespace

std::size_t debug_key_hash(const Value& v) { return KeyWalk<Value>::hash(v); }
std::size_t debug_key_hash(const PropertyValue& v) { return KeyWalk<PropertyValue>::hash(v); }
// Can be noexcept because the shallow walk never pushes beyond the places in place. It equals
// debug_key_hash up to eight nested levels but can differ below that, so the two must not be mixed
// for one set of keys.
std::size_t shallow_key_hash(const PropertyValue& v) noexcept { return KeyWalk<PropertyValue>::hash<true>(v); }
bool same_debug_key(const Value& a, const Value& b) { return KeyWalk<Value>::same(a, b); }
bool same_debug_key(const PropertyValue& a, const PropertyValue& b) {
  return KeyWalk<PropertyValue>::same(a, b);
}

namespace {

// The item count goes in first, then the items in order. All key forms share this routine, so a
// PropertyList and a view of pointers to equal items get the same hash.
template <class Key, class At>
std::size_t key_list_hash(const Key& key, At at) {
  KeyHashBuilder h;
  h.add_hash(key.size());
  for (std::size_t i = 0; i < key.size(); ++i) h.add(at(key, i));
  return h.hash();
}

template <class A, class B, class AtA, class AtB>
bool same_key_list(const A& a, const B& b, AtA at_a, AtB at_b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!same_debug_key(at_a(a, i), at_b(b, i))) return false;
  }
  return true;
}

constexpr auto kItem = [](const auto& list, std::size_t i) -> const auto& { return list[i]; };
// Every pointer in the view must be non-null and its value must outlive the call.
constexpr auto kPointee = [](PropertyKeyView view, std::size_t i) -> const PropertyValue& { return *view[i]; };

}  // namespace

std::size_t KeyListHash::operator()(const ValueList& key) const { return key_list_hash(key, kItem); }
std::size_t KeyListHash::operator()(const PropertyList& key) const { return key_list_hash(key, kItem); }
std::size_t KeyListHash::operator()(PropertyKeyView key) const { return key_list_hash(key, kPointee); }

bool KeyListEq::operator()(const ValueList& a, const ValueList& b) const {
  return same_key_list(a, b, kItem, kItem);
}
bool KeyListEq::operator()(const PropertyList& a, const PropertyList& b) const {
  return same_key_list(a, b, kItem, kItem);
}
// Compares a view with a list directly, so no PropertyList has to be built from the pointed-to
// values first.
bool KeyListEq::operator()(PropertyKeyView a, const PropertyList& b) const {
  return same_key_list(a, b, kPointee, kItem);
}

}  // namespace vyn
