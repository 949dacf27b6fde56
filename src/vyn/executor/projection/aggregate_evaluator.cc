#include "vyn/executor/projection/aggregate_evaluator.h"

#include <string>

namespace vyn {

QueryResultOr<Value> apply_operator_to_values(ast::BinaryOperator op, Value left, Value right, RegexCache* cache) {
  using Op = ast::BinaryOperator;
  if (op == Op::And || op == Op::Or) {
    const bool is_and = op == Op::And;
    if (!left.is_null() && is_truthy(left) != is_and) return Value::boolean(!is_and);
    if (left.is_null()) {
      if (right.is_bool() && right.as_bool() != is_and) return Value::boolean(!is_and);
      return Value();
    }
    if (right.is_null()) return Value();
    return Value::boolean(is_truthy(right));
  }
  return apply_binary_operator(op, std::move(left), std::move(right), cache);
}

namespace aggregate_detail {

QueryError expected_list(std::string_view where, const Value& v) {
  return QueryError::type("Expected list in " + std::string(where) + ", got " + std::string(v.type_name()));
}

QueryResultOr<Value> endpoint_only(bool start, FunctionArgs args) {
  const std::string fname = start ? "startNode" : "endNode";
  if (args.size() != 1) return std::unexpected(QueryError::invalid_argument(fname + "() requires exactly 1 argument"));
  const Value& a = args.front();
  if (a.is_null()) return Value();
  if (!a.is_relationship()) {
    return std::unexpected(QueryError::type(fname + "() requires a relationship, got " + std::string(a.type_name())));
  }
  NodeValue n;
  n.id = start ? a.as_relationship().start_node_id : a.as_relationship().end_node_id;
  return Value(std::move(n));
}

}  // namespace aggregate_detail
}  // namespace vyn
