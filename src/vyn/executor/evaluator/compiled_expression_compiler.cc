// The compiler of CompiledExpr: an expression's nodes, its flat integer
// programs and a filter's direct test.
#include "vyn/executor/evaluator/compiled_expression.h"

namespace vyn {

struct CompiledExpr::Compiler {
  CompiledExpr& out;
  const RowLayout& layout;
  const Scope& outer;
  const RowLayout* also_bound;
  const EntityReadPlan* thin;
  // A filter (compile_filter): every `v.key` of a thin variable is read
  // by the interned key, and `operands` stand in for their expressions.
  const Symbols* names = nullptr;
  std::span<const Operand> operands = {};

  std::uint32_t push(Node n) {
    out.nodes_.push_back(std::move(n));
    return static_cast<std::uint32_t>(out.nodes_.size() - 1);
  }
  std::uint32_t constant(Value v) { return push({.constant = std::move(v)}); }
  // The variables of the comprehensions, quantifiers and REDUCEs being
  // compiled, innermost last, with their slots in the locals.
  std::vector<std::pair<std::string_view, std::uint32_t>> locals = {};

  // A name: the innermost local of the name, the row's slot, else the
  // value around the row.
  std::optional<std::uint32_t> name(std::string_view variable) {
    for (auto it = locals.rbegin(); it != locals.rend(); ++it) {
      if (it->first == variable) return push({.kind = Kind::Local, .a = it->second});
    }
    if (const std::size_t slot = layout.find(variable); slot != RowLayout::npos) {
      return push({.kind = Kind::Slot, .a = static_cast<std::uint32_t>(slot)});
    }
    if (also_bound != nullptr) {
      if (const std::size_t slot = also_bound->find(variable); slot != RowLayout::npos) {
        return push({.kind = Kind::Under, .a = static_cast<std::uint32_t>(slot)});
      }
    }
    // A thin variable is the row's record. The scope around the rows may
    // bind the name too (the loop scope holds the first row whole, where
    // an OPTIONAL MATCH bound it to Null): that binding is not the row's.
    const bool thin_name = thin != nullptr && thin->slot_of(variable) >= 0;
    if (const Value* v = thin_name ? nullptr : outer.lookup(variable)) return constant(*v);
    // Bound nowhere the row sees (a filter declines it).
    if (out.functions_ == nullptr) return std::nullopt;
    return failed(QueryError::variable_not_found(std::string(variable)));
  }
  // A node that raises `error` where a row reaches it.
  std::uint32_t failed(QueryError error) {
    return push({.kind = Kind::Failed, .error = std::make_shared<const QueryError>(std::move(error))});
  }
  // Adds `e` and its operands; the node of `e` is the last added. False
  // for an expression that does not compile. Parentheses cost no level.
  bool add(const ast::Expression& expression, int depth) {
    const ast::Expression* e = &expression;
    for (;; e = e->as<ast::Parenthesized>().inner.get()) {
      if (operand_of(*e)) return true;
      if (e->kind() != ast::Expression::Kind::Parenthesized) break;
    }
    if (out.functions_ == nullptr) {
      if (depth > kMaxDepth) return false;
      return add_unwrapped(*e, depth);
    }
    if (depth == 0 || depth % kGuardEvery != 0) return add_unwrapped(*e, depth);
    // Too deep for the evaluator, or for the stack this compiles on: the
    // evaluator's failure where a row reaches it.
    if (depth > kMaxEvaluationDepth || runtime::stack_low()) {
      failed(expression_too_deep_error());
      return true;
    }
    if (!add_unwrapped(*e, depth)) return false;
    switch (out.nodes_.back().kind) {
      case Kind::Constant: case Kind::Slot: case Kind::Under: case Kind::Local: case Kind::Failed:
      case Kind::Apply: return true;  // nothing nested, or guarded itself
      default: break;
    }
    push({.kind = Kind::Guard, .a = last()});
    return true;
  }
  // A filter's operand standing for `e`, added; false where `e` is none.
  bool operand_of(const ast::Expression& e) {
    for (const Operand& o : operands) {
      if (o.expression != &e) continue;
      if (o.constant) {
        constant(*o.constant);
      } else {
        push({.kind = Kind::Slot, .a = o.row});
      }
      return true;
    }
    return false;
  }
  // add() of `e`, no parenthesis.
  bool add_unwrapped(const ast::Expression& e, int depth) {
    using K = ast::Expression::Kind;
    switch (e.kind()) {
      case K::Literal: constant(eval_detail::literal_value(e.as<ast::Literal>())); return true;
      case K::Parameter: {
        const auto& p = e.as<ast::Parameter>();
        if (const Value* v = outer.parameter(p.name)) {
          constant(*v);
        } else if (out.functions_ != nullptr) {
          failed(eval_detail::parameter_not_found(p.name));
        } else {
          return false;
        }
        return true;
      }
      case K::Variable: return name(e.as<ast::Variable>().name).has_value();
      case K::PropertyAccess: {
        const auto& p = e.as<ast::PropertyAccess>();
        if (const auto* var = p.object->get_if<ast::Variable>()) {
          // A column projected under the dotted name answers first.
          if (const std::string dotted = var->name + "." + p.key;
              !p.column_free && (row_binds(dotted) || outer.lookup(dotted) != nullptr)) {
            return names == nullptr && name(dotted).has_value();
          }
          if (names != nullptr) {
            const int slot = thin->slot_of(var->name);
            if (slot < 0) return false;
            const auto at = static_cast<std::uint32_t>(slot);
            push({.kind = Kind::Thin, .a = at, .b = kNone, .symbol = names->find(p.key)});
            return true;
          }
          if (thin != nullptr) {
            for (const EntityRead& r : thin->reads) {
              if (r.access != &p) continue;
              std::uint32_t unthin = kNone;
              if (row_binds(var->name)) {
                if (!property(p, depth)) return false;
                unthin = last();
              }
              push({.kind = Kind::Thin, .a = r.slot, .b = unthin, .key = &var->name, .symbol = r.key});
              return true;
            }
          }
        }
        return names == nullptr && property(p, depth);
      }
      case K::BinaryOp: {
        const auto& b = e.as<ast::BinaryOp>();
        if (b.op == ast::BinaryOperator::Or) {
          if (auto in = ast::equalities_of_one_read(e)) return membership(*in, depth);
        }
        if (out.functions_ != nullptr && spine_longer(b)) return chain(b, depth);
        if (!add(*b.left, depth + 1)) return false;
        const std::uint32_t l = last();
        if (!add(*b.right, depth + 1)) return false;
        using Op = ast::BinaryOperator;
        const bool logic = b.op == Op::And || b.op == Op::Or;
        Node n{.kind = logic ? Kind::AndOr : Kind::Binary, .op = static_cast<std::uint8_t>(b.op), .a = l, .b = last()};
        n.ints = !logic && may_be_int(out.nodes_[n.a]) && may_be_int(out.nodes_[n.b]);
        n.arith = n.ints && (b.op == Op::Add || b.op == Op::Subtract || b.op == Op::Multiply ||
                             b.op == Op::Divide || b.op == Op::Modulo);
        if (n.arith || (n.ints && is_comparison(b.op))) program(n);
        if (is_comparison(b.op)) {
          auto operand = [&](const Node& o) {
            return o.kind == Kind::Thin || o.kind == Kind::Slot ||
                   (o.kind == Kind::Constant && (o.constant.is_int() || o.constant.is_string() || o.constant.is_float()));
          };
          const Node& l = out.nodes_[n.a];
          const Node& r = out.nodes_[n.b];
          n.in_place = operand(l) && operand(r) && (l.kind == Kind::Thin || r.kind == Kind::Thin);
        }
        if (b.op == Op::RegexMatch) {
          n.in_place = texts_operands(n);
          if (const Node& r = out.nodes_[n.b]; r.kind == Kind::Constant && r.constant.is_string()) {
            n.regex = ConstantRegex::make(r.constant.as_string());
          }
        }
        push(std::move(n));
        return true;
      }
      case K::UnaryOp: {
        const auto& u = e.as<ast::UnaryOp>();
        // NOT EXISTS and NOT (pattern) are anti-semi-joins.
        if (const ast::Expression& o = ast::unparenthesized(*u.operand);
            out.functions_ != nullptr && u.op == ast::UnaryOperator::Not &&
            (o.get_if<ast::ExistsSubquery>() != nullptr || o.get_if<ast::PatternPredicate>() != nullptr)) {
          return apply(o, true);
        }
        if (!add(*u.operand, depth + 1)) return false;
        push({.kind = Kind::Unary, .op = static_cast<std::uint8_t>(u.op), .a = last()});
        return true;
      }
      case K::NullPredicate: {
        const auto& p = e.as<ast::NullPredicate>();
        if (!add(*p.expression, depth + 1)) return false;
        push({.kind = Kind::IsNull, .flag = p.is_null, .a = last()});
        return true;
      }
      case K::StringPredicate: {
        const auto& p = e.as<ast::StringPredicate>();
        if (!pair(Kind::String, static_cast<std::uint8_t>(p.op), *p.left, *p.right, depth)) return false;
        Node& n = out.nodes_.back();
        n.in_place = texts_operands(n);
        return true;
      }
      case K::InPredicate: {
        const auto& p = e.as<ast::InPredicate>();
        if (!pair(Kind::In, 0, *p.element, *p.list, depth)) return false;
        file_in_list();
        return true;
      }
      case K::Case: return case_(e.as<ast::CaseExpression>(), depth);
      case K::FunctionCall: return call(e.as<ast::FunctionCall>(), depth);
      case K::List:
      case K::Map: {
        // A filter reads only records and operands.
        if (out.functions_ == nullptr) return false;
        // A list or map of constants is one constant (ConstantCalls).
        if (out.functions_->constant_folds() != nullptr) {
          if (auto v = fold_constant(e, outer, *out.functions_); v && *v) {
            constant(std::move(**v));
            return true;
          }
        }
        std::vector<std::uint32_t> kids;
        Node n;
        if (const auto* list = e.get_if<ast::List>()) {
          n.kind = Kind::List;
          for (const ast::Expression& item : list->elements) {
            if (!operand(item, depth, kids)) return false;
          }
        } else {
          const ast::ExpressionMap& entries = e.as<ast::Map>().entries;
          n.kind = Kind::Map;
          n.ref = &entries;
          for (const auto& entry : entries.entries) {
            if (!operand(entry.second, depth, kids)) return false;
          }
        }
        return with_children(std::move(n), kids);
      }
      default: break;
    }
    // The kinds below read no store record and bind no name of a filter.
    if (out.functions_ == nullptr) return false;
    switch (e.kind()) {
      case K::IndexAccess: {
        const auto& a = e.as<ast::IndexAccess>();
        return pair(Kind::Index, 0, *a.object, *a.index, depth);
      }
      case K::ListSlice: {
        const auto& sl = e.as<ast::ListSlice>();
        Node n{.kind = Kind::Slice};
        if (!operand(*sl.list, depth, n.a) || !operand(sl.from.get(), depth, n.b) ||
            !operand(sl.to.get(), depth, n.first)) {
          return false;
        }
        push(std::move(n));
        return true;
      }
      case K::LabelCheck: {
        const auto& l = e.as<ast::LabelCheck>();
        Node n{.kind = Kind::Label, .ref = &l.labels};
        if (!operand(*l.expression, depth, n.a)) return false;
        push(std::move(n));
        return true;
      }
      case K::ListComprehension: {
        const auto& c = e.as<ast::ListComprehension>();
        Node n{.kind = Kind::Each};
        if (!operand(*c.list, depth, n.a)) return false;
        n.local = bind(c.variable);
        if (!operand(c.filter.get(), depth, n.b) || !operand(c.projection.get(), depth, n.first)) return false;
        locals.pop_back();
        push(std::move(n));
        return true;
      }
      case K::Quantifier: {
        const auto& q = e.as<ast::QuantifierExpression>();
        Node n{.kind = Kind::Quantifier, .op = static_cast<std::uint8_t>(q.quantifier)};
        if (!operand(*q.list, depth, n.a)) return false;
        n.local = bind(q.variable);
        if (!operand(*q.condition, depth, n.b)) return false;
        locals.pop_back();
        push(std::move(n));
        return true;
      }
      case K::Reduce: {
        const auto& r = e.as<ast::ReduceExpression>();
        Node n{.kind = Kind::Reduce};
        if (!operand(*r.list, depth, n.a) || !operand(*r.init, depth, n.b)) return false;
        n.local2 = bind(r.accumulator);
        n.local = bind(r.variable);
        if (!operand(*r.expression, depth, n.first)) return false;
        locals.resize(locals.size() - 2);
        push(std::move(n));
        return true;
      }
      case K::PatternComprehension:
      case K::ExistsSubquery:
      case K::PatternPredicate: return apply(e, false);
      default: return false;
    }
  }

  // Whether the row binds `variable`: a local, a slot of the row or of
  // the record under it.
  bool row_binds(std::string_view variable) const {
    return std::ranges::any_of(locals, [&](const auto& local) { return local.first == variable; }) ||
           layout.find(variable) != RowLayout::npos ||
           (also_bound != nullptr && also_bound->find(variable) != RowLayout::npos);
  }
  // `p` read from the value of its object.
  bool property(const ast::PropertyAccess& p, int depth) {
    if (!add(*p.object, depth + 1)) return false;
    push({.kind = Kind::Property, .a = last(), .key = &p.key});
    return true;
  }
  // Whether the left-deep chain of binary operators under `top`
  // (parentheses included, as the evaluator folds it) is longer than
  // kChainAt.
  static bool spine_longer(const ast::BinaryOp& top) {
    const ast::BinaryOp* b = &top;
    for (std::size_t n = 0; b != nullptr; ++n) {
      if (n == kChainAt) return true;
      b = ast::unparenthesized(*b->left).get_if<ast::BinaryOp>();
    }
    return false;
  }
  // The chain under `top` as one Chain node: its operands one level
  // down, each operator applied in a loop as fold_binary_chain does.
  bool chain(const ast::BinaryOp& top, int depth) {
    std::vector<const ast::BinaryOp*> spine;
    const ast::Expression* leftmost = nullptr;
    for (const ast::BinaryOp* b = &top; b != nullptr; b = leftmost->get_if<ast::BinaryOp>()) {
      spine.push_back(b);
      leftmost = &ast::unparenthesized(*b->left);
    }
    std::vector<std::uint32_t> kids;
    if (!operand(*leftmost, depth, kids)) return false;
    for (auto b = spine.rbegin(); b != spine.rend(); ++b) {
      kids.push_back(static_cast<std::uint32_t>((*b)->op));
      if (!operand(*(*b)->right, depth, kids)) return false;
    }
    return with_children({.kind = Kind::Chain}, kids);
  }

  // The Apply node of a pattern comprehension, an EXISTS subquery or a
  // pattern predicate `e` (anti: NOT e).
  bool apply(const ast::Expression& e, bool anti) {
    Node n{.kind = Kind::Apply, .flag = anti, .ref = &e};
    // Every name the evaluator's scope of the row binds: the innermost
    // local of a name, else the row's binding, else the one under it.
    auto row = std::make_shared<ApplyRow>();
    RowLayoutPtr names = RowLayout::empty();
    auto see = [&](std::string_view name, ApplyRow::Source source, std::size_t at) {
      if (names->find(name) != RowLayout::npos) return;
      names = names->appended(name);
      row->from.emplace_back(source, static_cast<std::uint32_t>(at));
    };
    for (auto it = locals.rbegin(); it != locals.rend(); ++it) see(it->first, ApplyRow::Source::Local, it->second);
    for (std::size_t i = 0; i < layout.size(); ++i) see(layout.names()[i], ApplyRow::Source::Slot, i);
    if (also_bound != nullptr) {
      for (std::size_t i = 0; i < also_bound->size(); ++i) see(also_bound->names()[i], ApplyRow::Source::Under, i);
    }
    row->row = Record(std::move(names), std::vector<Value>(row->from.size()));
    n.apply = std::move(row);
    push(std::move(n));
    return true;
  }

  // Adds operand `e` of a node at `depth`, its node into `at` (kNone for
  // an absent operand) or onto `kids`.
  bool operand(const ast::Expression* e, int depth, std::uint32_t& at) {
    at = kNone;
    if (e == nullptr) return true;
    if (!add(*e, depth + 1)) return false;
    at = last();
    return true;
  }
  bool operand(const ast::Expression& e, int depth, std::uint32_t& at) { return operand(&e, depth, at); }
  bool operand(const ast::Expression& e, int depth, std::vector<std::uint32_t>& kids) {
    if (!add(e, depth + 1)) return false;
    kids.push_back(last());
    return true;
  }
  // `n` with its children `kids`, added.
  bool with_children(Node n, const std::vector<std::uint32_t>& kids) {
    n.first = static_cast<std::uint32_t>(out.children_.size());
    n.count = static_cast<std::uint32_t>(kids.size());
    out.children_.insert(out.children_.end(), kids.begin(), kids.end());
    push(std::move(n));
    return true;
  }
  // A new local slot for `variable`, which names it from here on.
  std::uint32_t bind(std::string_view variable) {
    locals.emplace_back(variable, out.locals_);
    return out.locals_++;
  }

  std::uint32_t last() const { return static_cast<std::uint32_t>(out.nodes_.size() - 1); }
  // The flat program of arithmetic or comparison node `n` (its left
  // operand's steps, then its right operand folded in) in out.flat_, when
  // short enough (run_flat runs it).
  void program(Node& n) {
    std::vector<FlatStep> steps;
    // A leaf operand as a step applying `op`; a computed one as its own
    // steps, its value then applied from the stack.
    auto operand = [&](std::uint32_t i, std::uint8_t op) {
      const Node& o = out.nodes_[i];
      switch (o.kind) {
        case Kind::Constant: {
          const std::int64_t v = o.constant.as_int();
          const bool divides = op == static_cast<std::uint8_t>(ast::BinaryOperator::Divide) ||
                               op == static_cast<std::uint8_t>(ast::BinaryOperator::Modulo);
          steps.push_back(FlatStep{From::Constant, op, false, 0, v, divides ? FixedDivisor::of(v) : std::nullopt});
          return true;
        }
        case Kind::Slot: steps.push_back(FlatStep{From::Slot, op, false, o.a, 0, std::nullopt}); return true;
        case Kind::Under: steps.push_back(FlatStep{From::Under, op, false, o.a, 0, std::nullopt}); return true;
        case Kind::Thin: {
          const std::int64_t key = o.symbol ? static_cast<std::int64_t>(*o.symbol) : -1;
          steps.push_back(FlatStep{From::Thin, op, false, o.a, key, std::nullopt});
          return true;
        }
        case Kind::Binary: {
          if (o.count == 0) return false;
          const std::size_t at = steps.size();
          steps.insert(steps.end(), out.flat_.begin() + o.first, out.flat_.begin() + o.first + o.count);
          if (op != kLoad) {
            steps[at].spill = true;
            steps.push_back(FlatStep{From::Stack, op, false, 0, 0, std::nullopt});
          }
          return true;
        }
        default: return false;
      }
    };
    if (!operand(n.a, kLoad) || !operand(n.b, n.op)) return;
    if (steps.size() > kMaxSteps) return;
    for (FlatStep& step : steps) step.code = code_of(step);
    n.first = static_cast<std::uint32_t>(out.flat_.size());
    n.count = static_cast<std::uint32_t>(steps.size());
    out.flat_.insert(out.flat_.end(), steps.begin(), steps.end());
  }
  // The code of `step` (see Code).
  static Code code_of(const FlatStep& step) {
    using Op = ast::BinaryOperator;
    const bool slot = step.from == From::Slot, constant = step.from == From::Constant;
    if (step.from == From::Thin) {
      if (step.op == kLoad) return step.spill ? Code::General : Code::LoadThin;
      const auto op = static_cast<Op>(step.op);
      if (is_comparison(op)) return Code::CompareThin;
      return op == Op::Add ? Code::AddThin : op == Op::Subtract ? Code::SubtractThin : Code::General;
    }
    if (!slot && !constant) return Code::General;
    if (step.op == kLoad) {
      if (step.spill) return Code::General;
      return slot ? Code::LoadSlot : Code::LoadConstant;
    }
    const auto op = static_cast<Op>(step.op);
    if (is_comparison(op)) return slot ? Code::CompareSlot : Code::CompareConstant;
    switch (op) {
      case Op::Add: return slot ? Code::AddSlot : Code::AddConstant;
      case Op::Subtract: return slot ? Code::SubtractSlot : Code::SubtractConstant;
      case Op::Multiply: return slot ? Code::MultiplySlot : Code::MultiplyConstant;
      case Op::Divide: return step.divisor ? Code::DivideFixed : Code::General;
      case Op::Modulo: return step.divisor ? Code::ModuloFixed : Code::General;
      default: return Code::General;
    }
  }
  static bool may_be_int(const Node& n) {
    return n.kind == Kind::Slot || n.kind == Kind::Under || n.kind == Kind::Thin ||
           (n.kind == Kind::Constant && n.constant.is_int()) || n.arith;
  }

  // The IN just compiled over a constant List: the List filed once.
  void file_in_list() {
    Node& in = out.nodes_.back();
    if (const Node& list = out.nodes_[in.b]; list.kind == Kind::Constant && list.constant.is_list() && out.in_sets_) {
      in.set = std::make_shared<const MembershipSet>(list.constant);
    }
  }

  // `v.key = c1 OR v.key = c2 ...` as `v.key IN [c1, c2, ...]`, which
  // answers the same.
  bool membership(const ast::EqualitiesOfOneRead& in, int depth) {
    if (!add(*in.read, depth + 1)) return false;
    const std::uint32_t read = last();
    ValueList list;
    for (const ast::Literal* l : in.literals) list.push_back(eval_detail::literal_value(*l));
    push({.kind = Kind::In, .a = read, .b = constant(Value::list(std::move(list)))});
    file_in_list();
    return true;
  }

  // Whether the operands of `n` are stored values, slots and String
  // constants, one stored at least: a test of two texts read in place
  // (texts_in_place).
  bool texts_operands(const Node& n) const {
    auto operand = [](const Node& o) {
      return o.kind == Kind::Thin || o.kind == Kind::Slot || (o.kind == Kind::Constant && o.constant.is_string());
    };
    const Node& l = out.nodes_[n.a];
    const Node& r = out.nodes_[n.b];
    return operand(l) && operand(r) && (l.kind == Kind::Thin || r.kind == Kind::Thin);
  }

  bool pair(Kind kind, std::uint8_t op, const ast::Expression& l, const ast::Expression& r, int depth) {
    Node n{.kind = kind, .op = op};
    if (!operand(l, depth, n.a) || !operand(r, depth, n.b)) return false;
    push(std::move(n));
    return true;
  }

  // The children of CASE: [operand] (when, then)* [default].
  bool case_(const ast::CaseExpression& c, int depth) {
    std::vector<std::uint32_t> kids;
    if (c.operand && !operand(*c.operand, depth, kids)) return false;
    for (const ast::CaseAlternative& alt : c.alternatives) {
      if (!operand(*alt.when, depth, kids) || !operand(*alt.then, depth, kids)) return false;
    }
    if (c.default_ && !operand(*c.default_, depth, kids)) return false;
    return with_children(
        {.kind = Kind::Case, .flag = static_cast<bool>(c.operand), .has_default = static_cast<bool>(c.default_)}, kids);
  }

  // A call: of a function that only reads its arguments, or of one that
  // consults the store (startNode, endNode, labels) or of none (an unknown
  // name), which call_ makes.
  bool call(const ast::FunctionCall& c, int depth) {
    if (c.distinct || out.functions_ == nullptr) return false;
    // size() of a comprehension: counted where the runner can count it.
    const bool counts = eval_detail::sized_comprehension(c, *out.functions_) != nullptr;
    // A call the rows' records answer (entity_row.h), from the record;
    // made where the row holds none.
    if (thin != nullptr && !counts &&
        std::ranges::any_of(thin->entity_calls, [&](const EntityCall& served) { return served.call == &c; })) {
      const auto* v = c.arguments.empty() ? nullptr : ast::unparenthesized(c.arguments.front()).get_if<ast::Variable>();
      Node n{.kind = Kind::EntityCall, .b = kNone, .key = v != nullptr ? &v->name : nullptr, .ref = &c};
      if (v == nullptr || row_binds(v->name)) {
        if (!made_call(c, depth, false)) return false;
        n.b = last();
      }
      push(std::move(n));
      return true;
    }
    return made_call(c, depth, counts);
  }
  // The call made: folded, or its arguments then the function.
  bool made_call(const ast::FunctionCall& c, int depth, bool counts) {
    // A pure call over constants is made once, as the evaluator makes it;
    // its failure is raised where a row reaches it.
    if (ConstantFolds* folds = out.functions_->constant_folds(); folds != nullptr && c.binding != ast::kUnboundCall) {
      if (const FoldedCall& folded = folds->call(c, outer, *out.functions_); folded.constant) {
        if (folded.value) {
          constant(*folded.value);
        } else {
          failed(folded.value.error());
        }
        return true;
      }
    }
    const FunctionEntry* f = eval_detail::resolved_function(c, *out.functions_);
    const bool store = f == nullptr || f == &eval_detail::kStartNodeEntry || f == &eval_detail::kEndNodeEntry ||
                       f->name == "labels";
    if (!store && f->fn == nullptr) return false;
    std::vector<std::uint32_t> kids;
    for (const ast::Expression& a : c.arguments) {
      if (!operand(a, depth, kids)) return false;
    }
    // A comprehension too deep to run is no Apply node: the list fails.
    const bool counted = counts && out.nodes_[kids.front()].kind == Kind::Apply;
    return with_children({.kind = Kind::Call, .flag = store, .function = f, .counts = counted, .ref = &c}, kids);
  }
};

bool CompiledExpr::compiled(CompiledExpr& out, const ast::Expression& e, const RowLayout& layout, const Scope& outer,
                            const RowLayout* also_bound, const EntityReadPlan* thin, const Symbols* names,
                            std::span<const Operand> operands) {
  Compiler c{out, layout, outer, also_bound, thin, names, operands};
  return c.add(e, 0);
}

// The direct test of `in`, an IN of a stored value and a constant List
// of Integers only or of Strings only; Direct::None otherwise.
CompiledExpr::DirectTest CompiledExpr::direct_in_test(const Node& in) const {
  DirectTest out;
  const Node& read = nodes_[in.a];
  const Node& list = nodes_[in.b];
  if (read.kind != Kind::Thin || !read.symbol || list.kind != Kind::Constant || !list.constant.is_list()) return out;
  const ValueList& items = list.constant.as_list();
  if (items.empty()) return out;
  if (std::ranges::all_of(items, [](const Value& v) { return v.is_int(); })) {
    auto ints = std::make_shared<std::vector<std::int64_t>>();
    for (const Value& v : items) ints->push_back(v.as_int());
    std::ranges::sort(*ints);
    out.ints = std::move(ints);
  } else if (std::ranges::all_of(items, [](const Value& v) { return v.is_string(); })) {
    auto strings = std::make_shared<std::vector<std::string>>();
    for (const Value& v : items) strings->emplace_back(v.as_string());
    std::ranges::sort(*strings);
    out.strings = std::move(strings);
  } else {
    return out;
  }
  out.code = Direct::In;
  out.slot = read.a;
  out.key = *read.symbol;
  return out;
}

// The direct test of the root; Direct::None where it has none.
CompiledExpr::DirectTest CompiledExpr::direct_test() const {
  DirectTest out;
  const Node& n = nodes_.back();
  if (n.kind == Kind::In) return direct_in_test(n);
  const bool is_test = n.kind == Kind::IsNull || (n.kind == Kind::String && nodes_[n.a].kind == Kind::Thin) ||
                       (n.kind == Kind::Binary && is_comparison(static_cast<ast::BinaryOperator>(n.op)));
  if (!is_test) return out;
  const Node* read = &nodes_[n.a];
  const Node* other = n.kind == Kind::IsNull ? read : &nodes_[n.b];
  const bool read_left = read->kind == Kind::Thin;
  if (!read_left) std::swap(read, other);
  if (read->kind != Kind::Thin || !read->symbol) return out;
  out.slot = read->a;
  out.key = *read->symbol;
  if (n.kind == Kind::IsNull) {
    out.code = n.flag ? Direct::IsNull : Direct::IsNotNull;
    return out;
  }
  if (other->kind == Kind::Slot) {
    out.other = Other::Row;
    out.operand = other->a;
  } else if (other->kind == Kind::Thin && other->symbol) {
    out.other = Other::Stored;
    out.operand = other->a;
    out.other_key = *other->symbol;
  } else if (other->kind == Kind::Constant) {
    out.constant = other->constant;
  } else {
    return out;
  }
  if (n.kind == Kind::String) {
    switch (static_cast<ast::StringOperator>(n.op)) {
      case ast::StringOperator::StartsWith: out.code = Direct::StartsWith; break;
      case ast::StringOperator::EndsWith: out.code = Direct::EndsWith; break;
      case ast::StringOperator::Contains: out.code = Direct::Contains; break;
    }
    return out;
  }
  // `c < v.key` is `v.key > c`.
  using Op = ast::BinaryOperator;
  out.code = Direct::Compare;
  out.op = static_cast<Op>(n.op);
  if (!read_left) out.op = ast::swapped_comparison(out.op);
  return out;
}

}  // namespace vyn
