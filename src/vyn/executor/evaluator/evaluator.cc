/*
 * Holds the parts of expression evaluation that do not depend on the store type: error builders,
 * literal and map values, and the lookup of a called function. Resolution lower-cases the call's
 * dotted name, tries startNode and endNode, then asks the registry. The unknown-function error
 * spells the name through the same helper, so both agree on it.
 */
#include "vyn/executor/evaluator/evaluator.h"

#include <format>

namespace vyn::eval_detail {

QueryError too_deep_error() {
  return QueryError::invalid_argument(
      std::format("Expression nested too deeply to evaluate (more than {} levels, or too little stack left)",
                  kMaxEvaluationDepth));
}

QueryError expected_list_error(const Value& v) {
  return QueryError::type(std::format("Expected list, got {}", v.type_name()));
}

Value map_value(const ast::ExpressionMap& map, ValueList values) {
  ValueMap out;
  out.reserve(values.size());
  // Values pair with entries by position, so they must not outnumber map.entries; assigning makes
  // {a: 1, a: 2} end with a = 2.
  for (std::size_t k = 0; k < values.size(); ++k) out.insert_or_assign(map.entries[k].first, std::move(values[k]));
  return Value::map(std::move(out));
}

QueryError parameter_not_found(const std::string& name) {
  return QueryError::variable_not_found("parameter $" + name);
}

std::string_view lower_qualified_name(const ast::FunctionCall& call, std::array<char, 96>& buffer,
                                      std::string& fallback) {
  std::size_t len = call.name.size();
  bool ascii = true;
  auto scan = [&](const std::string& s) {
    for (unsigned char c : s) ascii = ascii && c < 0x80;
  };
  scan(call.name);
  for (const std::string& part : call.namespace_) {
    // One extra byte per part for its dot: parts "a", "bc" and name "f" need 1 + 2 + 3 = 6.
    len += part.size() + 1;
    scan(part);
  }
  if (ascii && len <= buffer.size()) {
    std::size_t pos = 0;
    auto put = [&](const std::string& s) {
      for (char c : s) buffer[pos++] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
    for (const std::string& part : call.namespace_) {
      put(part);
      buffer[pos++] = '.';
    }
    put(call.name);
    // The view points into the caller's buffer, with no terminating zero, so the buffer must
    // outlive it.
    return std::string_view(buffer.data(), pos);
  }
  fallback = lower_case_function_name(call.qualified_name());
  return fallback;
}

// Callers recognise these entries by address before calling through fn, which is null here.
const FunctionEntry kStartNodeEntry{nullptr, "startnode"};
const FunctionEntry kEndNodeEntry{nullptr, "endnode"};

QueryError unknown_function_error(const ast::FunctionCall& call) {
  std::array<char, 96> buffer;
  std::string fallback;
  // Copied into a string because the view refers to locals.
  return QueryError::unknown_function(std::string(lower_qualified_name(call, buffer, fallback)));
}

Value literal_value(const ast::Literal& literal) {
  switch (literal.kind()) {
    case ast::Literal::Kind::Null: return Value();
    case ast::Literal::Kind::Boolean: return Value::boolean(std::get<bool>(literal.value));
    case ast::Literal::Kind::Integer: return Value::integer(std::get<std::int64_t>(literal.value));
    case ast::Literal::Kind::Float: return Value::floating(std::get<double>(literal.value));
    case ast::Literal::Kind::String: return Value::string(std::get<SharedString>(literal.value));
  }
  return Value();
}

}  // namespace vyn::eval_detail

namespace vyn {

const FunctionEntry* resolve_function_call(const ast::FunctionCall& call, const FunctionRegistry& functions) {
  using eval_detail::kEndNodeEntry;
  using eval_detail::kStartNodeEntry;
  std::array<char, 96> buffer;
  std::string fallback;
  const std::string_view name = eval_detail::lower_qualified_name(call, buffer, fallback);
  // Only the bare name matches: x.startNode becomes "x.startnode" and goes to the registry.
  if (name == kStartNodeEntry.name) return &kStartNodeEntry;
  if (name == kEndNodeEntry.name) return &kEndNodeEntry;
  return functions.resolve(name);
}

}  // namespace vyn
