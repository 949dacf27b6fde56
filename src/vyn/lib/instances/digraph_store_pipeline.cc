// The query pipeline for DigraphStore (classes CommunityGraph and
// ToolkitGraph).
#include "vyn/lib/pipeline.h"

namespace vyn {
VYN_PIPELINE_INSTANCES(, DigraphStore)
}  // namespace vyn
