// The projection of RETURN and WITH, with its aggregation, for PropertyGraph
// (class Graph and the module function execute).
#include "vyn/executor/projection/projection.h"

namespace vyn {
VYN_PROJECTION_INSTANCES(, PropertyGraph)
}  // namespace vyn
