#include "vyn/graph/digraph_store.h"

#include "vyn/graph/backend.h"

namespace vyn {


}  // namespace vyn
