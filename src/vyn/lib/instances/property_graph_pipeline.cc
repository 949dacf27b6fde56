// The query pipeline for PropertyGraph (class Graph and the module function
// execute).
#include "vyn/lib/pipeline.h"

namespace vyn {
VYN_PIPELINE_INSTANCES(, PropertyGraph)
}  // namespace vyn
