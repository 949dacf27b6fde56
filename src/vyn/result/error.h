// Engine errors: ParseError (query text the grammar or the syntax-tree builder
// rejects), QueryError (every failure of execution, stores and persistence)
// and EngineError (either of them, what the query pipeline returns).
//
// Errors are plain values: built by kind with their fields, moved around in
// std::expected, never thrown. Each has exactly one text form (to_string),
// which is user-visible and fixed.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <variant>

namespace vyn {

class ParseError {
 public:
  enum class Kind : std::uint8_t { Syntax, UnexpectedRule, MissingElement, IntegerOverflow };

  // `rendered` is the parser's own rendering of the failure.
  static ParseError syntax(std::string rendered) { return ParseError{Kind::Syntax, std::move(rendered), {}}; }
  static ParseError unexpected_rule(std::string expected, std::string found) {
    return ParseError{Kind::UnexpectedRule, std::move(expected), std::move(found)};
  }
  static ParseError missing_element(std::string element) {
    return ParseError{Kind::MissingElement, std::move(element), {}};
  }
  static ParseError integer_overflow(std::string literal) {
    return ParseError{Kind::IntegerOverflow, std::move(literal), {}};
  }

  Kind kind() const { return kind_; }
  // The first field: the syntax rendering, the expected rule, the element or
  // the literal; the second: the found rule.
  const std::string& first() const { return a_; }
  const std::string& second() const { return b_; }

  std::string to_string() const;
  friend bool operator==(const ParseError&, const ParseError&) = default;

 private:
  ParseError(Kind k, std::string a, std::string b) : kind_(k), a_(std::move(a)), b_(std::move(b)) {}
  Kind kind_;
  std::string a_, b_;
};

class QueryError {
 public:
  enum class Kind : std::uint8_t {
    Parse, Type, InvalidOperator, TypeMismatch, Incomparable, InvalidArgument,
    UnknownFunction, UnknownProcedure, VariableNotFound, PropertyNotFound,
    LabelNotFound, NodeNotFound, RelationshipNotFound, ConstraintViolation,
    Delete, DivisionByZero, InvalidRegex, IndexOutOfBounds, Aggregation, Path,
    ProcedureNotFound, Internal, PropertyAccess, InvalidIndex, ArgumentCount,
    PatternMatch, GraphOperation, PartitionMismatch, OutOfMemory, Interrupted, Stopped,
  };

  static QueryError parse(ParseError e);
  static QueryError type(std::string message) { return text(Kind::Type, std::move(message)); }
  static QueryError invalid_operator(std::string op, std::string left_type, std::string right_type) {
    return QueryError{Kind::InvalidOperator, std::move(op), std::move(left_type), std::move(right_type)};
  }
  static QueryError type_mismatch(std::string expected, std::string actual) {
    return QueryError{Kind::TypeMismatch, std::move(expected), std::move(actual)};
  }
  static QueryError incomparable(std::string left_type, std::string right_type) {
    return QueryError{Kind::Incomparable, std::move(left_type), std::move(right_type)};
  }
  static QueryError invalid_argument(std::string m) { return text(Kind::InvalidArgument, std::move(m)); }
  static QueryError unknown_function(std::string n) { return text(Kind::UnknownFunction, std::move(n)); }
  static QueryError unknown_procedure(std::string n) { return text(Kind::UnknownProcedure, std::move(n)); }
  static QueryError variable_not_found(std::string n) { return text(Kind::VariableNotFound, std::move(n)); }
  static QueryError property_not_found(std::string n) { return text(Kind::PropertyNotFound, std::move(n)); }
  static QueryError label_not_found(std::string l) { return text(Kind::LabelNotFound, std::move(l)); }
  static QueryError node_not_found(std::uint64_t id) { return number(Kind::NodeNotFound, id); }
  static QueryError relationship_not_found(std::uint64_t id) { return number(Kind::RelationshipNotFound, id); }
  static QueryError constraint_violation(std::string m) { return text(Kind::ConstraintViolation, std::move(m)); }
  static QueryError delete_error(std::string m) { return text(Kind::Delete, std::move(m)); }
  static QueryError division_by_zero() { return text(Kind::DivisionByZero, {}); }
  static QueryError invalid_regex(std::string m) { return text(Kind::InvalidRegex, std::move(m)); }
  static QueryError index_out_of_bounds(std::int64_t index, std::uint64_t size) {
    QueryError e{Kind::IndexOutOfBounds};
    e.index_ = index;
    e.number_ = size;
    return e;
  }
  static QueryError aggregation(std::string m) { return text(Kind::Aggregation, std::move(m)); }
  static QueryError path(std::string m) { return text(Kind::Path, std::move(m)); }
  static QueryError procedure_not_found(std::string n) { return text(Kind::ProcedureNotFound, std::move(n)); }
  static QueryError internal(std::string m) { return text(Kind::Internal, std::move(m)); }
  static QueryError property_access(std::string property, std::string target_type) {
    return QueryError{Kind::PropertyAccess, std::move(property), std::move(target_type)};
  }
  static QueryError invalid_index(std::string target_type, std::string index_type) {
    return QueryError{Kind::InvalidIndex, std::move(target_type), std::move(index_type)};
  }
  // `expected` is free text ("2 or 3"), inserted unchanged.
  static QueryError argument_count(std::string function, std::string expected, std::uint64_t actual) {
    QueryError e{Kind::ArgumentCount, std::move(function), std::move(expected)};
    e.number_ = actual;
    return e;
  }
  static QueryError pattern_match(std::string m) { return text(Kind::PatternMatch, std::move(m)); }
  static QueryError graph_operation(std::string m) { return text(Kind::GraphOperation, std::move(m)); }
  static QueryError partition_mismatch(std::string m) { return text(Kind::PartitionMismatch, std::move(m)); }
  // The query ran out of memory; what it built is released again.
  static QueryError out_of_memory() { return QueryError{Kind::OutOfMemory}; }
  // The query was stopped from outside (Ctrl-C).
  static QueryError interrupted() { return QueryError{Kind::Interrupted}; }
  // Inside a query's pipeline only: the rows a LIMIT takes are all in, so
  // the operators before it stop making rows. Never reaches the caller.
  static QueryError stopped() { return QueryError{Kind::Stopped}; }
  bool is_stopped() const { return kind_ == Kind::Stopped; }

  Kind kind() const { return kind_; }
  // The text fields in the order of their kind's field list.
  const std::string& field(int i) const { return i == 0 ? a_ : i == 1 ? b_ : c_; }
  std::int64_t index() const { return index_; }
  // The unsigned field: node or relationship id, size, or actual count.
  std::uint64_t number() const { return number_; }
  // The wrapped ParseError; REQUIRES: kind() == Kind::Parse.
  ParseError parse_error() const;

  std::string to_string() const;
  friend bool operator==(const QueryError&, const QueryError&) = default;

 private:
  explicit QueryError(Kind k, std::string a = {}, std::string b = {}, std::string c = {})
      : kind_(k), a_(std::move(a)), b_(std::move(b)), c_(std::move(c)) {}
  static QueryError text(Kind k, std::string m) { return QueryError{k, std::move(m)}; }
  static QueryError number(Kind k, std::uint64_t n) {
    QueryError e{k};
    e.number_ = n;
    return e;
  }

  Kind kind_;
  std::uint8_t parse_kind_ = 0;  // ParseError::Kind when kind_ == Parse
  std::string a_, b_, c_;
  std::int64_t index_ = 0;
  std::uint64_t number_ = 0;
};

// What the query pipeline and the persistence calls return on failure.
class EngineError {
 public:
  EngineError(ParseError e) : error_(std::move(e)) {}   // NOLINT: implicit by design
  EngineError(QueryError e) : error_(std::move(e)) {}   // NOLINT: implicit by design

  bool is_parse() const { return std::holds_alternative<ParseError>(error_); }
  const ParseError& as_parse() const { return std::get<ParseError>(error_); }
  const QueryError& as_query() const { return std::get<QueryError>(error_); }
  std::string to_string() const;
  friend bool operator==(const EngineError&, const EngineError&) = default;

 private:
  std::variant<ParseError, QueryError> error_;
};

template <class T>
using QueryResultOr = std::expected<T, QueryError>;

}  // namespace vyn
