// The projection of RETURN and WITH, with its aggregation, for
// NetworKitBackend (class NetworKitGraph).
#include "vyn/executor/projection/projection.h"

namespace vyn {
VYN_PROJECTION_INSTANCES(, NetworKitBackend)
}  // namespace vyn
