// ParserState: the working state of one parse, shared by the generated rule
// functions (grammar.cc, made from cypher.peg by gen_grammar.py): position,
// node arena, atomic mode, look-ahead mode, the expected-rule record and the
// limits. Internal to the parser module; one instance per parse call.
#pragma once

#include <algorithm>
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
#include "vyn/runtime/stack_room.h"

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

// A set of bytes, one bit each: the bytes that can begin a rule's match.
struct FirstBytes {
  std::uint64_t words[4];
  bool has(unsigned char b) const { return (words[b >> 6] >> (b & 63)) & 1; }
};

class ParserState {
 public:
  enum class Look : std::uint8_t { None, Positive, Negative };

  ParserState(std::string_view text, const ParseLimits& limits)
      : s_(text.data()),
        n_(static_cast<std::uint32_t>(text.size())),
        limits_(limits),
        max_calls_(limits.max_calls + limits.calls_per_byte * text.size()) {
    nodes.reserve(text.size() + 64);
    expected.reserve(32);
  }
  ParserState(const ParserState&) = delete;
  ParserState& operator=(const ParserState&) = delete;

  // ---- position and primitives -------------------------------------------
  std::uint32_t pos = 0;
  std::uint32_t size() const { return n_; }
  const char* data() const { return s_; }

  struct Mark {
    std::uint32_t pos;
    std::uint32_t nodes;
  };
  Mark mark() const { return Mark{pos, nodes.size()}; }
  void reset(const Mark& m) {
    pos = m.pos;
    nodes.truncate(m.nodes);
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
  // One ASCII character accepted by `test`.
  template <class Test>
  bool cls(Test test) {
    if (pos >= n_) return false;
    const char c = s_[pos];
    if (static_cast<unsigned char>(c) >= 0x80 || !test(c)) return false;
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
  // The node arena: entries in preorder, cut back on backtracking. Fields are
  // written one by one (no temporary record) on the hot path.
  class NodeArena {
   public:
    void reserve(std::size_t n) { buf_.resize(n); }
    std::uint32_t size() const { return size_; }
    ParseTreeEntry& operator[](std::uint32_t i) { return buf_[i]; }
    const ParseTreeEntry* data() const { return buf_.data(); }
    void push(std::uint32_t at, Rule rule) {
      if (size_ == buf_.size()) buf_.resize(buf_.size() * 2 + 64);
      ParseTreeEntry& e = buf_[size_++];
      e.start = at;
      e.end = at;
      e.size = 1;
      e.rule = rule;
    }
    void truncate(std::uint32_t n) {
      if (n < size_) size_ = n;
    }
    void append(const ParseTreeEntry* first, std::uint32_t n) {
      if (buf_.size() - size_ < n) buf_.resize(size_ + n + buf_.size());
      std::copy(first, first + n, buf_.begin() + size_);
      size_ += n;
    }
    std::vector<ParseTreeEntry> take() {
      buf_.resize(size_);
      return std::move(buf_);
    }

   private:
    std::vector<ParseTreeEntry> buf_;
    std::uint32_t size_ = 0;
  };
  NodeArena nodes;

  // ---- expected-rule record --------------------------------------------------
  // The expected list is a list of segments: a value below 256 is one rule,
  // 256 + g stands for group g, a run of segments kept by the memo (see
  // invoke_memo). Lengths are counted in segments; a segment's weight (1, or
  // 2 for "more than one rule") answers "was exactly one rule added".
  std::uint32_t attempt_pos = 0;
  std::vector<std::uint32_t> expected;
  // Rules that matched inside a negative look-ahead; the generator refuses
  // rules inside look-aheads, so this stays empty, as the memo relies on.
  std::vector<Rule> unexpected;
  // Largest position of a recorded attempt since the last reset (memo use).
  std::int64_t event_max = -1;

  struct TrackMark {
    std::uint32_t e0, u0;
  };
  TrackMark track_mark(std::uint32_t p) const {
    if (attempt_pos == p) {
      return TrackMark{static_cast<std::uint32_t>(expected.size()), static_cast<std::uint32_t>(unexpected.size())};
    }
    return TrackMark{0, 0};
  }

  std::uint8_t weight(std::uint32_t seg) const { return seg < 256 ? 1 : groups_[seg - 256].weight; }

  void track(Rule rule, std::uint32_t p, const TrackMark& m) {
    if (atomic) return;
    if (static_cast<std::int64_t>(p) > event_max) event_max = p;
    if (p == attempt_pos) {
      // The rule made no progress beyond a single deeper attempt at `p`:
      // that attempt stands for it.
      if (expected.size() >= m.e0 && unexpected.size() >= m.u0) {
        const std::size_t de = expected.size() - m.e0, du = unexpected.size() - m.u0;
        if (de + du == 1 && (du == 1 || weight(expected.back()) == 1)) return;
      }
      if (expected.size() > m.e0) expected.resize(m.e0);
      if (unexpected.size() > m.u0) unexpected.resize(m.u0);
    }
    if (p > attempt_pos) {
      expected.clear();
      unexpected.clear();
      attempt_pos = p;
    }
    if (p != attempt_pos) return;
    if (look != Look::Negative) {
      expected.push_back(static_cast<std::uint32_t>(rule));
    } else {
      unexpected.push_back(rule);
    }
  }

  // The rules of the expected list (with repeats; the caller sorts).
  std::vector<Rule> expected_rules() const {
    std::vector<Rule> out;
    std::vector<bool> seen(groups_.size(), false);
    std::vector<std::uint32_t> stack(expected.rbegin(), expected.rend());
    while (!stack.empty()) {
      const std::uint32_t seg = stack.back();
      stack.pop_back();
      if (seg < 256) {
        out.push_back(static_cast<Rule>(seg));
        continue;
      }
      if (seen[seg - 256]) continue;
      seen[seg - 256] = true;
      const Group& g = groups_[seg - 256];
      for (std::uint32_t i = g.len; i > 0; --i) stack.push_back(group_segs_[g.off + i - 1]);
    }
    return out;
  }

  // ---- limits ----------------------------------------------------------------
  bool limit_hit = false;
  // Set with limit_hit when the nesting, not the number of calls, stopped
  // the parse: where the innermost level reached begins, what it is, and how
  // many levels were open there.
  bool nesting_hit = false;
  bool stack_hit = false;  // the rule depth or the thread's stack, not the levels
  std::uint32_t nesting_pos = 0;
  Rule nesting_rule = Rule::expression;
  std::uint32_t nesting_level = 0;

  // Counts one rule invocation; false once a limit is passed (then every
  // later invocation fails at once and the parse reports the limit). The
  // thread's stack is looked at every 32 levels of rule depth.
  bool enter() {
    if (limit_hit) return false;
    ++calls_;
    if (calls_ > max_calls_) {
      limit_hit = true;
      return false;
    }
    // The first level past the bound is real once its rule has read past
    // where it began (a rule tried in vain at a position is no level).
    if (nesting_ > limits_.max_nesting && pos > innermost_[limits_.max_nesting].pos) {
      hit_nesting(false, limits_.max_nesting + 1);
      return false;
    }
    ++depth_;
    if (depth_ > limits_.max_depth || ((depth_ & 31) == 0 && runtime::stack_low())) {
      --depth_;
      // The innermost level that has read anything.
      std::uint32_t level = nesting_;
      while (level > 0 && innermost_[level - 1].pos >= pos) --level;
      hit_nesting(true, level);
      return false;
    }
    return true;
  }
  void leave() { --depth_; }
  std::uint64_t calls() const { return calls_; }

  // The rules whose invocations are levels of nesting a user writes:
  // brackets, CASE, comprehensions, subqueries, function calls.
  static bool is_nesting_rule(Rule r) {
    switch (r) {
      case Rule::parenthesized_expression: case Rule::list_literal: case Rule::map_literal:
      case Rule::case_expression: case Rule::list_comprehension: case Rule::pattern_comprehension:
      case Rule::quantifier: case Rule::reduce_expression: case Rule::extract_expression:
      case Rule::all_expression: case Rule::any_expression: case Rule::none_expression:
      case Rule::single_expression: case Rule::existential_subquery: case Rule::function_invocation:
      case Rule::bracket_access:
        return true;
      default:
        return false;
    }
  }

  // Opens one level of nesting at the current position (see enter()).
  void open_level(Rule rule) {
    ++nesting_;
    innermost_.push_back({rule, pos});
  }
  void close_level() {
    --nesting_;
    innermost_.pop_back();
  }

 private:
  // Stops the parse at the open level `level` (from 1; 0: none open).
  void hit_nesting(bool by_stack, std::uint32_t level) {
    limit_hit = true;
    nesting_hit = true;
    stack_hit = by_stack;
    nesting_level = level;
    nesting_pos = level == 0 ? pos : innermost_[level - 1].pos;
    if (level > 0) nesting_rule = innermost_[level - 1].rule;
  }

  struct Level {
    Rule rule;
    std::uint32_t pos;
  };
  std::vector<Level> innermost_;
  std::uint32_t nesting_ = 0;

 public:
  // A rule that makes a node (normal or atomic kind).
  template <class Body>
  bool invoke(Rule rule, bool atomic_body, Body&& body) {
    if (is_nesting_rule(rule)) {
      open_level(rule);
      const bool ok = invoke_level(rule, atomic_body, body);
      close_level();
      return ok;
    }
    return invoke_level(rule, atomic_body, body);
  }

  template <class Body>
  bool invoke_level(Rule rule, bool atomic_body, Body&& body) {
    if (!enter()) return false;
    const std::uint32_t at = pos;
    const bool make = look == Look::None && !atomic;
    const std::uint32_t idx = nodes.size();
    if (make) nodes.push(at, rule);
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
        nodes[idx].size = nodes.size() - idx;
      }
    } else {
      if (look != Look::Negative) track(rule, at, tm);
      if (make) nodes.truncate(idx);
      pos = at;
    }
    return ok;
  }

  // True unless the text at the position cannot begin a match (no byte left,
  // or a byte outside `first`).
  bool may_start(const FirstBytes& first) const {
    return pos < n_ && first.has(static_cast<unsigned char>(s_[pos]));
  }

  // The outcome of invoking `rule` where may_start said no: its body would
  // fail before running any inner rule, so only the rule itself is recorded.
  bool fail_at_once(Rule rule) {
    if (limit_hit) return false;
    if (look != Look::Negative) track(rule, pos, track_mark(pos));
    return false;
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

  // A rule whose result at a position is kept for the rest of the parse and
  // replayed, nodes and expected-rule record included, when the rule runs
  // again there. This keeps nested brackets and comprehensions, which the
  // ordered choices read more than once, from taking exponential time. A
  // replay is used only where it leaves the record exactly as a fresh run
  // would (see replay); otherwise the rule runs again.
  static constexpr int kMemoSlots = 2;

  template <class Body>
  bool invoke_memo(Rule rule, int slot, Body&& body) {
    if (look != Look::None || atomic || !unexpected.empty() || !limits_.memo) return invoke(rule, false, body);
    std::vector<std::int32_t>& table = memo_index_[slot];
    if (table.empty()) table.assign(static_cast<std::size_t>(n_) + 1, -1);
    const std::uint32_t at = pos;
    if (const std::int32_t i = table[at]; i >= 0) {
      const MemoEntry e = memo_[static_cast<std::size_t>(i)];
      if (replay(e)) return e.ok;
    }
    const std::int64_t outer_max = event_max;
    event_max = -1;
    const std::uint32_t ap0 = attempt_pos;
    const std::size_t e0 = expected.size();
    const std::uint32_t node0 = nodes.size();
    const bool ok = invoke(rule, false, body);
    const std::int64_t inner_max = event_max;
    event_max = std::max(outer_max, inner_max);
    if (limit_hit || !unexpected.empty()) return ok;
    MemoEntry e;
    e.ok = ok;
    e.end = pos;
    e.max_event = inner_max;
    if (ok) {
      e.node_off = static_cast<std::uint32_t>(memo_nodes_.size());
      e.node_len = nodes.size() - node0;
      memo_nodes_.insert(memo_nodes_.end(), nodes.data() + node0, nodes.data() + nodes.size());
    }
    if (inner_max >= 0 && inner_max == attempt_pos) {
      // What the run left at the furthest position: the whole list when it
      // moved the attempt position there, else what follows the list it met.
      const std::size_t from = attempt_pos > ap0 ? 0 : e0;
      e.has_suffix = true;
      e.suffix = make_group(from);
    }
    table[at] = static_cast<std::int32_t>(memo_.size());
    memo_.push_back(e);
    return ok;
  }

 private:
  struct Group {
    std::uint32_t off, len;
    std::uint8_t weight;
  };
  static constexpr std::uint32_t kNoSegment = 0xFFFFFFFFu;

  // One segment standing for expected[from, end): none, the single segment,
  // or a new group.
  std::uint32_t make_group(std::size_t from) {
    const std::size_t count = expected.size() - from;
    if (count == 0) return kNoSegment;
    if (count == 1) return expected[from];
    Group g{static_cast<std::uint32_t>(group_segs_.size()), static_cast<std::uint32_t>(count), 2};
    group_segs_.insert(group_segs_.end(), expected.begin() + static_cast<std::ptrdiff_t>(from), expected.end());
    groups_.push_back(g);
    return 256 + static_cast<std::uint32_t>(groups_.size() - 1);
  }

  struct MemoEntry {
    bool ok = false;
    bool has_suffix = false;      // `suffix` holds the list's tail at max_event
    std::uint32_t end = 0;
    std::int64_t max_event = -1;  // furthest recorded attempt inside the run
    std::uint32_t suffix = kNoSegment;
    std::uint32_t node_off = 0, node_len = 0;
  };

  // Replays `e` when the result is certain to equal a fresh run's. Every
  // attempt that a run records lies at or after its start; let M be the
  // furthest. From an attempt position beyond M a fresh run changes nothing.
  // From one below M it empties the list on reaching M and builds the same
  // list there. From exactly M it keeps the list it meets (every cut inside
  // goes back to a length measured inside) and appends the same segments.
  // The kept tail at M serves both of the last two cases.
  bool replay(const MemoEntry& e) {
    const std::int64_t ap = attempt_pos;
    if (e.max_event >= ap) {
      if (!e.has_suffix) return false;
      if (e.max_event > ap) {
        attempt_pos = static_cast<std::uint32_t>(e.max_event);
        expected.clear();
        unexpected.clear();
      }
      if (e.suffix != kNoSegment) expected.push_back(e.suffix);
    }
    event_max = std::max(event_max, e.max_event);
    if (e.ok) {
      nodes.append(memo_nodes_.data() + e.node_off, e.node_len);
      pos = e.end;
    }
    return true;
  }

  std::vector<std::int32_t> memo_index_[kMemoSlots];
  std::vector<MemoEntry> memo_;
  std::vector<ParseTreeEntry> memo_nodes_;
  std::vector<Group> groups_;
  std::vector<std::uint32_t> group_segs_;

  const char* s_;
  std::uint32_t n_;
  ParseLimits limits_;
  std::uint64_t max_calls_;
  std::uint32_t depth_ = 0;
  std::uint64_t calls_ = 0;
};

}  // namespace vyn
