/*
 * Renders error values as text and converts parse errors to and from the form a QueryError stores.
 * Wrapping flattens a ParseError into a kind byte and two strings, and parse_error() rebuilds it
 * whenever its text is wanted. EngineError adds nothing of its own and forwards to the alternative
 * it holds.
 */
#include "vyn/result/error.h"

#include <format>

namespace vyn {

std::string ParseError::to_string() const {
  switch (kind_) {
    case Kind::Syntax: return "Parse error: " + a_;
    case Kind::UnexpectedRule: return std::format("Unexpected rule: expected {}, found {}", a_, b_);
    case Kind::MissingElement: return "Missing required element: " + a_;
    case Kind::IntegerOverflow: return "Integer overflow: " + a_;
  }
  // Reached only if kind_ holds no named enumerator. With no default label, compilers can warn
  // when a new kind lacks a case.
  return {};
}

// For example, unexpected_rule("expr", "where") becomes kind_ Parse, a_ "expr", b_ "where" and
// parse_kind_ 1.
QueryError QueryError::parse(ParseError e) {
  QueryError q{Kind::Parse, e.first(), e.second()};
  q.parse_kind_ = static_cast<std::uint8_t>(e.kind());
  return q;
}

// Goes through the factories because ParseError's constructor is private. Kinds with one field
// ignore b_, which is empty for them.
ParseError QueryError::parse_error() const {
  switch (static_cast<ParseError::Kind>(parse_kind_)) {
    case ParseError::Kind::Syntax: return ParseError::syntax(a_);
    case ParseError::Kind::UnexpectedRule: return ParseError::unexpected_rule(a_, b_);
    case ParseError::Kind::MissingElement: return ParseError::missing_element(a_);
    case ParseError::Kind::IntegerOverflow: return ParseError::integer_overflow(a_);
  }
  return ParseError::syntax(a_);
}

std::string QueryError::to_string() const {
  switch (kind_) {
    // The inner text keeps its own prefix: an overflow of 99999999999999999999 reads "Parse error:
    // Integer overflow: 99999999999999999999".
    case Kind::Parse: return "Parse error: " + parse_error().to_string();
    case Kind::Type: return "Type error: " + a_;
    case Kind::InvalidOperator: return std::format("Cannot apply operator {} to {} and {}", a_, b_, c_);
    case Kind::TypeMismatch: return std::format("Expected {}, got {}", a_, b_);
    case Kind::Incomparable: return std::format("Cannot compare {} and {}", a_, b_);
    case Kind::InvalidArgument: return "Invalid argument: " + a_;
    case Kind::UnknownFunction: return "Unknown function: " + a_;
    case Kind::UnknownProcedure: return "Unknown procedure: " + a_;
    case Kind::VariableNotFound: return "Variable not found: " + a_;
    case Kind::PropertyNotFound: return "Property not found: " + a_;
    case Kind::LabelNotFound: return "Label not found: " + a_;
    case Kind::NodeNotFound: return std::format("Node not found: {}", number_);
    case Kind::RelationshipNotFound: return std::format("Relationship not found: {}", number_);
    case Kind::ConstraintViolation: return "Constraint violation: " + a_;
    case Kind::Delete: return "Delete error: " + a_;
    case Kind::DivisionByZero: return "Division by zero";
    case Kind::InvalidRegex: return "Invalid regex pattern: " + a_;
    // index_ is signed and number_ holds the size, so index -5 in a list of 3 prints "-5 for size
    // 3".
    case Kind::IndexOutOfBounds: return std::format("Index out of bounds: {} for size {}", index_, number_);
    case Kind::Aggregation: return "Aggregation error: " + a_;
    case Kind::Path: return "Path error: " + a_;
    case Kind::ProcedureNotFound: return "Procedure not found: " + a_;
    case Kind::Internal: return "Internal error: " + a_;
    case Kind::PropertyAccess: return std::format("Cannot access property '{}' on {}", a_, b_);
    case Kind::InvalidIndex: return std::format("Cannot index {} with {}", a_, b_);
    case Kind::ArgumentCount:
      // The expected count is stored second but printed first: argument_count("substring", "2 or
      // 3", 1) gives "Expected 2 or 3 arguments for function 'substring', got 1".
      return std::format("Expected {} arguments for function '{}', got {}", b_, a_, number_);
    case Kind::PatternMatch: return "Pattern matching failed: " + a_;
    case Kind::GraphOperation: return "Graph operation failed: " + a_;
    case Kind::PartitionMismatch: return "Partition mismatch: " + a_;
    case Kind::OutOfMemory: return "out of memory while running the query";
    case Kind::Interrupted: return "query interrupted";
    case Kind::Stopped: return "query stopped early";
  }
  return {};
}

std::string EngineError::to_string() const {
  // is_parse() must choose the accessor, since std::get throws on the wrong alternative.
  return is_parse() ? as_parse().to_string() : as_query().to_string();
}

}  // namespace vyn
