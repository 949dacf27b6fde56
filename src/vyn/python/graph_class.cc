#include "vyn/python/graph_class.h"

#include "vyn/python/common_methods.h"

namespace vyn::python {

std::span<const MethodEntry> GraphClass::methods() {
  static const MethodEntry kMethods[] = {
      instance_method<GraphClass, kMetricsMethod<GraphClass>>(),
      instance_method<GraphClass, kOnExecuteMethod<GraphClass>>(),
  };
  return kMethods;
}

}  // namespace vyn::python
