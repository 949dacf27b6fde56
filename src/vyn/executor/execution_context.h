// ExecutionContext: the per-query state that every executor function
// receives: the store the query runs on (borrowed exclusively for the whole
// query), the function registry, the registry of the built-in procedures
// and the query's parameters.
//
// QueryResult: what a query part, a statement and the whole pipeline return:
// the result columns, the rows and the change record.
//
// The query pipeline makes one context per call, fills the parameters once,
// hands the registry the script's function bindings (use_bindings) and
// shares the context by every statement of the script. Generic over the
// store; one query on one thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vyn/executor/builtin_procedures.h"
#include "vyn/executor/evaluator/evaluator.h"
#include "vyn/executor/functions/registry.h"
#include "vyn/executor/mutation_log.h"
#include "vyn/executor/procedure.h"
#include "vyn/executor/record.h"
#include "vyn/executor/scope.h"
#include "vyn/graph/backend.h"

namespace vyn {

struct QueryResult {
  std::vector<std::string> columns;
  Records rows;
  MutationLog changes;
};

template <GraphBackend G>
struct ExecutionContext {
  G& graph;
  FunctionRegistry functions;

  // Immutable once the pipeline has filled it; every Scope of the query
  // shares it instead of copying it.
  std::shared_ptr<const ParameterMap> parameters;

  // The built-in procedures and functions and the given parameters.
  ExecutionContext(G& g, ParameterMap params)
      : graph(g), parameters(std::make_shared<const ParameterMap>(std::move(params))) {}
  ExecutionContext(const ExecutionContext&) = delete;
  ExecutionContext& operator=(const ExecutionContext&) = delete;

  // The procedures CALL reaches: the built-ins, made once per store type
  // and shared by every query, unless use_procedures() handed others.
  const ProcedureRegistry<G>& procedures() const { return *procedures_; }
  // `registry` must outlive the context.
  void use_procedures(const ProcedureRegistry<G>& registry) { procedures_ = &registry; }

  // The evaluation environment: the store and the functions.
  EvalEnv<G> env() const { return EvalEnv<G>{graph, functions}; }
  // A scope holding the parameters and one empty variable map.
  Scope new_scope() const { return Scope(parameters); }

 private:
  const ProcedureRegistry<G>* procedures_ = &builtin_procedures<G>();
};

}  // namespace vyn
