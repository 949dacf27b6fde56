// EntityRow: property reads `v.key` served straight from store records, for
// a MATCH whose rows stream into a projection.
//
// Who: the clause loop plans the reads (plan_entity_reads) of a MATCH that
// streams into the next RETURN or WITH; the matcher fills the row's slots
// with the store records of the variables it binds thin; the projection and
// the MATCH's WHERE put the row on their row scopes (Scope::set_entity_row);
// the evaluator asks it first for every property access after the dotted
// column lookup.
//
// Why: building a node or relationship value copies its labels and every
// property into a string-keyed map, and most queries read one or two keys of
// it. A variable the rest of the streamed query reads only through `v.key`
// (and never whole, never in a pattern, a subquery or a SKIP/LIMIT, never
// shadowed by a binder or an item alias) is not bound in the row at all:
// its store record sits in a slot, and each of those reads is answered from
// the record by interned key. The values are those the built value would
// hold (a missing key is Null); the store does not change while the rows
// stream, so the records are the ones the values would be copied from.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vyn/ast/children.h"
#include "vyn/ast/syntax_tree.h"
#include "vyn/executor/engine_choices.h"
#include "vyn/graph/backend.h"
#include "vyn/graph/records.h"
#include "vyn/graph/storage/symbols.h"
#include "vyn/result/error.h"

namespace vyn {

class BoundNames;
class MembershipSet;
class Scope;
struct Record;
using Records = std::vector<Record>;

// One `v.key` of the query served from the record in `slot`.
struct EntityRead {
  const ast::PropertyAccess* access = nullptr;
  std::uint32_t slot = 0;
  std::optional<SymbolId> key;  // none: no record holds the key (Null)
  bool direct = false;          // no binding named "v.key" can answer first
};

// A leading conjunct of the MATCH's WHERE of the form `v.key <op> c` or
// `c <op> v.key` (a comparison, or STARTS WITH, ENDS WITH or CONTAINS; c a
// literal or a given parameter, no column named "v.key" in sight), `v.key IN
// c` (c a list of literals, a list or string parameter, or Null) or `v.key
// IS [NOT] NULL`, checked on the records before a row is built. None of
// them can fail (a `may_fail` filter, below, that fails cannot tell).
// When one of them is false and none before it failed, the WHERE is false
// (AND stops there), so the match is dropped without evaluating the rest.
//
// `may_fail`: a comparison `x <op> y` whose operands are reads of the thin
// variables, constants and the arithmetic + - * / % ^ and unary - + over
// them (`a.age > b.age + 40`), or `v.key =~ c` (c as above), which fails on
// a value other than a String and on a bad pattern. An operator that fails
// (a type mismatch) makes the filter unable to tell, and the WHERE reports
// it.
//
// Each filter is the conjunct compiled over the records of the row
// (CompiledExpr::compile_filter), which answers as the evaluator would.

// How the filters of a pattern's matches take values of the row the
// pattern is matched for: not at all; the values of the one row the scope
// binds, taken when they are planned; or operands evaluated anew for each
// row (StartFilter::refresh), for filters kept over many rows.
enum class RowOperands : std::uint8_t { None, Now, EachRow };

class CompiledExpr;

struct EntityFilter {
  std::shared_ptr<const CompiledExpr> test;  // the conjunct
  std::vector<std::uint32_t> slots;          // the records it reads
  bool may_fail = false;
  // RowOperands::EachRow: it takes an operand of each row
  // (EntityReadPlan::row_operands).
  bool row_operand = false;

  // Whether the filter reads the record in `s`.
  bool reads(std::uint32_t s) const { return std::ranges::find(slots, s) != slots.end(); }
  // Whether the filter reads no record but the one in `s`.
  bool reads_only(std::uint32_t s) const {
    return std::ranges::all_of(slots, [&](std::uint32_t t) { return t == s; });
  }
};

// A call id(v), type(v) (v a relationship) or labels(v) (v a node) of a
// thin v, in `slot`.
struct EntityCall {
  enum class Which : std::uint8_t { Id, Type, Labels };
  const ast::FunctionCall* call = nullptr;
  std::uint32_t slot = 0;
  Which which = Which::Id;
  // type(v) where the pattern names v's one type: that type, without
  // reading the record (Null otherwise).
  Value type;
};

// The variable v of a call count(v) (count(DISTINCT v) when `distinct`),
// the name in any letter case; nullptr for any other call.
inline const ast::Variable* counted_variable(const ast::FunctionCall& call, bool distinct) {
  if (call.distinct != distinct || call.arguments.size() != 1) return nullptr;
  const std::string name = call.qualified_name();
  const bool count = name.size() == 5 && std::ranges::equal(name, std::string_view("count"), [](char a, char b) {
                       return (a | 0x20) == b;
                     });
  return count ? ast::unparenthesized(call.arguments.front()).get_if<ast::Variable>() : nullptr;
}

namespace thin_start_detail {

// The chain of a pattern of one unnamed chain part; nullptr otherwise.
inline const ast::PatternChain* lone_chain(const ast::Pattern& pattern) {
  if (pattern.parts.size() != 1 || pattern.parts.front().variable ||
      pattern.parts.front().element.kind() != ast::PatternElement::Kind::Chain) {
    return nullptr;
  }
  return &std::get<ast::PatternChain>(pattern.parts.front().element.node);
}

// The start variable of `chain` where it is a bare node variable `(a)`
// followed by single hops with literal property maps whose variables are
// neither names of the rows (`outer`) nor the start (with `hidden`: nor
// names beginning "__"); nullptr otherwise.
template <class Outer>
const std::string* bare_start(const ast::PatternChain& chain, Outer& outer, bool hidden) {
  const ast::NodePattern& start = chain.start;
  if (chain.chain.empty() || !start.variable || start.variable->starts_with("__") || !start.labels.empty() ||
      start.properties) {
    return nullptr;
  }
  for (const ast::PatternStep& step : chain.chain) {
    if (step.relationship.length || !ast::literal_property_map(step.relationship.properties) ||
        !ast::literal_property_map(step.node.properties)) {
      return nullptr;
    }
    for (const auto* v : {&step.relationship.variable, &step.node.variable}) {
      if (*v && ((hidden && (*v)->starts_with("__")) || outer(**v) || **v == *start.variable)) return nullptr;
    }
  }
  return &*start.variable;
}

// Whether the expressions `roots` read neither `start` nor a name of the
// rows (with `hidden`: nor a name beginning "__") and hold no pattern or
// subquery, whose names are not walked here. With `row_reads`, a read
// `v.key` of a name v of the rows is allowed, and goes there.
template <class Outer>
bool reads_none_of(std::initializer_list<const ast::Expression*> roots, const std::string& start, Outer& outer,
                   bool hidden, std::vector<const ast::PropertyAccess*>* row_reads = nullptr) {
  auto visit = [&](const ast::Expression& e) {
    using K = ast::Expression::Kind;
    if (e.kind() == K::PatternComprehension || e.kind() == K::PatternPredicate || e.kind() == K::ExistsSubquery) {
      return ast::Walk::Stop;
    }
    if (const auto* p = e.get_if<ast::PropertyAccess>(); p != nullptr && row_reads != nullptr) {
      if (const auto* v = p->object->get_if<ast::Variable>(); v != nullptr && v->name != start && outer(v->name)) {
        row_reads->push_back(p);
        return ast::Walk::Past;
      }
    }
    const auto* v = e.get_if<ast::Variable>();
    return v != nullptr && ((hidden && v->name.starts_with("__")) || outer(v->name) || v->name == start)
               ? ast::Walk::Stop
               : ast::Walk::Into;
  };
  return std::ranges::all_of(roots, [&](const ast::Expression* root) {
    return root == nullptr || ast::walk_subexpressions(*root, visit);
  });
}

}  // namespace thin_start_detail

// Whether a pattern predicate is one hop between two bare node variables
// `(a)-[:T]->(b)` (no relationship variable, literal maps): its ends may
// stay thin in the rows it is evaluated over (rule ThinPredicateEnds), as
// its answer needs only their ids.
inline bool thin_hop_ends(const ast::Pattern& pattern) {
  const ast::PatternChain* chain = thin_start_detail::lone_chain(pattern);
  if (chain == nullptr || chain->chain.size() != 1) return false;
  const ast::PatternStep& step = chain->chain.front();
  auto bare = [](const ast::NodePattern& node) {
    return node.variable && !node.variable->starts_with("__") && node.labels.empty() && !node.properties;
  };
  return bare(chain->start) && bare(step.node) && !step.relationship.variable && !step.relationship.length &&
         ast::literal_property_map(step.relationship.properties);
}

// The start variable of an EXISTS subquery that is one MATCH of one chain
// from a bare node variable `(a)`, optionally followed by a RETURN of
// literals, with literal property maps: the chain walk of its first match
// (ExistsFirstMatch) needs only the start's id, so the start may stay thin
// in the rows it is evaluated over (rule ThinExistsStarts) where no other
// name of the subquery is one of theirs (`outer`) and its WHERE reads them
// only as `v.key` (those reads go to `row_reads`: the walk takes them from
// the row's records as operands of its filters, take_row_operands). nullptr
// for any other subquery.
template <class Outer>
const std::string* thin_exists_start(const ast::Query& query, Outer&& outer,
                                     std::vector<const ast::PropertyAccess*>* row_reads = nullptr) {
  if (query.parts.size() != 1) return nullptr;
  const std::vector<ast::Clause>& clauses = query.parts.front().clauses;
  if (clauses.empty() || clauses.size() > 2 || clauses.front().kind() != ast::Clause::Kind::Match) return nullptr;
  if (clauses.size() == 2) {
    if (clauses.back().kind() != ast::Clause::Kind::Return) return nullptr;
    for (const ast::ProjectionItem& item : clauses.back().return_().projection.items.items) {
      if (!item.expression.is<ast::Literal>()) return nullptr;
    }
  }
  const ast::MatchClause& match = clauses.front().match();
  const ast::PatternChain* chain = thin_start_detail::lone_chain(match.pattern);
  const std::string* start = chain != nullptr ? thin_start_detail::bare_start(*chain, outer, false) : nullptr;
  if (start == nullptr) return nullptr;
  if (match.where_clause &&
      !thin_start_detail::reads_none_of({&*match.where_clause}, *start, outer, false, row_reads)) {
    return nullptr;
  }
  return start;
}

// The start variable of a pattern predicate over one chain of single hops
// from a bare node variable `(a)`, with literal property maps, whose other
// variables are none of the rows' (`outer`): its first match needs only the
// start's id, so the start may stay thin in the rows it is evaluated over
// (rule ThinPredicateEnds), as an EXISTS subquery's may. nullptr otherwise.
template <class Outer>
const std::string* thin_predicate_start(const ast::Pattern& pattern, Outer&& outer) {
  const ast::PatternChain* chain = thin_start_detail::lone_chain(pattern);
  return chain != nullptr ? thin_start_detail::bare_start(*chain, outer, false) : nullptr;
}

// The start variable of a pattern comprehension over one chain of single
// hops from a bare node variable `(a)`, with literal property maps, whose
// WHERE and projection read neither the start nor any name of the rows'
// (`outer`) and whose other variables are none of them: its walk needs
// only the start's id, so the start may stay thin in the rows it is
// evaluated over (rule ThinComprehensionStarts). nullptr for any other
// comprehension.
template <class Outer>
const std::string* thin_comprehension_start(const ast::PatternComprehension& c, Outer&& outer) {
  const ast::PatternChain* chain = thin_start_detail::lone_chain(c.pattern);
  const std::string* start = chain != nullptr ? thin_start_detail::bare_start(*chain, outer, true) : nullptr;
  if (start == nullptr) return nullptr;
  if (c.variable && (c.variable->starts_with("__") || outer(*c.variable) || *c.variable == *start)) return nullptr;
  return thin_start_detail::reads_none_of({c.filter.get(), c.projection.get()}, *start, outer, true) ? start : nullptr;
}

// Whether matching the chain's property maps cannot fail: each value a
// literal or a parameter the query was given; with `whole_maps`, a map may
// be a parameter given as a whole too, where its value is a map.
bool given_property_maps(const ast::PatternChain& chain, const Scope& scope, bool whole_maps = false);

// The node (or with `relationship`, the relationship) whose store record
// has `id`, built as a value: a thin variable's value where a row needs it
// whole.
template <GraphReads G>
QueryResultOr<Value> stored_entity_value(const G& g, std::uint64_t id, bool relationship) {
  if (relationship) {
    const RelationshipRecord* rel = g.get_relationship(static_cast<RelationshipId>(id));
    if (rel == nullptr) return std::unexpected(QueryError::relationship_not_found(id));
    return Value(make_relationship_value(g, *rel));
  }
  const NodeRecord* node = g.get_node(static_cast<NodeId>(id));
  if (node == nullptr) return std::unexpected(QueryError::node_not_found(id));
  return Value(make_node_value(g, *node));
}

// Which variables go thin (by slot) and the reads of them.
struct EntityReadPlan {
  std::vector<std::string> variables;  // slot -> variable name
  std::vector<EntityRead> reads;
  std::vector<EntityFilter> filters;  // in the WHERE's evaluation order
  // RowOperands::EachRow: the operands of the filters evaluated for each
  // row, and their values for the row at hand (StartFilter::refresh).
  std::vector<std::shared_ptr<const ast::Expression>> row_operands;
  std::vector<Value> row_values;
  // count(v) calls of the items whose v is thin, with v's slot: each row
  // that holds v's record counts one.
  std::vector<std::pair<const ast::FunctionCall*, std::uint32_t>> counted;
  // count(DISTINCT v) calls of the items whose v is thin, with v's slot: each
  // row counts its record once (the store does not change while the rows
  // stream, so a record's place tells it apart as its id would).
  std::vector<std::pair<const ast::FunctionCall*, std::uint32_t>> distinct_counted;
  // id(v), type(v) and labels(v) calls whose v is thin (rule
  // EntityFunctions): answered from the record the row holds.
  std::vector<EntityCall> entity_calls;
  // Node variables that are grouping items of the projection as they are
  // (`WITH a, count(b)`): thin all the same, the groups are told apart by
  // the node's id and the node is built once per group.
  std::vector<std::string> keyed;
  // Items of a plain ORDER BY ... LIMIT that are thin variables under their
  // own names (`RETURN a ORDER BY a.age LIMIT 10`, rule TopKRecords): the
  // projection holds the record's id in the item's column and builds the
  // node or relationship only for the rows it outputs.
  std::vector<std::string> deferred;
  // Node variables that a step of the chain closes on (rule ExpandInto):
  // the rows bind them, or carry them as records, and the walk reads them
  // by name. A row must bind each to a node or Null to take this plan; any
  // other row is matched with its variables whole.
  std::vector<std::string> closed_on;
  bool filters_cover_where = false;    // the WHERE is the AND of the filters
  std::vector<char> relationship;      // by slot: the variable is a relationship
  // The leading slots that hold thin variables of an earlier MATCH, copied
  // from the entity row each input row comes with (rule ThinStarts).
  std::uint32_t carried = 0;
  // The EXISTS subqueries (`query`), pattern predicates (`pattern`) and
  // pattern comprehensions (`comprehension`) over the rows that find a
  // variable of theirs here (rules ThinExistsStarts, ThinPredicateEnds,
  // ThinComprehensionStarts), decided with the plan from its slots: the slot
  // of the node a walk starts from, of the ends of a one-hop predicate
  // (thin_hop_ends), and of the variables an EXISTS's WHERE reads as
  // `v.key`, built for the clause operators. -1: no node of this plan (the
  // row binds the name, if any, by value).
  struct ThinSubquery {
    const ast::Query* query = nullptr;
    const ast::Pattern* pattern = nullptr;
    const ast::PatternComprehension* comprehension = nullptr;
    int start = -1;
    int from = -1, far = -1;  // a hop's ends
    std::vector<std::uint32_t> reads = {};
  };
  std::vector<ThinSubquery> thin_subqueries;
  const ThinSubquery* thin_subquery(const void* node) const {
    for (const ThinSubquery& t : thin_subqueries) {
      if (t.query == node || t.pattern == node || t.comprehension == node) return &t;
    }
    return nullptr;
  }

  // Whether a read or a filter takes the record in `slot`.
  bool reads_slot(std::uint32_t slot) const {
    return std::ranges::any_of(reads, [&](const EntityRead& r) { return r.slot == slot; }) ||
           std::ranges::any_of(filters, [&](const EntityFilter& f) { return f.reads(slot); });
  }

  // The slot of `name`, or -1 when the variable is bound whole.
  int slot_of(std::string_view name) const {
    for (std::size_t i = 0; i < variables.size(); ++i) {
      if (variables[i] == name) return static_cast<int>(i);
    }
    return -1;
  }
};

// The records of the thin variables of the current row.
struct EntityRow {
  const EntityReadPlan* plan = nullptr;
  std::vector<const RecordProperties*> slots;  // by slot; nullptr until bound
  // By slot: where the id of the match's record there is stored (a grouping
  // key that is a thin node groups by it, EntityReadPlan::keyed). Read only
  // when asked for: most rows never need it, and the first read of a record
  // the walk only passed by is a cache miss.
  std::vector<const std::uint64_t*> id_at;
  // By slot: the node's labels, or the relationship's record (for type()).
  std::vector<const LabelSet*> labels_at;
  std::vector<const RelationshipRecord*> relationship_at;

  explicit EntityRow(const EntityReadPlan* p = nullptr)
      : plan(p),
        slots(p ? p->variables.size() : 0, nullptr),
        id_at(slots.size(), nullptr),
        labels_at(slots.size(), nullptr),
        relationship_at(slots.size(), nullptr) {}

  // Puts the node's record into `slot`.
  void bind_node(std::size_t slot, const NodeRecord& node) {
    slots[slot] = &node.properties;
    id_at[slot] = &node.id;
    labels_at[slot] = &node.labels;
  }
  // Puts the relationship's record into `slot`.
  void bind_relationship(std::size_t slot, const RelationshipRecord& relationship) {
    slots[slot] = &relationship.properties;
    id_at[slot] = &relationship.id;
    relationship_at[slot] = &relationship;
  }
  // The id of the record in `slot`. REQUIRES: the slot holds a record.
  std::uint64_t id(std::size_t slot) const { return *id_at[slot]; }

  // Takes the carried slots (EntityReadPlan::carried) from `from`, the
  // entity row of the input row.
  void take_carried(const EntityRow& from) {
    for (std::size_t i = 0; i < plan->carried; ++i) {
      slots[i] = from.slots[i];
      id_at[i] = from.id_at[i];
      labels_at[i] = from.labels_at[i];
      relationship_at[i] = from.relationship_at[i];
    }
  }

  // What one slot holds, kept for a later restore().
  struct Held {
    const RecordProperties* properties = nullptr;
    const std::uint64_t* id = nullptr;
    const LabelSet* labels = nullptr;
    const RelationshipRecord* relationship = nullptr;
  };
  // Appends what the slots from `from` on hold to `out`.
  void hold(std::size_t from, std::vector<Held>& out) const {
    for (std::size_t i = from; i < slots.size(); ++i) out.push_back({slots[i], id_at[i], labels_at[i], relationship_at[i]});
  }
  // Puts back into the slots from `from` on what hold() kept of them.
  void restore(std::size_t from, const Held* held) {
    for (std::size_t i = from; i < slots.size(); ++i, ++held) {
      slots[i] = held->properties;
      id_at[i] = held->id;
      labels_at[i] = held->labels;
      relationship_at[i] = held->relationship;
    }
  }

  // The slot of a carried node variable `name`, or -1.
  int carried_node(std::string_view name) const {
    const int slot = plan != nullptr ? plan->slot_of(name) : -1;
    if (slot < 0 || static_cast<std::uint32_t>(slot) >= plan->carried ||
        plan->relationship[static_cast<std::size_t>(slot)] != 0) {
      return -1;
    }
    return slot;
  }

  // What answers `call` from a record (EntityReadPlan::entity_calls), or
  // nullptr where the row does not serve it (no record there: the variable
  // is bound in the row, as Null after an OPTIONAL MATCH without a match).
  const EntityCall* entity_call(const ast::FunctionCall& call) const {
    if (plan == nullptr) return nullptr;
    for (const EntityCall& served : plan->entity_calls) {
      if (served.call == &call) return slots[served.slot] != nullptr && id_at[served.slot] != nullptr ? &served : nullptr;
    }
    return nullptr;
  }

  // The answer to `access` when this row serves it (with `direct`: as a
  // direct read): the stored value, or nullptr for a missing key. None when
  // the access is not one it serves.
  std::optional<const PropertyValue*> find(const ast::PropertyAccess& access, bool direct = false) const {
    if (plan == nullptr) return std::nullopt;
    for (const EntityRead& r : plan->reads) {
      if (r.access != &access) continue;
      const RecordProperties* props = slots[r.slot];
      if ((direct && !r.direct) || props == nullptr) return std::nullopt;
      return r.key ? props->find(*r.key) : nullptr;
    }
    return std::nullopt;
  }
  std::optional<const PropertyValue*> direct_stored(const ast::PropertyAccess& access) const {
    return find(access, true);
  }

  // The value of `access` when it is a direct read this row serves (the
  // evaluator's answer, without evaluating); none otherwise.
  std::optional<Value> direct_value(const ast::PropertyAccess& access) const {
    auto stored = direct_stored(access);
    if (!stored) return std::nullopt;
    return *stored ? (*stored)->to_value() : Value();
  }

  // The WHERE's answer for the current match as far as the filters tell:
  // false when one of them fails (and none before it could not tell), true
  // when they cover the whole WHERE and each holds, none otherwise (the
  // WHERE is evaluated).
  std::optional<bool> verdict() const;
  // True when the current match fails the filters (its WHERE is false).
  bool rejects() const {
    if (plan == nullptr || plan->filters.empty()) return false;  // most scans: no call
    const auto v = verdict();
    return v && !*v;
  }
  // True when the filters alone show that the current match passes its WHERE.
  bool accepts() const { return verdict().value_or(false); }

  // Set by a chain walk only while it hands on a match whose filters it
  // found true on these very slots, so that the WHERE is not asked again.
  bool passed = false;
};

// The operator after a MATCH that can take a row holding nothing but the
// records of its entity row without the row being built and handed on (a
// RETURN of aggregates alone folding stored reads, rule ScanFolds): a lone
// node scan then hands it each passing node's entity row directly.
class ThinRowSink {
 public:
  // Whether rows of `row`'s plan may come through take_thin_row from now on.
  virtual bool takes_thin_rows(const EntityRow& row) = 0;
  // Takes one more row whose contents are the records `row` holds.
  virtual QueryResultOr<void> take_thin_row(const EntityRow& row) = 0;

 protected:
  ~ThinRowSink() = default;
};

// The leading WHERE comparisons on the new variables of a MATCH of one
// chain (EntityFilter), checked on store records while the chain is
// matched: on each start node before any match from it is made, and on
// each partial match of the chain walker (match_pattern.h) before it is
// extended. When they show the WHERE false, every match through that start
// or partial match would be dropped, and none is made.
class StartFilter {
 public:
  // None when a variable of the chain other than its start is bound
  // already (`bound`, over the row's scope), when matching could fail, or
  // when the WHERE leads with no such comparison. `rows`: whether a
  // comparison with a value of the row is a filter too (RowOperands).
  static std::optional<StartFilter> plan(const Symbols& names, const EngineChoices& choices,
                                         const ast::MatchClause& match, const BoundNames& bound,
                                         RowOperands rows = RowOperands::None) {
    return plan(names, choices, match.pattern, match.where_clause ? &*match.where_clause : nullptr, bound, rows);
  }
  // The same for a pattern and its WHERE (nullptr: none) outside a MATCH.
  static std::optional<StartFilter> plan(const Symbols& names, const EngineChoices& choices,
                                         const ast::Pattern& pattern,
                                         const ast::Expression* where, const BoundNames& bound,
                                         RowOperands rows = RowOperands::None);
  // The same for one chain part of a pattern, from the leading ones of
  // `conjuncts` (in evaluation order),
  // which the caller knows may decide the part's matches alone: each
  // reads the part's variables only and nothing before it can fail.
  // `whole_where`: they are the WHERE's whole AND chain.
  static std::optional<StartFilter> plan(const Symbols& names, const EngineChoices& choices,
                                         const ast::PatternPart& part,
                                         std::span<const ast::Expression* const> conjuncts,
                                         const BoundNames& bound, bool whole_where = false,
                                         RowOperands rows = RowOperands::None);

  // Whether a filter reads an operand of each row (RowOperands::EachRow).
  bool reads_rows() const { return !plan_->row_operands.empty(); }
  // Takes those operands from the row `eval` (QueryResultOr<Value>(const
  // ast::Expression&, std::size_t operand)) evaluates them in; false where
  // one fails (the filters then hold no row's values: refresh again before
  // using them).
  template <class Eval>
  bool refresh(Eval&& eval) {
    for (std::size_t i = 0; i < plan_->row_operands.size(); ++i) {
      auto v = eval(*plan_->row_operands[i], i);
      if (!v) return false;
      plan_->row_values[i] = std::move(*v);
    }
    return true;
  }

  // Whether the WHERE is the AND of the filters (verdict() then tells it).
  bool covers_where() const { return plan_->filters_cover_where; }

  // True when the WHERE is false for every match that starts at `node`
  // (never when the start variable is bound: it has no slot).
  bool rejects(const NodeRecord& node) {
    accepted_ = false;
    if (start_ < 0) return false;
    std::ranges::fill(row_.slots, nullptr);
    row_.slots[static_cast<std::size_t>(start_)] = &node.properties;
    const auto v = row_.verdict();
    accepted_ = v.value_or(false);
    return v && !*v;
  }
  // True when the filters showed the WHERE true for the node rejects()
  // looked at last: a match of that node alone needs no WHERE.
  bool accepted() const { return accepted_; }

  // The row the filters read (slots by plan variable) and the slot of a
  // variable (-1 for none).
  EntityRow& row() { return row_; }
  int slot_of(const std::optional<std::string>& variable) const {
    return variable ? plan_->slot_of(*variable) : -1;
  }

 private:
  StartFilter(std::unique_ptr<EntityReadPlan> plan, const std::optional<std::string>& start)
      : plan_(std::move(plan)), row_(plan_.get()), start_(slot_of(start)) {}
  std::unique_ptr<EntityReadPlan> plan_;  // row_ points into it
  EntityRow row_;
  int start_;  // the start variable's slot, or -1 when it is bound
  bool accepted_ = false;
};

// What rule ThinStarts adds to the plan of a MATCH: the MATCH and OPTIONAL
// MATCH clauses between it and the projection (`later`), whose chains must
// each start at a bare node variable the rows bind (one of this clause's
// may stay thin for it), and the plan of the clause before it whose thin
// variables the rows carry (`carried`: they take the first slots, in its
// order, and the chain may start at one of its nodes). `own`: this clause's
// new variables may go thin too (else they are bound whole).
struct ThinStartsPlan {
  std::span<const ast::MatchClause* const> later;
  const EntityReadPlan* carried = nullptr;
  bool own = true;
};

// What a MATCH starts from: the loop `scope` and the input `rows`, or the
// plan's list of the names they bind (`known`, PlanStep::bound_before)
// where it has one; a variable they bind is not new and stays whole.
struct RowNames {
  const Scope& scope;
  const Records& rows;
  const std::vector<std::string>* known = nullptr;
  // Whether the scope or some row binds `name`; every row.
  bool any(std::string_view name) const;
  bool every(std::string_view name) const;
};

// The plan for a MATCH of one chain of single hops whose rows stream into
// `projection`, or none when no variable can go thin. `also_read`: further expressions evaluated over the rows on their
// way (the WHEREs of the WITHs that pass the variables on, and of the
// projection), whose `v.key` reads the row serves too. `bound_start`: a
// start variable every row binds is allowed (and stays whole), as a MATCH
// or OPTIONAL MATCH from a node of the rows has it; its own new variables
// may still go thin.
std::optional<EntityReadPlan> plan_entity_reads(const Symbols& names, const EngineChoices& choices,
                                                const ast::MatchClause& match,
                                                const ast::Projection& projection, const RowNames& row_names,
                                                std::span<const ast::Expression* const> also_read = {},
                                                bool bound_start = false, const ThinStartsPlan& starts = {});

// plan_entity_reads in two halves. The shape: which variables go thin and
// what reads them, decided from the clauses and the names the MATCH starts
// from (no value), without the store's names. Finished: the
// reads numbered by the store's names, and the WHERE's leading filters,
// which may take the scope's parameters.
struct EntityReadsShape {
  EntityReadPlan plan;                 // its reads without keys, no filters
  std::vector<std::string> candidates;  // the variables that might go thin
  std::vector<const ast::PropertyAccess*> before_columns;  // read before the columns (ItemReads)
};
std::optional<EntityReadsShape> shape_entity_reads(const EngineChoices& choices, const ast::MatchClause& match,
                                                   const ast::Projection& projection, const RowNames& row_names,
                                                   std::span<const ast::Expression* const> also_read = {},
                                                   bool bound_start = false, const ThinStartsPlan& starts = {});
EntityReadPlan finish_entity_reads(const EntityReadsShape& shape, const Symbols& names, const EngineChoices& choices,
                                   const ast::MatchClause& match, const ast::Projection& projection,
                                   const RowNames& row_names);

// The plan for a MATCH (not OPTIONAL) of one chain of single hops whose rows
// go only to `update`, a DELETE of bare variables or a SET whose items'
// targets are bare variables, that ends the query (or is only counted
// after): the variables it deletes or sets go thin (the clause takes their
// ids from the row), as do those the WHERE and the SET's values read only
// as `v.key`. None unless every such variable is a new variable of the
// chain.
std::optional<EntityReadPlan> plan_update_reads(const Symbols& names, const EngineChoices& choices,
                                                const ast::MatchClause& match, const ast::Clause& update,
                                                const RowNames& row_names);

// The plan for a pattern comprehension over one chain of single hops whose
// start variable the rows may bind (`bound`; it then stays whole): the chain's new
// variables that `where` (nullptr: none) and `projection` read only as
// `v.key`, those reads, and the WHERE's leading comparisons on them. None
// when no variable can go thin.
std::optional<EntityReadPlan> plan_comprehension_reads(const Symbols& names, const EngineChoices& choices,
                                                       const ast::PatternChain& chain,
                                                       const ast::Expression* where,
                                                       const ast::Expression& projection, const BoundNames& bound);

}  // namespace vyn
