// The expression evaluator for DigraphStore (classes CommunityGraph and
// ToolkitGraph).
#include "vyn/executor/evaluator/evaluator.h"

namespace vyn {
VYN_EVALUATOR_INSTANCES(, DigraphStore)
}  // namespace vyn
