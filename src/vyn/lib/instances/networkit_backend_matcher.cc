// The pattern matcher and EXISTS subqueries, as the evaluator calls them, for
// NetworKitBackend (class NetworKitGraph).
#include "vyn/executor/evaluator/evaluator.h"

namespace vyn {
VYN_MATCHER_INSTANCES(, NetworKitBackend)
}  // namespace vyn
