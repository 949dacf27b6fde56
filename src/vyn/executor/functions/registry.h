// Function registry: the built-in scalar functions by lower-case name, and
// the one call path through which the evaluator reaches them.
//
// Who uses it:
// - every function family (graph, string, list, math, temporal) registers its
//   functions into a FunctionTable through its register_*_functions hook;
// - ExecutionContext owns one FunctionRegistry per query run;
// - the binder (vyn/planner/binder.h) resolves every call of a
//   script to its FunctionEntry once, when the script is prepared, into the
//   script's FunctionBindings; the pipeline hands those to the query's
//   registry (use_bindings), and the expression evaluator calls the bound
//   entry with the evaluated arguments (a call without a binding is looked
//   up by its lower-cased dotted name where it is evaluated);
// - the aggregate evaluator asks is_aggregate_function.
//
// The table of built-ins is built once per process (thread-safe) and only read
// afterwards; a FunctionRegistry is a cheap handle to it plus the per-query
// scratch state of the evaluator (the compiled regular expressions). A
// registry belongs to one query on one thread.
//
// Adding a family: define `void register_<family>_functions(FunctionTable&)`
// (declared below; families: scalar, string, list, math, temporal) in the
// family's own .cc, and call it from `builtin_function_table` in registry.cc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vyn/executor/engine_choices.h"
#include "vyn/executor/scope.h"
#include "vyn/result/error.h"
#include "vyn/result/value.h"

namespace vyn {

class ConstantFolds;
class RegexCache;
class SubqueryPlans;
class SubqueryClausePlans;

// The evaluated arguments of a call, in call order. The function owns them.
using FunctionArgs = std::vector<Value>;

// A built-in scalar function: sees nothing but its arguments (no graph, row,
// scope or parameters). Arity and kind checks happen inside the function.
using BuiltinFunction = QueryResultOr<Value> (*)(FunctionArgs args);

// What a function name resolves to: the function and its lower-case name.
// `fn` is nullptr only in the evaluator's own entries (startNode, endNode,
// which it answers itself). Entries of a table keep their address while the
// table lives, so a binding can point at its entry.
struct FunctionEntry {
  BuiltinFunction fn = nullptr;
  std::string name;
  // The result depends on nothing but the arguments (no clock, no random
  // source, no store): a call over constants may be made once per
  // statement. Only the built-ins listed in registry.cc are.
  bool pure = false;
};

// Name -> function table. Names are stored lower-case.
class FunctionTable {
 public:
  // Registers `fn` under `name`, lower-cased; a later registration under the
  // same name replaces the earlier one (and is not pure).
  void add(std::string_view name, BuiltinFunction fn);
  // Marks the functions registered under these lower-case names pure.
  void mark_pure(std::span<const std::string_view> lower_names);
  // The function registered under exactly `lower_name`, or nullptr.
  BuiltinFunction find(std::string_view lower_name) const;
  // The entry registered under exactly `lower_name` (with a function), or
  // nullptr.
  const FunctionEntry* find_entry(std::string_view lower_name) const;
  std::size_t size() const { return functions_.size(); }

 private:
  std::unordered_map<std::string, FunctionEntry, StringHash, std::equal_to<>> functions_;
};

// Family hooks (defined by each family's own file).
void register_scalar_functions(FunctionTable& table);
void register_string_functions(FunctionTable& table);
void register_list_functions(FunctionTable& table);
void register_math_functions(FunctionTable& table);
void register_temporal_functions(FunctionTable& table);

// The process-wide table of every built-in function that is linked in.
const FunctionTable& builtin_function_table();

// The functions of one prepared script, bound once against the built-in
// table: entry i is what the call numbered i (ast::FunctionCall::binding)
// names, nullptr where its name named no function when it was bound (such a
// call is looked up again where it is evaluated, and fails there). Filled by
// the binder before the script is shared, only read afterwards.
class FunctionBindings {
 public:
  // Numbers the next call, bound to `entry` (nullptr: unknown); its index.
  std::uint32_t add(const FunctionEntry* entry);
  // The entry of the call numbered `index`; nullptr when unknown, or when no
  // call of these bindings has that number.
  const FunctionEntry* entry(std::uint32_t index) const {
    return index < entries_.size() ? entries_[index] : nullptr;
  }
  std::size_t size() const { return entries_.size(); }

  // Whether the script may name a variable beginning with "__" (the
  // matcher's working bindings are readable only by name).
  void note_hidden_name() { names_hidden_ = true; }
  bool names_hidden() const { return names_hidden_; }

 private:
  std::vector<const FunctionEntry*> entries_;
  bool names_hidden_ = false;
};

class FunctionRegistry {
 public:
  // The built-in functions.
  FunctionRegistry();
  // A registry over another table (tests); `table` must outlive it.
  explicit FunctionRegistry(const FunctionTable& table);
  ~FunctionRegistry();
  FunctionRegistry(FunctionRegistry&&) noexcept;
  FunctionRegistry(const FunctionRegistry&) = delete;
  FunctionRegistry& operator=(const FunctionRegistry&) = delete;

  // Calls the function registered under the lower-cased `name` with `args`.
  // An unknown name fails with UnknownFunction carrying `name` as passed.
  QueryResultOr<Value> call(std::string_view name, FunctionArgs args) const;

  // The function under the lower-cased `name`, or nullptr.
  BuiltinFunction lookup(std::string_view name) const;
  // The entry under the lower-cased `name`, or nullptr.
  const FunctionEntry* resolve(std::string_view name) const;
  // Answers the calls of the script being run from `bindings` (nullptr:
  // none). Taken only when this registry reads the built-in table, the
  // one bindings are made against; `bindings` must outlive the query.
  void use_bindings(const FunctionBindings* bindings) { bindings_ = builtin_ ? bindings : nullptr; }
  // The entry the call numbered `index` was bound to; nullptr without
  // bindings, for a call they do not know, or one bound to no function.
  const FunctionEntry* bound_entry(std::uint32_t index) const {
    return bindings_ != nullptr ? bindings_->entry(index) : nullptr;
  }
  // Whether the running script may read a variable beginning with "__"
  // (true without bindings: nothing is known of the script).
  bool may_name_hidden() const { return bindings_ == nullptr || bindings_->names_hidden(); }

  // The techniques the running statement may use, as its plan chose them
  // (engine_choices.h); every one off until a plan hands its choices over.
  // `store_fixed`: the statement changes nothing in the store
  // (ClausePlan::changes_nothing).
  void use_choices(const EngineChoices& choices, bool store_fixed = false) {
    choices_ = choices;
    store_fixed_ = store_fixed;
  }
  const EngineChoices& choices() const { return choices_; }
  // Whether the store stays as it is while the running statement runs: a
  // walker kept for the statement may keep what it learns of it.
  bool store_fixed() const { return store_fixed_; }
  // The plans of the running statement's EXISTS subqueries, held by its
  // plan (plan/clause_plan.h); nullptr: none kept, a subquery is planned
  // where it runs.
  void use_subquery_clause_plans(const SubqueryClausePlans* plans) { subquery_clause_plans_ = plans; }
  const SubqueryClausePlans* subquery_clause_plans() const { return subquery_clause_plans_; }

  // Compiled regular expressions of this query (evaluator scratch state).
  RegexCache& regex_cache() const;
  // Nesting depth of the evaluations running for this query (evaluator
  // scratch state; bounds the recursion across nested evaluator calls).
  int& evaluation_depth() const { return evaluation_depth_; }
  // Plans of the subqueries and pattern comprehensions of this query
  // (subquery_plans.h); nullptr without bindings, where nothing says the
  // syntax tree being evaluated outlives the query (plans are kept by the
  // address of their node).
  SubqueryPlans* subquery_plans() const;
  // The constant calls and IN lists of this query folded so far
  // (constant_folds.h); nullptr without bindings (they are kept by call
  // number) or where the statement does not fold constant calls.
  ConstantFolds* constant_folds() const;

 private:
  const FunctionTable* table_;
  bool builtin_;
  const FunctionBindings* bindings_ = nullptr;
  EngineChoices choices_;
  bool store_fixed_ = false;
  const SubqueryClausePlans* subquery_clause_plans_ = nullptr;
  mutable std::unique_ptr<RegexCache> regex_cache_;
  mutable int evaluation_depth_ = 0;
  mutable std::unique_ptr<SubqueryPlans> subquery_plans_;
  mutable std::unique_ptr<ConstantFolds> constant_folds_;
};

// Lower-case form of a function name: full Unicode lower-casing, with a fast
// path for ASCII names.
std::string lower_case_function_name(std::string_view name);

// Whether `text` with its ASCII letters lower-cased is `lower`.
bool equals_ascii_lower(std::string_view text, std::string_view lower);

// True when the lower-cased `name` is one of the ten aggregate functions
// (count, sum, avg, min, max, collect, stdev, stdevp, percentilecont,
// percentiledisc).
bool is_aggregate_function(std::string_view name);

}  // namespace vyn
