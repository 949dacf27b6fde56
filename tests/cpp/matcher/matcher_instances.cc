/*
 * Compiles the instantiations that the header declares extern, by leaving KW empty.
 */
#include "matcher_instances.h"

namespace vyn {
VYN_TEST_MATCHER_INSTANCES(, matcher_test::TestEnv)
VYN_TEST_MATCH_CLAUSE_INSTANCES(, EvaluatorMatchEnv<PropertyGraph>)
}  // namespace vyn
