// The query engine compiled for DigraphStore (classes CommunityGraph and ToolkitGraph):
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
VYN_EVALUATOR_INSTANCES(, DigraphStore)
VYN_MATCHER_INSTANCES(, DigraphStore)
VYN_PROJECTION_INSTANCES(, DigraphStore)
VYN_PROCEDURES_INSTANCES(, DigraphStore)
VYN_CREATE_INSTANCES(, DigraphStore)
VYN_REMOVE_INSTANCES(, DigraphStore)
VYN_FOREACH_INSTANCES(, DigraphStore)
VYN_CLAUSE_LOOP_INSTANCES(, DigraphStore)
VYN_STATEMENT_INSTANCES(, DigraphStore)
VYN_PIPELINE_INSTANCES(, DigraphStore)
}  // namespace vyn
