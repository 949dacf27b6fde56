// The expression evaluator for PropertyGraph (class Graph and the module
// function execute).
#include "vyn/executor/evaluator/evaluator.h"

namespace vyn {
VYN_EVALUATOR_INSTANCES(, PropertyGraph)
}  // namespace vyn
