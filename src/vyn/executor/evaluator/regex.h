// Regular-expression matching of the =~ operator.
//
// Patterns are compiled by RE2 (linear-time matching: no pattern from a query
// can make a match run away) with the settings of the query language:
// case-sensitive, Unicode-aware (\d, \w and \s outside character classes
// match Unicode digits, word characters and white space), `^`/`$` at the ends
// of the whole text, `.` not matching a line feed; inline flags such as (?i)
// are honoured. Backreferences and look-around do not exist in this dialect
// and are refused. Limits: compiled program about 10 MiB, lazy-DFA cache
// 2 MiB, nesting depth 250. A refused pattern is an InvalidRegex error whose
// text describes the refusal; one that cannot be compiled for want of memory
// is an OutOfMemory error.
//
// RegexCache keeps the compiled patterns of one query (one per distinct
// pattern text, bounded), so a pattern matched against many rows is compiled
// once. It belongs to one query on one thread.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "vyn/executor/scope.h"
#include "vyn/result/error.h"
#include "vyn/result/value.h"

namespace re2 {
class RE2;
}

namespace vyn {

class RegexCache {
 public:
  RegexCache();
  ~RegexCache();
  RegexCache(const RegexCache&) = delete;
  RegexCache& operator=(const RegexCache&) = delete;

  // The compiled pattern, or InvalidRegex, or OutOfMemory.
  QueryResultOr<const re2::RE2*> compile(std::string_view pattern);

  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::unique_ptr<re2::RE2> re;
    std::string error;  // set when the pattern was refused
  };
  std::unordered_map<std::string, Entry, StringHash, std::equal_to<>> entries_;
};

// A pattern compiled once, for an operand that never changes (a constant
// of a compiled expression): searched without a cache, from any thread.
// A pattern RE2 refuses keeps the refusal, reported at each search as the
// operator reports it.
class ConstantRegex {
 public:
  // None where memory is short: the caller then compiles at each use.
  static std::shared_ptr<const ConstantRegex> make(std::string_view pattern);
  ~ConstantRegex();
  // regex_search(text, pattern).
  QueryResultOr<bool> search(std::string_view text) const;

 private:
  ConstantRegex() = default;
  std::unique_ptr<re2::RE2> re_;
  std::string error_;
  std::optional<std::size_t> bound_;
};

// True when `pattern` matches anywhere in `text` (unanchored search).
// `cache` may be null (then the pattern is compiled for this call only).
QueryResultOr<bool> regex_search(std::string_view text, std::string_view pattern, RegexCache* cache);

// The =~ operator on two non-null values: a Boolean, or Type
// "Cannot regex match {} with {}" unless both are Strings, or InvalidRegex.
QueryResultOr<Value> regex_match(const Value& text, const Value& pattern, RegexCache* cache);

}  // namespace vyn
