// The query pipeline for NetworKitBackend (class NetworKitGraph).
#include "vyn/graph/networkit_backend.h"
#include "vyn/lib/pipeline.h"

namespace vyn {
template std::expected<QueryResult, EngineError> execute_with_params<NetworKitBackend>(NetworKitBackend&, std::string_view,
                                                                                      ParameterMap, MutationLog*);
}  // namespace vyn
