// The statement runner, the clause loop and the updating clauses for
// PropertyGraph (class Graph and the module function execute).
#include "vyn/executor/statement_runner.h"

namespace vyn {
VYN_STATEMENT_INSTANCES(, PropertyGraph)
VYN_CLAUSE_LOOP_INSTANCES(, PropertyGraph)
VYN_CREATE_INSTANCES(, PropertyGraph)
VYN_REMOVE_INSTANCES(, PropertyGraph)
VYN_FOREACH_INSTANCES(, PropertyGraph)
}  // namespace vyn
