/*
 * Builds the method tables of three Python graph classes from shared templates, so a class differs
 * from the others only through its traits. The leading rows come first, then the algorithm rows,
 * the structure rows, and save and load. The methods() functions return a view of a table that is
 * built on first use.
 */
#include "vyn/python/store_classes.h"

#include <vector>

#include "vyn/python/algorithm_methods.h"
#include "vyn/python/common_methods.h"
#include "vyn/python/creation.h"
#include "vyn/python/dump_methods.h"
#include "vyn/python/query.h"
#include "vyn/python/structure_methods.h"

namespace vyn::python {

namespace {

// node_count ... create_relationship: the rows every store class starts with.
template <class C>
std::vector<MethodEntry> leading_rows() {
  return {
      instance_method<C, kNodeCountMethod<C>>(),
      instance_method<C, kEdgeCountMethod<C>>(),
      instance_method<C, kStoreExecuteMethod<C>>(),
      instance_method<C, kMetricsMethod<C>>(),
      instance_method<C, kOnExecuteMethod<C>>(),
      instance_method<C, kCreateNodeMethod<C>>(),
      instance_method<C, kCreateRelationshipMethod<C>>(),
  };
}

template <class C>
std::span<const MethodEntry> class_methods() {
  // One vector exists per class C, built once under the language's guard for local statics. The
  // returned span points into it, so the vector has to stay static and unchanged.
  static const std::vector<MethodEntry> kMethods = [] {
    std::vector<MethodEntry> table = leading_rows<C>();
    AlgorithmMethods<C>::append_to(table);
    StructureMethods<C>::append_to(table);
    table.push_back(instance_method<C, kSaveMethod<C>>());
    table.push_back(static_method<C, kLoadMethod<C>>());
    return table;
  }();
  return kMethods;
}

}  // namespace

std::span<const MethodEntry> NetworKitGraphClass::methods() { return class_methods<NetworKitGraphClass>(); }

std::span<const MethodEntry> CommunityGraphClass::methods() { return class_methods<CommunityGraphClass>(); }

std::span<const MethodEntry> ToolkitGraphClass::methods() { return class_methods<ToolkitGraphClass>(); }

}  // namespace vyn::python
