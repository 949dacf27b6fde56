// Rule SlotPartJoin: the parts of a pattern matched into rows of store
// slots and joined on them (see join_parts_on_slots).
//
// A part's row holds its start node's slot, then per step the
// relationship's slot, the node's slot and whether the relationship
// leaves the step's first node (1) or enters it (0); a joined row is the
// parts' rows side by side.
#pragma once

#include <unordered_map>

#include "vyn/executor/expression_text.h"
#include "vyn/executor/pattern_matcher/chain_starts.h"
#include "vyn/executor/pattern_matcher/equality_join.h"
#include "vyn/executor/pattern_matcher/where_pins.h"

namespace vyn::match_detail {

struct SlotColumn {
  std::string_view name;
  bool node = true;
  std::size_t at = 0;            // the slot's position in the joined row
  std::size_t from = 0, to = 0;  // a relationship: its step's first and second node
  std::size_t leaves = 0;        // and whether it leaves the first
  const Value* bound = nullptr;  // a node the scope binds: its binding
};

// The values of the entities joined rows hold, each built once where
// several rows hold it (a value is shared, not copied). Bounded: past
// kMax entities the oldest are let go and built again when met.
template <GraphReads G>
class SlotValues {
 public:
  explicit SlotValues(const G& g) : g_(g) {}
  const G& graph() const { return g_; }

  Value node(SlotIndex at) {
    if (Value* v = known(nodes_, at)) return *v;
    return nodes_.emplace(at, Value(make_node_value(g_, g_.node_at(at)))).first->second;
  }
  // A relationship's value names its own ends whichever way it was walked.
  Value relationship(SlotIndex at, NodeId from, NodeId to, bool leaves) {
    if (Value* v = known(relationships_, at)) return *v;
    Value made(make_relationship_value(g_.symbols(), g_.relationship_at(at), leaves ? from : to, leaves ? to : from));
    return relationships_.emplace(at, std::move(made)).first->second;
  }

 private:
  static constexpr std::size_t kMax = std::size_t{1} << 16;
  Value* known(std::unordered_map<SlotIndex, Value>& in, SlotIndex at) {
    auto it = in.find(at);
    if (it != in.end()) return &it->second;
    if (in.size() >= kMax) in.clear();
    return nullptr;
  }
  const G& g_;
  std::unordered_map<SlotIndex, Value> nodes_, relationships_;
};

class SlotLayout {
 public:
  // None where a part is not a chain of single hops the chain walker
  // takes (a lone node included) whose variables are new or nodes the
  // scope binds, has a path variable, or keeps working bindings, or where
  // a name stands for a node in one place and a relationship in another.
  // `W`: the matcher's env type (whose chain walker walks the parts);
  // `env` answers choices() and may_name_hidden().
  template <MatchEnv W, class E>
  static std::optional<SlotLayout> plan(const E& env, const ast::Pattern& pattern, const Scope& scope) {
    SlotLayout out;
    for (const ast::PatternPart& part : pattern.parts) {
      if (part.element.kind() != ast::PatternElement::Kind::Chain || part.variable) return std::nullopt;
      const auto& chain = std::get<ast::PatternChain>(part.element.node);
      if (!single_hops(chain) || !given_property_maps(chain, scope) || keeps_working_bindings(env, part)) {
        return std::nullopt;
      }
      if (!chain.chain.empty() &&
          !ChainWalker<W>::applies(env.choices(), chain, scope, /*closing=*/true, /*bound_nodes=*/true)) {
        return std::nullopt;
      }
      const std::size_t base = out.width_;
      out.offsets_.push_back(base);
      out.first_column_.push_back(out.columns_.size());
      std::vector<std::pair<std::size_t, std::size_t>> keys;
      auto add = [&](const std::optional<std::string>& v, SlotColumn column) {
        if (!v) return true;
        if (v->starts_with("__")) return false;
        column.name = *v;
        for (const SlotColumn& c : out.columns_) {
          if (c.name != column.name) continue;
          if (c.node != column.node) return false;
          // Bound by an earlier part: a key of the join; bound earlier in
          // this part: a node the walk closes on.
          if (c.at < base) keys.emplace_back(c.at, column.at);
          return true;
        }
        // A name the scope binds: a node the part's matches keep to.
        column.bound = scope.lookup(*v);
        if (column.bound != nullptr && !column.node) return false;
        out.columns_.push_back(column);
        return true;
      };
      if (!add(chain.start.variable, SlotColumn{{}, true, base, 0, 0, 0})) return std::nullopt;
      for (std::size_t d = 0; d < chain.chain.size(); ++d) {
        const std::size_t at = base + 1 + 3 * d;
        const std::size_t from = d == 0 ? base : at - 2;
        if (!add(chain.chain[d].relationship.variable, SlotColumn{{}, false, at, from, at + 1, at + 2}) ||
            !add(chain.chain[d].node.variable, SlotColumn{{}, true, at + 1, 0, 0, 0})) {
          return std::nullopt;
        }
      }
      // A part with no name (an empty record) is left to the join of records.
      if (out.columns_.size() == out.first_column_.back() && keys.empty()) return std::nullopt;
      out.keys_.push_back(std::move(keys));
      out.width_ += 1 + 3 * chain.chain.size();
    }
    out.first_column_.push_back(out.columns_.size());
    return out;
  }

  std::size_t offset(std::size_t part) const { return offsets_[part]; }
  std::size_t part_width(std::size_t part) const {
    return (part + 1 < offsets_.size() ? offsets_[part + 1] : width_) - offsets_[part];
  }
  // The pairs (earlier position, position in part `part`) of the slots
  // that part shares with the parts before it.
  const std::vector<std::pair<std::size_t, std::size_t>>& keys(std::size_t part) const { return keys_[part]; }

  // The record of `row` (positions from `base`), binding the columns of
  // parts [first, last) in pattern order, as the join of their records
  // binds them.
  template <GraphReads G>
  Record record(SlotValues<G>& values, std::span<const SlotIndex> row, std::size_t base, std::size_t first,
                std::size_t last) const {
    Record out;
    out.reserve(first_column_[last] - first_column_[first]);
    for (std::size_t i = first_column_[first]; i < first_column_[last]; ++i) {
      out.insert(columns_[i].name, value(values, columns_[i], row, base));
    }
    return out;
  }
  // The record binding `columns` only.
  template <GraphReads G>
  Record record(SlotValues<G>& values, std::span<const SlotColumn* const> columns, std::span<const SlotIndex> row,
                std::size_t base) const {
    Record out;
    out.reserve(columns.size());
    for (const SlotColumn* c : columns) out.insert(c->name, value(values, *c, row, base));
    return out;
  }
  // The value of column `c` in `row` (positions from `base`).
  template <GraphReads G>
  Value value(SlotValues<G>& values, const SlotColumn& c, std::span<const SlotIndex> row, std::size_t base) const {
    if (c.bound != nullptr) return *c.bound;
    if (c.node) return values.node(row[c.at - base]);
    return values.relationship(row[c.at - base], values.graph().node_at(row[c.from - base]).id,
                               values.graph().node_at(row[c.to - base]).id, row[c.leaves - base] != 0);
  }

  std::span<const SlotColumn> columns() const { return columns_; }
  // The place of `c`, a column of this layout, among columns().
  std::size_t column_index(const SlotColumn& c) const { return static_cast<std::size_t>(&c - columns_.data()); }

  // The column at position `at`, or nullptr.
  const SlotColumn* column_at(std::size_t at) const {
    for (const SlotColumn& c : columns_) {
      if (c.at == at) return &c;
    }
    return nullptr;
  }
  // The column named `name`, or nullptr.
  const SlotColumn* column(std::string_view name) const {
    for (const SlotColumn& c : columns_) {
      if (c.name == name) return &c;
    }
    return nullptr;
  }
  std::size_t parts() const { return offsets_.size(); }
  // Whether a column's name holds a dot (a binding "v.key" would answer v.key).
  bool dotted() const {
    return std::ranges::any_of(columns_, [](const SlotColumn& c) { return c.name.contains('.'); });
  }
  // The part whose positions hold `at`.
  std::size_t part_at(std::size_t at) const {
    std::size_t part = 0;
    while (part + 1 < offsets_.size() && offsets_[part + 1] <= at) ++part;
    return part;
  }

 private:
  std::vector<SlotColumn> columns_;
  std::vector<std::size_t> first_column_;  // per part: its first column; one past the last at the end
  std::vector<std::size_t> offsets_;       // per part: its first position
  std::vector<std::vector<std::pair<std::size_t, std::size_t>>> keys_;
  std::size_t width_ = 0;
};

// The rows of part `index` of `pattern` (layout positions from its
// offset), appended to `rows`: its matches whose nodes at the positions
// of `within` (where not nullptr, by position in the part) are among
// those, and that its own conjuncts (`conjuncts`) do not show false.
// The conjuncts are read on the stored records where the filter planned
// from them covers them all, and on the match's record otherwise.
// `held`: per row appended, whether each of its conjuncts is true.
template <MatchEnv E>
QueryResultOr<void> slot_rows(const E& env, const SlotLayout& layout, const ast::Pattern& pattern, std::size_t index,
                              const Scope& scope, std::span<const StartNodePin> pins,
                              std::span<const ast::Expression* const> conjuncts,
                              std::span<const SlotSet* const> within, std::vector<SlotIndex>& rows,
                              std::vector<char>& held) {
  const auto& chain = std::get<ast::PatternChain>(pattern.parts[index].element.node);
  const auto& g = env.graph();
  const std::size_t width = layout.part_width(index);
  std::optional<StartFilter> filter;
  if (!conjuncts.empty() && env.choices().start_filters) {
    filter = StartFilter::plan(g.symbols(), env.choices(), pattern.parts[index], conjuncts, scope,
                               /*whole_where=*/true);
  }
  const bool decided = filter && filter->covers_where();
  RowScope own(scope);
  SlotValues<std::remove_cvref_t<decltype(g)>> values(g);
  // Whether the row just appended passes the conjuncts the filter left
  // undecided (an answer that is not a Boolean keeps it: the WHERE
  // decides), noting in `held` whether each holds.
  auto passes = [&](bool accepted) {
    if (conjuncts.empty() || (decided && accepted)) {
      held.push_back(1);
      return true;
    }
    const std::span<const SlotIndex> row(rows.data() + rows.size() - width, width);
    const Record record = layout.record(values, row, layout.offset(index), index, index + 1);
    const Scope& at = own.bind(record);
    bool all = true;
    for (const ast::Expression* c : conjuncts) {
      auto v = env.evaluate(*c, at);
      if (v && v->is_bool() && !v->as_bool()) return false;
      all = all && v && v->is_bool();
    }
    held.push_back(all ? 1 : 0);
    return true;
  };
  const SlotSet* start_within = within.empty() ? nullptr : within.front();
  // The starts, to `on_node`: a start the scope binds where it passes its
  // pattern; else the nodes of `start_within` that pass it, ascending (the
  // rows a joined row pairs with all have its node there, so they keep
  // their order); else for_each_start's.
  auto each_start = [&](auto& on_node, bool prefetch) -> QueryResultOr<void> {
    auto on_record = [&](Record bound) -> QueryResultOr<void> {
      const SlotIndex at = g.node_slot(bound.get(*chain.start.variable)->as_node().id);
      return at == NO_SLOT ? QueryResultOr<void>{} : on_node(g.node_at(at));
    };
    if (start_within == nullptr || (chain.start.variable && scope.lookup(*chain.start.variable) != nullptr)) {
      return for_each_start(env, chain, scope, pins, on_node, on_record, prefetch);
    }
    const NodeTest<E> test(env, chain.start);
    MapValuesOnce once;
    return start_within->for_each([&](SlotIndex at) -> QueryResultOr<void> {
      if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
      auto ok = test.matches(g.node_at(at), scope, NodeTest<E>::kNoLabel, &once);
      if (!ok) return std::unexpected(std::move(ok.error()));
      return *ok ? on_node(g.node_at(at)) : QueryResultOr<void>{};
    });
  };
  if (chain.chain.empty()) {
    auto on_node = [&](const NodeRecord& node) -> QueryResultOr<void> {
      if (!among_starts(g, start_within, node.id)) return {};
      if (filter && filter->rejects(node)) return {};
      const SlotIndex at = g.node_slot(node.id);
      if (at == NO_SLOT) return {};
      rows.push_back(at);
      if (!passes(filter && filter->accepted())) rows.pop_back();
      return {};
    };
    return each_start(on_node, !conjuncts.empty() || chain.start.properties.has_value());
  }
  ChainWalker<E> walker(env, chain, scope, nullptr, filter ? &*filter : nullptr);
  walker.drop_working_bindings();
  walker.only_counts();
  std::vector<const SlotSet*> by_step;
  for (std::size_t d = 0; d < chain.chain.size(); ++d) {
    by_step.push_back(1 + 3 * d + 1 < within.size() ? within[1 + 3 * d + 1] : nullptr);
  }
  walker.within(by_step);
  // The store stays as it is while a pattern is matched.
  walker.keep_node_sets();
  // The joined rows name the starts: as many as they hold, not the label's.
  auto kept = start_within != nullptr && env.choices().far_end_starts
                  ? walker.keep_reaching_starts(static_cast<double>(start_within->size()))
                  : keep_reaching_starts(walker, env, chain, scope, pins);
  if (!kept) return kept;
  auto leaf = [&]() -> QueryResultOr<void> {
    rows.push_back(walker.start_slot());
    for (std::size_t d = 0; d < chain.chain.size(); ++d) {
      rows.push_back(walker.relationship_slot(d));
      rows.push_back(walker.node_slot(d));
      rows.push_back(walker.leaves(d) ? 1 : 0);
    }
    if (!passes(decided && walker.verdict().value_or(false))) rows.resize(rows.size() - width);
    return {};
  };
  auto on_node = [&](const NodeRecord& node) -> QueryResultOr<void> {
    if (!among_starts(g, walker.reaching_starts(), node.id) || !among_starts(g, start_within, node.id)) return {};
    if (filter && filter->rejects(node)) return {};
    return walker.walk(node.id, leaf);
  };
  return each_start(on_node, true);
}

// Whether a part after the first may match at all, where the first part's
// rows (about `left`) would walk it from more nodes than an eighth of the
// store's: false when a node set of its walk under its own conjuncts is
// empty (ChainWalker::find_node_sets; one pass over a label then costs less
// than the walks it may spare).
template <MatchEnv E>
QueryResultOr<bool> slot_part_may_match(const E& env, const ast::PatternPart& part, const Scope& scope,
                                        std::span<const ast::Expression* const> conjuncts, double left) {
  const auto& chain = std::get<ast::PatternChain>(part.element.node);
  const auto& g = env.graph();
  if (chain.chain.empty() || conjuncts.empty() || !env.choices().start_filters ||
      left * estimates::chain_fanout(g, chain) * 8 < static_cast<double>(g.node_count())) {
    return true;
  }
  std::optional<StartFilter> filter =
      StartFilter::plan(g.symbols(), env.choices(), part, conjuncts, scope, /*whole_where=*/true);
  if (!filter) return true;
  ChainWalker<E> walker(env, chain, scope, nullptr, &*filter);
  walker.keep_node_sets();
  if (!walker.has_node_sets()) return true;
  return walker.find_node_sets();
}

// A hash of the slots of `row` at `positions`.
inline std::uint64_t slots_hash(std::span<const SlotIndex> row, std::span<const std::size_t> positions) {
  std::uint64_t h = 1469598103934665603ull;
  for (const std::size_t p : positions) h ^= row[p] + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  return h;
}

// An expression of a MATCH's WHERE over the columns of joined rows: the
// columns it reads, the first and last part holding them, and, where it
// is a read `v.key` no binding named "v.key" can answer first, the column
// and key served from the store record.
struct SlotOperand {
  const ast::Expression* expression = nullptr;
  std::vector<const SlotColumn*> reads;
  std::size_t first_part = 0, last_part = 0;
  const SlotColumn* stored = nullptr;
  std::optional<SymbolId> key;  // none: no record holds the key (Null)
};

// `expression` as such an operand: none where it reads a name that is no
// column or holds what reads names out of sight here (calls, patterns,
// subqueries, comprehensions).
inline std::optional<SlotOperand> slot_operand(const Symbols& names, const SlotLayout& layout,
                                               const ast::Expression& expression, const Scope& scope) {
  using Kind = ast::Expression::Kind;
  SlotOperand out;
  out.expression = &expression;
  const bool slot_reads = ast::walk_subexpressions(expression, [&](const ast::Expression& e) {
    switch (e.kind()) {
      case Kind::Variable: {
        const SlotColumn* c = layout.column(e.get_if<ast::Variable>()->name);
        if (c == nullptr) return ast::Walk::Stop;
        if (std::ranges::find(out.reads, c) == out.reads.end()) out.reads.push_back(c);
        return ast::Walk::Past;
      }
      case Kind::Literal: case Kind::Parameter: case Kind::PropertyAccess: case Kind::IndexAccess:
      case Kind::ListSlice: case Kind::LabelCheck: case Kind::BinaryOp: case Kind::UnaryOp: case Kind::List:
      case Kind::Map: case Kind::Case: case Kind::StringPredicate: case Kind::InPredicate:
      case Kind::NullPredicate: case Kind::Parenthesized:
        return ast::Walk::Into;
      default:
        return ast::Walk::Stop;
    }
  });
  if (!slot_reads || out.reads.empty()) return std::nullopt;
  out.first_part = layout.parts();
  for (const SlotColumn* c : out.reads) {
    out.first_part = std::min(out.first_part, layout.part_at(c->at));
    out.last_part = std::max(out.last_part, layout.part_at(c->at));
  }
  const auto* p = ast::unparenthesized(expression).get_if<ast::PropertyAccess>();
  const auto* v = p != nullptr ? p->object->get_if<ast::Variable>() : nullptr;
  if (v != nullptr && (p->column_free || scope.lookup(v->name + "." + p->key) == nullptr)) {
    out.stored = out.reads.front();
    out.key = names.find(p->key);
  }
  return out;
}

// A conjunct of the WHERE read across parts, tested once the last part it
// reads is joined: `x = y` or `x <> y` of two node or two relationship
// columns by their slots (`identity`), one that compiles as a filter over
// the store records of the columns (`compiled`, rule CompiledExpressions)
// on those records, any other by the evaluator over the columns it reads.
struct SlotCheck {
  SlotOperand test;
  bool identity = false;
  bool equal = false;
  std::size_t left = 0, right = 0;  // the slots `identity` compares
  std::shared_ptr<const CompiledExpr> compiled;
};

// An equality `earlier = later` of the WHERE whose `later` side reads one
// part only, and `earlier` the parts before it: a key of that part's join.
struct SlotEquality {
  const ast::Expression* conjunct = nullptr;
  SlotOperand earlier, later;
};

// The conjuncts of a MATCH's WHERE the join of its parts tests, by the
// part whose join tests them. Only conjuncts that nothing before them in
// the WHERE's order can fail: one found false makes the WHERE false with
// no failure missed, so the pair is dropped (one that fails or is not
// false keeps it, and the WHERE decides). Every pair that is kept still
// meets the whole WHERE.
struct SlotConditions {
  std::vector<std::vector<SlotCheck>> checks;
  std::vector<std::vector<SlotEquality>> keys;
  // The columns as the variables of the records the compiled checks read
  // (by column, SlotLayout::column_index).
  std::shared_ptr<const EntityReadPlan> records;

  static SlotConditions plan(const EngineChoices& choices, const Symbols& names, const SlotLayout& layout,
                             const ast::Pattern& pattern, const ast::Expression* where, const Scope& scope) {
    SlotConditions out;
    out.checks.resize(layout.parts());
    out.keys.resize(layout.parts());
    // A column named "v.key" would answer a read of v's key.
    if (where == nullptr || layout.dotted()) return out;
    const WherePinFinder finder(pattern, scope, choices);
    for (const ast::Expression* c : ast::and_spine(*where)) {
      out.add(names, layout, *c, scope);
      if (!finder.cannot_fail(*c)) break;
    }
    if (choices.compiled_expressions) out.compile(choices, names, layout, scope);
    return out;
  }

  // Whether `conjunct` is one of the keys or checks.
  bool tests(const ast::Expression* conjunct) const {
    for (std::size_t p = 0; p < keys.size(); ++p) {
      if (std::ranges::any_of(keys[p], [&](const SlotEquality& e) { return e.conjunct == conjunct; }) ||
          std::ranges::any_of(checks[p], [&](const SlotCheck& c) { return c.test.expression == conjunct; })) {
        return true;
      }
    }
    return false;
  }

 private:
  // The checks that compile as filters over the columns' records.
  void compile(const EngineChoices& choices, const Symbols& names, const SlotLayout& layout, const Scope& scope) {
    auto plan = std::make_shared<EntityReadPlan>();
    for (const SlotColumn& c : layout.columns()) {
      plan->variables.emplace_back(c.name);
      plan->relationship.push_back(c.node ? 0 : 1);
    }
    for (auto& part : checks) {
      for (SlotCheck& check : part) {
        if (check.identity) continue;
        check.compiled = compile_record_check(*check.test.expression, *plan, scope, names, choices);
      }
    }
    records = std::move(plan);
  }

  void add(const Symbols& names, const SlotLayout& layout, const ast::Expression& conjunct, const Scope& scope) {
    auto read = slot_operand(names, layout, conjunct, scope);
    // One part's own conjuncts are its filters' (PartFilters).
    if (!read || read->first_part == read->last_part) return;
    const auto* b = ast::unparenthesized(conjunct).get_if<ast::BinaryOp>();
    if (b != nullptr && (b->op == ast::BinaryOperator::Equal || b->op == ast::BinaryOperator::NotEqual)) {
      auto l = slot_operand(names, layout, *b->left, scope);
      auto r = slot_operand(names, layout, *b->right, scope);
      const auto* x = ast::unparenthesized(*b->left).get_if<ast::Variable>();
      const auto* y = ast::unparenthesized(*b->right).get_if<ast::Variable>();
      if (l && r && x != nullptr && y != nullptr && l->reads.front()->node == r->reads.front()->node) {
        checks[read->last_part].push_back(
            {std::move(*read), true, b->op == ast::BinaryOperator::Equal, l->reads.front()->at, r->reads.front()->at,
             nullptr});
        return;
      }
      if (l && r && b->op == ast::BinaryOperator::Equal) {
        if (r->first_part == r->last_part && l->last_part < r->first_part) {
          keys[r->last_part].push_back({&conjunct, std::move(*l), std::move(*r)});
          return;
        }
        if (l->first_part == l->last_part && r->last_part < l->first_part) {
          keys[l->last_part].push_back({&conjunct, std::move(*r), std::move(*l)});
          return;
        }
      }
    }
    SlotCheck check;
    check.test = std::move(*read);
    checks[check.test.last_part].push_back(std::move(check));
  }
};

// A key of `operand` for `row` (positions from `base`).
template <MatchEnv E, GraphReads G>
EqualityKey slot_key(const E& env, const SlotLayout& layout, SlotValues<G>& values, RowScope& own,
                     const SlotOperand& operand, std::span<const SlotIndex> row, std::size_t base) {
  if (operand.stored != nullptr) {
    const G& g = values.graph();
    const SlotIndex at = row[operand.stored->at - base];
    const RecordProperties& props = operand.stored->node ? g.node_at(at).properties : g.relationship_at(at).properties;
    return equality_key(operand.key ? props.find(*operand.key) : nullptr);
  }
  const Record record = layout.record(values, operand.reads, row, base);
  auto v = env.evaluate(*operand.expression, own.bind(record));
  if (!v) return {};  // left to the WHERE, which reports the failure
  return equality_key(std::move(*v));
}

// A sink that only counts the matches: the join of slot rows counts its
// pairs without building their records.
struct MatchCount {
  std::uint64_t n = 0;
  QueryResultOr<void> operator()(Record) {
    ++n;
    return {};
  }
};

// Hands `match` to `sink`, with whether the match is known to meet the
// WHERE where the sink takes that too (QueryResultOr<void>(Record&&, bool)).
template <class Sink>
QueryResultOr<void> hand_on(Sink& sink, Record&& match, bool meets_where) {
  if constexpr (std::is_invocable_v<Sink&, Record&&, bool>) {
    return sink(std::move(match), meets_where);
  } else {
    return sink(std::move(match));
  }
}

// The matches of a pattern of several parts as match_pattern_into makes
// them, made as rows of store slots (SlotLayout): each part
// is walked without building a value, only at the nodes the parts before
// it bind to the nodes it shares with them, its own conjuncts dropping its
// matches; its rows are paired with the joined rows so far through a hash
// table on the shared slots (equal slots are the same node or
// relationship, as Value::eq tells) and on the keys of its equalities
// with the earlier parts (SlotConditions), left-major in the same order;
// a pair a conjunct read across parts shows false is dropped as soon as
// the last part it reads is joined, and the records of the last part's
// pairs go to `sink`, each entity's value built once (see hand_on: a
// pair meets the WHERE where each of its conjuncts was tested on the way
// and found true). A part without
// matches ends the match with none. Matching a part cannot fail (maps of
// literals and given parameters), so no row left unmade hides a failure. None where the pattern
// does not qualify (SlotLayout::plan).
template <MatchEnv E, class Sink>
std::optional<QueryResultOr<void>> join_parts_on_slots(const E& env, const ast::Pattern& pattern, const Scope& scope,
                                                       std::span<const StartNodePin> pins,
                                                       const PartFilters* part_filters, const ast::Expression* where,
                                                       Sink& sink) {
  if (!env.choices().slot_part_join || pattern.parts.size() < 2) return std::nullopt;
  const std::optional<SlotLayout> layout = SlotLayout::plan<E>(env, pattern, scope);
  if (!layout) return std::nullopt;
  const SlotConditions conditions =
      SlotConditions::plan(env.choices(), env.graph().symbols(), *layout, pattern, where, scope);
  const auto& g = env.graph();
  // Each node the scope binds, as the one node its column keeps to;
  // anything but a live node there is left to the join of records.
  std::vector<SlotSet> bound(layout->columns().size());
  for (const SlotColumn& c : layout->columns()) {
    if (c.bound == nullptr) continue;
    const SlotIndex at = c.bound->is_node() ? g.node_slot(c.bound->as_node().id) : NO_SLOT;
    if (at == NO_SLOT) return std::nullopt;
    bound[layout->column_index(c)].insert(at);
  }
  SlotValues<std::remove_cvref_t<decltype(g)>> values(g);
  RowScope own(scope);
  // Where every conjunct of the WHERE is a part's own (tested on its rows)
  // or a key or a check of a join, a pair for which each of them was true
  // meets the WHERE, which is not asked again.
  const bool decides_where = where != nullptr && std::ranges::all_of(ast::and_spine(*where), [&](const auto* c) {
    return conditions.tests(c) ||
           (part_filters != nullptr && std::ranges::any_of(part_filters->by_part, [&](const auto& own_conjuncts) {
              return std::ranges::find(own_conjuncts, c) != own_conjuncts.end();
            }));
  });
  // The records the compiled checks read, by column.
  EntityRow records(conditions.records.get());
  auto run = [&]() -> QueryResultOr<void> {
    std::vector<SlotIndex> joined, rows, next, pair;
    // By joined row, part row and next row: whether each conjunct it was
    // tested on is true.
    std::vector<char> joined_held, held, next_held;
    std::size_t width = 0;  // of a joined row
    const std::vector<const ast::Expression*> none;
    const auto own_conjuncts = [&](std::size_t index) -> const std::vector<const ast::Expression*>& {
      return part_filters != nullptr ? part_filters->by_part[index] : none;
    };
    // A later part that no row can match leaves the first unwalked.
    const auto& first = std::get<ast::PatternChain>(pattern.parts[0].element.node);
    // A start the scope binds is one node.
    const bool bound_start = first.start.variable && scope.lookup(*first.start.variable) != nullptr;
    const double left = (bound_start ? 1.0
                                     : estimates::start_rows(g, first.start, pinned_start(pins, first.start.variable),
                                                             own_conjuncts(0).size())) *
                        estimates::chain_fanout(g, first);
    for (std::size_t index = 1; index < pattern.parts.size(); ++index) {
      auto may = slot_part_may_match(env, pattern.parts[index], scope, own_conjuncts(index), left);
      if (!may || !*may) return may ? QueryResultOr<void>{} : std::unexpected(std::move(may.error()));
    }
    for (std::size_t index = 0; index < pattern.parts.size(); ++index) {
      const std::size_t base = layout->offset(index);
      const std::size_t part_width = layout->part_width(index);
      const auto& keys = layout->keys(index);
      // The nodes the joined rows bind at the part's shared node positions.
      std::vector<SlotSet> sets(keys.size());
      std::vector<const SlotSet*> within(part_width, nullptr);
      for (std::size_t k = 0; k < keys.size(); ++k) {
        const std::size_t at = keys[k].second - base;
        if (at % 3 == 1) continue;  // a relationship
        for (std::size_t r = 0; r < joined.size(); r += width) sets[k].insert(joined[r + keys[k].first]);
        within[at] = &sets[k];
      }
      for (const SlotColumn& c : layout->columns()) {
        if (c.bound != nullptr && layout->part_at(c.at) == index) within[c.at - base] = &bound[layout->column_index(c)];
      }
      rows.clear();
      held.clear();
      const auto& conjuncts = own_conjuncts(index);
      if (auto made = slot_rows(env, *layout, pattern, index, scope, pins, conjuncts, within, rows, held); !made) {
        return made;
      }
      if (rows.empty()) return {};
      if (index == 0) {
        joined = std::move(rows);
        joined_held = std::move(held);
        rows = {};
        held = {};
        width = part_width;
        continue;
      }
      const bool last = index + 1 == pattern.parts.size();
      const auto& equalities = conditions.keys[index];
      const auto& checks = conditions.checks[index];
      const std::size_t count = rows.size() / part_width;
      auto right_row = [&](std::size_t i) { return std::span<const SlotIndex>(rows.data() + i * part_width, part_width); };
      // The keys of the part's rows, and its rows by the hash of their
      // shared slots and keys, each list in order; `unhashed`: the rows
      // with a key without a hash, which every joined row is tried with.
      std::vector<std::size_t> left_at, right_at;
      for (const auto& [l, r] : keys) {
        left_at.push_back(l);
        right_at.push_back(r - base);
      }
      std::vector<EqualityKey> right_keys, left_keys(equalities.size());
      right_keys.reserve(count * equalities.size());
      const bool hashed = !keys.empty() || !equalities.empty();
      std::unordered_map<std::uint64_t, std::vector<std::size_t>> by_hash;
      std::vector<std::size_t> all, unhashed;
      for (std::size_t i = 0; i < count; ++i) {
        all.push_back(i);
        if (!hashed) continue;
        for (const SlotEquality& e : equalities) {
          right_keys.push_back(slot_key(env, *layout, values, own, e.later, right_row(i), base));
        }
        const std::span<const EqualityKey> keys_of_row(right_keys.data() + i * equalities.size(), equalities.size());
        const auto h = keys_hash(keys_of_row, slots_hash(right_row(i), right_at));
        if (h) {
          by_hash[*h].push_back(i);
        } else {
          unhashed.push_back(i);
        }
      }
      // Whether joined row `left` and row `i` agree on the shared slots, on
      // the keys and on the checks: 0 they do not (a key or a check is
      // false), 1 they do and each key and check is true, 2 they do as far
      // as those tell (the WHERE decides).
      auto agree = [&](std::span<const SlotIndex> left, std::size_t i) -> int {
        const std::span<const SlotIndex> right = right_row(i);
        for (std::size_t k = 0; k < keys.size(); ++k) {
          if (left[left_at[k]] != right[right_at[k]]) return 0;
        }
        int out = 1;
        for (std::size_t e = 0; e < equalities.size(); ++e) {
          const EqualityKey& l = left_keys[e];
          const EqualityKey& r = right_keys[i * equalities.size() + e];
          const std::optional<bool> equal = l.hash && r.hash ? keys_equal(l, r) : std::nullopt;
          if (equal && !*equal) return 0;
          if (!equal) out = 2;
        }
        if (checks.empty()) return out;
        pair.assign(left.begin(), left.end());
        pair.insert(pair.end(), right.begin(), right.end());
        for (const SlotCheck& check : checks) {
          if (check.identity) {
            if ((pair[check.left] == pair[check.right]) != check.equal) return 0;
            continue;
          }
          if (check.compiled != nullptr) {
            for (const SlotColumn* c : check.test.reads) {
              const SlotIndex at = pair[c->at];
              records.slots[layout->column_index(*c)] =
                  c->node ? &g.node_at(at).properties : &g.relationship_at(at).properties;
            }
            // 1 true, 0 false, 2 neither, -1 failing: the WHERE reports it.
            const int holds = check_records(*check.compiled, records);
            if (holds == 0) return 0;
            if (holds != 1) out = 2;
            continue;
          }
          const Record record = layout->record(values, check.test.reads, pair, 0);
          auto v = env.evaluate(*check.test.expression, own.bind(record));
          if (v && v->is_bool() && !v->as_bool()) return 0;
          if (!v || !v->is_bool()) out = 2;
        }
        return out;
      };
      next.clear();
      next_held.clear();
      static const std::vector<std::size_t> kNone;
      for (std::size_t at = 0; at < joined.size(); at += width) {
        if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
        const std::span<const SlotIndex> left(joined.data() + at, width);
        // The candidates: two ordered lists, merged into the part's order.
        const std::vector<std::size_t>* same = &all;
        const std::vector<std::size_t>* also = &kNone;
        if (hashed) {
          for (std::size_t e = 0; e < equalities.size(); ++e) {
            left_keys[e] = slot_key(env, *layout, values, own, equalities[e].earlier, left, 0);
          }
          if (const auto h = keys_hash(left_keys, slots_hash(left, left_at))) {
            auto it = by_hash.find(*h);
            same = it == by_hash.end() ? &kNone : &it->second;
            also = &unhashed;
          }
        }
        std::size_t a = 0, b = 0;
        while (a < same->size() || b < also->size()) {
          // A part that shares nothing pairs every row with every row.
          if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
          const bool take_same = b == also->size() || (a < same->size() && (*same)[a] < (*also)[b]);
          const std::size_t i = take_same ? (*same)[a++] : (*also)[b++];
          const int agreed = agree(left, i);
          if (agreed == 0) continue;
          const bool holds = agreed == 1 && joined_held[at / width] != 0 && held[i] != 0;
          const std::span<const SlotIndex> right = right_row(i);
          if (!last) {
            next.insert(next.end(), left.begin(), left.end());
            next.insert(next.end(), right.begin(), right.end());
            next_held.push_back(holds ? 1 : 0);
            continue;
          }
          if constexpr (std::is_same_v<std::remove_cvref_t<Sink>, MatchCount>) {
            ++sink.n;
            continue;
          }
          Record record = layout->record(values, left, 0, 0, index);
          Record mine = layout->record(values, right, base, index, index + 1);
          for (std::size_t c = 0; c < mine.size(); ++c) record.insert(mine.name_at(c), std::move(mine.value_at(c)));
          if (auto r = hand_on(sink, std::move(record), decides_where && holds); !r) return r;
        }
      }
      if (last) return {};
      if (next.empty()) return {};
      std::swap(joined, next);
      std::swap(joined_held, next_held);
      width += part_width;
    }
    return {};
  };
  return run();
}

// What the explained plan shows of the joins SlotPartJoin makes of a
// pattern's parts: per part after the first, the names it shares with the
// parts before it, its equality keys and the conjuncts its join tests.
// None where the matcher leaves the pattern to another join. `W` and
// `env` as for SlotLayout::plan.
template <MatchEnv W, class E>
std::optional<std::vector<std::string>> slot_join_texts(const E& env, const Symbols& names,
                                                        const ast::Pattern& pattern, const ast::Expression* where,
                                                        const Scope& scope) {
  if (!env.choices().slot_part_join || pattern.parts.size() < 2) return std::nullopt;
  const std::optional<SlotLayout> layout = SlotLayout::plan<W>(env, pattern, scope);
  if (!layout) return std::nullopt;
  const SlotConditions conditions = SlotConditions::plan(env.choices(), names, *layout, pattern, where, scope);
  std::vector<std::string> out(pattern.parts.size());
  for (std::size_t k = 1; k < out.size(); ++k) {
    std::vector<std::string> on;
    for (const auto& shared : layout->keys(k)) {
      if (const SlotColumn* c = layout->column_at(shared.first)) on.emplace_back(c->name);
    }
    std::string& text = out[k];
    text = "SlotPartJoin";
    if (!on.empty()) {
      text += " on (";
      for (std::size_t i = 0; i < on.size(); ++i) text += (i == 0 ? "" : ", ") + on[i];
      text += ")";
    }
    for (std::size_t i = 0; i < conditions.keys[k].size(); ++i) {
      text += (i == 0 ? (on.empty() ? " on " : " and ") : " AND ") + render_expression(*conditions.keys[k][i].conjunct);
    }
    if (on.empty() && conditions.keys[k].empty()) text += " of every pair";
    for (std::size_t i = 0; i < conditions.checks[k].size(); ++i) {
      text += (i == 0 ? ", testing " : " AND ") + render_expression(*conditions.checks[k][i].test.expression);
    }
  }
  return out;
}

// An env for SlotLayout::plan outside a match: the choices, and a
// statement taken not to name the working bindings.
struct SlotPlanEnv {
  const EngineChoices* choices_of = nullptr;
  const EngineChoices& choices() const { return *choices_of; }
  bool may_name_hidden() const { return false; }
};

}  // namespace vyn::match_detail
