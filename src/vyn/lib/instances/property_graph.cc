// The query engine compiled for PropertyGraph (class Graph and the module function execute):
// every module's entry points, declared extern template in the module
// headers. One file per store rather than one per store and module: the
// modules share most of their headers and the clause loop instantiates the
// matcher and the projection anyway, so split files cost twice the compile
// time for no parallelism a two-core build could use.
#include "vyn/executor/builtin_procedures.h"
#include "vyn/executor/evaluator/evaluator.h"
#include "vyn/executor/projection/projection.h"
#include "vyn/executor/statement_runner.h"
#include "vyn/lib/pipeline.h"

namespace vyn {
VYN_EVALUATOR_INSTANCES(, PropertyGraph)
VYN_MATCHER_INSTANCES(, PropertyGraph)
VYN_PROJECTION_INSTANCES(, PropertyGraph)
VYN_PROCEDURES_INSTANCES(, PropertyGraph)
VYN_CREATE_INSTANCES(, PropertyGraph)
VYN_REMOVE_INSTANCES(, PropertyGraph)
VYN_FOREACH_INSTANCES(, PropertyGraph)
VYN_CLAUSE_LOOP_INSTANCES(, PropertyGraph)
VYN_STATEMENT_INSTANCES(, PropertyGraph)
VYN_PIPELINE_INSTANCES(, PropertyGraph)
}  // namespace vyn
