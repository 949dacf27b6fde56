// Patterns: paths, node and relationship patterns, ranges and property maps.
#include <limits>

#include "vyn/ast/builder/builder_internal.h"

namespace vyn::ast::detail {

// Parts are kept in written order and children with another rule are passed over. A node with no
// pattern_part child gives an empty Pattern, not an error, so a caller that needs at least one
// part has to check for it.
Built<Pattern> Builder::pattern(ParseNode node) {
  Pattern p;
  for (ParseNode c : node.children()) {
    if (c.rule() != Rule::pattern_part) continue;
    BUILD_TRY(PatternPart part, pattern_part(c));
    p.parts.push_back(std::move(part));
  }
  return p;
}

// Fills the variable and the element from separate children. For p = (a)-->(b) the symbol child
// gives the variable p, and the anonymous part gives a chain built by pattern_chain. A part
// without a symbol leaves the variable unset.
Built<PatternPart> Builder::pattern_part(ParseNode node) {
  PatternPart part;
  // Tracked apart from the part because element is a plain value, so a default one could not be
  // told from one that was really built.
  bool has_element = false;
  for (ParseNode c : node.children()) {
    if (c.rule() == Rule::symbol) {
      part.variable = name_of_symbol(c);
    } else if (c.rule() == Rule::anonymous_pattern_part) {
      if (!c.has_children()) return std::unexpected(missing("pattern element"));
      ParseNode inner = c.children().front();
      switch (inner.rule()) {
        case Rule::shortest_path_pattern:
        case Rule::all_shortest_paths_pattern: {
          auto el = inner.first_child(Rule::pattern_element);
          if (!el) return std::unexpected(missing("pattern element"));
          BUILD_TRY(PatternElement e, pattern_chain(*el));
          // The inner element is boxed because a shortest path is itself one kind of
          // PatternElement, and a type cannot hold itself by value.
          Box<PatternElement> boxed(std::move(e));
          if (inner.rule() == Rule::shortest_path_pattern) {
            part.element = PatternElement{ShortestPath{std::move(boxed)}};
          } else {
            part.element = PatternElement{AllShortestPaths{std::move(boxed)}};
          }
          break;
        }
        case Rule::pattern_element: {
          BUILD_TRY(PatternElement e, pattern_chain(inner));
          part.element = std::move(e);
          break;
        }
        default:
          return std::unexpected(unexpected("pattern element", inner.rule()));
      }
      has_element = true;
    }
  }
  if (!has_element) return std::unexpected(missing("pattern element"));
  return part;
}

// Works in two passes: first find the innermost element, then read its start node and steps. For
// ((a)-->(b)) the outer level holds a nested pattern_element, so node moves to the inner one,
// which gives start a and one step to b.
Built<PatternElement> Builder::pattern_chain(ParseNode node) {
  // Parentheses around an element leave no trace: descend through them in a
  // loop rather than by recursion.
  while (true) {
    std::optional<ParseNode> nested;
    for (ParseNode c : node.children()) {
      if (c.rule() == Rule::pattern_element) {
        nested = c;
        break;
      }
      // A node pattern before any nested element means this level already holds the chain, so the
      // descent ends here.
      if (c.rule() == Rule::node_pattern) break;
    }
    if (!nested) break;
    node = *nested;
  }
  std::optional<NodePattern> start;
  std::vector<PatternStep> steps;
  for (ParseNode c : node.children()) {
    if (c.rule() == Rule::node_pattern) {
      // Only the first direct node pattern is the start. The later nodes of a chain sit inside the
      // pattern_element_chain children and are read by relationship_step.
      if (start) continue;
      BUILD_TRY(NodePattern n, node_pattern(c));
      start = std::move(n);
    } else if (c.rule() == Rule::pattern_element_chain) {
      BUILD_TRY(PatternStep step, relationship_step(c));
      steps.push_back(std::move(step));
    }
  }
  if (!start) return std::unexpected(missing("start node"));
  return PatternElement{PatternChain{std::move(*start), std::move(steps)}};
}

// Labels, properties and variable are each optional and may come in any order, so () gives a
// default NodePattern. If a kind of child came twice, the later one would replace the earlier.
Built<NodePattern> Builder::node_pattern(ParseNode node) {
  NodePattern n;
  for (ParseNode c : node.children()) {
    if (c.rule() == Rule::node_labels) {
      n.labels = node_labels(c);
    } else if (c.rule() == Rule::properties) {
      BUILD_TRY(PatternProperties p, properties(c));
      n.properties = std::move(p);
    } else if (c.rule() == Rule::symbol) {
      n.variable = name_of_symbol(c);
    }
  }
  return n;
}

// Labels keep their written order and duplicates stay in the list. A label node without a symbol
// child adds nothing.
std::vector<std::string> Builder::node_labels(ParseNode node) {
  std::vector<std::string> labels;
  for (ParseNode c : node.children()) {
    if (c.rule() != Rule::node_label) continue;
    if (auto s = c.first_child(Rule::symbol)) labels.push_back(name_of_symbol(*s));
  }
  return labels;
}

// The first child alone decides the form: a map literal becomes an ExpressionMap, a parameter is
// stored as a reference to be filled in later, and other rules are an error.
Built<PatternProperties> Builder::properties(ParseNode node) {
  if (!node.has_children()) return std::unexpected(missing("map or parameter"));
  ParseNode c = node.children().front();
  if (c.rule() == Rule::map_literal) {
    BUILD_TRY(ExpressionMap m, map_entries(c));
    return PatternProperties{std::move(m)};
  }
  if (c.rule() == Rule::parameter) return PatternProperties{parameter(c)};
  return std::unexpected(unexpected("map or parameter", c.rule()));
}

Built<Pattern> Builder::relationships_pattern(ParseNode node) {
  // With at least one child, the first pass of the loop below either sets start or returns an
  // error, so start has a value when it is dereferenced at the end.
  if (!node.has_children()) return std::unexpected(missing("node pattern"));
  std::optional<NodePattern> start;
  std::vector<PatternStep> steps;
  for (ParseNode c : node.children()) {
    if (!start) {
      // The first child is read as the start node whatever its rule is. Later children count only
      // when they are chain steps.
      BUILD_TRY(NodePattern n, node_pattern(c));
      start = std::move(n);
    } else if (c.rule() == Rule::pattern_element_chain) {
      BUILD_TRY(PatternStep step, relationship_step(c));
      steps.push_back(std::move(step));
    }
  }
  Pattern p;
  // The chain is wrapped as a single part without a variable, so the result has the same shape as
  // one from pattern().
  p.parts.push_back(PatternPart{std::nullopt, PatternElement{PatternChain{std::move(*start), std::move(steps)}}});
  return p;
}

// Builds one hop: the relationship and the node at its far end. The near end is not stored here;
// it is the chain's start or the far node of the step before.
Built<PatternStep> Builder::relationship_step(ParseNode node) {
  std::optional<RelationshipPattern> rel;
  std::optional<NodePattern> far;
  for (ParseNode c : node.children()) {
    if (c.rule() == Rule::relationship_pattern) {
      RelationshipPattern r;
      bool left = false, right = false;
      for (ParseNode part : c.children()) {
        if (part.rule() == Rule::left_arrow_head) left = true;
        if (part.rule() == Rule::right_arrow_head) right = true;
        if (part.rule() != Rule::rel_detail) continue;
        for (ParseNode d : part.children()) {
          switch (d.rule()) {
            case Rule::symbol: r.variable = name_of_symbol(d); break;
            case Rule::rel_types:
              // Cleared first so that a second type list would replace the earlier one instead of
              // adding to it.
              r.types.clear();
              for (ParseNode t : d.children()) {
                if (t.rule() != Rule::rel_type_name) continue;
                if (auto s = t.first_child(Rule::symbol)) r.types.push_back(name_of_symbol(*s));
              }
              break;
            case Rule::range_literal: {
              BUILD_TRY(RelationshipLength len, range_literal(d));
              r.length = len;
              break;
            }
            case Rule::properties: {
              BUILD_TRY(PatternProperties p, properties(d));
              r.properties = std::move(p);
              break;
            }
            default: break;
          }
        }
      }
      // Equal flags mean no single direction: -- has neither head and <--> has both, so both give
      // Both. With <-- only left is set, which gives Incoming, and with --> only right is set,
      // which gives Outgoing.
      r.direction = left == right ? RelationshipDirection::Both
                    : left        ? RelationshipDirection::Incoming
                                  : RelationshipDirection::Outgoing;
      rel = std::move(r);
    } else if (c.rule() == Rule::node_pattern) {
      BUILD_TRY(NodePattern n, node_pattern(c));
      far = std::move(n);
    }
  }
  if (!rel) return std::unexpected(missing("relationship"));
  if (!far) return std::unexpected(missing("node"));
  return PatternStep{std::move(*rel), std::move(*far)};
}

namespace {

// A range bound: decimal, "0x" hexadecimal or "0o" octal, at most 4294967295.
Built<std::uint32_t> range_bound(std::string_view text) {
  // The value is read as 64 bits so that the limit can be tested before narrowing. 4294967295
  // passes, while 4294967296 is reported as overflow; cast directly, it would wrap to 0.
  BUILD_TRY(std::int64_t v, parse_integer_literal(text));
  if (v < 0 || v > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(ParseError::integer_overflow(std::string(text)));
  }
  return static_cast<std::uint32_t>(v);
}

}  // namespace

// "*3" gives min and max 3, "*2..5" gives 2 and 5, "*2.." only a min and "*..5" only a max. A bare
// "*" returns the default RelationshipLength.
Built<RelationshipLength> Builder::range_literal(ParseNode node) {
  // The range reads "*", then a bound, "..", a bound, each optional, with
  // white space or comments between them. Walk it token by token so that
  // dots inside a comment count for nothing.
  const std::string_view text = node.text();
  std::optional<std::uint32_t> before, after;
  bool dots = false;
  std::size_t pos = skip_trivia(text, text.starts_with("*") ? 1 : 0);
  auto children = node.children().to_vector();
  std::size_t next_child = 0;
  while (pos < text.size()) {
    while (next_child < children.size() && children[next_child].rule() != Rule::integer_literal) ++next_child;
    // Child offsets count from the start of the source while pos counts from the start of this
    // range, hence the subtraction. If "*2..5" starts at offset 10, the bound 2 starts at 11 and
    // matches pos 1; the dots then move pos from 2 to 4, where the bound 5 starts.
    if (next_child < children.size() && children[next_child].start() - node.start() == pos) {
      ParseNode bound = children[next_child++];
      BUILD_TRY(std::uint32_t v, range_bound(bound.text()));
      (dots ? after : before) = v;
      pos = bound.end() - node.start();
    } else if (text.substr(pos, 2) == "..") {
      dots = true;
      pos += 2;
    } else {
      // Any other token ends the walk and keeps the bounds read so far. This also stops the loop
      // at an unclosed comment, which skip_trivia does not move past.
      break;
    }
    pos = skip_trivia(text, pos);
  }
  RelationshipLength len;
  if (!dots) {
    if (before) len = RelationshipLength{before, before, true};
  } else {
    len.min = before;
    len.max = after;
    // Records whether the lower bound was written, so "*1..5" and "*..5" stay distinguishable
    // after a default minimum is applied.
    len.min_explicit = before.has_value();
  }
  return len;
}

}  // namespace vyn::ast::detail
