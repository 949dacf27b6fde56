// Private access to the representation of Value and PropertyValue, for the
// algorithms of this module (value.cc, value_key.cc). Nothing outside
// src/vyn/result/ includes this header.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

#include "vyn/result/value.h"

namespace vyn {

// The temporal payloads that sit in a box (too wide for the value): visiting
// passes the payload itself, as for the temporal kinds held inline.
template <class T>
inline constexpr bool kBoxedTemporal = false;
template <> inline constexpr bool kBoxedTemporal<Shared<DateTimeValue>> = true;
template <> inline constexpr bool kBoxedTemporal<Shared<DurationValue>> = true;
template <> inline constexpr bool kBoxedTemporal<Shared<ExtendedDateValue>> = true;
template <> inline constexpr bool kBoxedTemporal<Shared<ExtendedLocalDateTimeValue>> = true;
template <> inline constexpr bool kBoxedTemporal<Shared<WideDate>> = true;
template <> inline constexpr bool kBoxedTemporal<Shared<WideLocalDateTime>> = true;

struct ValueAccess {
  static const Value::Rep& rep(const Value& v) { return v.v_; }
  static Value::Rep& rep(Value& v) { return v.v_; }
  static const PropertyValue::Rep& rep(const PropertyValue& v) { return v.v_; }
  static PropertyValue::Rep& rep(PropertyValue& v) { return v.v_; }

  // Calls f(payload) with the payload of v's kind: std::monostate, bool,
  // std::int64_t, double, SharedString, the Shared<...> of a list, map, node,
  // relationship or path, or the temporal record (DateValue, ...,
  // DurationValue, WideDate, WideLocalDateTime).
  template <class V, class F>
  static decltype(auto) visit(const V& v, F&& f) {
    return v.v_.visit([&](const auto& x) -> decltype(auto) {
      if constexpr (kBoxedTemporal<std::decay_t<decltype(x)>>) {
        return f(x.get());
      } else {
        return f(x);
      }
    });
  }
  // As visit, with both payloads. REQUIRES: a.kind() == b.kind().
  template <class V, class F>
  static decltype(auto) visit_same(const V& a, const V& b, F&& f) {
    return a.v_.visit([&](const auto& x) -> decltype(auto) {
      using T = std::decay_t<decltype(x)>;
      const T& y = b.v_.template get<index_of<V, T>()>();
      if constexpr (kBoxedTemporal<T>) {
        return f(x.get(), y.get());
      } else {
        return f(x, y);
      }
    });
  }

  // Moves the payload of kind K out of v (which keeps kind K, empty).
  template <auto K, class V>
  static auto take(V& v) {
    return std::move(v.v_.template get_mut<static_cast<std::size_t>(K)>());
  }
  // A value of kind K made from its payload.
  template <auto K, class V, class... A>
  static V make(A&&... a) {
    return V(std::in_place_index<static_cast<std::size_t>(K)>, std::forward<A>(a)...);
  }

 private:
  // The kind whose payload type is T (payload types are distinct per family).
  template <class V, class T>
  static constexpr std::size_t index_of() {
    return []<std::size_t... I>(std::index_sequence<I...>) {
      std::size_t found = 0;
      ((std::is_same_v<typename V::Rep::template Payload<I>, T> ? (found = I, true) : false) || ...);
      return found;
    }(std::make_index_sequence<V::Rep::kKinds>{});
  }
};

}  // namespace vyn
