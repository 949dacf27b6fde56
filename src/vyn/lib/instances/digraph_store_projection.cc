// The projection of RETURN and WITH, with its aggregation, for DigraphStore
// (classes CommunityGraph and ToolkitGraph).
#include "vyn/executor/projection/projection.h"

namespace vyn {
VYN_PROJECTION_INSTANCES(, DigraphStore)
}  // namespace vyn
