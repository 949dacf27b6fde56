// The function registry of a test that runs clauses, the matcher or the
// evaluator without a plan: it holds the choices the enabled rules make for
// a statement (statement_choices), as the clause loop hands it a plan's.
#pragma once

#include "vyn/executor/functions/registry.h"
#include "vyn/executor/optimizer/optimizer.h"

namespace vyn::test_support {

inline FunctionRegistry planned_registry() {
  FunctionRegistry functions;
  functions.use_choices(statement_choices());
  return functions;
}

}  // namespace vyn::test_support
