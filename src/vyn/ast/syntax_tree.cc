/*
 * Copies, destroys and measures expression trees with explicit work lists in place of recursion,
 * so depth costs heap and not stack. A copy starts from one node whose children are placeholders,
 * then fills the queued placeholders until none is left; destruction runs the other way, lifting
 * children out of a node before the node goes. Both assignments rest on these two operations. The
 * remaining functions turn operators, qualified names and projection items into text. The stamp
 * counter is the one piece of changing state that calls share.
 */
#include "vyn/ast/syntax_tree.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "vyn/ast/children.h"
#include "vyn/ast/debug_text.h"

namespace vyn::ast {

// Gives 1 on the first call, then 2, 3 and so on, so 0 is not handed out before the counter wraps.
// Moves draw a number as well: the target takes over the source's id and the source gets the new
// one.
std::uint64_t NodeStamp::next() noexcept {
  static std::atomic<std::uint64_t> last{0};
  // Relaxed order is enough: the atomic increment alone makes the numbers distinct across threads,
  // and no other data is published through it.
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

namespace {

// Joins the lambdas into one visitor. A lambda for an exact type wins over the `const auto&` one,
// so a new payload with Expression children needs its own lambda in shallow_copy; otherwise it
// falls to the generic one, which copies its children recursively.
template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};

bool has_children(const Expression& e) {
  bool any = false;
  for_each_child(e.node, [&](const Expression&) { any = true; });
  return any;
}

// Pending copies: (source, destination placeholder).
using CopyWork = std::vector<std::pair<const Expression*, Expression*>>;

// An absent child stays absent and queues nothing. Otherwise the box gets a Null literal, which
// the copy loop overwrites later.
Box<Expression> clone_box(const Box<Expression>& b, CopyWork& work) {
  if (!b) return {};
  Box<Expression> out{Expression()};
  work.emplace_back(b.get(), out.get());
  return out;
}

std::vector<Expression> clone_vector(const std::vector<Expression>& v, CopyWork& work) {
  // Sized in full before any address is taken: growing the vector afterwards would leave the
  // queued pointers dangling.
  std::vector<Expression> out(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) work.emplace_back(&v[i], &out[i]);
  return out;
}

// A copy of the node whose Expression children are placeholders, queued for
// copying. The placeholders live on the heap (boxes, vector buffers), so
// their addresses survive moving the payload into its final place.
Expression::Node shallow_copy(const Expression::Node& node, CopyWork& work) {
  using Node = Expression::Node;
  return std::visit(
      Overloaded{
          [&](const PropertyAccess& x) -> Node { return PropertyAccess{clone_box(x.object, work), x.key, x.column_free}; },
          [&](const IndexAccess& x) -> Node {
            return IndexAccess{clone_box(x.object, work), clone_box(x.index, work)};
          },
          [&](const ListSlice& x) -> Node {
            return ListSlice{clone_box(x.list, work), clone_box(x.from, work), clone_box(x.to, work)};
          },
          [&](const LabelCheck& x) -> Node { return LabelCheck{clone_box(x.expression, work), x.labels}; },
          [&](const BinaryOp& x) -> Node {
            return BinaryOp{clone_box(x.left, work), x.op, clone_box(x.right, work)};
          },
          [&](const UnaryOp& x) -> Node { return UnaryOp{x.op, clone_box(x.operand, work)}; },
          [&](const FunctionCall& x) -> Node {
            // The binding goes along, so a copy of a bound tree needs no second numbering.
            return FunctionCall{x.namespace_, x.name, clone_vector(x.arguments, work), x.distinct, x.binding};
          },
          [&](const List& x) -> Node { return List{clone_vector(x.elements, work)}; },
          [&](const Map& x) -> Node {
            Map out;
            out.entries.entries.reserve(x.entries.entries.size());
            for (const auto& [k, v] : x.entries.entries) out.entries.entries.emplace_back(k, Expression());
            // A second loop, because the values sit inside the vector's buffer: their addresses
            // are final only once every entry is in place.
            for (std::size_t i = 0; i < out.entries.entries.size(); ++i) {
              work.emplace_back(&x.entries.entries[i].second, &out.entries.entries[i].second);
            }
            return out;
          },
          [&](const CaseExpression& x) -> Node {
            CaseExpression out;
            out.operand = clone_box(x.operand, work);
            out.alternatives.reserve(x.alternatives.size());
            for (const auto& alt : x.alternatives) {
              // Pushing while addresses are already queued is fine here, since they point at the
              // boxed expressions and not into `alternatives`.
              out.alternatives.push_back(CaseAlternative{clone_box(alt.when, work), clone_box(alt.then, work)});
            }
            out.default_ = clone_box(x.default_, work);
            return out;
          },
          [&](const ListComprehension& x) -> Node {
            return ListComprehension{x.variable, clone_box(x.list, work), clone_box(x.filter, work),
                                     clone_box(x.projection, work)};
          },
          [&](const PatternComprehension& x) -> Node {
            // `stamp` is left to its default, so the copy draws an id of its own.
            return PatternComprehension{x.variable, x.pattern, clone_box(x.filter, work),
                                        clone_box(x.projection, work)};
          },
          [&](const StringPredicate& x) -> Node {
            return StringPredicate{clone_box(x.left, work), x.op, clone_box(x.right, work)};
          },
          [&](const InPredicate& x) -> Node {
            return InPredicate{clone_box(x.element, work), clone_box(x.list, work)};
          },
          [&](const NullPredicate& x) -> Node { return NullPredicate{clone_box(x.expression, work), x.is_null}; },
          [&](const ReduceExpression& x) -> Node {
            return ReduceExpression{x.accumulator, clone_box(x.init, work), x.variable, clone_box(x.list, work),
                                    clone_box(x.expression, work)};
          },
          [&](const QuantifierExpression& x) -> Node {
            return QuantifierExpression{x.quantifier, x.variable, clone_box(x.list, work),
                                        clone_box(x.condition, work)};
          },
          [&](const Parenthesized& x) -> Node { return Parenthesized{clone_box(x.inner, work)}; },
          // Leaves, and records whose expressions are copied by their own
          // (nesting-bounded) copy constructors.
          [&](const auto& x) -> Node { return x; },
      },
      node);
}

}  // namespace

Expression::Expression() = default;

Expression::Expression(const Expression& other) {
  CopyWork work;
  node = shallow_copy(other.node, work);
  while (!work.empty()) {
    // Taken by value and popped first, because shallow_copy appends to `work` and may move its
    // buffer.
    auto [src, dst] = work.back();
    work.pop_back();
    dst->node = shallow_copy(src->node, work);
  }
}

Expression& Expression::operator=(const Expression& other) {
  if (this != &other) {
    // The copy is complete before the old tree is touched: `other` may be a part of this tree, and
    // if an allocation throws, this expression is unchanged.
    Expression copy(other);
    *this = std::move(copy);
  }
  return *this;
}

// The source keeps its variant but its boxes are left empty; it does not become a Null literal.
// Assign to it or destroy it, but don't read it as a tree.
Expression::Expression(Expression&& other) noexcept : node(std::move(other.node)) {}

Expression& Expression::operator=(Expression&& other) noexcept {
  if (this != &other) {
    // `other` may live inside this tree: park the old tree first, release it
    // (iteratively) after taking over `other`'s node.
    Expression old(std::move(*this));
    node = std::move(other.node);
  }
  return *this;
}

namespace {

// Leaves no child of `top` with children of its own, without allocating:
// walks down to a node whose children have none and releases it, until the
// children of `top` are leaves. Slow (depth steps per node), for when memory
// is out.
void release_in_place(Expression& top) noexcept {
  auto deep_child = [](Expression& e) {
    Expression* deep = nullptr;
    for_each_child(e.node, [&](Expression& c) {
      if (deep == nullptr && has_children(c)) deep = &c;
    });
    return deep;
  };
  // For top > a > b > leaf, the first round walks to b and makes it a Null literal; the second
  // finds a, whose only child is now a leaf, and does the same. Assigning the literal allocates
  // nothing, as the released node has only leaf children.
  while (Expression* at = deep_child(top)) {
    while (Expression* below = deep_child(*at)) at = below;
    *at = Expression();
  }
}

}  // namespace

Expression::~Expression() {
  // Move every child that has children of its own into a flat work list and
  // release the nodes one by one; each node is released only after its
  // children were taken out, so no destructor recurses. When the list cannot
  // grow, the child's tree is released in place.
  std::vector<Expression> work;
  auto take = [&](Expression& child) {
    // Leaves stay where they are and go with their parent, which costs one further destructor
    // level at most.
    if (!has_children(child)) return;
    try {
      // Relies on the noexcept move constructor: if growing the list throws, `child` has not been
      // moved from and is still whole for release_in_place.
      work.push_back(std::move(child));
    } catch (const std::bad_alloc&) {
      release_in_place(child);
    }
  };
  for_each_child(node, take);
  while (!work.empty()) {
    // Moved out before the pop, since `take` pushes onto the same list. `e` dies at the end of the
    // round, when only leaves or emptied children remain below it.
    Expression e = std::move(work.back());
    work.pop_back();
    for_each_child(e.node, take);
  }
}

// Operands are taken by value: pass them with std::move, or the whole subtree is copied.
Expression make_binary(Expression left, BinaryOperator op, Expression right) {
  return BinaryOp{Box<Expression>(std::move(left)), op, Box<Expression>(std::move(right))};
}

Expression make_unary(UnaryOperator op, Expression operand) {
  return UnaryOp{op, Box<Expression>(std::move(operand))};
}

std::size_t expression_depth(const Expression& e) {
  std::size_t deepest = 0;
  // Each entry carries its own level. For `a OR b OR c`, the outer OR is 1, the inner OR and c are
  // 2, a and b are 3, so the result is 3.
  std::vector<std::pair<const Expression*, std::size_t>> work{{&e, 1}};
  while (!work.empty()) {
    auto [x, d] = work.back();
    work.pop_back();
    deepest = std::max(deepest, d);
    for_each_child(x->node, [&](const Expression& c) { work.emplace_back(&c, d + 1); });
  }
  return deepest;
}

// Indexed by the enumerator's value, so the table must follow the enum's order and length:
// LessThanOrEqual is 9 and names[9] is its name. An enumerator without an entry would read past
// the end. The same holds for the tables below.
std::string_view name_of(BinaryOperator op) {
  static constexpr std::string_view names[] = {
      "Add",      "Subtract",        "Multiply",    "Divide",             "Modulo", "Power", "Equal", "NotEqual",
      "LessThan", "LessThanOrEqual", "GreaterThan", "GreaterThanOrEqual", "And",    "Or",    "Xor",   "RegexMatch",
  };
  return names[static_cast<std::size_t>(op)];
}

std::string_view symbol_of(BinaryOperator op) {
  static constexpr std::string_view symbols[] = {
      "+", "-", "*", "/", "%", "^", "=", "<>", "<", "<=", ">", ">=", "AND", "OR", "XOR", "=~",
  };
  return symbols[static_cast<std::size_t>(op)];
}

std::string_view name_of(UnaryOperator op) {
  static constexpr std::string_view names[] = {"Not", "Negate", "Positive"};
  return names[static_cast<std::size_t>(op)];
}

// Negate shares "-" with the binary Subtract, so a symbol alone does not identify an operator; the
// variant names do.
std::string_view symbol_of(UnaryOperator op) {
  static constexpr std::string_view symbols[] = {"NOT", "-", "+"};
  return symbols[static_cast<std::size_t>(op)];
}

std::string_view name_of(StringOperator op) {
  static constexpr std::string_view names[] = {"StartsWith", "EndsWith", "Contains"};
  return names[static_cast<std::size_t>(op)];
}

std::string_view symbol_of(StringOperator op) {
  static constexpr std::string_view symbols[] = {"STARTS WITH", "ENDS WITH", "CONTAINS"};
  return symbols[static_cast<std::size_t>(op)];
}

std::string_view name_of(QuantifierKind kind) {
  static constexpr std::string_view names[] = {"All", "Any", "None", "Single"};
  return names[static_cast<std::size_t>(kind)];
}

namespace {
// Each part is followed by a dot: ["date"] and "truncate" give "date.truncate", and an empty list
// gives the bare name. Letter case is kept.
std::string join_qualified(const std::vector<std::string>& parts, const std::string& name) {
  std::string out;
  for (const auto& p : parts) {
    out += p;
    out += '.';
  }
  out += name;
  return out;
}
}  // namespace

std::string FunctionCall::qualified_name() const { return join_qualified(namespace_, name); }

std::string ProcedureCall::qualified_name() const { return join_qualified(namespace_, name); }

// Presence decides, not content: an alias that is set but empty still wins over the original text.
std::string ProjectionItem::column_name() const {
  if (alias) return *alias;
  if (original_text) return *original_text;
  return debug_string(expression);
}

}  // namespace vyn::ast
