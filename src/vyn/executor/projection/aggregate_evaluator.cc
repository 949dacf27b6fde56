/*
 * Gathers the aggregate calls of an item, decides once where each call's argument comes from, then
 * folds rows into a group's accumulators by that plan. The call list from collect_aggregate_calls
 * goes to plan_fold_arguments, which answers one entry per call; update_planned then walks calls,
 * entries and accumulators by one shared index, so their order must agree. Calls are told apart by
 * their address in the syntax tree, which must therefore outlive the folds. An argument that
 * cannot be taken from a record goes through the caller's evaluate callback.
 */
#include "vyn/executor/projection/aggregate_evaluator.h"

#include <algorithm>
#include <array>
#include <functional>
#include <ranges>
#include <string>

#include "vyn/ast/children.h"

namespace vyn {

namespace aggregate_detail {

// `where` names the construct, "comprehension" or "quantifier"; Null never gets here, since
// list_operand answers it first.
QueryError expected_list(std::string_view where, const Value& v) {
  return QueryError::type("Expected list in " + std::string(where) + ", got " + std::string(v.type_name()));
}

}  // namespace aggregate_detail

namespace {

// What update_planned does with an argument it does not fold in place:
// out of its loop.
[[gnu::noinline]] QueryResultOr<void> take_stored(Accumulator& accumulator, const PropertyValue& stored) {
  if (stored.is(PropertyKind::Integer)) return accumulator.update_int(stored.as_int());
  return accumulator.update(stored.to_value());
}

// A failed evaluation ends the row with its error. A Null is handed on to the accumulator, whereas
// the stored path drops it beforehand.
[[gnu::noinline]] QueryResultOr<void> take_evaluated(Accumulator& accumulator, QueryResultOr<Value> v) {
  if (!v) return std::unexpected(std::move(v.error()));
  return accumulator.update(std::move(*v));
}

}  // namespace

QueryResultOr<void> GroupAccumulators::update_planned(EvaluateArgument evaluate, void* context, const EntityRow* entities,
                                                      std::span<const FoldArgument> arguments) {
  // Counted before any folding and not rolled back: after an error the row stays counted and the
  // earlier calls keep what they folded.
  ++*rows_;
  // The stored values the first calls looked up this row, for the calls
  // after them that read the same key (each set before it is read).
  std::array<const PropertyValue*, FoldArgument::kSharedReads> looked_up;
  // Read once: the accumulators' stores could otherwise change them.
  const RecordProperties* const* const slots = entities != nullptr ? entities->slots.data() : nullptr;
  Accumulator* const accumulators = accumulators_.data();
  const std::size_t calls = calls_.size();
  for (std::size_t i = 0; i < calls; ++i) {
    // Unchecked: `arguments` needs an entry for every call.
    const FoldArgument& a = arguments[i];
    Accumulator& accumulator = accumulators[i];
    const RecordProperties* record = nullptr;
    switch (a.from) {
      case FoldArgument::From::Row:
        if (!accumulator.fold_int(1)) {
          if (auto r = accumulator.update_int(1); !r) return r;
        }
        continue;
      case FoldArgument::From::Evaluate: break;
      case FoldArgument::From::Counted:
        // `break` leaves only the switch and so reaches the evaluation at the bottom of the loop;
        // `continue` means the call is done for this row.
        if (slots == nullptr || slots[a.slot] == nullptr) break;
        if (!accumulator.fold_int(1)) {
          if (auto r = accumulator.update_int(1); !r) return r;
        }
        continue;
      case FoldArgument::From::Distinct:
        if (slots == nullptr || (record = slots[a.slot]) == nullptr) break;
        accumulator.count_record(record);
        continue;
      case FoldArgument::From::Stored: {
        // Leaving here skips the store into looked_up, which is harmless: a call sharing this
        // lookup has the same slot, so it leaves here too and never reads the unset entry.
        if (slots == nullptr || (record = slots[a.slot]) == nullptr) break;
        // The stored value, as the evaluator would read it: a missing key
        // or a Null is skipped as a Null value is, an Integer folds in place.
        const PropertyValue* stored = a.shares >= 0 ? looked_up[static_cast<std::size_t>(a.shares)]
                                      : a.key            ? record->find(*a.key)
                                                         : nullptr;
        if (i < FoldArgument::kSharedReads) looked_up[i] = stored;
        if (stored == nullptr || stored->is_null()) continue;
        // When fold_int declines the Integer, the value is not lost: take_stored passes it on
        // through update_int.
        if (stored->is(PropertyKind::Integer) && accumulator.fold_int(stored->as_int())) continue;
        if (auto r = take_stored(accumulator, *stored); !r) return r;
        continue;
      }
    }
    // front() relies on the plan: a call without arguments must be marked Row, which never gets
    // this far.
    if (auto r = take_evaluated(accumulator, evaluate(context, i, calls_[i]->arguments.front())); !r) return r;
  }
  return {};
}

// Tries the cheapest source first; an entry that matches nothing keeps its default, Evaluate.
// Without a plan only calls without arguments are treated specially.
std::vector<FoldArgument> plan_fold_arguments(std::span<const ast::FunctionCall* const> calls,
                                              const EntityReadPlan* plan) {
  std::vector<FoldArgument> out(calls.size());
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const ast::FunctionCall& call = *calls[i];
    if (call.arguments.empty()) {
      out[i].from = FoldArgument::From::Row;
      continue;
    }
    if (plan == nullptr) continue;
    // A count of a thin variable counts its records; a row without one (an
    // OPTIONAL MATCH that found nothing) evaluates the Null bound instead.
    auto slot_of = [&](const auto& counted) -> std::optional<std::uint32_t> {
      for (const auto& [counted_call, slot] : counted) {
        if (counted_call == &call) return slot;
      }
      return std::nullopt;
    };
    if (auto slot = slot_of(plan->counted)) {
      out[i] = FoldArgument{FoldArgument::From::Counted, *slot, std::nullopt};
      continue;
    }
    if (auto slot = slot_of(plan->distinct_counted)) {
      out[i] = FoldArgument{FoldArgument::From::Distinct, *slot, std::nullopt};
      continue;
    }
    const auto* read = call.arguments.front().get_if<ast::PropertyAccess>();
    if (read == nullptr) continue;
    for (const EntityRead& r : plan->reads) {
      // Matched by node address, so a second n.x elsewhere in the query needs its own entry in the
      // plan's reads.
      if (r.access != read || !r.direct) continue;
      out[i].from = FoldArgument::From::Stored;
      out[i].slot = r.slot;
      out[i].key = r.key;
      // For sum(n.x), min(n.x), max(n.x) the shares are -1, 0, 0: one lookup serves three calls.
      // Only calls 0 to 7 can be shared from, as looked_up has eight places. Two absent keys also
      // compare equal and share a null lookup.
      for (std::size_t j = 0; j < std::min(i, FoldArgument::kSharedReads); ++j) {
        if (out[j].from == FoldArgument::From::Stored && out[j].slot == r.slot && out[j].key == r.key) {
          out[i].shares = static_cast<std::int32_t>(out[j].shares >= 0 ? out[j].shares : static_cast<std::int32_t>(j));
          break;
        }
      }
      break;
    }
  }
  return out;
}

// Appends to `out` without clearing it. count(*) as a CountAll node is not collected, because the
// group's row count answers it.
void collect_aggregate_calls(const ast::Expression& expression, std::vector<const ast::FunctionCall*>& out) {
  // An explicit stack: items may nest deeper than the C++ stack allows.
  std::vector<const ast::Expression*> pending{&expression};
  // The last expression pushed is popped first, so a range goes on backwards to come off in source
  // order.
  auto push_reversed = [&](const auto& range, auto&& project) {
    for (const auto& item : std::views::reverse(range)) pending.push_back(&project(item));
  };
  const std::identity self;
  while (!pending.empty()) {
    const ast::Expression* e = pending.back();
    pending.pop_back();
    while (const auto* p = e->get_if<ast::Parenthesized>()) e = p->inner.get();
    using K = ast::Expression::Kind;
    switch (e->kind()) {
      case K::BinaryOp: {
        const auto& b = e->as<ast::BinaryOp>();
        pending.push_back(b.right.get());
        pending.push_back(b.left.get());
        break;
      }
      case K::UnaryOp: pending.push_back(e->as<ast::UnaryOp>().operand.get()); break;
      case K::FunctionCall: {
        const auto& call = e->as<ast::FunctionCall>();
        if (is_aggregate_function(call.name)) {
          // The call's own arguments are not searched: they are evaluated per row, not folded per
          // group.
          out.push_back(&call);
        } else if (std::ranges::any_of(call.arguments, contains_aggregate)) {
          push_reversed(call.arguments, self);
        }
        break;
      }
      case K::List: {
        const auto& l = e->as<ast::List>();
        if (std::ranges::any_of(l.elements, contains_aggregate)) push_reversed(l.elements, self);
        break;
      }
      case K::Map: {
        const auto& entries = e->as<ast::Map>().entries.entries;
        auto value_of = [](const auto& entry) -> const ast::Expression& { return entry.second; };
        if (std::ranges::any_of(entries, contains_aggregate, value_of)) push_reversed(entries, value_of);
        break;
      }
      case K::IndexAccess: {
        const auto& a = e->as<ast::IndexAccess>();
        if (contains_aggregate(*a.object) || contains_aggregate(*a.index)) {
          pending.push_back(a.index.get());
          pending.push_back(a.object.get());
        }
        break;
      }
      // Only the list is searched. The filter, projection or condition runs per element through
      // the ordinary evaluator, which is not given the folded results.
      case K::ListComprehension: pending.push_back(e->as<ast::ListComprehension>().list.get()); break;
      case K::Quantifier: pending.push_back(e->as<ast::QuantifierExpression>().list.get()); break;
      case K::Reduce: {
        const auto& r = e->as<ast::ReduceExpression>();
        pending.push_back(r.list.get());
        pending.push_back(r.init.get());
        break;
      }
      case K::ListSlice:
      case K::Case:
      case K::PropertyAccess:
      case K::NullPredicate:
      case K::InPredicate:
      case K::StringPredicate: {
        // Every part: the aggregate evaluator folds each of them the way it
        // meets them.
        const std::size_t at = pending.size();
        // All CASE branches are collected, though only one is evaluated per group: the rows are
        // folded before the choice is known.
        ast::for_each_child(e->node, [&](const ast::Expression& child) { pending.push_back(&child); });
        // Reverses just the children added here: with two entries already waiting, a, b, c at
        // positions 2 to 4 become c, b, a, and the two stay put.
        std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(at), pending.end());
        break;
      }
      default: break;
    }
  }
}

}  // namespace vyn
