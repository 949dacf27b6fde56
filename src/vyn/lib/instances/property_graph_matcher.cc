// The pattern matcher and EXISTS subqueries, as the evaluator calls them, for
// PropertyGraph (class Graph and the module function execute).
#include "vyn/executor/evaluator/evaluator.h"

namespace vyn {
VYN_MATCHER_INSTANCES(, PropertyGraph)
}  // namespace vyn
