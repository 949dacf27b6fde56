// bind_functions: numbers every function call of a freshly built script and
// binds each to its entry in the built-in function table, once, before the
// script is cached and shared; running the script then reads each call's
// entry from the bindings instead of looking its name up.
//
// Who: prepare_script (vyn/lib/statement_cache.h), right after building.
//
// Nothing fails here: a name that names no function is bound to nothing, and
// the call fails with "Unknown function: ..." only when a row reaches it
// (over no rows the query returns nothing). Every call is reached: the
// expressions of every clause (FOREACH bodies and MERGE actions included),
// pattern property maps, EXISTS subqueries, pattern comprehensions and
// predicates. The walk is iterative, so expressions of any depth bind.
//
// The planner sits above the executor (it reads the function registry and
// the evaluator's name resolution) and below lib, which calls it.
#pragma once

#include <vector>

#include "vyn/ast/syntax_tree.h"
#include "vyn/executor/functions/registry.h"

namespace vyn {

// Sets FunctionCall::binding of every call in `statements` and returns the
// bindings those numbers index. Calls beyond the 2^32 - 1 a binding can
// number stay unbound (looked up where they are evaluated).
//
// `plain_names`: the caller knows that no name of the script was written in
// backquotes, so only a projection item's column can bind a name holding a
// dot; then every property read `v.key` that no such column can answer is
// marked column_free (none is in a script that calls a procedure).
FunctionBindings bind_functions(std::vector<ast::Statement>& statements, bool plain_names = false);

}  // namespace vyn
