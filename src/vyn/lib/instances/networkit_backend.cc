// The query engine compiled for NetworKitBackend (class NetworKitGraph):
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
VYN_EVALUATOR_INSTANCES(, NetworKitBackend)
VYN_MATCHER_INSTANCES(, NetworKitBackend)
VYN_PROJECTION_INSTANCES(, NetworKitBackend)
VYN_PROCEDURES_INSTANCES(, NetworKitBackend)
VYN_CREATE_INSTANCES(, NetworKitBackend)
VYN_REMOVE_INSTANCES(, NetworKitBackend)
VYN_FOREACH_INSTANCES(, NetworKitBackend)
VYN_CLAUSE_LOOP_INSTANCES(, NetworKitBackend)
VYN_STATEMENT_INSTANCES(, NetworKitBackend)
VYN_PIPELINE_INSTANCES(, NetworKitBackend)
}  // namespace vyn
