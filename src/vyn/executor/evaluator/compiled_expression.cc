// The runtime of CompiledExpr: the value of each node kind for one row.
#include "vyn/executor/evaluator/compiled_expression.h"

#include "vyn/executor/evaluator/regex.h"

namespace vyn {

// The value of node `i`: a pointer to a slot, a constant, `tmp`, or a
// value inside one of those; nullptr on an error (`run.failed` set) or
// an unserved thin read.
const Value* CompiledExpr::node(std::uint32_t i, Run& run, Value& tmp) const {
  const Node& n = nodes_[i];
  switch (n.kind) {
    case Kind::Constant: return &n.constant;
    case Kind::Slot: return &run.slots[n.a];
    case Kind::Under: return &run.under[n.a];
    case Kind::Thin: {
      const RecordProperties* props = run.entities != nullptr ? run.entities->slots[n.a] : nullptr;
      if (props == nullptr) return n.b != kNone ? node(n.b, run, tmp) : unbound(n.key, run);
      const PropertyValue* stored = n.symbol ? props->find(*n.symbol) : nullptr;
      if (stored == nullptr) return &null_value();
      tmp = stored->to_value();
      return &tmp;
    }
    case Kind::Property: {
      const Value* t = node(n.a, run, tmp);
      if (t == nullptr) return nullptr;
      // A computed answer goes into `tmp`, which `t` may be: made apart first.
      Value made;
      auto at = property_of(
          *t, *n.key, [this](bool relationship, std::uint64_t id) { return present_(graph_, relationship, id); },
          made);
      if (!at) return fail(run, std::move(at.error()));
      if (*at != &made) return found(*at);
      tmp = std::move(made);
      return &tmp;
    }
    case Kind::Binary: {
      if (n.in_place) {
        const bool regex = static_cast<ast::BinaryOperator>(n.op) == ast::BinaryOperator::RegexMatch;
        const int holds = regex ? texts_in_place(n, run) : in_place(n, run);
        if (holds != kUnserved) return boolean(holds != 0, tmp);
      }
      if (n.count != 0) {
        std::int64_t v;
        if (run_flat(n, run, v)) {
          if (!n.arith) return boolean(v != 0, tmp);
          tmp = Value::integer(v);
          return &tmp;
        }
      }
      [[fallthrough]];
    }
    case Kind::AndOr: {
      Value lt;
      const Value* l = node(n.a, run, lt);
      if (l == nullptr) return nullptr;
      return combined(n.op, *l, l == &lt ? &lt : nullptr, n.b, run, tmp);
    }
    case Kind::Chain: {
      const std::uint32_t* kid = children_.data() + n.first;
      Value lt;
      const Value* l = node(kid[0], run, lt);
      if (l == nullptr) return nullptr;
      Value acc = l == &lt ? std::move(lt) : *l;
      for (std::uint32_t k = 1; k < n.count; k += 2) {
        Value vt;
        const Value* v = combined(static_cast<std::uint8_t>(kid[k]), acc, &acc, kid[k + 1], run, vt);
        if (v == nullptr) return nullptr;
        acc = v == &vt ? std::move(vt) : *v;
      }
      tmp = std::move(acc);
      return &tmp;
    }
    case Kind::Guard: return guarded(n.a, run, tmp);
    case Kind::Unary: {
      Value ot;
      const Value* o = node(n.a, run, ot);
      if (o == nullptr) return nullptr;
      return owned(apply_unary_operator(static_cast<ast::UnaryOperator>(n.op), *o), tmp, run);
    }
    case Kind::IsNull: {
      Value ot;
      const Value* o = node(n.a, run, ot);
      if (o == nullptr) return nullptr;
      return boolean(o->is_null() == n.flag, tmp);
    }
    case Kind::String:
      if (n.in_place) {
        if (const int holds = texts_in_place(n, run); holds != kUnserved) return boolean(holds != 0, tmp);
      }
      [[fallthrough]];
    case Kind::In: {
      Value lt, rt;
      const Value* l = node(n.a, run, lt);
      if (l == nullptr) return nullptr;
      const Value* r = node(n.b, run, rt);
      if (r == nullptr) return nullptr;
      if (n.kind == Kind::String) {
        tmp = string_predicate(static_cast<ast::StringOperator>(n.op), *l, *r);
        return &tmp;
      }
      if (n.set) {
        if (auto found = n.set->find(*l)) {
          tmp = std::move(*found);
          return &tmp;
        }
      }
      return owned(membership(*l, *r), tmp, run);
    }
    case Kind::Case: return case_(n, run, tmp);
    case Kind::Failed: return fail(run, *n.error);
    case Kind::Local: return &run.locals[n.a];
    case Kind::Index: {
      // The element lies inside the collection, held in `tmp`.
      const Value* c = node(n.a, run, tmp);
      if (c == nullptr) return nullptr;
      Value it;
      const Value* i = node(n.b, run, it);
      if (i == nullptr) return nullptr;
      auto at = index_lookup(*c, *i);
      if (!at) return fail(run, std::move(at.error()));
      return found(*at);
    }
    case Kind::Slice: return slice(n, run, tmp);
    case Kind::Label: {
      Value ot;
      const Value* o = node(n.a, run, ot);
      if (o == nullptr) return nullptr;
      tmp = label_check(*o, *static_cast<const std::vector<std::string>*>(n.ref));
      return &tmp;
    }
    case Kind::Call:
      if (n.counts) {
        if (auto counted = apply(nodes_[children_[n.first]], run, true)) {
          return owned(std::move(*counted), tmp, run);
        }
        if (run.failed) return nullptr;
      }
      [[fallthrough]];
    case Kind::List:
    case Kind::Map: {
      // The children's values in order: a call's arguments, or the items.
      ValueList items;
      items.reserve(n.count);
      for (std::uint32_t k = 0; k < n.count; ++k) {
        Value at;
        const Value* a = node(children_[n.first + k], run, at);
        if (a == nullptr) return nullptr;
        items.push_back(a == &at ? std::move(at) : *a);
      }
      if (n.kind == Kind::Call) {
        const auto& call = *static_cast<const ast::FunctionCall*>(n.ref);
        return owned(n.flag ? call_(graph_, call, n.function, std::move(items)) : n.function->fn(std::move(items)), tmp,
                     run);
      }
      tmp = n.kind == Kind::List ? Value::list(std::move(items))
                                 : eval_detail::map_value(*static_cast<const ast::ExpressionMap*>(n.ref), std::move(items));
      return &tmp;
    }
    case Kind::Each:
    case Kind::Quantifier:
    case Kind::Reduce: return over_list(n, run, tmp);
    case Kind::Apply: {
      auto v = apply(n, run, false);
      return v ? owned(std::move(*v), tmp, run) : nullptr;
    }
    case Kind::EntityCall: {
      const auto& call = *static_cast<const ast::FunctionCall*>(n.ref);
      const EntityCall* served = run.entities != nullptr ? run.entities->entity_call(call) : nullptr;
      if (served == nullptr) return n.b != kNone ? node(n.b, run, tmp) : unbound(n.key, run);
      return owned(entity_call_(graph_, *functions_, *served, *run.entities), tmp, run);
    }
  }
  return &null_value();
}

int CompiledExpr::texts_in_place(const Node& n, const RowRefs& rows) const {
  std::string_view l, r;
  if (!text_in_place(nodes_[n.a], rows, l) || !text_in_place(nodes_[n.b], rows, r)) return kUnserved;
  if (n.kind == Kind::String) return string_test(static_cast<ast::StringOperator>(n.op), l, r) ? 1 : 0;
  RegexCache* cache = functions_ != nullptr ? &functions_->regex_cache() : nullptr;
  auto found = n.regex != nullptr ? n.regex->search(l) : regex_search(l, r, cache);
  return found ? (*found ? 1 : 0) : kUnserved;
}

// Binary operator `op` applied to `l` and the value of node `right`, as
// the evaluator applies it: AND and OR evaluate `right` only where `l`
// does not decide.
const Value* CompiledExpr::combined(std::uint8_t code, const Value& l, Value* owned_left, std::uint32_t right,
                                    Run& run, Value& tmp) const {
  const auto op = static_cast<ast::BinaryOperator>(code);
  if (auto decided = decided_by_left(op, l)) return boolean(*decided, tmp);
  Value rt;
  const Value* r = node(right, run, rt);
  if (r == nullptr) return nullptr;
  // Two Integers are not copied into the operands.
  if (l.is_int() && r->is_int() && integer_operator(op, l.as_int(), r->as_int(), tmp)) return &tmp;
  // Operands are read in place; + takes a left value of its own (a String
  // or List grows where nothing else holds it).
  RegexCache* cache = functions_ != nullptr ? &functions_->regex_cache() : nullptr;
  return owned(owned_left != nullptr ? apply_binary_operator(op, std::move(*owned_left), *r, cache)
                                     : apply_binary_operator_kept(op, l, *r, cache),
               tmp, run);
}

// Node `i` kGuardEvery levels deeper on the query's evaluation depth:
// the evaluator's failure where that is too deep or the stack runs low.
const Value* CompiledExpr::guarded(std::uint32_t i, Run& run, Value& tmp) const {
  int& depth = functions_->evaluation_depth();
  depth += kGuardEvery;
  const Value* v = depth > kMaxEvaluationDepth || runtime::stack_low() ? fail(run, expression_too_deep_error())
                                                                        : node(i, run, tmp);
  depth -= kGuardEvery;
  return v;
}

// The value of Apply node `n` (`count`: of size() of its comprehension),
// its runner called over the row of `run` bound as the evaluator binds
// it; none where a count must make the list, or on a failure before the
// runner (`run.failed` set).
std::optional<QueryResultOr<Value>> CompiledExpr::apply(const Node& n, Run& run, bool count) const {
  EvaluationDepthGuard guard(functions_->evaluation_depth());
  if (guard.too_deep()) {
    fail(run, expression_too_deep_error());
    return std::nullopt;
  }
  ApplyRow& a = *n.apply;
  for (std::size_t k = 0; k < a.from.size(); ++k) {
    const auto [source, at] = a.from[k];
    a.row.value_at(k) = source == ApplyRow::Source::Slot    ? run.slots[at]
                        : source == ApplyRow::Source::Under ? run.under[at]
                                                            : run.locals[at];
  }
  // The kept scope, or one of this evaluation's own while a runner holds it.
  std::optional<RowScope> own;
  std::optional<RowScope>& held = a.busy ? own : a.scope;
  if (!held) held.emplace(*outer_);
  const Scope& scope = held->bind(a.row, run.entities);
  const bool was_busy = std::exchange(a.busy, true);
  auto v = apply_(graph_, *functions_, *static_cast<const ast::Expression*>(n.ref), n.flag, count, scope);
  a.busy = was_busy;
  return v;
}
// list[from..to], its operands in the evaluator's order (slice_of).
const Value* CompiledExpr::slice(const Node& n, Run& run, Value& tmp) const {
  Value ct;
  const Value* c = node(n.a, run, ct);
  if (c == nullptr) return nullptr;
  auto v = slice_of(*c, [&](int k, Value& scratch) -> QueryResultOr<const Value*> {
    const std::uint32_t at = k == 0 ? n.b : n.first;
    if (at == kNone) return nullptr;
    const Value* b = node(at, run, scratch);
    if (b == nullptr) return std::unexpected(std::move(*run.failed));
    return b;
  });
  return owned(std::move(v), tmp, run);
}

// A comprehension, a quantifier or REDUCE: its list, then (REDUCE) the
// initial value, then its operand for each element in turn, each
// evaluated whole as the evaluator does (a quantifier does not stop at
// its answer).
const Value* CompiledExpr::over_list(const Node& n, Run& run, Value& tmp) const {
  Value lt;
  const Value* l = node(n.a, run, lt);
  if (l == nullptr) return nullptr;
  auto items = eval_detail::iterated_list(*l);
  if (!items) return fail(run, std::move(items.error()));
  if (*items == nullptr) return &null_value();
  Value acc;
  if (n.kind == Kind::Reduce) {
    Value it;
    const Value* init = node(n.b, run, it);
    if (init == nullptr) return nullptr;
    acc = init == &it ? std::move(it) : *init;
  }
  eval_detail::ComprehensionList out;
  eval_detail::QuantifierTally tally;
  for (const Value& item : **items) {
    if (!runtime::keep_going()) return fail(run, runtime::interrupted());
    if (n.kind == Kind::Reduce) run.locals[n.local2] = std::move(acc);
    run.locals[n.local] = item;
    Value vt;
    if (n.kind == Kind::Each) {
      if (n.b != kNone) {
        const Value* keep = node(n.b, run, vt);
        if (keep == nullptr) return nullptr;
        if (!is_truthy(*keep)) continue;
      }
      if (n.first == kNone) {
        out.items.push_back(item);
        continue;
      }
    }
    const Value* v = node(n.kind == Kind::Quantifier ? n.b : n.first, run, vt);
    if (v == nullptr) return nullptr;
    if (n.kind == Kind::Quantifier) {
      tally.count(*v);
    } else if (n.kind == Kind::Reduce) {
      acc = v == &vt ? std::move(vt) : *v;
    } else if (auto added = out.add_projected(v == &vt ? std::move(vt) : *v); !added) {
      return fail(run, std::move(added.error()));
    }
  }
  switch (n.kind) {
    case Kind::Quantifier: tmp = tally.result(static_cast<ast::QuantifierKind>(n.op)); break;
    case Kind::Reduce: tmp = std::move(acc); break;
    default: tmp = Value::list(std::move(out.items)); break;
  }
  return &tmp;
}

const Value* CompiledExpr::case_(const Node& n, Run& run, Value& tmp) const {
  const std::uint32_t* kid = children_.data() + n.first;
  const std::uint32_t* end = kid + n.count - (n.has_default ? 1 : 0);
  Value ot;
  const Value* operand = nullptr;
  if (n.flag) {
    operand = node(*kid++, run, ot);
    if (operand == nullptr) return nullptr;
  }
  for (; kid != end; kid += 2) {
    if (operand == nullptr) {
      // A comparison of Integers decides without a value, as test() does.
      if (const Node& w = nodes_[kid[0]]; w.ints) {
        if (auto holds = int_verdict(w, run)) {
          if (*holds) return node(kid[1], run, tmp);
          continue;
        }
      }
    }
    Value wt;
    const Value* when = node(kid[0], run, wt);
    if (when == nullptr) return nullptr;
    if (case_chooses(operand, *when)) return node(kid[1], run, tmp);
  }
  if (n.has_default) return node(*end, run, tmp);
  return &null_value();
}

}  // namespace vyn
