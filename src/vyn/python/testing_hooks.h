// Private module functions for vyn's own Python tests, compiled only when
// the CMake option VYN_TESTING_HOOKS is on (the project's own builds; not
// `pip install .`); not part of __all__ and not for users:
//   _roundtrip(value)           python_to_value, then value_to_python
//   _roundtrip_property(value)  python_to_property, stored, back to Python
//   _engine_value(spec)         value_to_python of a Value built from a tuple
//                               spec such as ("duration", 0, 1, 90000, 1500)
//   _emit_log(level, target, message, fields=None)
//                               one event through the logging facade; returns
//                               whether the facade's level let it through
//   _inject_failure(point)      makes the next file write ("write"), flush
//                               ("sync"), rename ("rename") or cut
//                               ("truncate") fail once, or every write fail
//                               as on a full disk ("full"); "clear" disarms
//   _crash_at_io(n, tear)       SIGKILLs the process at the n-th probe before
//                               or after a write, flush, rename or cut
// They let the conversions be tested on every kind without a query, and the
// crash safety of the file writer without a full disk.
#pragma once

#include "vyn/python/pyfunction.h"

namespace vyn::python {

PyMethodDef* roundtrip_function();
PyMethodDef* roundtrip_property_function();
PyMethodDef* engine_value_function();
PyMethodDef* emit_log_function();
PyMethodDef* inject_failure_function();
PyMethodDef* crash_at_io_function();

}  // namespace vyn::python
