// Constant subexpressions of a statement, made once instead of per row.
//
// fold_constant gives the value of an expression that reads nothing of the
// row: literals, present parameters, lists and maps of constants, the
// operators on them (but AND and OR) and calls of pure built-in functions
// (FunctionEntry::pure) on them. It evaluates as the evaluator does
// (operands left to right, the first failure returned), so a failure it
// finds is the one the evaluator would raise; the caller raises it only
// where a row reaches the expression.
//
// MembershipSet answers `x IN list` for a constant list through a hash set
// of its scalar elements, exactly as membership() scans: Integers and
// Floats equal by numeric value (1 = 1.0), NaN equals nothing, Strings by
// their bytes, a Null element turns a miss into Null. A candidate that is
// no scalar (a list, a map, a node, a temporal value ...) is not answered:
// the caller scans.
//
// ConstantFolds keeps, per query, the folded calls (by their binding
// number, which copies of a call share) and the sets of IN lists (by the
// list's parameter name or call number).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vyn/ast/syntax_tree.h"
#include "vyn/executor/functions/registry.h"
#include "vyn/executor/scope.h"
#include "vyn/result/error.h"
#include "vyn/result/value.h"

namespace vyn {

// The value of `e` when it is constant (see above); none when it reads
// anything else, names no pure function, or nests too deep.
std::optional<QueryResultOr<Value>> fold_constant(const ast::Expression& e, const Scope& scope,
                                                  const FunctionRegistry& functions);

// The value of a constant call `e` of the built-in functions that does not
// fail, for planning (a filter or an index lookup by it); none for
// anything else, and where the statement does not fold constant calls.
std::optional<Value> folded_call_value(const ast::Expression& e, const Scope& scope, const EngineChoices& choices);

class MembershipSet {
 public:
  // The set of the scalar elements of `list`, a List.
  explicit MembershipSet(Value list);
  // candidate IN list as membership() gives it; none for a candidate that
  // is not Null, a number, a String or a Boolean.
  std::optional<Value> find(const Value& candidate) const;

 private:
  // Numbers by the bits of their value as a double (-0.0 as 0.0): equal
  // numbers share a key; operator== decides within it.
  Value list_;  // held: the set points into it
  std::unordered_map<std::uint64_t, std::vector<const Value*>> numbers_;
  std::unordered_set<std::string_view, StringHash, std::equal_to<>> strings_;
  bool has_true_ = false, has_false_ = false, has_null_ = false, empty_ = true;
};

// What a call folded to.
struct FoldedCall {
  bool constant = false;  // false: evaluate the call per row
  QueryResultOr<Value> value = Value();
};

class ConstantFolds {
 public:
  // The fold of `call` in `scope` (made at the first ask). REQUIRES: the
  // call is bound (call.binding names it in the query's bindings).
  const FoldedCall& call(const ast::FunctionCall& call, const Scope& scope, const FunctionRegistry& functions);
  // The set of the constant list `list_expression` folds to, or nullptr
  // where it is not a list of a parameter or a folded call (made at the
  // first ask, kept with the value it files).
  const MembershipSet* set_of(const ast::Expression& list_expression, const Scope& scope,
                              const FunctionRegistry& functions);

 private:
  struct Filed {
    bool made = false;
    std::unique_ptr<MembershipSet> set;  // none: not a constant List
  };
  // By call number; null until asked.
  std::vector<std::unique_ptr<FoldedCall>> calls_;
  std::vector<Filed> call_sets_;
  std::unordered_map<std::string, Filed> parameter_sets_;
};

}  // namespace vyn
