// The statement runner, the clause loop and the updating clauses for
// NetworKitBackend (class NetworKitGraph).
#include "vyn/executor/statement_runner.h"

namespace vyn {
VYN_STATEMENT_INSTANCES(, NetworKitBackend)
VYN_CLAUSE_LOOP_INSTANCES(, NetworKitBackend)
VYN_CREATE_INSTANCES(, NetworKitBackend)
VYN_REMOVE_INSTANCES(, NetworKitBackend)
VYN_FOREACH_INSTANCES(, NetworKitBackend)
}  // namespace vyn
