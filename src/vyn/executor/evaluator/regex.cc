#include "vyn/executor/evaluator/regex.h"

#include <re2/re2.h>
#include <sys/mman.h>

#include <algorithm>
#include <format>
#include <optional>
#include <utility>

#include "vyn/runtime/interrupt.h"

namespace vyn {

namespace {

constexpr int kNestLimit = 250;
constexpr std::size_t kSizeLimit = 10 * 1024 * 1024;
// RE2 gives about two thirds of max_mem to the compiled program and the rest
// to the lazy DFA.
constexpr std::int64_t kMaxMem = static_cast<std::int64_t>(kSizeLimit) * 3 / 2;
// Room asked for the parse of a pattern, per byte of it, on top of kMaxMem.
constexpr std::size_t kParseRoomPerByte = 128;
// Distinct patterns kept per query before the cache starts afresh.
constexpr std::size_t kCacheLimit = 256;

// Unicode forms of the Perl classes (RE2's own are ASCII-only).
constexpr std::string_view kWordItems = R"(\p{L}\p{M}\p{Nd}\p{Pc}\p{Nl})";
constexpr std::string_view kSpaceItems =
    R"(\t\n\x{0B}\f\r\x{20}\x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000})";

struct Translation {
  std::string pattern;
  int max_depth = 0;
};

// Rewrites \d \w \s (and their negations) into Unicode-aware forms and
// measures the group nesting depth. Everything else is copied unchanged.
Translation translate(std::string_view p) {
  Translation t;
  t.pattern.reserve(p.size() + 16);
  std::string& out = t.pattern;
  bool in_class = false;
  bool in_quote = false;
  int depth = 0;
  std::size_t i = 0;
  const std::size_t n = p.size();
  while (i < n) {
    char c = p[i];
    if (in_quote) {
      if (c == '\\' && i + 1 < n && p[i + 1] == 'E') {
        in_quote = false;
        out += "\\E";
        i += 2;
      } else {
        out += c;
        ++i;
      }
      continue;
    }
    if (c == '\\' && i + 1 < n) {
      char d = p[i + 1];
      i += 2;
      switch (d) {
        case 'Q':
          in_quote = true;
          out += "\\Q";
          break;
        case 'd': out += "\\p{Nd}"; break;
        case 'D': out += "\\P{Nd}"; break;
        case 'w':
        case 's':
        case 'W':
        case 'S': {
          // Inside a class the items of \w and \s (\W and \S stay as
          // written); outside, a class of them.
          const std::string_view items = d == 'w' || d == 'W' ? kWordItems : kSpaceItems;
          const bool negated = d == 'W' || d == 'S';
          if (!in_class) {
            out.append(negated ? "[^" : "[").append(items).append("]");
          } else if (negated) {
            out += '\\';
            out += d;
          } else {
            out += items;
          }
          break;
        }
        default:
          out += c;
          out += d;
          break;
      }
      continue;
    }
    if (in_class) {
      if (c == '[' && i + 1 < n && p[i + 1] == ':') {
        std::size_t end = p.find(":]", i + 2);
        if (end != std::string_view::npos) {
          out.append(p.substr(i, end + 2 - i));
          i = end + 2;
          continue;
        }
      }
      if (c == ']') in_class = false;
      out += c;
      ++i;
      continue;
    }
    if (c == '[') {
      in_class = true;
      out += c;
      ++i;
      if (i < n && p[i] == '^') {
        out += '^';
        ++i;
      }
      if (i < n && p[i] == ']') {  // a leading ] is a literal
        out += ']';
        ++i;
      }
      continue;
    }
    if (c == '(') {
      t.max_depth = std::max(t.max_depth, ++depth);
    } else if (c == ')' && depth > 0) {
      --depth;
    }
    out += c;
    ++i;
  }
  return t;
}

RE2::Options regex_options() {
  RE2::Options o;
  o.set_log_errors(false);
  o.set_max_mem(kMaxMem);
  // RE2's defaults give the rest: UTF-8, case-sensitive, `.` not matching a
  // line feed, Perl syntax, leftmost-first matches.
  return o;
}

std::string describe(const RE2& re) {
  if (re.error_code() == RE2::ErrorPatternTooLarge) {
    return std::format("regex exceeds the compiled size limit of {} bytes", kSizeLimit);
  }
  return "regex parse error: " + re.error();
}

// The compiled pattern, or the description of why it was refused; nullopt
// when memory is short. RE2 does not survive running out of memory while it
// compiles (its cleanup then logs, which allocates again, and the process
// ends), so a pattern is compiled only when address space for its whole
// budget and for its parse can be mapped just before.
std::optional<std::pair<std::unique_ptr<RE2>, std::string>> compile_impl(std::string_view pattern) {
  Translation t = translate(pattern);
  if (t.max_depth > kNestLimit) {
    return std::pair{nullptr, std::format("regex parse error: exceeds the nesting limit of {}", kNestLimit)};
  }
  const std::size_t room = static_cast<std::size_t>(kMaxMem) + kParseRoomPerByte * t.pattern.size();
  void* probe = ::mmap(nullptr, room, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (probe == MAP_FAILED) return std::nullopt;
  ::munmap(probe, room);
  const RE2::Options opts = regex_options();
  auto re = std::make_unique<RE2>(t.pattern, opts);
  if (re->ok()) {
    // The first search builds the matchers that RE2 makes once per pattern,
    // behind a once-flag that a failure would leave held: build them here.
    re->Match({}, 0, 0, RE2::UNANCHORED, nullptr, 0);
    return std::pair{std::move(re), std::string()};
  }
  if (t.pattern != pattern) {
    // Describe the refusal in terms of the pattern as written.
    RE2 original(pattern, opts);
    if (!original.ok()) return std::pair{nullptr, describe(original)};
  }
  return std::pair{nullptr, describe(*re)};
}

}  // namespace

RegexCache::RegexCache() = default;
RegexCache::~RegexCache() = default;

QueryResultOr<const RE2*> RegexCache::compile(std::string_view pattern) {
  auto it = entries_.find(pattern);
  if (it == entries_.end()) {
    if (entries_.size() >= kCacheLimit) entries_.clear();
    auto compiled = compile_impl(pattern);
    if (!compiled) return std::unexpected(QueryError::out_of_memory());
    it = entries_.emplace(std::string(pattern), Entry{std::move(compiled->first), std::move(compiled->second)}).first;
  }
  if (!it->second.re) return std::unexpected(QueryError::invalid_regex(it->second.error));
  return it->second.re.get();
}

namespace {

// A search over a long text goes through windows of this many starts, with
// a look for an interrupt between them, where the pattern bounds the length
// of a match.
constexpr std::size_t kSearchWindow = std::size_t{1} << 18;

// The most bytes a match of `pattern` can span, where its text shows a
// bound: without repetition (`*`, `+`, `{n,m}`; a brace is taken for one
// wherever it stands) every element of the pattern matches one character
// (four bytes at most) or none, and is written with a byte at least.
std::optional<std::size_t> match_bound(std::string_view pattern) {
  if (pattern.find_first_of("*+{") != std::string_view::npos) return std::nullopt;
  return 4 * pattern.size();
}

// Whether `re` matches anywhere in `text`. With a bound on the length of a
// match, a long text is searched window by window: each window holds the
// matches that start in its part of the text, and RE2 reads the text
// around a window for ^, $ and \b as it reads the whole. Without one, the
// text is searched in one call, which runs to its end (in time linear in
// the text); the clock is read after it, as after any long step, so that a
// loop that has just counted many short steps does not run many such
// searches before it looks.
QueryResultOr<bool> search(const RE2& re, std::string_view text, std::optional<std::size_t> bound) {
  if (!bound || text.size() <= kSearchWindow + *bound) {
    const bool found = re.Match(text, 0, text.size(), RE2::UNANCHORED, nullptr, 0);
    if (text.size() > kSearchWindow && !runtime::keep_going_long()) return std::unexpected(runtime::interrupted());
    return found;
  }
  const std::size_t step = std::max(kSearchWindow, *bound);
  for (std::size_t at = 0;; at += step) {
    if (at != 0 && !runtime::keep_going_long()) return std::unexpected(runtime::interrupted());
    const std::size_t end = std::min(text.size(), at + step + *bound);
    if (re.Match(text, at, end, RE2::UNANCHORED, nullptr, 0)) return true;
    if (end == text.size()) return false;
  }
}

}  // namespace

std::shared_ptr<const ConstantRegex> ConstantRegex::make(std::string_view pattern) {
  auto compiled = compile_impl(pattern);
  if (!compiled) return nullptr;
  std::shared_ptr<ConstantRegex> out(new ConstantRegex());
  out->re_ = std::move(compiled->first);
  out->error_ = std::move(compiled->second);
  out->bound_ = match_bound(pattern);
  return out;
}

ConstantRegex::~ConstantRegex() = default;

QueryResultOr<bool> ConstantRegex::search(std::string_view text) const {
  if (!re_) return std::unexpected(QueryError::invalid_regex(error_));
  return vyn::search(*re_, text, bound_);
}

QueryResultOr<bool> regex_search(std::string_view text, std::string_view pattern, RegexCache* cache) {
  RegexCache once;
  auto re = (cache != nullptr ? cache : &once)->compile(pattern);
  if (!re) return std::unexpected(std::move(re.error()));
  return search(**re, text, match_bound(pattern));
}

QueryResultOr<Value> regex_match(const Value& text, const Value& pattern, RegexCache* cache) {
  if (text.is_null() || pattern.is_null()) return Value();
  if (!text.is_string() || !pattern.is_string()) {
    return std::unexpected(
        QueryError::type(std::format("Cannot regex match {} with {}", text.type_name(), pattern.type_name())));
  }
  auto found = regex_search(text.as_string(), pattern.as_string(), cache);
  if (!found) return std::unexpected(std::move(found.error()));
  return Value::boolean(*found);
}

}  // namespace vyn
