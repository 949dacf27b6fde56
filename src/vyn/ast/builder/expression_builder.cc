// Expressions: the precedence levels, comparison chains, predicate suffixes,
// postfix chains, bracket arithmetic and atoms.
#include "vyn/ast/builder/builder_internal.h"

namespace vyn::ast {

// Turns the parser's expression nodes into owned Expression trees, or into the first ParseError
// met. Builder::expression() is the hub: it walks down through levels that hold one operand, then
// hands the node to the method for its precedence level, and those methods call expression() again
// for their operands. Atoms, comprehensions, quantifiers, subqueries and the arithmetic inside
// brackets have methods of their own, which come back to expression() for nested parts. The
// Builder's nesting depth is the state shared along the recursion. BUILD_TRY returns early on a
// failed part, so a half-built tree is dropped.
Built<Expression> build_expression(ParseNode node) {
  detail::Builder b;
  return b.expression(node);
}

namespace detail {
namespace {

// Gives nullopt both for no child and for two or more, so a caller that needs to tell these apart
// has to look at the node again. It steps the iterator once instead of collecting the children.
std::optional<ParseNode> only_child(ParseNode node) {
  auto children = node.children();
  if (children.empty()) return std::nullopt;
  auto it = children.begin();
  ParseNode first = *it;
  if (++it != children.end()) return std::nullopt;
  return first;
}

// Each rule listed here also needs a case in the switch of Builder::expression(): the walk stops
// at such a node when it has no child or several, and without a case it would end in the
// unexpected-rule error.
bool is_pass_through_level(Rule r) {
  switch (r) {
    case Rule::expression:
    case Rule::or_expression:
    case Rule::xor_expression:
    case Rule::and_expression:
    case Rule::not_expression:
    case Rule::comparison_expression:
    case Rule::in_expression:
    case Rule::add_subtract_expression:
    case Rule::multiply_divide_expression:
    case Rule::power_expression:
    case Rule::unary_expression:
    case Rule::string_list_null_predicate_expression:
    case Rule::property_or_labels_expression:
      return true;
    default:
      return false;
  }
}

// The tokens fixed_chain() steps over. It builds each other child as an operand, so an operator
// token that is a child of such a chain but absent from this list would fail as an unexpected
// rule.
bool is_keyword_child(Rule r) {
  switch (r) {
    case Rule::OR:
    case Rule::XOR:
    case Rule::AND:
    case Rule::NOT:
    case Rule::STARTS:
    case Rule::ENDS:
    case Rule::CONTAINS:
    case Rule::IN:
    case Rule::IS:
    case Rule::PLUS:
    case Rule::MINUS:
      return true;
    default:
      return false;
  }
}

// nullopt means "not an operator"; operator_chain() and bracket_expression() use that to tell
// operator tokens from operands. Power has no entry because fixed_chain() gets its operator from
// the caller.
std::optional<BinaryOperator> arithmetic_operator(Rule r) {
  switch (r) {
    case Rule::PLUS: return BinaryOperator::Add;
    case Rule::MINUS: return BinaryOperator::Subtract;
    case Rule::MULT: return BinaryOperator::Multiply;
    case Rule::DIV: return BinaryOperator::Divide;
    case Rule::MOD: return BinaryOperator::Modulo;
    default: return std::nullopt;
  }
}

// Used for bracket arithmetic alone, where one flat node mixes both levels. Outside brackets the
// parse tree has already separated them into add_subtract and multiply_divide nodes.
bool binds_tighter(BinaryOperator op) {
  return op == BinaryOperator::Multiply || op == BinaryOperator::Divide || op == BinaryOperator::Modulo;
}

// The one value that only a minus sign can write: -9223372036854775808 (or
// its hexadecimal or octal form) is the smallest 64-bit integer.
bool is_smallest_integer_magnitude(std::string_view text) {
  // Lowers ASCII letters so that the prefixes 0X and 0O match as well as 0x and 0o; decimal digits
  // pass through unchanged.
  auto lower = [](std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return out;
  };
  const std::string t = lower(text);
  return t == "9223372036854775808" || t == "0x8000000000000000" || t == "0o1000000000000000000000";
}

// The text of the number literal that an operand consists of alone, if any.
std::optional<std::string_view> lone_number_literal(ParseNode operand) {
  // The levels between a sign's operand and a bare number, outermost first. Each must have exactly
  // one child, so an operand with a suffix, as in 5.x or 5 IS NULL, is not a lone literal and
  // gives nullopt.
  static constexpr Rule path[] = {Rule::string_list_null_predicate_expression, Rule::property_or_labels_expression,
                                  Rule::atom, Rule::literal};
  ParseNode n = operand;
  for (Rule r : path) {
    if (n.rule() != r) return std::nullopt;
    auto c = only_child(n);
    if (!c) return std::nullopt;
    n = *c;
  }
  if (n.rule() != Rule::number_literal) return std::nullopt;
  return n.text();
}

// Comparison operators are told apart by their text, not by a rule as the arithmetic ones are. The
// match is exact, and other text gives nullopt, which comparison_chain() reports as an unexpected
// rule.
std::optional<BinaryOperator> comparison_operator(std::string_view text) {
  if (text == "=") return BinaryOperator::Equal;
  if (text == "<>") return BinaryOperator::NotEqual;
  if (text == "<") return BinaryOperator::LessThan;
  if (text == "<=") return BinaryOperator::LessThanOrEqual;
  if (text == ">") return BinaryOperator::GreaterThan;
  if (text == ">=") return BinaryOperator::GreaterThanOrEqual;
  return std::nullopt;
}

Box<Expression> box(Expression e) { return Box<Expression>(std::move(e)); }

}  // namespace

// The entry for each nested expression, and so one of the two places where depth is counted;
// atom() is the other. A plain x goes from the expression node down to its atom within one call
// and costs one level here, not one for each precedence level.
Built<Expression> Builder::expression(ParseNode node) {
  DepthGuard guard(*this);
  if (guard.too_deep()) return std::unexpected(too_deep_error());
  // A level that holds a single operand passes it through: walk down such
  // levels in a loop instead of one call per level.
  while (is_pass_through_level(node.rule())) {
    auto c = only_child(node);
    // A lone child that is not an atom must stay with its property_or_labels_expression node, so
    // that postfix_chain() can report the missing atom. Stepping into it would give an
    // unexpected-rule error for the child instead.
    if (!c || (node.rule() == Rule::property_or_labels_expression && c->rule() != Rule::atom)) break;
    node = *c;
  }
  switch (node.rule()) {
    // The walk leaves an expression node behind when it has exactly one child, so one that arrives
    // here has none or several and cannot be built.
    case Rule::expression: return std::unexpected(missing("expression"));
    case Rule::or_expression: return fixed_chain(node, BinaryOperator::Or);
    case Rule::xor_expression: return fixed_chain(node, BinaryOperator::Xor);
    case Rule::and_expression: return fixed_chain(node, BinaryOperator::And);
    case Rule::power_expression: return fixed_chain(node, BinaryOperator::Power);
    case Rule::not_expression: return not_expression(node);
    case Rule::comparison_expression: return comparison_chain(node);
    case Rule::in_expression: return in_expression(node);
    case Rule::add_subtract_expression:
    case Rule::multiply_divide_expression: return operator_chain(node);
    case Rule::unary_expression: return unary_expression(node);
    case Rule::string_list_null_predicate_expression: return predicate_suffix(node);
    case Rule::property_or_labels_expression: return postfix_chain(node);
    case Rule::atom: return atom(node);
    case Rule::property_expr: return property_expr(node);
    default: return std::unexpected(unexpected("expression", node.rule()));
  }
}

// Folds from the left: a OR b OR c becomes (a OR b) OR c. Power uses the same fold, so 2 ^ 3 ^ 2
// is built as (2 ^ 3) ^ 2, which is 64 and not 512. Changing the direction here would change it
// for all four operators.
Built<Expression> Builder::fixed_chain(ParseNode node, BinaryOperator op) {
  std::optional<Expression> acc;
  for (ParseNode c : node.children()) {
    if (is_keyword_child(c.rule())) continue;
    BUILD_TRY(Expression operand, expression(c));
    acc = acc ? make_binary(std::move(*acc), op, std::move(operand)) : std::move(operand);
  }
  if (!acc) return std::unexpected(missing("expression"));
  // Without the move, the whole tree held in the optional would be copied into the result.
  return std::move(*acc);
}

// Handles one precedence level, + and - or else *, / and %, so a left fold is enough: 10 - 4 - 3
// becomes (10 - 4) - 3. The tighter level is already a child node and is built by the call to
// expression().
Built<Expression> Builder::operator_chain(ParseNode node) {
  std::optional<Expression> acc;
  std::optional<BinaryOperator> pending;
  for (ParseNode c : node.children()) {
    // A token counts as an operator once there is a left operand. One that comes first goes to
    // expression() and ends in its unexpected-rule error.
    if (acc) {
      if (auto op = arithmetic_operator(c.rule())) {
        pending = op;
        continue;
      }
    }
    BUILD_TRY(Expression operand, expression(c));
    if (!acc) {
      acc = std::move(operand);
    } else {
      acc = make_binary(std::move(*acc), pending.value_or(BinaryOperator::Add), std::move(operand));
    }
  }
  if (!acc) return std::unexpected(missing("expression"));
  return std::move(*acc);
}

// Counts the NOT tokens and wraps the operand that many times. NOT NOT x keeps two nested nodes;
// pairs are not cancelled.
Built<Expression> Builder::not_expression(ParseNode node) {
  std::size_t nots = 0;
  std::optional<Expression> operand;
  for (ParseNode c : node.children()) {
    if (c.rule() == Rule::NOT) {
      ++nots;
      continue;
    }
    BUILD_TRY(Expression e, expression(c));
    operand = std::move(e);
  }
  if (!operand) return std::unexpected(missing("expression"));
  Expression out = std::move(*operand);
  for (std::size_t i = 0; i < nots; ++i) out = make_unary(UnaryOperator::Not, std::move(out));
  return out;
}

// Drops the IN token and builds the left side first, so an error there is the one reported. A lone
// operand comes back as it is, with no predicate around it.
Built<Expression> Builder::in_expression(ParseNode node) {
  std::vector<ParseNode> operands;
  for (ParseNode c : node.children()) {
    if (c.rule() != Rule::IN) operands.push_back(c);
  }
  if (operands.empty()) return std::unexpected(missing("expression"));
  BUILD_TRY(Expression first, expression(operands[0]));
  if (operands.size() == 1) return first;
  BUILD_TRY(Expression second, expression(operands[1]));
  return Expression(InPredicate{box(std::move(first)), box(std::move(second))});
}

// Signs are gathered in text order and the operand is built once, after the check for the smallest
// integer.
Built<Expression> Builder::unary_expression(ParseNode node) {
  std::vector<UnaryOperator> signs;
  std::optional<ParseNode> operand;
  for (ParseNode c : node.children()) {
    if (c.rule() == Rule::PLUS) {
      signs.push_back(UnaryOperator::Positive);
    } else if (c.rule() == Rule::MINUS) {
      signs.push_back(UnaryOperator::Negate);
    } else {
      operand = c;
    }
  }
  if (!operand) return std::unexpected(missing("expression"));
  // This has to run before the operand is built: 9223372036854775808 is one more than the largest
  // 64-bit integer, so as a literal by itself it is an integer overflow. It applies to exactly one
  // minus; with more signs the operand is built in the usual way.
  if (signs.size() == 1 && signs[0] == UnaryOperator::Negate) {
    auto text = lone_number_literal(*operand);
    if (text && is_smallest_integer_magnitude(*text)) {
      return Expression(Literal::integer(std::numeric_limits<std::int64_t>::min()));
    }
  }
  BUILD_TRY(Expression out, expression(*operand));
  // Runs from the last sign to the first, so the sign nearest the operand ends up innermost: -+x
  // becomes Negate(Positive(x)).
  for (auto it = signs.rbegin(); it != signs.rend(); ++it) out = make_unary(*it, std::move(out));
  return out;
}

// Accepts an atom followed by property lookups and nothing else; other children are skipped. The
// keys are kept until the end because the fold needs the base: a.b.c becomes the access of c on
// the access of b on a.
Built<Expression> Builder::property_expr(ParseNode node) {
  std::optional<Expression> base;
  std::vector<std::string> keys;
  for (ParseNode c : node.children()) {
    if (c.rule() == Rule::atom) {
      BUILD_TRY(Expression e, atom(c));
      base = std::move(e);
    } else if (c.rule() == Rule::property_lookup) {
      auto key = c.first_child(Rule::property_key_name);
      if (!key) return std::unexpected(missing("property key"));
      keys.push_back(unescape_symbol(key->text()));
    }
  }
  if (!base) return std::unexpected(missing("atom"));
  Expression out = std::move(*base);
  // The old tree is moved into the box of the new node before out is assigned, so each pass wraps
  // all that was built so far.
  for (auto& k : keys) out = PropertyAccess{box(std::move(out)), std::move(k)};
  return out;
}

// The first operand is a plain child, and each partial_comparison_expression adds one operator and
// its right operand. Hence operands holds one entry more than ops, and ops[i] stands between
// operands[i] and operands[i + 1]; the loop at the end relies on that.
Built<Expression> Builder::comparison_chain(ParseNode node) {
  std::vector<Expression> operands;
  std::vector<BinaryOperator> ops;
  for (ParseNode c : node.children()) {
    if (c.rule() == Rule::partial_comparison_expression) {
      auto parts = c.children().to_vector();
      if (parts.size() < 2) return std::unexpected(missing("comparison operand"));
      auto op = comparison_operator(parts[0].text());
      if (!op) return std::unexpected(unexpected("comparison operator", parts[0].rule()));
      BUILD_TRY(Expression right, expression(parts[1]));
      ops.push_back(*op);
      operands.push_back(std::move(right));
    } else if (operands.empty()) {
      BUILD_TRY(Expression first, expression(c));
      operands.push_back(std::move(first));
    }
  }
  if (operands.empty()) return std::unexpected(missing("expression"));
  if (ops.empty()) return std::move(operands[0]);
  // a < b < c is (a < b) AND (b < c): every inner operand stands twice, as two
  // independent copies.
  std::optional<Expression> result;
  // For a < b < c, the first pass builds a < b with a copy of b, and the second moves b and c into
  // b < c and joins the two with And. Longer chains nest to the left: ((a < b AND b < c) AND c <
  // d).
  for (std::size_t i = 0; i < ops.size(); ++i) {
    const bool last = i + 1 == ops.size();
    // An inner operand must be copied here because the next pass moves it out as its left side.
    // The last operand has no later use and is moved.
    Expression right = last ? std::move(operands[i + 1]) : Expression(operands[i + 1]);
    Expression cmp = make_binary(std::move(operands[i]), ops[i], std::move(right));
    result = result ? make_binary(std::move(*result), BinaryOperator::And, std::move(cmp)) : std::move(cmp);
  }
  return std::move(*result);
}

// The first child is the tested expression and the second wraps the predicate, whose own first
// child tells a string predicate from a null predicate. With no second child the base is returned
// unchanged.
Built<Expression> Builder::predicate_suffix(ParseNode node) {
  auto parts = node.children().to_vector();
  if (parts.empty()) return std::unexpected(missing("expression"));
  BUILD_TRY(Expression base, expression(parts[0]));
  if (parts.size() == 1) return base;
  if (!parts[1].has_children()) return std::unexpected(missing("predicate"));
  ParseNode pred = parts[1].children().front();
  if (pred.rule() == Rule::string_predicate) {
    std::optional<StringOperator> op;
    bool regex = false;
    std::optional<Expression> operand;
    for (ParseNode c : pred.children()) {
      switch (c.rule()) {
        case Rule::STARTS: op = StringOperator::StartsWith; break;
        case Rule::ENDS: op = StringOperator::EndsWith; break;
        case Rule::CONTAINS: op = StringOperator::Contains; break;
        case Rule::REGEX_MATCH: regex = true; break;
        case Rule::property_or_labels_expression: {
          BUILD_TRY(Expression e, expression(c));
          operand = std::move(e);
          break;
        }
        default: break;
      }
    }
    if (!operand) return std::unexpected(missing("predicate expression"));
    // A regex match becomes a binary operator node, unlike STARTS WITH, ENDS WITH and CONTAINS,
    // which become a StringPredicate. Code that looks for string tests in the tree has to handle
    // both forms.
    if (regex) return make_binary(std::move(base), BinaryOperator::RegexMatch, std::move(*operand));
    return Expression(StringPredicate{box(std::move(base)), op.value_or(StringOperator::Contains),
                                      box(std::move(*operand))});
  }
  if (pred.rule() == Rule::null_predicate) {
    // IS NULL has no NOT token and leaves this true; IS NOT NULL turns it false. The negation
    // lives in this flag and adds no Not node.
    bool is_null = true;
    for (ParseNode c : pred.children()) {
      if (c.rule() == Rule::NOT) is_null = false;
    }
    return Expression(NullPredicate{box(std::move(base)), is_null});
  }
  return std::unexpected(unexpected("predicate", pred.rule()));
}

// Works in two passes: the children become a list of steps, then the steps are wrapped around the
// base in text order. For a.b[0] the result is an index access whose base is the property access.
Built<Expression> Builder::postfix_chain(ParseNode node) {
  struct Step {
    enum Kind { Property, Index, Slice } kind;
    std::string key;
    // An Index step uses only a. A Slice step uses a for the lower and b for the upper bound, and
    // an empty box means that the bound was left out.
    Box<Expression> a, b;
  };
  std::optional<Expression> base;
  std::vector<Step> steps;
  std::vector<std::string> labels;
  for (ParseNode c : node.children()) {
    switch (c.rule()) {
      case Rule::atom: {
        BUILD_TRY(Expression e, atom(c));
        base = std::move(e);
        break;
      }
      case Rule::property_lookup: {
        auto key = c.first_child(Rule::property_key_name);
        if (!key) return std::unexpected(missing("property key"));
        steps.push_back(Step{Step::Property, unescape_symbol(key->text()), {}, {}});
        break;
      }
      case Rule::bracket_access: {
        auto contents = c.first_child(Rule::bracket_contents);
        if (!contents || !contents->has_children()) break;
        ParseNode inner = contents->children().front();
        if (inner.rule() == Rule::bracket_expression) {
          BUILD_TRY(Expression index, bracket_expression(inner));
          steps.push_back(Step{Step::Index, {}, box(std::move(index)), {}});
        } else if (inner.rule() == Rule::slice_expression) {
          // The bounds are the bracket expressions before and after "..";
          // white space and comments around them change nothing.
          const std::string_view text = inner.text();
          auto bounds = inner.children().to_vector();
          Box<Expression> from, to;
          // The offset of the first character that is neither white space nor comment. A lower
          // bound, if there is one, must start exactly here; otherwise the text begins with the
          // two dots.
          std::size_t pos = skip_trivia(text, 0);
          std::size_t k = 0;
          while (k < bounds.size() && bounds[k].rule() != Rule::bracket_expression) ++k;
          // A lone bound does not show which side of the dots it is on, so its position decides.
          // In 1..3 the first bound starts at offset 0, equal to pos, and is the lower one. In ..3
          // pos is 0 but the bound starts at 2, so from stays empty and the same bound is taken as
          // the upper one below.
          if (k < bounds.size() && bounds[k].start() - inner.start() == pos) {
            BUILD_TRY(Expression e, bracket_expression(bounds[k]));
            from = box(std::move(e));
            ++k;
          }
          while (k < bounds.size() && bounds[k].rule() != Rule::bracket_expression) ++k;
          if (k < bounds.size()) {
            BUILD_TRY(Expression e, bracket_expression(bounds[k]));
            to = box(std::move(e));
          }
          steps.push_back(Step{Step::Slice, {}, std::move(from), std::move(to)});
        }
        break;
      }
      case Rule::node_labels: labels = node_labels(c); break;
      default: break;
    }
  }
  if (!base) return std::unexpected(missing("atom"));
  Expression out = std::move(*base);
  for (auto& s : steps) {
    switch (s.kind) {
      case Step::Property: out = PropertyAccess{box(std::move(out)), std::move(s.key)}; break;
      case Step::Index: out = IndexAccess{box(std::move(out)), std::move(s.a)}; break;
      case Step::Slice: out = ListSlice{box(std::move(out)), std::move(s.a), std::move(s.b)}; break;
    }
  }
  // Labels go on after all steps, so a.b:Person tests the value of a.b and not a.
  if (!labels.empty()) out = LabelCheck{box(std::move(out)), std::move(labels)};
  return out;
}

Built<Expression> Builder::bracket_expression(ParseNode node) {
  // Inside brackets "*", "/" and "%" bind tighter than "+" and "-", as
  // everywhere else; both levels fold from the left.
  std::optional<Expression> sum;
  // term is the product being gathered, sum is what stands before it, and sum_op joins the two.
  // For 1 + 2 * 3 - 4, term goes 1, then 2, then 2 * 3; at the 4, sum becomes 1 + 2 * 3, sum_op
  // becomes minus and term becomes 4. The return joins them as (1 + 2 * 3) - 4.
  std::optional<Expression> term;
  BinaryOperator sum_op = BinaryOperator::Add;
  std::optional<BinaryOperator> pending;
  for (ParseNode c : node.children()) {
    if (auto op = arithmetic_operator(c.rule()); op && term) {
      pending = op;
      continue;
    }
    if (c.rule() != Rule::bracket_unary) continue;
    BUILD_TRY(Expression operand, bracket_unary(c));
    if (!term) {
      term = std::move(operand);
    } else if (pending && binds_tighter(*pending)) {
      term = make_binary(std::move(*term), *pending, std::move(operand));
    } else {
      // The finished term is joined with the old sum_op, which stood before it. The pending
      // operator stands after that term, so sum_op may take it only once this line has run.
      sum = sum ? make_binary(std::move(*sum), sum_op, std::move(*term)) : std::move(*term);
      sum_op = pending.value_or(BinaryOperator::Add);
      term = std::move(operand);
    }
    // Each operator serves one operand; clearing it keeps a * from being applied again to a later
    // one.
    pending.reset();
  }
  if (!term) return std::unexpected(missing("expression"));
  if (!sum) return std::move(*term);
  return make_binary(std::move(*sum), sum_op, std::move(*term));
}

// Takes at most one sign. A plus is dropped without a node, whereas unary_expression() keeps a
// Positive. The smallest integer is looked for before the atom is built, for the same overflow
// reason as there, but by a shorter path, since bracket_atom holds the literal directly.
Built<Expression> Builder::bracket_unary(ParseNode node) {
  auto parts = node.children().to_vector();
  if (parts.empty()) return std::unexpected(missing("expression"));
  if (parts[0].rule() != Rule::PLUS && parts[0].rule() != Rule::MINUS) return bracket_atom(parts[0]);
  if (parts.size() < 2) return std::unexpected(missing("expression"));
  if (parts[0].rule() == Rule::PLUS) return bracket_atom(parts[1]);
  // A minus directly before 9223372036854775808 writes the smallest integer
  // here as well as outside brackets.
  if (auto lit = only_child(parts[1]); lit && lit->rule() == Rule::literal) {
    if (auto num = only_child(*lit); num && num->rule() == Rule::number_literal &&
                                     is_smallest_integer_magnitude(num->text())) {
      return Expression(Literal::integer(std::numeric_limits<std::int64_t>::min()));
    }
  }
  BUILD_TRY(Expression operand, bracket_atom(parts[1]));
  return make_unary(UnaryOperator::Negate, std::move(operand));
}

// Accepts fewer kinds of operand than atom(); others give an unexpected-rule error. This method
// counts no depth itself: parentheses and function arguments go back through expression(), which
// does.
Built<Expression> Builder::bracket_atom(ParseNode node) {
  if (!node.has_children()) return std::unexpected(missing("bracket atom"));
  ParseNode c = node.children().front();
  switch (c.rule()) {
    case Rule::literal: return literal(c);
    case Rule::parameter: return Expression(Parameter{parameter(c)});
    case Rule::function_invocation: return function_invocation(c);
    case Rule::parenthesized_expression: {
      auto inner = c.first_child(Rule::expression);
      if (!inner) return std::unexpected(missing("expression"));
      BUILD_TRY(Expression e, expression(*inner));
      return Expression(Parenthesized{box(std::move(e))});
    }
    case Rule::variable: {
      auto s = c.first_child(Rule::symbol);
      if (!s) return std::unexpected(missing("variable"));
      return Expression(Variable{name_of_symbol(*s)});
    }
    default: return std::unexpected(unexpected("bracket_atom", c.rule()));
  }
}

// ---- atoms ------------------------------------------------------------------

Built<Expression> Builder::atom(ParseNode node) {
  DepthGuard guard(*this);
  if (guard.too_deep()) return std::unexpected(too_deep_error());
  if (!node.has_children()) return std::unexpected(missing("atom"));
  ParseNode c = node.children().front();
  switch (c.rule()) {
    case Rule::literal: return literal(c);
    case Rule::parameter: return Expression(Parameter{parameter(c)});
    case Rule::case_expression: return case_expression(c);
    case Rule::count_all: return Expression(CountAll{});
    case Rule::list_comprehension: return list_comprehension(c);
    case Rule::pattern_comprehension: return pattern_comprehension(c);
    // A quantifier node names its kind by a keyword child, so All is only the starting value here.
    // The four rules below fix the kind themselves, and quantifier() then ignores the keywords.
    case Rule::quantifier: return quantifier(c, QuantifierKind::All, true);
    case Rule::all_expression: return quantifier(c, QuantifierKind::All, false);
    case Rule::any_expression: return quantifier(c, QuantifierKind::Any, false);
    case Rule::none_expression: return quantifier(c, QuantifierKind::None, false);
    case Rule::single_expression: return quantifier(c, QuantifierKind::Single, false);
    case Rule::reduce_expression: return reduce(c);
    case Rule::relationships_pattern: {
      BUILD_TRY(Pattern p, relationships_pattern(c));
      return Expression(PatternPredicate{std::move(p)});
    }
    case Rule::function_invocation: return function_invocation(c);
    case Rule::existential_subquery: return exists_subquery(c);
    case Rule::parenthesized_expression: {
      auto inner = c.first_child(Rule::expression);
      if (!inner) return std::unexpected(missing("expression"));
      BUILD_TRY(Expression e, expression(*inner));
      // Parentheses keep a node of their own, so (a) and a give different trees.
      return Expression(Parenthesized{box(std::move(e))});
    }
    case Rule::variable: {
      auto s = c.first_child(Rule::symbol);
      if (!s) return std::unexpected(missing("variable"));
      return Expression(Variable{name_of_symbol(*s)});
    }
    default: return std::unexpected(unexpected("atom", c.rule()));
  }
}

// Child order decides the roles. In CASE x WHEN 1 THEN 2 ELSE 3 END, x is the operand, 1 and 2
// make one alternative and 3 is the default. Without an operand or an ELSE the matching box stays
// empty.
Built<Expression> Builder::case_expression(ParseNode node) {
  CaseExpression out;
  bool operand_allowed = true;
  for (ParseNode c : node.children()) {
    if (c.rule() == Rule::expression) {
      if (!operand_allowed) continue;
      BUILD_TRY(Expression e, expression(c));
      out.operand = box(std::move(e));
      // Only one expression ahead of the alternatives can be the operand; the first alternative
      // closes that place as well.
      operand_allowed = false;
    } else if (c.rule() == Rule::case_alternatives) {
      operand_allowed = false;
      std::vector<ParseNode> parts;
      for (ParseNode x : c.children()) {
        if (x.rule() == Rule::expression) parts.push_back(x);
      }
      if (parts.size() < 2) continue;
      BUILD_TRY(Expression when, expression(parts[0]));
      BUILD_TRY(Expression then, expression(parts[1]));
      out.alternatives.push_back(CaseAlternative{box(std::move(when)), box(std::move(then))});
    } else if (c.rule() == Rule::else_clause) {
      auto e = c.first_child(Rule::expression);
      if (!e) continue;
      BUILD_TRY(Expression d, expression(*e));
      out.default_ = box(std::move(d));
    }
  }
  return Expression(std::move(out));
}

namespace {

// The parts of a filter_expression: variable IN list (WHERE condition)?
struct FilterParts {
  std::optional<std::string> variable;
  Box<Expression> list;
  Box<Expression> condition;
};

}  // namespace

// Inside the filter_expression the first expression is the list and the second the filter; an
// expression outside it is the projection. So [x IN xs WHERE x > 1 | x * 2] gives xs, x > 1 and x
// * 2. Filter and projection may be absent; variable and list may not.
Built<Expression> Builder::list_comprehension(ParseNode node) {
  ListComprehension out;
  std::optional<std::string> variable;
  for (ParseNode c : node.children()) {
    if (c.rule() == Rule::filter_expression) {
      for (ParseNode f : c.children()) {
        if (f.rule() == Rule::symbol) {
          variable = name_of_symbol(f);
        } else if (f.rule() == Rule::expression) {
          BUILD_TRY(Expression e, expression(f));
          (out.list ? out.filter : out.list) = box(std::move(e));
        }
      }
    } else if (c.rule() == Rule::expression) {
      BUILD_TRY(Expression e, expression(c));
      out.projection = box(std::move(e));
    }
  }
  if (!variable) return std::unexpected(missing("variable"));
  if (!out.list) return std::unexpected(missing("list"));
  out.variable = std::move(*variable);
  return Expression(std::move(out));
}

Built<Expression> Builder::pattern_comprehension(ParseNode node) {
  PatternComprehension out;
  // Held apart from out until the end, so that a pattern that never came can be told from one that
  // was built.
  std::optional<Pattern> pat;
  for (ParseNode c : node.children()) {
    switch (c.rule()) {
      case Rule::symbol: out.variable = name_of_symbol(c); break;
      case Rule::relationships_pattern: {
        BUILD_TRY(Pattern p, relationships_pattern(c));
        pat = std::move(p);
        break;
      }
      case Rule::where_clause: {
        auto e = c.first_child(Rule::expression);
        if (!e) break;
        BUILD_TRY(Expression f, expression(*e));
        out.filter = box(std::move(f));
        break;
      }
      case Rule::expression: {
        BUILD_TRY(Expression p, expression(c));
        out.projection = box(std::move(p));
        break;
      }
      default: break;
    }
  }
  if (!pat) return std::unexpected(missing("pattern"));
  if (!out.projection) return std::unexpected(missing("projection"));
  out.pattern = std::move(*pat);
  return Expression(std::move(out));
}

// Splits the filter_expression as list_comprehension() does, first the list and then the
// condition, but here the condition is required too.
Built<Expression> Builder::quantifier(ParseNode node, QuantifierKind kind, bool from_keyword) {
  QuantifierExpression out;
  out.quantifier = kind;
  std::optional<std::string> variable;
  for (ParseNode c : node.children()) {
    if (from_keyword) {
      if (c.rule() == Rule::ALL) out.quantifier = QuantifierKind::All;
      if (c.rule() == Rule::ANY_KW) out.quantifier = QuantifierKind::Any;
      if (c.rule() == Rule::NONE) out.quantifier = QuantifierKind::None;
      if (c.rule() == Rule::SINGLE) out.quantifier = QuantifierKind::Single;
    }
    if (c.rule() != Rule::filter_expression) continue;
    for (ParseNode f : c.children()) {
      if (f.rule() == Rule::symbol) {
        variable = name_of_symbol(f);
      } else if (f.rule() == Rule::expression) {
        BUILD_TRY(Expression e, expression(f));
        (out.list ? out.condition : out.list) = box(std::move(e));
      }
    }
  }
  if (!variable) return std::unexpected(missing("variable"));
  if (!out.list) return std::unexpected(missing("list"));
  if (!out.condition) return std::unexpected(missing("condition"));
  out.variable = std::move(*variable);
  return Expression(std::move(out));
}

// Relies on position alone: reduce(acc = 0, x IN xs | acc + x) gives the names acc, x and the
// parts 0, xs, acc + x. The final node interleaves them as accumulator, start value, variable,
// list and step.
Built<Expression> Builder::reduce(ParseNode node) {
  std::vector<std::string> names;
  std::vector<Expression> parts;
  for (ParseNode c : node.children()) {
    if (c.rule() == Rule::symbol) {
      names.push_back(name_of_symbol(c));
    } else if (c.rule() == Rule::expression) {
      BUILD_TRY(Expression e, expression(c));
      parts.push_back(std::move(e));
    }
  }
  if (names.size() < 2 || parts.size() < 3) return std::unexpected(missing("reduce parts"));
  return Expression(ReduceExpression{std::move(names[0]), box(std::move(parts[0])), std::move(names[1]),
                                     box(std::move(parts[1])), box(std::move(parts[2]))});
}

// A full query inside the braces is used as it stands and ends the search at once. The short form,
// a pattern with an optional WHERE, is turned into a query below, so both forms give the same kind
// of node.
Built<Expression> Builder::exists_subquery(ParseNode node) {
  std::optional<Pattern> pat;
  std::optional<Expression> condition;
  for (ParseNode c : node.children()) {
    if (c.rule() == Rule::regular_query) {
      BUILD_TRY(Query q, regular_query(c));
      return Expression(ExistsSubquery{Box<Query>(std::move(q))});
    }
    if (c.rule() == Rule::pattern) {
      BUILD_TRY(Pattern p, pattern(c));
      pat = std::move(p);
    } else if (c.rule() == Rule::where_clause) {
      BUILD_TRY(auto w, where(c));
      // A where_clause without an expression gives an empty optional and leaves condition unset.
      if (w) condition = std::move(w);
    }
  }
  if (!pat) return std::unexpected(missing("exists subquery content"));
  // EXISTS { P WHERE C } is EXISTS { MATCH P WHERE C RETURN * }.
  Query q;
  SingleQuery part;
  part.clauses.push_back(Clause::match(MatchClause{std::move(*pat), std::move(condition), {}}));
  part.clauses.push_back(Clause::return_(ReturnClause{Projection{}}));
  q.parts.push_back(std::move(part));
  return Expression(ExistsSubquery{Box<Query>(std::move(q))});
}

// The qualified name is split: for a.b.f(x), namespace_ holds a and b, name holds f and the
// arguments hold x. Each part is unescaped separately. DISTINCT only sets a flag, and arguments
// keep their text order.
Built<Expression> Builder::function_invocation(ParseNode node) {
  FunctionCall f;
  for (ParseNode c : node.children()) {
    if (c.rule() == Rule::function_name) {
      for (ParseNode n : c.children()) {
        if (n.rule() == Rule::namespace_) {
          for (ParseNode part : n.children()) f.namespace_.push_back(name_of_symbol(part));
        } else if (n.rule() == Rule::symbol) {
          f.name = name_of_symbol(n);
        }
      }
    } else if (c.rule() == Rule::DISTINCT) {
      f.distinct = true;
    } else if (c.rule() == Rule::expression) {
      BUILD_TRY(Expression e, expression(c));
      f.arguments.push_back(std::move(e));
    }
  }
  return Expression(std::move(f));
}

// A symbol child gives its unescaped name. Otherwise the name is cut from the text: the dollar
// sign goes first, then white space and comments, then white space at the ends, so $1 gives 1.
std::string Builder::parameter(ParseNode node) {
  if (auto s = node.first_child(Rule::symbol)) return name_of_symbol(*s);
  std::string_view text = node.text();
  if (text.starts_with("$")) text.remove_prefix(1);
  // remove_prefix() is undefined for a count beyond the length of the view, so the count is capped
  // at the text's size.
  text.remove_prefix(std::min(text.size(), skip_trivia(text, 0)));
  return std::string(trim_unicode_space(text));
}

}  // namespace detail
}  // namespace vyn::ast
