// The statement runner, the clause loop and the updating clauses for
// DigraphStore (classes CommunityGraph and ToolkitGraph).
#include "vyn/executor/statement_runner.h"

namespace vyn {
VYN_STATEMENT_INSTANCES(, DigraphStore)
VYN_CLAUSE_LOOP_INSTANCES(, DigraphStore)
VYN_CREATE_INSTANCES(, DigraphStore)
VYN_REMOVE_INSTANCES(, DigraphStore)
VYN_FOREACH_INSTANCES(, DigraphStore)
}  // namespace vyn
