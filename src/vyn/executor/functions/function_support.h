// Small helpers shared by the scalar function families (math, string, list,
// graph/conversion): the fixed error texts of argument counts and kinds, and
// the limits on the size of what a function may build.
//
// Who: the *_functions.cc files of this folder. Every message names the
// function the way queries spell it ("toLower", "startsWith").
#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "vyn/executor/functions/registry.h"
#include "vyn/result/error.h"
#include "vyn/result/value.h"
#include "vyn/runtime/interrupt.h"

namespace vyn::fn {

// Upper bound on the elements of a list that a function builds (range,
// split): ~1.3 GB of values. Beyond it the function fails with a clear error
// instead of exhausting memory.
inline constexpr std::size_t kMaxListResult = std::size_t{1} << 25;
// Upper bound on the bytes of a text that a function builds (replace).
inline constexpr std::size_t kMaxTextResult = std::size_t{1} << 30;

// ASCII digits: one, and a text of one or more and nothing else.
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool all_digits(std::string_view s) { return !s.empty() && std::ranges::all_of(s, is_digit); }

// A decimal integer: an optional '+' or '-', then one or more ASCII digits,
// nothing else, within 64 bits (INT64_MIN reads).
inline std::optional<std::int64_t> read_integer(std::string_view s) noexcept {
  if (s.starts_with('+')) {
    s.remove_prefix(1);
    if (s.starts_with('-')) return std::nullopt;  // from_chars would take "+-1"
  }
  std::int64_t v = 0;
  const char* end = s.data() + s.size();
  const auto [ptr, ec] = std::from_chars(s.data(), end, v);
  if (ec != std::errc{} || ptr != end) return std::nullopt;
  return v;
}

// Division rounding toward negative infinity, and the remainder that goes
// with it (of the sign of `b`).
template <class T>
constexpr T floor_div(T a, T b) {
  const T q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}
// Taken from the remainder, so that no product can overflow near the ends
// of T's range.
template <class T>
constexpr T floor_mod(T a, T b) {
  const T r = a % b;
  return (r != 0 && (r < 0) != (b < 0)) ? r + b : r;
}

// A function's loop over what it builds looks for an interrupt
// (runtime::keep_going) once per this many steps.
inline constexpr std::size_t kCheckEvery = 4096;

// A loop over the bytes of a text or the elements of a list (a scan, a
// copy, a comparison) looks for an interrupt once per this many of them, so
// that even a single call over a gigabyte text stops soon after Ctrl-C.
inline constexpr std::size_t kBytesPerCheck = std::size_t{1} << 16;

// Counts the steps of such a loop: false once the query is to stop, read
// from the clock every kBytesPerCheck steps.
class StepCheck {
 public:
  bool keep_going() noexcept {
    if (--left_ != 0) return true;
    left_ = kBytesPerCheck;
    return runtime::keep_going_long();
  }

 private:
  std::size_t left_ = kBytesPerCheck;
};

inline std::unexpected<QueryError> interrupted() { return std::unexpected(runtime::interrupted()); }

// Where `needle` first occurs in `text` at or after `from`; npos when it
// does not, and also when the query is to stop (runtime::stop_requested();
// the statement then fails). Linear in the text whatever the needle (a
// naive search of a^4096b in a^n would compare n * 4096 bytes), and it looks
// for an interrupt between windows of kBytesPerCheck starts.
inline std::size_t find_text(std::string_view text, std::string_view needle, std::size_t from = 0) noexcept {
  constexpr std::size_t npos = std::string_view::npos;
  if (from > text.size() || needle.size() > text.size() - from) return npos;
  if (needle.empty()) return from;
  const std::size_t last = text.size() - needle.size();  // the last start
  const std::size_t window = std::max(kBytesPerCheck, needle.size());
  for (std::size_t at = from; at <= last; at += window) {
    if (at != from && !runtime::keep_going_long()) return npos;
    const std::size_t starts = std::min(window, last - at + 1);
    const void* hit = ::memmem(text.data() + at, starts + needle.size() - 1, needle.data(), needle.size());
    if (hit != nullptr) return static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
  }
  return npos;
}

// Appends the elements [from, to) of `items` to `out` in pieces, with a
// look for an interrupt between them; false when the query is to stop.
inline bool append_items(ValueList& out, const ValueList& items, std::size_t from, std::size_t to) {
  for (std::size_t at = from; at < to; at += kBytesPerCheck) {
    if (at != from && !runtime::keep_going_long()) return false;
    const std::size_t end = std::min(to, at + kBytesPerCheck);
    out.insert(out.end(), items.begin() + static_cast<std::ptrdiff_t>(at),
               items.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return true;
}

// The elements [from, to) of `items`, copied (append_items).
inline QueryResultOr<ValueList> copy_items(const ValueList& items, std::size_t from, std::size_t to) {
  ValueList out;
  out.reserve(to - from);
  if (!append_items(out, items, from, to)) return interrupted();
  return out;
}


// The same caps hold for every operation that builds a value from others:
// "+" on lists and strings, comprehensions, collect() of one group, the
// string functions. Such an operation fails with InvalidArgument
// "<what> result too large" instead of exhausting memory.
inline QueryError result_too_large(std::string_view what) {
  std::string m(what);
  m.append(" result too large");
  return QueryError::invalid_argument(std::move(m));
}

// A collecting operation's measure of what it holds: one unit per element,
// plus the elements of a list or map element and a unit per 32 bytes of a
// string element (kMaxTextResult / kMaxListResult), so that the cap on
// units also bounds lists of big lists or of long strings.
inline std::size_t size_units(const Value& v) {
  if (v.is_list()) return 1 + v.as_list().size();
  if (v.is_map()) return 1 + v.as_map().size();
  if (v.is_string()) return 1 + v.as_string().size() / (kMaxTextResult / kMaxListResult);
  return 1;
}

// ---- the common signature ----------------------------------------------------------

// Kinds of value an argument accepts, as a bit set (kinds<...>); 0: any.
using Kinds = std::uint32_t;
template <ValueKind... K>
inline constexpr Kinds kinds = ((Kinds{1} << static_cast<unsigned>(K)) | ...);

// The body of a function, run once its arguments passed its signature.
using Body = QueryResultOr<Value> (*)(FunctionArgs& args);

// What a function checks before its body runs, in this order:
// - arity: `min` to `max` arguments, else InvalidArgument `arity`, by default
//   "<name>() takes no arguments", "<name>() requires exactly N argument(s)"
//   or "<name>() requires MIN or MAX arguments";
// - Null and kinds: argument i must be Null (the result is then Null) or of
//   `accepts[i]`, else it fails with the text `refuse`, "{}" replaced by the
//   argument's type name (a Type error). A refusal that names the type goes
//   to the first wrong argument, the arguments looked at in order; a fixed
//   refusal only when no argument is Null.
struct Signature {
  std::string_view name;  // as queries spell it; registered lower-cased
  std::uint8_t min, max;
  std::array<Kinds, 3> accepts;
  std::string_view refuse;
  Body body;
  std::string_view arity = {};
};

// The failures of `s` (registry.cc), out of the way of the checks.
[[gnu::cold]] QueryError arity_error(const Signature& s);
[[gnu::cold]] QueryError refusal(const Signature& s, const Value& v);

// The function of signature `S`: the checks, then the body.
template <const Signature& S>
QueryResultOr<Value> screened(FunctionArgs args) {
  static_assert(S.max <= S.accepts.size());
  if (args.size() < S.min || args.size() > S.max) return std::unexpected(arity_error(S));
  constexpr bool names_type = S.refuse.find("{}") != std::string_view::npos;
  if constexpr (!names_type) {
    if (std::ranges::any_of(args, &Value::is_null)) return Value();
  }
  for (std::size_t i = 0; i < args.size(); ++i) {
    const Value& a = args[i];
    if (a.is_null()) return Value();
    if (S.accepts[i] != 0 && ((S.accepts[i] >> static_cast<unsigned>(a.kind())) & 1U) == 0) {
      return std::unexpected(refusal(S, a));
    }
  }
  return S.body(args);
}

// Registers the functions of these signatures.
template <const Signature&... S>
void add_screened(FunctionTable& table) {
  (table.add(S.name, screened<S>), ...);
}

// InvalidArgument with a fixed text.
inline std::unexpected<QueryError> invalid(std::string m) {
  return std::unexpected(QueryError::invalid_argument(std::move(m)));
}

// Type with a fixed text.
inline std::unexpected<QueryError> type_text(std::string m) {
  return std::unexpected(QueryError::type(std::move(m)));
}

}  // namespace vyn::fn
