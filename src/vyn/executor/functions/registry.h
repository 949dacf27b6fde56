// Function registry: the built-in scalar functions by lower-case name, and
// the one call path through which the evaluator reaches them.
//
// Who uses it:
// - every function family (graph, string, list, math, temporal) registers its
//   functions into a FunctionTable through its register_*_functions hook;
// - ExecutionContext owns one FunctionRegistry per query run;
// - the expression evaluator resolves a call's lower-cased dotted name to
//   its FunctionEntry once per call site and calls the function with the
//   evaluated arguments;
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
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vyn/result/error.h"
#include "vyn/result/value.h"

namespace vyn {

class RegexCache;

// The evaluated arguments of a call, in call order. The function owns them.
using FunctionArgs = std::vector<Value>;

// A built-in scalar function: sees nothing but its arguments (no graph, row,
// scope or parameters). Arity and kind checks happen inside the function.
using BuiltinFunction = QueryResultOr<Value> (*)(FunctionArgs args);

// What a function name resolves to: the function and its lower-case name.
// `fn` is nullptr only in the evaluator's own entries (startNode, endNode,
// which it answers itself). Entries of a table keep their address while the
// table lives, so a call can remember its entry (ast::CallResolution).
struct FunctionEntry {
  BuiltinFunction fn = nullptr;
  std::string name;
};

// Name -> function table. Names are stored lower-case.
class FunctionTable {
 public:
  // Registers `fn` under `name`, lower-cased; a later registration under the
  // same name replaces the earlier one.
  void add(std::string_view name, BuiltinFunction fn);
  // The function registered under exactly `lower_name`, or nullptr.
  BuiltinFunction find(std::string_view lower_name) const;
  // The entry registered under exactly `lower_name` (with a function), or
  // nullptr.
  const FunctionEntry* find_entry(std::string_view lower_name) const;
  std::size_t size() const { return functions_.size(); }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, FunctionEntry, Hash, std::equal_to<>> functions_;
};

// Family hooks (defined by each family's own file).
void register_scalar_functions(FunctionTable& table);
void register_string_functions(FunctionTable& table);
void register_list_functions(FunctionTable& table);
void register_math_functions(FunctionTable& table);
void register_temporal_functions(FunctionTable& table);

// The process-wide table of every built-in function that is linked in.
const FunctionTable& builtin_function_table();

class FunctionRegistry {
 public:
  // The built-in functions.
  FunctionRegistry();
  // A registry over another table (tests); `table` must outlive it.
  explicit FunctionRegistry(const FunctionTable& table);
  ~FunctionRegistry();
  FunctionRegistry(FunctionRegistry&&) noexcept;
  FunctionRegistry& operator=(FunctionRegistry&&) noexcept;
  FunctionRegistry(const FunctionRegistry&) = delete;
  FunctionRegistry& operator=(const FunctionRegistry&) = delete;

  // Calls the function registered under the lower-cased `name` with `args`.
  // An unknown name fails with UnknownFunction carrying `name` as passed.
  QueryResultOr<Value> call(std::string_view name, FunctionArgs args) const;

  // The function under the lower-cased `name`, or nullptr.
  BuiltinFunction lookup(std::string_view name) const;
  // The entry under the lower-cased `name`, or nullptr.
  const FunctionEntry* resolve(std::string_view name) const;
  // True when this registry reads the process-wide table of built-ins,
  // whose entries live as long as the process: only then may a call
  // remember what its name resolved to.
  bool reads_builtin_table() const { return builtin_; }

  // Compiled regular expressions of this query (evaluator scratch state).
  RegexCache& regex_cache() const;
  // Nesting depth of the evaluations running for this query (evaluator
  // scratch state; bounds the recursion across nested evaluator calls).
  int& evaluation_depth() const { return evaluation_depth_; }

 private:
  const FunctionTable* table_;
  bool builtin_;
  mutable std::unique_ptr<RegexCache> regex_cache_;
  mutable int evaluation_depth_ = 0;
};

// Lower-case form of a function name: full Unicode lower-casing, with a fast
// path for ASCII names.
std::string lower_case_function_name(std::string_view name);

// True when the lower-cased `name` is one of the ten aggregate functions
// (count, sum, avg, min, max, collect, stdev, stdevp, percentilecont,
// percentiledisc).
bool is_aggregate_function(std::string_view name);

}  // namespace vyn
