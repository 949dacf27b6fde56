// Statements, queries and clauses: the top of the builder's walk.
#include <unordered_map>

#include "vyn/ast/builder/builder_internal.h"
#include "vyn/parser/parser.h"

namespace vyn::ast {

using detail::Builder;
using detail::missing;
using detail::name_of_symbol;
using detail::unexpected;

// Gives at most one node, the first child with the rule, and an empty optional when there is none.
std::optional<ParseNode> find_child_pair(ParseNode node, Rule rule) { return node.first_child(rule); }

// Removes the backticks around a quoted name and turns each doubled backtick inside into one, so
// `a``b` becomes a`b. A name without surrounding backticks is returned unchanged.
std::string unescape_symbol(std::string_view text) {
  // The size test keeps a lone backtick from serving as both the opening and the closing quote.
  if (text.size() > 1 && text.front() == '`' && text.back() == '`') {
    std::string out;
    const std::string_view inner = text.substr(1, text.size() - 2);
    out.reserve(inner.size());
    for (std::size_t i = 0; i < inner.size(); ++i) {
      out += inner[i];
      // The first backtick of a pair has just been copied, so the second is stepped over. A single
      // backtick inside is kept as it is.
      if (inner[i] == '`' && i + 1 < inner.size() && inner[i + 1] == '`') ++i;
    }
    return out;
  }
  return std::string(text);
}

// Collects the statement nodes first, whether they stand at the top level or inside a script node,
// then builds them in that order with one Builder. The first failure ends the work, and the
// statements built before it are not returned.
Built<std::vector<Statement>> build_ast(ParseChildren top_level) {
  Builder b;
  std::vector<Statement> out;
  std::vector<ParseNode> statements;
  for (ParseNode n : top_level) {
    if (n.rule() == Rule::statement) statements.push_back(n);
    if (n.rule() != Rule::script) continue;
    for (ParseNode c : n.children()) {
      if (c.rule() == Rule::statement) statements.push_back(c);
    }
  }
  for (ParseNode n : statements) {
    BUILD_TRY(Statement s, b.statement(n));
    out.push_back(std::move(s));
  }
  return out;
}

Built<std::vector<Statement>> build_ast(const ParseTree& tree) { return build_ast(tree.top_level()); }

Built<std::vector<Statement>> parse_statements(std::string_view text) {
  // Parsing starts from the script rule, whose statement children build_ast looks for. A syntax
  // error returns here, before any part of the tree is turned into statements.
  auto tree = QueryParser::parse(text, Rule::script);
  if (!tree) return std::unexpected(std::move(tree.error()));
  return build_ast(*tree);
}

namespace detail {

// Returns the position of the first character at or after pos that is neither white space nor part
// of a comment, or the text's size when nothing else follows. Runs of spaces and comments may
// alternate, so each round handles one piece and tests again.
std::size_t skip_trivia(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++pos;
    } else if (text.substr(pos, 2) == "/*") {
      const std::size_t close = text.find("*/", pos + 2);
      if (close == std::string_view::npos) return pos;
      pos = close + 2;
    } else if (text.substr(pos, 2) == "//") {
      const std::size_t nl = text.find_first_of("\r\n", pos + 2);
      // Stops on the line break itself, which the white space branch takes in the next round. A
      // comment on the last line runs to the end of the text.
      pos = nl == std::string_view::npos ? text.size() : nl;
    } else {
      break;
    }
  }
  return pos;
}

namespace {

// Reads the index and constraint statements. Names are unescaped, so
// `Person` and Person name the same label and `email` the same key.
Built<Statement> schema_statement(ParseNode node) {
  switch (node.rule()) {
    case Rule::create_index:
    case Rule::drop_index: {
      auto label = node.first_child(Rule::symbol);
      auto property = node.first_child(Rule::property_key_name);
      if (!label) return std::unexpected(missing("label"));
      if (!property) return std::unexpected(missing("property"));
      // Both names are read before create and drop part ways, so the two forms make the same
      // checks and differ only in the type they return.
      std::string l = name_of_symbol(*label), p = unescape_symbol(property->text());
      if (node.rule() == Rule::create_index) return Statement{CreateIndex{std::move(l), std::move(p)}};
      return Statement{DropIndex{std::move(l), std::move(p)}};
    }
    case Rule::create_constraint:
    case Rule::drop_constraint: {
      ConstraintSpec spec;
      auto pattern = node.first_child(Rule::constraint_pattern);
      auto assertion = node.first_child(Rule::constraint_expr);
      if (!pattern) return std::unexpected(missing("constraint pattern"));
      if (!assertion) return std::unexpected(missing("constraint assertion"));
      std::vector<ParseNode> names;
      for (ParseNode c : pattern->children()) {
        if (c.rule() == Rule::symbol) names.push_back(c);
      }
      // The symbols of the pattern are taken by position: the variable first, then the label or
      // relationship type. (p:Person) gives p and Person, and ()-[r:KNOWS]-() gives r and KNOWS.
      if (names.size() < 2) return std::unexpected(missing("label"));
      spec.variable = name_of_symbol(names[0]);
      spec.label = name_of_symbol(names[1]);
      spec.relationship = pattern->text().starts_with("()");
      int symbols = 0;
      bool unique = false;
      for (ParseNode c : assertion->children()) {
        // In p.email the first symbol is the variable and the second is the property. The rule
        // test comes first in the condition, so tokens that are not symbols do not advance the
        // counter.
        if (c.rule() == Rule::symbol && ++symbols == 2) spec.property = name_of_symbol(c);
        if (c.rule() == Rule::UNIQUE) unique = true;
      }
      if (symbols < 2) return std::unexpected(missing("property"));
      // The UNIQUE token alone selects the kind; an assertion without it is read as a not-null
      // constraint.
      spec.kind = unique ? ConstraintKind::Unique : ConstraintKind::NotNull;
      if (node.rule() == Rule::create_constraint) return Statement{CreateConstraint{std::move(spec)}};
      return Statement{DropConstraint{std::move(spec)}};
    }
    default:
      return std::unexpected(unexpected("schema command", node.rule()));
  }
}

}  // namespace

// The first child decides the path. The query forms all go through query(), while a schema command
// is unwrapped once more and handed to schema_statement.
Built<Statement> Builder::statement(ParseNode node) {
  if (!node.has_children()) return std::unexpected(missing("statement"));
  ParseNode child = node.children().front();
  switch (child.rule()) {
    case Rule::query:
    case Rule::regular_query:
    case Rule::standalone_call: {
      BUILD_TRY(Query q, query(child));
      return Statement{std::move(q)};
    }
    case Rule::schema_command:
      if (!child.has_children()) return std::unexpected(missing("schema command"));
      return schema_statement(child.children().front());
    default:
      return std::unexpected(unexpected("query or schema_command", child.rule()));
  }
}

Built<Query> Builder::query(ParseNode node) {
  switch (node.rule()) {
    case Rule::query:
      if (!node.has_children()) return std::unexpected(missing("query"));
      // A query node is only a wrapper, so the method calls itself on the first child, which then
      // lands in one of the other cases.
      return query(node.children().front());
    case Rule::regular_query:
      return regular_query(node);
    case Rule::standalone_call: {
      auto call = node.first_child(Rule::procedure_call);
      if (!call) return std::unexpected(missing("procedure"));
      BUILD_TRY(ProcedureCall p, procedure_call(*call));
      Query q;
      // A standalone call is stored as a query with one part holding one call clause, so later
      // stages see the same shape as for a regular query.
      q.parts.push_back(SingleQuery{{Clause::call(CallClause{std::move(p), std::nullopt})}});
      return q;
    }
    default:
      return std::unexpected(unexpected("query", node.rule()));
  }
}

Built<Query> Builder::regular_query(ParseNode node) {
  // The guard is made before any child is read and lives until the method returns. Input nested
  // too deeply therefore ends in an error instead of using up the stack.
  DepthGuard guard(*this);
  if (guard.too_deep()) return std::unexpected(detail::too_deep_error());
  Query q;
  // The parts of a union form one flat list in written order: the first is a direct child and each
  // later one sits inside its union_clause. A UNION ALL B gives the parts A and B with union_all
  // set.
  for (ParseNode c : node.children()) {
    if (c.rule() == Rule::single_query) {
      BUILD_TRY(SingleQuery part, single_query(c));
      q.parts.push_back(std::move(part));
    } else if (c.rule() == Rule::union_clause) {
      for (ParseNode u : c.children()) {
        if (u.rule() == Rule::ALL) {
          q.union_all = true;
        } else if (u.rule() == Rule::single_query) {
          BUILD_TRY(SingleQuery part, single_query(u));
          q.parts.push_back(std::move(part));
        }
      }
    }
  }
  return q;
}

Built<SingleQuery> Builder::single_query(ParseNode node) {
  BUILD_TRY(std::vector<Clause> list, clauses(node));
  return SingleQuery{std::move(list)};
}

// Each clause node wraps the actual clause as its first child, which is what clause() expects.
// Other children are skipped, and a query without clause nodes gives an empty list.
Built<std::vector<Clause>> Builder::clauses(ParseNode single_query) {
  std::vector<Clause> out;
  for (ParseNode c : single_query.children()) {
    if (c.rule() != Rule::clause) continue;
    if (!c.has_children()) return std::unexpected(missing("clause"));
    BUILD_TRY(Clause built, clause(c.children().front()));
    out.push_back(std::move(built));
  }
  return out;
}

// Two outcomes are kept apart: a failed build is an error, while a missing expression is a success
// holding an empty optional. Callers therefore test the optional before they store it.
Built<std::optional<Expression>> Builder::where(ParseNode node) {
  auto e = node.first_child(Rule::expression);
  if (!e) return std::optional<Expression>();
  BUILD_TRY(Expression x, expression(*e));
  return std::optional<Expression>(std::move(x));
}

Built<MatchHint> Builder::hint(ParseNode node) {
  std::optional<ParseNode> kind;
  for (ParseNode c : node.children()) {
    // USING is passed over, so kind ends up as the last other child, the node that says which hint
    // this is.
    if (c.rule() != Rule::USING) kind = c;
  }
  if (!kind) return std::unexpected(missing("hint"));
  std::vector<std::string> names;
  for (ParseNode c : kind->children()) {
    // Names are gathered by position before the kind is looked at. USING INDEX n:Person(email)
    // gives n, Person and email, in the order UseIndex takes them.
    if (c.rule() == Rule::symbol || c.rule() == Rule::property_key_name) names.push_back(name_of_symbol(c));
  }
  switch (kind->rule()) {
    case Rule::index_hint:
      // The count is checked before the names are moved out by index, since reading past the end
      // of the vector would be undefined.
      if (names.size() < 3) return std::unexpected(missing("hint names"));
      return MatchHint{UseIndex{std::move(names[0]), std::move(names[1]), std::move(names[2])}};
    case Rule::scan_hint:
      if (names.size() < 2) return std::unexpected(missing("hint names"));
      return MatchHint{UseScan{std::move(names[0]), std::move(names[1])}};
    case Rule::join_hint:
      return MatchHint{UseJoin{std::move(names)}};
    default:
      return std::unexpected(unexpected("hint", kind->rule()));
  }
}

Built<YieldClause> Builder::yield_clause(ParseNode node) {
  YieldClause y;
  for (ParseNode c : node.children()) {
    if (c.rule() == Rule::yield_items) {
      // The star is recognised from the text, since it has no yield_item child to find. The text
      // is trimmed because the node may also cover space around it.
      if (trim_unicode_space(c.text()) == "*") {
        y.items = YieldItems{};
        continue;
      }
      // The first field is set to false here to mark an explicit list, whereas the star case above
      // keeps the default YieldItems.
      YieldItems items{false, {}};
      for (ParseNode item : c.children()) {
        if (item.rule() != Rule::yield_item) continue;
        YieldItem yi;
        bool named = false;
        for (ParseNode s : item.children()) {
          if (s.rule() != Rule::symbol) continue;
          // The first symbol is the name and a second one is the alias: label AS l gives name
          // label and alias l, while label alone leaves the alias unset.
          if (!named) {
            yi.name = name_of_symbol(s);
            named = true;
          } else {
            yi.alias = name_of_symbol(s);
          }
        }
        items.items.push_back(std::move(yi));
      }
      y.items = std::move(items);
    } else if (c.rule() == Rule::where_clause) {
      BUILD_TRY(auto w, where(c));
      if (w) y.where_clause = std::move(w);
    }
  }
  return y;
}

// Turns one clause node into a Clause, either in place or through a method of its own. The cases
// written out here first collect the children into optionals, so their order does not matter, and
// then report a missing required piece before anything is dereferenced.
Built<Clause> Builder::clause(ParseNode node) {
  switch (node.rule()) {
    case Rule::match_clause: {
      std::optional<Pattern> pat;
      MatchClause m;
      // MATCH and OPTIONAL MATCH are read alike. The flag only picks which Clause is made at the
      // end.
      bool optional = false;
      for (ParseNode c : node.children()) {
        switch (c.rule()) {
          case Rule::OPTIONAL: optional = true; break;
          case Rule::pattern: {
            BUILD_TRY(Pattern p, pattern(c));
            pat = std::move(p);
            break;
          }
          case Rule::hint: {
            BUILD_TRY(MatchHint h, hint(c));
            // Hints add up in written order, unlike the pattern and the condition, where a later
            // child replaces an earlier one.
            m.hints.push_back(std::move(h));
            break;
          }
          case Rule::where_clause: {
            BUILD_TRY(auto w, where(c));
            if (w) m.where_clause = std::move(w);
            break;
          }
          default: break;
        }
      }
      if (!pat) return std::unexpected(missing("pattern"));
      m.pattern = std::move(*pat);
      return optional ? Clause::optional_match(std::move(m)) : Clause::match(std::move(m));
    }
    case Rule::unwind_clause: {
      std::optional<Expression> e;
      std::optional<std::string> variable;
      for (ParseNode c : node.children()) {
        if (c.rule() == Rule::expression) {
          BUILD_TRY(Expression x, expression(c));
          e = std::move(x);
        } else if (c.rule() == Rule::symbol) {
          variable = name_of_symbol(c);
        }
      }
      // The list expression is tested before the variable, so a node lacking both reports the
      // expression.
      if (!e) return std::unexpected(missing("expression"));
      if (!variable) return std::unexpected(missing("variable"));
      return Clause::unwind(UnwindClause{std::move(*e), std::move(*variable)});
    }
    case Rule::with_clause: {
      std::optional<Projection> projection;
      // The condition after WITH is optional and stays empty when none is written; only the
      // projection is required.
      std::optional<Expression> where_expr;
      for (ParseNode c : node.children()) {
        if (c.rule() == Rule::projection_body) {
          BUILD_TRY(Projection p, projection_body(c));
          projection = std::move(p);
        } else if (c.rule() == Rule::where_clause) {
          BUILD_TRY(auto w, where(c));
          if (w) where_expr = std::move(w);
        }
      }
      if (!projection) return std::unexpected(missing("projection"));
      return Clause::with(WithClause{std::move(*projection), std::move(where_expr)});
    }
    case Rule::return_clause: {
      auto body = node.first_child(Rule::projection_body);
      if (!body) return std::unexpected(missing("projection_body"));
      BUILD_TRY(Projection p, projection_body(*body));
      return Clause::return_(ReturnClause{std::move(p)});
    }
    case Rule::call_clause: {
      std::optional<ProcedureCall> proc;
      // Left empty when no YIELD is written, which keeps that case apart from YIELD *, where a
      // YieldClause is present.
      std::optional<YieldClause> yield;
      for (ParseNode c : node.children()) {
        if (c.rule() == Rule::procedure_call) {
          BUILD_TRY(ProcedureCall p, procedure_call(c));
          proc = std::move(p);
        } else if (c.rule() == Rule::yield_clause) {
          BUILD_TRY(YieldClause y, yield_clause(c));
          yield = std::move(y);
        }
      }
      if (!proc) return std::unexpected(missing("procedure"));
      return Clause::call(CallClause{std::move(*proc), std::move(yield)});
    }
    case Rule::create_clause: return create_clause(node);
    case Rule::merge_clause: return merge_clause(node);
    case Rule::delete_clause: return delete_clause(node);
    case Rule::foreach_clause: return foreach_clause(node);
    case Rule::set_clause: {
      // set_items returns a bare list because its other callers, the MERGE actions and FOREACH,
      // wrap the same items differently.
      BUILD_TRY(std::vector<SetItem> items, set_items(node));
      return Clause::set(SetClause{std::move(items)});
    }
    case Rule::remove_clause: {
      BUILD_TRY(std::vector<RemoveItem> items, remove_items(node));
      return Clause::remove(RemoveClause{std::move(items)});
    }
    default:
      return std::unexpected(unexpected("clause", node.rule()));
  }
}

// ---- projection -------------------------------------------------------------

Built<ProjectionItem> Builder::projection_item(ParseNode node) {
  std::optional<Expression> e;
  ProjectionItem item;
  for (ParseNode c : node.children()) {
    if (c.rule() == Rule::expression) {
      // Keeps the expression as it was written, with only the outer space removed: inner spacing
      // and letter case stay, so "n.age  + 1" is stored with both spaces.
      item.original_text = std::string(trim_unicode_space(c.text()));
      BUILD_TRY(Expression x, expression(c));
      e = std::move(x);
    } else if (c.rule() == Rule::symbol) {
      item.alias = name_of_symbol(c);
    }
  }
  if (!e) return std::unexpected(missing("expression"));
  item.expression = std::move(*e);
  return item;
}

// Every piece is optional here. A body with only an item list leaves ordering, skip and limit
// unset and distinct at its default.
Built<Projection> Builder::projection_body(ParseNode node) {
  Projection p;
  for (ParseNode c : node.children()) {
    switch (c.rule()) {
      case Rule::DISTINCT: p.distinct = true; break;
      case Rule::projection_items: {
        ProjectionItems items;
        // The star is read from the start of the text and can stand beside named items: "*,
        // n.name" sets star and also adds one item.
        items.star = c.text().starts_with("*");
        for (ParseNode i : c.children()) {
          if (i.rule() != Rule::projection_item) continue;
          BUILD_TRY(ProjectionItem item, projection_item(i));
          items.items.push_back(std::move(item));
        }
        p.items = std::move(items);
        break;
      }
      case Rule::order_clause: {
        std::vector<OrderItem> order;
        for (ParseNode o : c.children()) {
          if (o.rule() != Rule::order_item) continue;
          std::optional<Expression> e;
          // Ascending holds unless a direction token says otherwise, and it is reset for each
          // item: ORDER BY a, b DESC sorts a ascending and b descending.
          SortDirection dir = SortDirection::Ascending;
          for (ParseNode x : o.children()) {
            if (x.rule() == Rule::ASC || x.rule() == Rule::ASCENDING) dir = SortDirection::Ascending;
            if (x.rule() == Rule::DESC || x.rule() == Rule::DESCENDING) dir = SortDirection::Descending;
            if (x.rule() == Rule::expression) {
              BUILD_TRY(Expression built, expression(x));
              e = std::move(built);
            }
          }
          if (!e) return std::unexpected(missing("expression"));
          order.push_back(OrderItem{std::move(*e), dir});
        }
        p.order_by = std::move(order);
        break;
      }
      case Rule::skip_clause:
      case Rule::limit_clause: {
        auto e = c.first_child(Rule::expression);
        // This break leaves the switch and not the loop, so the children after a clause without an
        // expression are still read.
        if (!e) break;
        BUILD_TRY(Expression x, expression(*e));
        (c.rule() == Rule::skip_clause ? p.skip : p.limit) = std::move(x);
        break;
      }
      default: break;
    }
  }
  return p;
}

// ---- updating clauses -------------------------------------------------------

Built<Clause> Builder::create_clause(ParseNode node) {
  auto pat = node.first_child(Rule::pattern);
  if (!pat) return std::unexpected(missing("pattern"));
  BUILD_TRY(Pattern p, pattern(*pat));
  return Clause::create(CreateClause{std::move(p)});
}

Built<Clause> Builder::delete_clause(ParseNode node) {
  DeleteClause d;
  for (ParseNode c : node.children()) {
    if (c.rule() == Rule::DETACH) {
      d.detach = true;
    } else if (c.rule() == Rule::expression_list) {
      // Each child of the list is passed to expression() without a rule test, so the list node
      // must hold nothing but expressions.
      for (ParseNode e : c.children()) {
        BUILD_TRY(Expression x, expression(e));
        d.expressions.push_back(std::move(x));
      }
    }
  }
  return Clause::delete_(std::move(d));
}

namespace {

// Whether the operator between a SET item's variable and its value is "+=".
// Only white space and comments can stand around the operator.
bool is_merge_operator(ParseNode item, ParseNode first, ParseNode second) {
  // Offsets are made relative to the item. In "n += m" the gap runs from 1 to 5 and the first
  // token in it is the plus sign at 2, so the result is true; in "n = m" the equals sign stands
  // there and the result is false.
  const std::string_view text = item.text();
  const std::size_t from = first.end() - item.start();
  const std::size_t to = second.start() - item.start();
  // The text is cut off where the value starts, so a plus sign that belongs to the value, as in "n
  // = +1", is not taken for the operator. One inside a comment is skipped as well.
  const std::size_t at = skip_trivia(text.substr(0, to), from);
  // The position is tested before the character is read, because the gap may hold nothing but
  // space.
  return at < to && text[at] == '+';
}

}  // namespace

// The rules of the first two children select the kind of item: n.x = 1 sets one property, n:A:B
// adds labels, n = m replaces all properties and n += m merges them. Items keep their written
// order.
Built<std::vector<SetItem>> Builder::set_items(ParseNode node) {
  std::vector<SetItem> out;
  for (ParseNode item : node.children()) {
    if (item.rule() != Rule::set_item) continue;
    auto parts = item.children().to_vector();
    if (parts.size() < 2) return std::unexpected(missing("set item parts"));
    ParseNode first = parts[0], second = parts[1];
    if (first.rule() == Rule::property_expr) {
      BUILD_TRY(Expression target, expression(first));
      BUILD_TRY(Expression value, expression(second));
      // The builder for expressions can return other kinds of node, so the kind is confirmed
      // before as() is used. Both sides are already built at this point, so an error inside the
      // value is reported before a wrong target.
      if (!target.is<PropertyAccess>()) {
        return std::unexpected(ParseError::unexpected_rule("property access", "expression"));
      }
      // The reference points into target, whose object and key are moved out on the next line, so
      // target must not be used after that.
      auto& access = target.as<PropertyAccess>();
      out.push_back(SetItem{SetProperty{std::move(*access.object), std::move(access.key), std::move(value)}});
    } else if (first.rule() == Rule::symbol) {
      std::string variable = name_of_symbol(first);
      // Labels are handled before the value is built, because a node_labels node is not an
      // expression.
      if (second.rule() == Rule::node_labels) {
        out.push_back(SetItem{SetLabels{std::move(variable), node_labels(second)}});
        continue;
      }
      BUILD_TRY(Expression value, expression(second));
      // Both forms have the same two children, a symbol and an expression, so the operator has to
      // be read from the source text between them.
      if (is_merge_operator(item, first, second)) {
        out.push_back(SetItem{SetMergeProperties{std::move(variable), std::move(value)}});
      } else {
        out.push_back(SetItem{SetAllProperties{std::move(variable), std::move(value)}});
      }
    } else {
      return std::unexpected(unexpected("property or symbol", first.rule()));
    }
  }
  return out;
}

// Mirrors set_items without values: n.x removes one property, and n:A:B gives a single item that
// carries both labels.
Built<std::vector<RemoveItem>> Builder::remove_items(ParseNode node) {
  std::vector<RemoveItem> out;
  for (ParseNode item : node.children()) {
    if (item.rule() != Rule::remove_item) continue;
    auto parts = item.children().to_vector();
    if (parts.empty()) return std::unexpected(missing("remove item"));
    ParseNode first = parts[0];
    if (first.rule() == Rule::property_expr) {
      BUILD_TRY(Expression target, expression(first));
      if (!target.is<PropertyAccess>()) {
        return std::unexpected(ParseError::unexpected_rule("property access", "expression"));
      }
      auto& access = target.as<PropertyAccess>();
      out.push_back(RemoveItem{RemoveProperty{std::move(*access.object), std::move(access.key)}});
    } else if (first.rule() == Rule::symbol) {
      // The size is tested first because the second child is read in the same condition; a bare
      // variable is reported as missing labels.
      if (parts.size() < 2 || parts[1].rule() != Rule::node_labels) return std::unexpected(missing("labels"));
      out.push_back(RemoveItem{RemoveLabels{name_of_symbol(first), node_labels(parts[1])}});
    } else {
      return std::unexpected(unexpected("property or symbol", first.rule()));
    }
  }
  return out;
}

Built<Clause> Builder::merge_clause(ParseNode node) {
  std::optional<PatternPart> part;
  std::optional<SetClause> on_create, on_match;
  for (ParseNode c : node.children()) {
    if (c.rule() == Rule::pattern_part) {
      BUILD_TRY(PatternPart p, pattern_part(c));
      part = std::move(p);
    } else if (c.rule() == Rule::merge_action) {
      // Only noted while the children are read. The target slot is chosen after the loop, so the
      // order of the MATCH or CREATE token and the set clause does not matter.
      bool create = false;
      std::vector<SetItem> items;
      for (ParseNode a : c.children()) {
        if (a.rule() == Rule::MATCH) create = false;
        if (a.rule() == Rule::CREATE) create = true;
        if (a.rule() == Rule::set_clause) {
          BUILD_TRY(std::vector<SetItem> built, set_items(a));
          for (auto& i : built) items.push_back(std::move(i));
        }
      }
      // Several actions of one kind apply all their items, in written order.
      auto& slot = create ? on_create : on_match;
      // A slot is created only when an action of its kind is present, so a MERGE without ON MATCH
      // leaves on_match empty. ON CREATE SET a, ON MATCH SET b, ON CREATE SET c gives on_create a
      // and c, and on_match b.
      if (!slot) slot.emplace();
      for (auto& i : items) slot->items.push_back(std::move(i));
    }
  }
  if (!part) return std::unexpected(missing("pattern"));
  return Clause::merge(MergeClause{std::move(*part), std::move(on_create), std::move(on_match)});
}

Built<Clause> Builder::foreach_clause(ParseNode node) {
  // A FOREACH may contain another one, and this method calls itself for it, so each level takes a
  // guard and the nesting is bounded.
  DepthGuard guard(*this);
  if (guard.too_deep()) return std::unexpected(detail::too_deep_error());
  std::optional<std::string> variable;
  std::optional<Expression> list;
  std::vector<UpdateClause> updates;
  for (ParseNode c : node.children()) {
    if (c.rule() == Rule::symbol) {
      // The first symbol is the loop variable; later ones do not replace it.
      if (!variable) variable = name_of_symbol(c);
    } else if (c.rule() == Rule::expression) {
      BUILD_TRY(Expression e, expression(c));
      list = std::move(e);
    } else if (c.rule() == Rule::update_clause) {
      if (!c.has_children()) return std::unexpected(missing("update clause"));
      ParseNode u = c.children().front();
      switch (u.rule()) {
        case Rule::create_clause: {
          BUILD_TRY(Clause built, create_clause(u));
          // The clause methods return a Clause, but an update holds the concrete type, so it is
          // taken out by its index in the variant. The indices 2, 3, 4 and 10 in this switch must
          // follow the order of the alternatives in Clause; std::get throws when another
          // alternative is held.
          updates.push_back(UpdateClause{std::move(std::get<2>(built.node))});
          break;
        }
        case Rule::merge_clause: {
          BUILD_TRY(Clause built, merge_clause(u));
          updates.push_back(UpdateClause{std::move(std::get<3>(built.node))});
          break;
        }
        case Rule::delete_clause: {
          BUILD_TRY(Clause built, delete_clause(u));
          updates.push_back(UpdateClause{std::move(std::get<4>(built.node))});
          break;
        }
        case Rule::set_clause: {
          // SET and REMOVE call the item builders directly, so there is no Clause to unpack and no
          // index to keep in step.
          BUILD_TRY(std::vector<SetItem> items, set_items(u));
          updates.push_back(UpdateClause{SetClause{std::move(items)}});
          break;
        }
        case Rule::remove_clause: {
          BUILD_TRY(std::vector<RemoveItem> items, remove_items(u));
          updates.push_back(UpdateClause{RemoveClause{std::move(items)}});
          break;
        }
        case Rule::foreach_clause: {
          BUILD_TRY(Clause built, foreach_clause(u));
          updates.push_back(UpdateClause{std::move(std::get<10>(built.node))});
          break;
        }
        default:
          // Only updating clauses may stand in the body, so a reading clause such as MATCH ends in
          // this error.
          return std::unexpected(unexpected("update clause", u.rule()));
      }
    }
  }
  if (!variable) return std::unexpected(missing("variable"));
  if (!list) return std::unexpected(missing("expression"));
  return Clause::foreach(ForeachClause{std::move(*variable), std::move(*list), std::move(updates)});
}

// Splits a dotted name into its qualifiers and the final name: db.index.list(x) gives the
// namespace db, index, the name list and one argument. Arguments keep their written order, and a
// call without any leaves the list empty.
Built<ProcedureCall> Builder::procedure_call(ParseNode node) {
  ProcedureCall p;
  for (ParseNode c : node.children()) {
    if (c.rule() == Rule::procedure_name) {
      for (ParseNode n : c.children()) {
        if (n.rule() == Rule::namespace_) {
          for (ParseNode part : n.children()) p.namespace_.push_back(name_of_symbol(part));
        } else if (n.rule() == Rule::symbol) {
          p.name = name_of_symbol(n);
        }
      }
    } else if (c.rule() == Rule::expression) {
      BUILD_TRY(Expression e, expression(c));
      p.arguments.push_back(std::move(e));
    }
  }
  return p;
}

}  // namespace detail
}  // namespace vyn::ast
