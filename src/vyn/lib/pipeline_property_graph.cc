// The query pipeline for PropertyGraph (class Graph and the module function
// execute).
#include "vyn/graph/property_graph.h"
#include "vyn/lib/pipeline.h"

namespace vyn {
template std::expected<QueryResult, EngineError> execute_with_params<PropertyGraph>(PropertyGraph&, std::string_view,
                                                                                  ParameterMap, MutationLog*);
}  // namespace vyn
