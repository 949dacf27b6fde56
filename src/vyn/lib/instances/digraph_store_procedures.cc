// The built-in procedures for DigraphStore (classes CommunityGraph and
// ToolkitGraph).
#include "vyn/executor/builtin_procedures.h"

namespace vyn {
VYN_PROCEDURES_INSTANCES(, DigraphStore)
}  // namespace vyn
