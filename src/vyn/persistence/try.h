// Error propagation for the std::expected returns of the persistence code:
//   VYN_TRY(expr);               returns expr's error, if any
//   VYN_TRY_ASSIGN(auto x, expr) declares x from expr's value, or returns its error
#pragma once

#include <expected>
#include <utility>

#define VYN_TRY_CAT2(a, b) a##b
#define VYN_TRY_CAT(a, b) VYN_TRY_CAT2(a, b)

#define VYN_TRY(expr)                                                      \
  do {                                                                     \
    if (auto vyn_try_result = (expr); !vyn_try_result)                     \
      return std::unexpected(std::move(vyn_try_result).error());           \
  } while (0)

#define VYN_TRY_ASSIGN_IMPL(tmp, decl, expr)                               \
  auto tmp = (expr);                                                       \
  if (!tmp) return std::unexpected(std::move(tmp).error());                \
  decl = std::move(*tmp)

#define VYN_TRY_ASSIGN(decl, expr) VYN_TRY_ASSIGN_IMPL(VYN_TRY_CAT(vyn_try_value_, __LINE__), decl, expr)

namespace vyn {

// Moves the value of `result` into `target`, or passes its error on:
//   case 0: return assign_to(node.id, read_u64(r));
template <class Target, class T, class E>
std::expected<void, E> assign_to(Target& target, std::expected<T, E>&& result) {
  if (!result) return std::unexpected(std::move(result).error());
  target = std::move(*result);
  return {};
}

}  // namespace vyn
