#include "vyn/graph/digraph_store.h"

#include "vyn/graph/backend.h"

namespace vyn {

// Runs queries; index commands are no-ops and constraints are refused.
static_assert(GraphBackend<DigraphStore> && !SchemaStore<DigraphStore>);

}  // namespace vyn
