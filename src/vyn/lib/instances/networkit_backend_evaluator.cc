// The expression evaluator for NetworKitBackend (class NetworKitGraph).
#include "vyn/executor/evaluator/evaluator.h"

namespace vyn {
VYN_EVALUATOR_INSTANCES(, NetworKitBackend)
}  // namespace vyn
