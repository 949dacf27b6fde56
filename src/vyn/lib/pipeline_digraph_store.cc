// The query pipeline for DigraphStore (classes CommunityGraph and ToolkitGraph).
#include "vyn/graph/digraph_store.h"
#include "vyn/lib/pipeline.h"

namespace vyn {
template std::expected<QueryResult, EngineError> execute_with_params<DigraphStore>(DigraphStore&, std::string_view,
                                                                                  ParameterMap, MutationLog*);
}  // namespace vyn
