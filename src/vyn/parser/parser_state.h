// ParserState: the working state of one parse, shared by the generated rule
// functions (grammar.cc, made from cypher.peg by gen_grammar.py): position,
// node arena, atomic mode, look-ahead mode, the expected-rule record and the
// limits. Internal to the parser module; one instance per parse call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vyn/parser/parse_tree.h"
#include "vyn/parser/parser.h"
#include "vyn/parser/rule.h"

namespace vyn {

// Builds a SyntaxError (sorting and de-duplicating the rule lists, locating
// line, column and the shown line) for a failure at `position` of `text`.
SyntaxError make_syntax_error(std::string_view text, std::size_t position, std::vector<Rule> expected,
                              std::vector<Rule> unexpected, std::optional<std::string> message);

// Runs `start` over `text`: the entry behind QueryParser::parse_detailed.
std::expected<ParseTree, SyntaxError> run_parser(std::string_view text, Rule start, const ParseLimits& limits);

class ParserState;

// Runs the rule `start` at the current position (generated from the grammar).
bool run_rule(ParserState& p, Rule start);

class ParserState {
 public:
  enum class Look : std::uint8_t { None, Positive, Negative };

  ParserState(std::string_view text, const ParseLimits& limits)
      : s_(text.data()), n_(static_cast<std::uint32_t>(text.size())), limits_(limits) {
    nodes.reserve(text.size() / 2 + 16);
    expected.reserve(32);
  }

  // ---- position and primitives -------------------------------------------
  std::uint32_t pos = 0;
  std::uint32_t size() const { return n_; }
  const char* data() const { return s_; }

  struct Mark {
    std::uint32_t pos;
    std::uint32_t nodes;
  };
  Mark mark() const { return Mark{pos, static_cast<std::uint32_t>(nodes.size())}; }
  void reset(const Mark& m) {
    pos = m.pos;
    if (nodes.size() > m.nodes) nodes.resize(m.nodes);
  }

  bool lit(const char* t, std::uint32_t len) {
    if (n_ - pos < len) return false;
    for (std::uint32_t i = 0; i < len; ++i) {
      if (s_[pos + i] != t[i]) return false;
    }
    pos += len;
    return true;
  }
  // ASCII case-insensitive; `t` is given in lower case.
  bool ilit(const char* t, std::uint32_t len) {
    if (n_ - pos < len) return false;
    for (std::uint32_t i = 0; i < len; ++i) {
      if (fold(s_[pos + i]) != t[i]) return false;
    }
    pos += len;
    return true;
  }
  // One character whose code point lies in [lo, hi] (ASCII bounds).
  bool range(char lo, char hi) {
    if (pos >= n_) return false;
    const char c = s_[pos];
    if (static_cast<unsigned char>(c) >= 0x80 || c < lo || c > hi) return false;
    ++pos;
    return true;
  }
  // One whole character.
  bool any() {
    if (pos >= n_) return false;
    const auto b = static_cast<unsigned char>(s_[pos]);
    std::uint32_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
    if (len > n_ - pos) len = n_ - pos;
    pos += len;
    return true;
  }
  bool at_end() const { return pos >= n_; }
  bool at_start() const { return pos == 0; }

  static char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

  // ---- modes ---------------------------------------------------------------
  bool atomic = false;
  Look look = Look::None;

  // The implicit skip: whitespace and comments, in non-atomic mode only.
  void skip() {
    if (atomic) return;
    for (;;) {
      if (pos >= n_) return;
      const char c = s_[pos];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++pos;
        continue;
      }
      if (c == '/' && pos + 1 < n_) {
        if (s_[pos + 1] == '/') {
          pos += 2;
          while (pos < n_ && s_[pos] != '\n' && s_[pos] != '\r') ++pos;
          continue;
        }
        if (s_[pos + 1] == '*') {
          std::uint32_t i = pos + 2;
          bool closed = false;
          while (i + 1 < n_) {
            if (s_[i] == '*' && s_[i + 1] == '/') {
              closed = true;
              break;
            }
            ++i;
          }
          if (!closed) return;
          pos = i + 2;
          continue;
        }
      }
      return;
    }
  }

  // ---- nodes ---------------------------------------------------------------
  std::vector<ParseTreeEntry> nodes;

  // ---- expected-rule record --------------------------------------------------
  std::uint32_t attempt_pos = 0;
  std::vector<Rule> expected;
  std::vector<Rule> unexpected;
  // Largest position of a recorded attempt since the last reset (memo use).
  std::int64_t event_max = -1;

  std::uint32_t attempts_at(std::uint32_t p) const {
    return attempt_pos == p ? static_cast<std::uint32_t>(expected.size() + unexpected.size()) : 0;
  }

  struct TrackMark {
    std::uint32_t e0, u0, a0;
  };
  TrackMark track_mark(std::uint32_t p) const {
    if (attempt_pos == p) {
      return TrackMark{static_cast<std::uint32_t>(expected.size()), static_cast<std::uint32_t>(unexpected.size()),
                       static_cast<std::uint32_t>(expected.size() + unexpected.size())};
    }
    return TrackMark{0, 0, 0};
  }

  void track(Rule rule, std::uint32_t p, const TrackMark& m) {
    if (atomic) return;
    if (static_cast<std::int64_t>(p) > event_max) event_max = p;
    const std::uint32_t a1 = attempts_at(p);
    if (a1 > m.a0 && a1 - m.a0 == 1) return;
    if (p == attempt_pos) {
      if (expected.size() > m.e0) expected.resize(m.e0);
      if (unexpected.size() > m.u0) unexpected.resize(m.u0);
    }
    if (p > attempt_pos) {
      expected.clear();
      unexpected.clear();
      attempt_pos = p;
    }
    if (p == attempt_pos) (look != Look::Negative ? expected : unexpected).push_back(rule);
  }

  // ---- limits ----------------------------------------------------------------
  bool limit_hit = false;

  // Counts one rule invocation; false once a limit is passed (then every
  // later invocation fails at once and the parse reports the limit).
  bool enter() {
    if (limit_hit) return false;
    ++calls_;
    if (++depth_ > limits_.max_depth || calls_ > limits_.max_calls) {
      --depth_;
      limit_hit = true;
      return false;
    }
    return true;
  }
  void leave() { --depth_; }

  // A rule that makes a node (normal or atomic kind).
  template <class Body>
  bool invoke(Rule rule, bool atomic_body, Body&& body) {
    if (!enter()) return false;
    const std::uint32_t at = pos;
    const bool make = look == Look::None && !atomic;
    const std::uint32_t idx = static_cast<std::uint32_t>(nodes.size());
    if (make) nodes.push_back(ParseTreeEntry{at, at, 1, rule});
    const TrackMark tm = track_mark(at);
    const bool saved = atomic;
    if (atomic_body) atomic = true;
    const bool ok = body(*this);
    atomic = saved;
    leave();
    if (ok) {
      if (look == Look::Negative) track(rule, at, tm);
      if (make) {
        nodes[idx].end = pos;
        nodes[idx].size = static_cast<std::uint32_t>(nodes.size()) - idx;
      }
    } else {
      if (look != Look::Negative) track(rule, at, tm);
      if (make) nodes.resize(idx);
      pos = at;
    }
    return ok;
  }

  // A silent rule: no node, no record; WHITESPACE and COMMENT run atomic.
  template <class Body>
  bool invoke_silent(bool atomic_body, Body&& body) {
    if (!enter()) return false;
    const std::uint32_t at = pos;
    const bool saved = atomic;
    if (atomic_body) atomic = true;
    const bool ok = body(*this);
    atomic = saved;
    leave();
    if (!ok) pos = at;
    return ok;
  }

  template <class Body>
  bool lookahead(bool positive, Body&& body) {
    const Look saved = look;
    look = positive ? (saved == Look::Negative ? Look::Negative : Look::Positive)
                    : (saved == Look::Negative ? Look::Positive : Look::Negative);
    const Mark m = mark();
    const bool ok = body(*this);
    reset(m);
    look = saved;
    return positive ? ok : !ok;
  }

 private:
  const char* s_;
  std::uint32_t n_;
  ParseLimits limits_;
  std::uint32_t depth_ = 0;
  std::uint64_t calls_ = 0;
};

}  // namespace vyn
