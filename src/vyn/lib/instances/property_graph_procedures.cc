// The built-in procedures for PropertyGraph (class Graph and the module
// function execute).
#include "vyn/executor/builtin_procedures.h"

namespace vyn {
VYN_PROCEDURES_INSTANCES(, PropertyGraph)
}  // namespace vyn
