// The query pipeline for NetworKitBackend (class NetworKitGraph).
#include "vyn/lib/pipeline.h"

namespace vyn {
VYN_PIPELINE_INSTANCES(, NetworKitBackend)
}  // namespace vyn
