#include "vyn/graph/digraph_store.h"

#include "vyn/graph/backend.h"

namespace vyn {

static_assert(GraphBackend<DigraphStore>);

}  // namespace vyn
