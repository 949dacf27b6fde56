// Value and PropertyValue: the two value families of the engine.
//
// Value is what expressions evaluate to, what rows hold and what results carry
// to Python (18 kinds, ValueKind). PropertyValue is what stores keep on nodes
// and relationships and what files hold (15 kinds, PropertyKind); it has no
// node, relationship or path kind.
//
// How to use:
//   Value v;                                  // Null
//   Value::boolean(true), Value::integer(42), Value::floating(1.5),
//   Value::string("text"), Value::list({Value::integer(1), Value()}),
//   Value::map(ValueMap{{"k", Value::integer(1)}}),
//   Value(NodeValue{...}), Value(DateValue{date}), Value(DurationValue{...})
//   v.kind() == ValueKind::List; v.is_list(); v.as_list()[0].as_int();
//   v.as_string() (const std::string&), v.as_map().find("k") (const Value*)
//   v.mutable_list().push_back(...)            // copy-on-write
//   v.debug_string(), v.type_name(), total_cmp(a, b), partial_cmp(a, b), a == b
//
// Copies are cheap: a value is 16 bytes (value_rep.h). Null, booleans,
// numbers, dates, times and local date-times sit inside it and copy as plain
// bytes; strings, lists, maps, nodes, relationships, paths and the wider
// temporal kinds (date-times with a zone, durations, extended dates) are
// immutable payloads shared by reference count; a copy bumps a counter and the
// mutable_* accessors copy the payload first if it is shared. Observably every
// copy is deep and independent. Values may be nested without bound: copying,
// destroying, comparing, printing and converting never recurse on nesting.
//
// The as_* accessors REQUIRE the matching kind; test with kind() / is_*()
// first. (A wrong kind reads as an empty payload, never as undefined
// behaviour.)
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vyn/result/ordered_map.h"
#include "vyn/result/shared.h"
#include "vyn/result/temporal.h"
#include "vyn/result/value_rep.h"

namespace vyn {

enum class ValueKind : std::uint8_t {
  Null, Boolean, Integer, Float, String, List, Map, Node, Relationship, Path,
  Date, Time, LocalTime, DateTime, LocalDateTime, Duration, ExtendedDate, ExtendedLocalDateTime,
};

enum class PropertyKind : std::uint8_t {
  Null, Bool, Integer, Float, String, List, Map,
  Date, Time, LocalTime, DateTime, LocalDateTime, Duration, ExtendedDate, ExtendedLocalDateTime,
};

class Value;
class PropertyValue;
struct NodeValue;
struct RelationshipValue;
struct PathValue;

using ValueList = std::vector<Value>;
using ValueMap = OrderedMap<Value>;
using PropertyList = std::vector<PropertyValue>;
using PropertyMap = OrderedMap<PropertyValue>;

template <> inline constexpr bool kDeepPayload<ValueList> = true;
template <> inline constexpr bool kDeepPayload<ValueMap> = true;
template <> inline constexpr bool kDeepPayload<NodeValue> = true;
template <> inline constexpr bool kDeepPayload<RelationshipValue> = true;
template <> inline constexpr bool kDeepPayload<PathValue> = true;
template <> inline constexpr bool kDeepPayload<PropertyList> = true;
template <> inline constexpr bool kDeepPayload<PropertyMap> = true;

// The 18-kind runtime value.
class Value {
 public:
  using Kind = ValueKind;

  Value() noexcept = default;  // Null
  Value(const Value&);
  Value(Value&&) noexcept;
  Value& operator=(const Value&);
  Value& operator=(Value&&) noexcept;
  ~Value();

  static Value null() noexcept { return Value(); }
  static Value boolean(bool b) noexcept;
  static Value integer(std::int64_t i) noexcept;
  static Value floating(double f) noexcept;
  static Value string(SharedString s);
  static Value string(std::string s) { return string(SharedString(std::move(s))); }
  static Value string(std::string_view s) { return string(SharedString(s)); }
  static Value string(const char* s) { return string(SharedString(s)); }
  static Value list(ValueList items);
  static Value map(ValueMap entries);
  Value(NodeValue n);                         // NOLINT: implicit
  Value(RelationshipValue r);                 // NOLINT
  Value(PathValue p);                         // NOLINT
  Value(DateValue d) noexcept;                // NOLINT
  Value(TimeValue t) noexcept;                // NOLINT
  Value(LocalTimeValue t) noexcept;           // NOLINT
  Value(DateTimeValue t);                     // NOLINT
  Value(LocalDateTimeValue t) noexcept;       // NOLINT
  Value(DurationValue d);                     // NOLINT
  Value(ExtendedDateValue d);                 // NOLINT
  Value(ExtendedLocalDateTimeValue d);        // NOLINT

  Kind kind() const noexcept { return static_cast<Kind>(v_.index()); }
  bool is(Kind k) const noexcept { return kind() == k; }
  bool is_null() const noexcept { return is(Kind::Null); }
  bool is_bool() const noexcept { return is(Kind::Boolean); }
  bool is_int() const noexcept { return is(Kind::Integer); }
  bool is_float() const noexcept { return is(Kind::Float); }
  bool is_number() const noexcept { return is_int() || is_float(); }
  bool is_string() const noexcept { return is(Kind::String); }
  bool is_list() const noexcept { return is(Kind::List); }
  bool is_map() const noexcept { return is(Kind::Map); }
  bool is_node() const noexcept { return is(Kind::Node); }
  bool is_relationship() const noexcept { return is(Kind::Relationship); }
  bool is_path() const noexcept { return is(Kind::Path); }

  bool as_bool() const noexcept { return get<Kind::Boolean>(); }
  std::int64_t as_int() const noexcept { return get<Kind::Integer>(); }
  double as_float() const noexcept { return get<Kind::Float>(); }
  // Integer or Float as a double (an Integer rounded to nearest).
  double as_number() const noexcept {
    return is_int() ? static_cast<double>(as_int()) : as_float();
  }
  const std::string& as_string() const noexcept { return get<Kind::String>().str(); }
  const SharedString& string_handle() const noexcept { return get<Kind::String>(); }
  const ValueList& as_list() const noexcept;
  const ValueMap& as_map() const noexcept;
  const NodeValue& as_node() const noexcept;
  const RelationshipValue& as_relationship() const noexcept;
  const PathValue& as_path() const noexcept;
  const DateValue& as_date() const noexcept { return get<Kind::Date>(); }
  const TimeValue& as_time() const noexcept { return get<Kind::Time>(); }
  const LocalTimeValue& as_local_time() const noexcept { return get<Kind::LocalTime>(); }
  const DateTimeValue& as_datetime() const noexcept { return get<Kind::DateTime>().get(); }
  const LocalDateTimeValue& as_local_datetime() const noexcept { return get<Kind::LocalDateTime>(); }
  const DurationValue& as_duration() const noexcept { return get<Kind::Duration>().get(); }
  const ExtendedDateValue& as_extended_date() const noexcept { return get<Kind::ExtendedDate>().get(); }
  const ExtendedLocalDateTimeValue& as_extended_local_datetime() const noexcept {
    return get<Kind::ExtendedLocalDateTime>().get();
  }

  // Makes this value the Integer `i`; in place, releasing nothing, where it
  // holds an Integer already.
  void set_int(std::int64_t i) noexcept { get_mut<Kind::Integer>() = i; }

  // In-place change (copies a shared payload first). REQUIRE the kind.
  ValueList& mutable_list();
  ValueMap& mutable_map();
  NodeValue& mutable_node();
  RelationshipValue& mutable_relationship();
  PathValue& mutable_path();

  // Moves the payload out (no copy when unshared). REQUIRE the kind.
  std::string take_string() &&;
  ValueList take_list() &&;
  ValueMap take_map() &&;

  // Upper-case type name: "NULL", "BOOLEAN", ..., "LOCAL DATE TIME".
  std::string_view type_name() const noexcept;
  // The debug text, for messages and tests. Its equality defines the key of
  // grouping, DISTINCT and UNION, which value_key.h computes without it.
  std::string debug_string() const;
  // Appends the debug text to `out`.
  void append_debug_string(std::string& out) const;

  // Conversion to the stored family (nodes, relationships and paths become
  // maps; extended dates become their text). Never fails.
  PropertyValue to_property_value() const&;
  PropertyValue to_property_value() &&;

  // Structural equality without null propagation (Value::eq): Null == Null,
  // Integer/Float numerically, NaN equals nothing, maps ignore order, nodes
  // and relationships by id, paths by member ids, temporal values field by
  // field within one kind. Like total_cmp, partial_cmp and the key walks of
  // value_key.h, it keeps a stack for nested lists and maps and so may throw
  // std::bad_alloc: none of them is noexcept, so that running out of memory
  // fails the query instead of ending the process.
  friend bool operator==(const Value& a, const Value& b);

 private:
  friend class PropertyValue;
  friend struct ValueAccess;
  // The payload of each kind, in ValueKind order.
  using Rep = value_detail::ValueRep<std::monostate, bool, std::int64_t, double, SharedString, Shared<ValueList>,
                                     Shared<ValueMap>, Shared<NodeValue>, Shared<RelationshipValue>,
                                     Shared<PathValue>, DateValue, TimeValue, LocalTimeValue, Shared<DateTimeValue>,
                                     LocalDateTimeValue, Shared<DurationValue>, Shared<ExtendedDateValue>,
                                     Shared<ExtendedLocalDateTimeValue>>;
  template <Kind K>
  static constexpr std::in_place_index_t<static_cast<std::size_t>(K)> kAt{};
  // A wrong kind is a caller's bug; it reads as the payload type's empty
  // value (and a change replaces the value) instead of undefined behaviour.
  template <Kind K>
  using PayloadOf = typename Rep::template Payload<static_cast<std::size_t>(K)>;
  template <Kind K>
  const PayloadOf<K>& get() const noexcept {
    return v_.template get<static_cast<std::size_t>(K)>();
  }
  template <Kind K>
  PayloadOf<K>& get_mut() noexcept {
    return v_.template get_mut<static_cast<std::size_t>(K)>();
  }
  template <std::size_t I, class... A>
  explicit Value(std::in_place_index_t<I> i, A&&... a) : v_(i, std::forward<A>(a)...) {}

  Rep v_;
};

// Graph entity values: copies taken out of a store; they never refer back.
struct NodeValue {
  std::uint64_t id = 0;
  std::vector<std::string> labels;
  ValueMap properties;
};

struct RelationshipValue {
  std::uint64_t id = 0;
  std::string rel_type;
  std::uint64_t start_node_id = 0;
  std::uint64_t end_node_id = 0;
  ValueMap properties;
};

// A path: nodes has one entry more than relationships (a lone node is a path).
struct PathValue {
  std::vector<NodeValue> nodes;
  std::vector<RelationshipValue> relationships;
};

// The 15-kind stored value.
class PropertyValue {
 public:
  using Kind = PropertyKind;

  PropertyValue() noexcept = default;  // Null
  PropertyValue(const PropertyValue&);
  PropertyValue(PropertyValue&&) noexcept;
  PropertyValue& operator=(const PropertyValue&);
  PropertyValue& operator=(PropertyValue&&) noexcept;
  ~PropertyValue();

  static PropertyValue null() noexcept { return PropertyValue(); }
  static PropertyValue boolean(bool b) noexcept;
  static PropertyValue integer(std::int64_t i) noexcept;
  static PropertyValue floating(double f) noexcept;
  static PropertyValue string(SharedString s);
  static PropertyValue string(std::string s) { return string(SharedString(std::move(s))); }
  static PropertyValue string(std::string_view s) { return string(SharedString(s)); }
  static PropertyValue string(const char* s) { return string(SharedString(s)); }
  static PropertyValue list(PropertyList items);
  static PropertyValue map(PropertyMap entries);
  PropertyValue(DateValue d) noexcept;           // NOLINT: implicit
  PropertyValue(TimeValue t) noexcept;           // NOLINT
  PropertyValue(LocalTimeValue t) noexcept;      // NOLINT
  PropertyValue(DateTimeValue t);                // NOLINT
  PropertyValue(LocalDateTimeValue t) noexcept;  // NOLINT
  PropertyValue(DurationValue d);                // NOLINT
  PropertyValue(WideDate d);                     // NOLINT: stored ExtendedDate
  PropertyValue(WideLocalDateTime d);            // NOLINT: stored ExtendedLocalDateTime

  Kind kind() const noexcept { return static_cast<Kind>(v_.index()); }
  bool is(Kind k) const noexcept { return kind() == k; }
  bool is_null() const noexcept { return is(Kind::Null); }

  bool as_bool() const noexcept { return get<Kind::Bool>(); }
  std::int64_t as_int() const noexcept { return get<Kind::Integer>(); }
  double as_float() const noexcept { return get<Kind::Float>(); }
  const std::string& as_string() const noexcept { return get<Kind::String>().str(); }
  const SharedString& string_handle() const noexcept { return get<Kind::String>(); }
  const PropertyList& as_list() const noexcept { return get<Kind::List>().get(); }
  const PropertyMap& as_map() const noexcept { return get<Kind::Map>().get(); }
  const DateValue& as_date() const noexcept { return get<Kind::Date>(); }
  const TimeValue& as_time() const noexcept { return get<Kind::Time>(); }
  const LocalTimeValue& as_local_time() const noexcept { return get<Kind::LocalTime>(); }
  const DateTimeValue& as_datetime() const noexcept { return get<Kind::DateTime>().get(); }
  const LocalDateTimeValue& as_local_datetime() const noexcept { return get<Kind::LocalDateTime>(); }
  const DurationValue& as_duration() const noexcept { return get<Kind::Duration>().get(); }
  const WideDate& as_wide_date() const noexcept { return get<Kind::ExtendedDate>().get(); }
  const WideLocalDateTime& as_wide_local_datetime() const noexcept {
    return get<Kind::ExtendedLocalDateTime>().get();
  }

  PropertyList& mutable_list() { return get_mut<Kind::List>().mut(); }
  PropertyMap& mutable_map() { return get_mut<Kind::Map>().mut(); }

  // Deep copy (observably; payloads are shared immutably).
  PropertyValue clone() const { return *this; }
  // Conversion to the runtime family. Never fails.
  Value into_value() &&;
  Value to_value() const&;

  // Upper-case type name, as for Value ("BOOLEAN" for Bool, "DATE" for a
  // stored ExtendedDate, ...).
  std::string_view type_name() const noexcept;
  // The debug text (quoted by unique-constraint messages). Its equality
  // defines the key of property-index entries (value_key.h).
  std::string debug_string() const;
  void append_debug_string(std::string& out) const;

  // Same kind and equal payload, field by field (floats by IEEE equality:
  // NaN equals nothing; a DateTime by instant and zone name).
  friend bool operator==(const PropertyValue& a, const PropertyValue& b);

 private:
  friend class Value;
  friend struct ValueAccess;
  // The payload of each kind, in PropertyKind order.
  using Rep = value_detail::ValueRep<std::monostate, bool, std::int64_t, double, SharedString, Shared<PropertyList>,
                                     Shared<PropertyMap>, DateValue, TimeValue, LocalTimeValue,
                                     Shared<DateTimeValue>, LocalDateTimeValue, Shared<DurationValue>,
                                     Shared<WideDate>, Shared<WideLocalDateTime>>;
  template <Kind K>
  static constexpr std::in_place_index_t<static_cast<std::size_t>(K)> kAt{};
  // A wrong kind is a caller's bug; it reads as the payload type's empty
  // value (and a change replaces the value) instead of undefined behaviour.
  template <Kind K>
  using PayloadOf = typename Rep::template Payload<static_cast<std::size_t>(K)>;
  template <Kind K>
  const PayloadOf<K>& get() const noexcept {
    return v_.template get<static_cast<std::size_t>(K)>();
  }
  template <Kind K>
  PayloadOf<K>& get_mut() noexcept {
    return v_.template get_mut<static_cast<std::size_t>(K)>();
  }
  template <std::size_t I, class... A>
  explicit PropertyValue(std::in_place_index_t<I> i, A&&... a) : v_(i, std::forward<A>(a)...) {}

  Rep v_;
};

// ---- inline definitions that need the complete payload types ----------------

static_assert(sizeof(Value) == 16);
static_assert(sizeof(PropertyValue) == 16);

inline Value::Value(const Value&) = default;
inline Value::Value(Value&&) noexcept = default;
inline Value& Value::operator=(const Value&) = default;
inline Value& Value::operator=(Value&&) noexcept = default;
inline Value::~Value() = default;

inline Value Value::boolean(bool b) noexcept { return Value(kAt<Kind::Boolean>, b); }
inline Value Value::integer(std::int64_t i) noexcept { return Value(kAt<Kind::Integer>, i); }
inline Value Value::floating(double f) noexcept { return Value(kAt<Kind::Float>, f); }
inline Value Value::string(SharedString s) { return Value(kAt<Kind::String>, std::move(s)); }
inline Value Value::list(ValueList items) { return Value(kAt<Kind::List>, Shared<ValueList>(std::move(items))); }
inline Value Value::map(ValueMap entries) { return Value(kAt<Kind::Map>, Shared<ValueMap>(std::move(entries))); }
inline Value::Value(NodeValue n) : v_(kAt<Kind::Node>, Shared<NodeValue>(std::move(n))) {}
inline Value::Value(RelationshipValue r) : v_(kAt<Kind::Relationship>, Shared<RelationshipValue>(std::move(r))) {}
inline Value::Value(PathValue p) : v_(kAt<Kind::Path>, Shared<PathValue>(std::move(p))) {}
inline Value::Value(DateValue d) noexcept : v_(kAt<Kind::Date>, d) {}
inline Value::Value(TimeValue t) noexcept : v_(kAt<Kind::Time>, t) {}
inline Value::Value(LocalTimeValue t) noexcept : v_(kAt<Kind::LocalTime>, t) {}
inline Value::Value(DateTimeValue t) : v_(kAt<Kind::DateTime>, Shared<DateTimeValue>(std::move(t))) {}
inline Value::Value(LocalDateTimeValue t) noexcept : v_(kAt<Kind::LocalDateTime>, t) {}
inline Value::Value(DurationValue d) : v_(kAt<Kind::Duration>, Shared<DurationValue>(d)) {}
inline Value::Value(ExtendedDateValue d) : v_(kAt<Kind::ExtendedDate>, Shared<ExtendedDateValue>(d)) {}
inline Value::Value(ExtendedLocalDateTimeValue d)
    : v_(kAt<Kind::ExtendedLocalDateTime>, Shared<ExtendedLocalDateTimeValue>(d)) {}

inline const ValueList& Value::as_list() const noexcept { return get<Kind::List>().get(); }
inline const ValueMap& Value::as_map() const noexcept { return get<Kind::Map>().get(); }
inline const NodeValue& Value::as_node() const noexcept { return get<Kind::Node>().get(); }
inline const RelationshipValue& Value::as_relationship() const noexcept { return get<Kind::Relationship>().get(); }
inline const PathValue& Value::as_path() const noexcept { return get<Kind::Path>().get(); }
inline ValueList& Value::mutable_list() { return get_mut<Kind::List>().mut(); }
inline ValueMap& Value::mutable_map() { return get_mut<Kind::Map>().mut(); }
inline NodeValue& Value::mutable_node() { return get_mut<Kind::Node>().mut(); }
inline RelationshipValue& Value::mutable_relationship() { return get_mut<Kind::Relationship>().mut(); }
inline PathValue& Value::mutable_path() { return get_mut<Kind::Path>().mut(); }
inline std::string Value::take_string() && { return std::move(get_mut<Kind::String>()).take(); }
inline ValueList Value::take_list() && { return std::move(get_mut<Kind::List>()).take(); }
inline ValueMap Value::take_map() && { return std::move(get_mut<Kind::Map>()).take(); }

inline PropertyValue::PropertyValue(const PropertyValue&) = default;
inline PropertyValue::PropertyValue(PropertyValue&&) noexcept = default;
inline PropertyValue& PropertyValue::operator=(const PropertyValue&) = default;
inline PropertyValue& PropertyValue::operator=(PropertyValue&&) noexcept = default;
inline PropertyValue::~PropertyValue() = default;

inline PropertyValue PropertyValue::boolean(bool b) noexcept { return PropertyValue(kAt<Kind::Bool>, b); }
inline PropertyValue PropertyValue::integer(std::int64_t i) noexcept { return PropertyValue(kAt<Kind::Integer>, i); }
inline PropertyValue PropertyValue::floating(double f) noexcept { return PropertyValue(kAt<Kind::Float>, f); }
inline PropertyValue PropertyValue::string(SharedString s) { return PropertyValue(kAt<Kind::String>, std::move(s)); }
inline PropertyValue PropertyValue::list(PropertyList items) {
  return PropertyValue(kAt<Kind::List>, Shared<PropertyList>(std::move(items)));
}
inline PropertyValue PropertyValue::map(PropertyMap entries) {
  return PropertyValue(kAt<Kind::Map>, Shared<PropertyMap>(std::move(entries)));
}
inline PropertyValue::PropertyValue(DateValue d) noexcept : v_(kAt<Kind::Date>, d) {}
inline PropertyValue::PropertyValue(TimeValue t) noexcept : v_(kAt<Kind::Time>, t) {}
inline PropertyValue::PropertyValue(LocalTimeValue t) noexcept : v_(kAt<Kind::LocalTime>, t) {}
inline PropertyValue::PropertyValue(DateTimeValue t) : v_(kAt<Kind::DateTime>, Shared<DateTimeValue>(std::move(t))) {}
inline PropertyValue::PropertyValue(LocalDateTimeValue t) noexcept : v_(kAt<Kind::LocalDateTime>, t) {}
inline PropertyValue::PropertyValue(DurationValue d) : v_(kAt<Kind::Duration>, Shared<DurationValue>(d)) {}
inline PropertyValue::PropertyValue(WideDate d) : v_(kAt<Kind::ExtendedDate>, Shared<WideDate>(std::move(d))) {}
inline PropertyValue::PropertyValue(WideLocalDateTime d)
    : v_(kAt<Kind::ExtendedLocalDateTime>, Shared<WideLocalDateTime>(std::move(d))) {}

// ---- free functions -----------------------------------------------------------

// Type name table: "NULL", "BOOLEAN", "INTEGER", "FLOAT", "STRING", "LIST",
// "MAP", "NODE", "RELATIONSHIP", "PATH", "DATE", "TIME", "LOCAL TIME",
// "DATE TIME", "LOCAL DATE TIME", "DURATION" (extended kinds share the names
// of their ordinary counterparts).
std::string_view type_name(ValueKind kind) noexcept;
inline std::string_view type_name(const Value& v) noexcept { return type_name(v.kind()); }
inline std::string_view Value::type_name() const noexcept { return vyn::type_name(kind()); }

// The total order of ORDER BY, min and max: ranks Map < Node < Relationship <
// List < Path < String < Boolean < number < NaN < dates < times < date-times
// < Duration < Null. Not a strict weak order (Integer vs Float compare through
// doubles; Date equals ExtendedDate): sort only with stable_sort_by.
std::weak_ordering total_cmp(const Value& a, const Value& b);
// The order of the comparison operators; unordered for most mixed pairs,
// anything with Null (except Null with Null), maps, nodes, relationships and
// paths.
std::partial_ordering partial_cmp(const Value& a, const Value& b);
// Tolerant equality for scalars and lists (numbers within 2^-52); everything
// else (maps, temporal, graph values) is never equal.
bool values_equal_simple(const Value& a, const Value& b);
// Value::eq under its spelled-out name (same as operator==).
inline bool values_equal(const Value& a, const Value& b) { return a == b; }

// Graph ids become Integer values by reinterpreting the unsigned id.
inline std::int64_t id_to_integer(std::uint64_t id) noexcept { return static_cast<std::int64_t>(id); }

// Builds a node value from a store record: `labels` is any range of things
// convertible to std::string_view, copied in its iteration order; the
// properties are converted with PropertyValue::to_value, order kept.
template <class Labels>
NodeValue make_node_value(std::uint64_t id, const Labels& labels, const PropertyMap& properties);
ValueMap to_value_map(const PropertyMap& properties);
RelationshipValue make_relationship_value(std::uint64_t id, std::string rel_type, std::uint64_t start_node_id,
                                          std::uint64_t end_node_id, const PropertyMap& properties);

template <class Labels>
NodeValue make_node_value(std::uint64_t id, const Labels& labels, const PropertyMap& properties) {
  NodeValue n;
  n.id = id;
  for (const auto& l : labels) n.labels.emplace_back(std::string_view(l));
  n.properties = to_value_map(properties);
  return n;
}

// Debug texts of the parts (used by the records and by other modules).
void append_debug_text(std::string& out, std::string_view text);  // quoted, escaped
void append_debug_float(std::string& out, double f);               // "1.0", "1e16", "NaN"
std::string debug_string(const NodeValue& n);
std::string debug_string(const RelationshipValue& r);
std::string debug_string(const PathValue& p);

}  // namespace vyn
