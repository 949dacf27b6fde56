// ValueRep: the 16-byte tagged representation behind Value and
// PropertyValue. Byte 0 holds the kind (the index of its payload type in the
// list); the payload sits in the remaining bytes, a type aligned to 4 bytes
// or less at offset 4 (up to 12 bytes: dates, times of day, local
// date-times), an 8-byte aligned one at offset 8 (integers, floats and the
// one-pointer handles of shared payloads). The owning class boxes anything
// wider in a Shared<T>.
//
// Why: rows, lists and maps copy values all the time. A kind whose payload
// is trivially copyable copies as 16 plain bytes and is destroyed by doing
// nothing, without a look at which kind it is; only the handle kinds take
// the path that bumps or drops a reference count, which dispatches on the
// kind.
//
// Only value.h and the algorithms of this module use this header directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

namespace vyn::value_detail {

template <class T>
inline constexpr std::size_t kPayloadOffset = alignof(T) <= 4 ? 4 : 8;

// Payloads copied as plain bytes.
template <class T>
inline constexpr bool kPlainPayload = std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>;

// `Payloads` lists the payload type of each kind in kind order; kind 0 must
// be an empty plain type (the Null kind). Every other payload is either plain
// or a handle whose copy and move never throw.
template <class... Payloads>
class ValueRep {
 public:
  static constexpr std::size_t kKinds = sizeof...(Payloads);
  template <std::size_t I>
  using Payload = std::tuple_element_t<I, std::tuple<Payloads...>>;

  ValueRep() noexcept = default;  // kind 0
  template <std::size_t I, class... A>
  explicit ValueRep(std::in_place_index_t<I>, A&&... a) noexcept(std::is_nothrow_constructible_v<Payload<I>, A...>) {
    construct<I>(std::forward<A>(a)...);
  }
  // The plain paths are forced inline: the compiler otherwise keeps `take`
  // and the assignments out of line, and a call per value moved costs more
  // than the 16-byte copy it makes.
  [[gnu::always_inline]] ValueRep(const ValueRep& o) noexcept {
    if (is_plain(o.index())) {
      copy_plain(o);
    } else {
      copy_handle(o);
    }
  }
  [[gnu::always_inline]] ValueRep(ValueRep&& o) noexcept { take(o); }
  [[gnu::always_inline]] ValueRep& operator=(const ValueRep& o) noexcept {
    if (is_plain(index())) {
      if (is_plain(o.index())) {
        copy_plain(o);
      } else {
        copy_handle(o);
      }
    } else if (this != &o) {
      // `o` may live inside this value's payload: copy it before letting go.
      ValueRep copy(o);
      reset();
      take(copy);
    }
    return *this;
  }
  [[gnu::always_inline]] ValueRep& operator=(ValueRep&& o) noexcept {
    if (is_plain(index())) {
      take(o);
    } else if (this != &o) {
      ValueRep moved(std::move(o));  // as above
      reset();
      take(moved);
    }
    return *this;
  }
  [[gnu::always_inline]] ~ValueRep() {
    if (!is_plain(index())) destroy_handle();
  }

  std::size_t index() const noexcept { return bytes_[0]; }

  // REQUIRES: index() == I.
  template <std::size_t I>
  const Payload<I>& ref() const noexcept {
    if constexpr (std::is_empty_v<Payload<I>>) {
      static constexpr Payload<I> kEmpty{};
      return kEmpty;
    } else {
      return *std::launder(reinterpret_cast<const Payload<I>*>(bytes_ + kPayloadOffset<Payload<I>>));
    }
  }
  template <std::size_t I>
  Payload<I>& ref() noexcept {
    return const_cast<Payload<I>&>(std::as_const(*this).template ref<I>());
  }

  // The payload of kind I, or an empty one when the kind differs.
  template <std::size_t I>
  const Payload<I>& get() const noexcept {
    if (index() == I) return ref<I>();
    static const Payload<I> empty{};
    return empty;
  }
  // The payload of kind I, made (empty) first when the kind differs.
  template <std::size_t I>
  Payload<I>& get_mut() noexcept {
    if (index() != I) {
      reset();
      construct<I>();
    }
    return ref<I>();
  }

  // Calls f(payload) with the payload of the current kind.
  template <class F>
  decltype(auto) visit(F&& f) const {
    return visit_from<0>(f);
  }

 private:
  static_assert(kKinds <= 32 && std::is_empty_v<Payload<0>> && kPlainPayload<Payload<0>>);

  static constexpr std::uint32_t kPlainMask = [] {
    std::uint32_t mask = 0;
    std::size_t i = 0;
    ((mask |= (kPlainPayload<Payloads> ? 1u : 0u) << i++), ...);
    return mask;
  }();
  static bool is_plain(std::size_t kind) noexcept { return (kPlainMask >> kind) & 1u; }

  template <std::size_t I, class... A>
  void construct(A&&... a) {
    using T = Payload<I>;
    static_assert(alignof(T) <= 8 && kPayloadOffset<T> + sizeof(T) <= sizeof(bytes_), "payload too wide");
    static_assert(kPlainPayload<T> ||
                  (std::is_nothrow_copy_constructible_v<T> && std::is_nothrow_move_constructible_v<T>));
    if constexpr (!std::is_empty_v<T>) ::new (bytes_ + kPayloadOffset<T>) T(std::forward<A>(a)...);
    // Only once the payload exists. A payload at offset 8 leaves the first
    // word to the kind, written whole, so that a copy's load of that word
    // takes it straight from this store (see copy_plain).
    if constexpr (kPayloadOffset<T> == 8 || std::is_empty_v<T>) {
      const std::uint64_t word = I;
      std::memcpy(bytes_, &word, sizeof word);
    } else {
      bytes_[0] = static_cast<unsigned char>(I);
    }
  }

  // The 16 bytes of `o`, as two words: a value is often copied right after
  // it is made, and a load the processor can take from one earlier store
  // (the kind's word, the payload's word) costs nothing, where one 16-byte
  // load across both stores waits for them to reach the cache.
  [[gnu::always_inline]] void copy_plain(const ValueRep& o) noexcept {
    std::uint64_t lo, hi;
    std::memcpy(&lo, o.bytes_, 8);
    std::memcpy(&hi, o.bytes_ + 8, 8);
    // Kept as two words (the compiler would otherwise merge them).
    __asm__("" : "+r"(lo), "+r"(hi));
    std::memcpy(bytes_, &lo, 8);
    std::memcpy(bytes_ + 8, &hi, 8);
  }

  // Calls f(std::integral_constant<std::size_t, I>) for the current kind I,
  // when that kind holds a handle.
  template <class F>
  void on_handle(F&& f) const noexcept {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      const std::size_t k = index();
      (void)((k == I && (call_if_handle<I>(f), true)) || ...);
    }(std::index_sequence_for<Payloads...>{});
  }
  template <std::size_t I, class F>
  static void call_if_handle(F& f) noexcept {
    if constexpr (!kPlainPayload<Payload<I>>) f(std::integral_constant<std::size_t, I>{});
  }

  // The handle paths stay out of line, so that the plain paths around them
  // inline into every copy, move and destruction.
  //
  // REQUIRES: this holds no handle (plain kind); `o` holds a handle.
  [[gnu::noinline]] void copy_handle(const ValueRep& o) noexcept {
    o.on_handle([&](auto i) { construct<i()>(o.template ref<i()>()); });
  }
  // REQUIRES: as for copy_handle. Leaves `o` Null.
  [[gnu::noinline]] void move_handle(ValueRep& o) noexcept {
    o.on_handle([&](auto i) {
      using T = Payload<i()>;
      T& from = o.template ref<i()>();
      construct<i()>(std::move(from));
      from.~T();
    });
    o.bytes_[0] = 0;
  }
  // REQUIRES: this holds no handle. A handle moves out of `o`, leaving it
  // Null; a plain payload is copied.
  [[gnu::always_inline]] void take(ValueRep& o) noexcept {
    if (is_plain(o.index())) {
      copy_plain(o);
    } else {
      move_handle(o);
    }
  }
  [[gnu::noinline]] void destroy_handle() noexcept {
    on_handle([&](auto i) {
      using T = Payload<i()>;
      ref<i()>().~T();
    });
  }
  [[gnu::always_inline]] void reset() noexcept {
    if (!is_plain(index())) destroy_handle();
    bytes_[0] = 0;
  }

  // An if-chain the compiler inlines and turns into a jump table.
  template <std::size_t I, class F>
  decltype(auto) visit_from(F& f) const {
    if constexpr (I + 1 == kKinds) {
      return f(ref<I>());
    } else {
      if (index() == I) return f(ref<I>());
      return visit_from<I + 1>(f);
    }
  }

  alignas(8) unsigned char bytes_[16] = {};
};

}  // namespace vyn::value_detail
