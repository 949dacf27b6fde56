// The one list of stores the query engine is compiled for.
//
// The store contract is graph/backend.h; every store here meets all of it
// (GraphBackend), so the engine is the same code for each. An engine header
// whose entry points are costly to compile declares them for every store as
// `extern template` at its end, through its own VYN_<MODULE>_INSTANCES
// macro; src/vyn/lib/instances/engine.cc.in, which the build copies once per
// store of the list below (src/vyn/lib/module.cmake reads it), compiles them.
// A file that includes such a header then only calls the compiled copies
// instead of compiling them again. Headers without the macro (most clause
// executors) are compiled where they are used, which for the engine is the
// clause loop of those copies.
//
// VYN_FOR_EACH_STORE(M, KW) expands M(KW, Store) for every store; KW is
// `extern` in the headers and empty in the instantiation files. A new store
// joins the list here (kept on one line, as the build reads it) and below.
#pragma once

#include "vyn/graph/backend.h"
#include "vyn/graph/digraph_store.h"
#include "vyn/graph/networkit_backend.h"
#include "vyn/graph/property_graph.h"

#define VYN_FOR_EACH_STORE(M, KW) M(KW, PropertyGraph) M(KW, DigraphStore) M(KW, NetworKitBackend)

namespace vyn {

// Every store runs every query and takes every schema command; only
// PropertyGraph keeps indexes and unique constraints (index commands are
// no-ops and constraint commands are refused on the others).
static_assert(GraphBackend<PropertyGraph> && GraphBackend<DigraphStore> && GraphBackend<NetworKitBackend>);

}  // namespace vyn
