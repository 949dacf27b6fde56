#include "clause_instances.h"

namespace vyn {
VYN_TEST_CLAUSE_INSTANCES(, PropertyGraph)
}  // namespace vyn
