// The update clauses' executors for PropertyGraph, compiled once in
// clause_instances.cc: a clause test that includes this header calls that
// copy instead of compiling the executor again (and FOREACH, which runs every
// update clause, all of them).
#pragma once

#include <span>
#include <string>
#include <vector>

#include "vyn/executor/clauses/delete.h"
#include "vyn/executor/clauses/foreach.h"
#include "vyn/executor/clauses/merge.h"
#include "vyn/executor/clauses/set.h"
#include "vyn/graph/property_graph.h"

namespace vyn {

#define VYN_TEST_CLAUSE_INSTANCES(KW, G)                                                                                \
  KW template QueryResultOr<Records> execute_delete_clause<G>(G&, const FunctionRegistry&, const ast::DeleteClause&,    \
                                                              const Scope&, Records, MutationLog&);                     \
  KW template QueryResultOr<Records> execute_set_clause<G>(G&, const FunctionRegistry&, std::span<const ast::SetItem>,  \
                                                           const Scope&, Records, MutationLog&, bool);                  \
  KW template QueryResultOr<Records> execute_merge_clause<G>(G&, const FunctionRegistry&, const ast::MergeClause&,      \
                                                             const Scope&, Records, MutationLog&, bool,                 \
                                                             const std::vector<std::string>*);                          \
  KW template QueryResultOr<Records> execute_update_clause<G, ast::ForeachClause>(                                      \
      G&, const FunctionRegistry&, const ast::ForeachClause&, const Scope&, Records, MutationLog&, bool, int,           \
      const std::vector<std::string>*);
VYN_TEST_CLAUSE_INSTANCES(extern, PropertyGraph)

}  // namespace vyn
