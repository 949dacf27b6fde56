// bind_statements: the binder's pass over a freshly built script, once,
// before the script is cached and shared. It decides, from the text alone,
// what running the script would otherwise find out by name row after row:
//
// - Function calls. Every call is numbered and bound to its entry in the
//   built-in function table; running the script reads each call's entry
//   from the bindings instead of looking its name up. A name that names no
//   function is bound to nothing, and the call fails with "Unknown
//   function: ..." only when a row reaches it (over no rows the query
//   returns nothing).
// - Property reads `v.key` (v a variable). A binding named "v.key" (the
//   column of a projection item written `v.key` or aliased AS `v.key`, or a
//   backquoted variable) answers such a read before the property does. A
//   read is marked column_free where no such binding can be visible when it
//   is evaluated: the evaluator and the compiled expressions then read the
//   property straight away and build no dotted name per row. A projection's
//   columns are visible to the clauses after it, to its own ORDER BY, WHERE,
//   SKIP and LIMIT, and inside the subqueries and pattern expressions of
//   those (never to its own items, which are evaluated over the row before
//   it). Backquoted variables (patterns, UNWIND, FOREACH, YIELD,
//   comprehensions, reduce, quantifiers) count everywhere in the script. A
//   procedure call that yields columns the text does not name (no YIELD,
//   YIELD *) leaves every read of its statement to be looked up.
//
// Every expression is reached: the expressions of every clause (FOREACH
// bodies and MERGE actions included), pattern property maps, EXISTS
// subqueries, pattern comprehensions and predicates. The walk is iterative,
// so expressions and subqueries of any depth bind.
//
// Who: prepare_script (vyn/lib/statement_cache.h), right after building.
// Nothing fails here.
//
// The planner sits above the executor (it reads the function registry, the
// evaluator's name resolution and the projection's column names) and below
// lib, which calls it.
#pragma once

#include <vector>

#include "vyn/ast/syntax_tree.h"
#include "vyn/executor/functions/registry.h"

namespace vyn {

// Binds `statements` as above: sets FunctionCall::binding of every call and
// PropertyAccess::column_free of every read `v.key`, and returns the
// bindings the calls' numbers index. Calls beyond the 2^32 - 1 a binding can
// number stay unbound (looked up where they are evaluated).
FunctionBindings bind_statements(std::vector<ast::Statement>& statements);

}  // namespace vyn
