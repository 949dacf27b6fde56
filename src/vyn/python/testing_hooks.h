// Private module functions for vyn's own Python tests; not part of __all__
// and not for users:
//   _roundtrip(value)           python_to_value, then value_to_python
//   _roundtrip_property(value)  python_to_property, stored, back to Python
//   _engine_value(spec)         value_to_python of a Value built from a tuple
//                               spec such as ("duration", 0, 1, 90000, 1500)
// They let the conversions be tested on every kind without a query.
#pragma once

#include "vyn/python/pyfunction.h"

namespace vyn::python {

PyMethodDef* roundtrip_function();
PyMethodDef* roundtrip_property_function();
PyMethodDef* engine_value_function();

}  // namespace vyn::python
