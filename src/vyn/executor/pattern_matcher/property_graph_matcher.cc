// The pattern matcher, MATCH, YIELD and EXISTS instantiated for the default
// store (Graph), so the library carries one compiled copy of each.
#include "vyn/executor/clauses/match.h"
#include "vyn/executor/clauses/yield.h"
#include "vyn/executor/exists/exists_subquery.h"
#include "vyn/graph/property_graph.h"

namespace vyn {

template QueryResultOr<Records> match_pattern<PropertyGraph>(const EvalEnv<PropertyGraph>&, const ast::Pattern&,
                                                             const Scope&, bool);
template QueryResultOr<bool> evaluate_exists_subquery<PropertyGraph>(const EvalEnv<PropertyGraph>&,
                                                                     const ast::Query&, const Scope&);

}  // namespace vyn
