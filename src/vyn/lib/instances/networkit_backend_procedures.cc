// The built-in procedures for NetworKitBackend (class NetworKitGraph).
#include "vyn/executor/builtin_procedures.h"

namespace vyn {
VYN_PROCEDURES_INSTANCES(, NetworKitBackend)
}  // namespace vyn
