// The pattern matcher and EXISTS subqueries, as the evaluator calls them, for
// DigraphStore (classes CommunityGraph and ToolkitGraph).
#include "vyn/executor/evaluator/evaluator.h"

namespace vyn {
VYN_MATCHER_INSTANCES(, DigraphStore)
}  // namespace vyn
