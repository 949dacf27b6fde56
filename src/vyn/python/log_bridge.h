// The bridge from the engine's logging facade to Python's `logging`: events
// of the target "vyn" go to the logger "vyn", those of "vyn::python" to
// "vyn.python" (any "::" becomes "."), with the facade's levels mapped to
// Python's (TRACE 5, DEBUG 10, INFO 20, WARN 30, ERROR 40).
//
// The facade asks one relaxed atomic load before it builds a record, so the
// bridge keeps the facade's level at the lowest level any of the two
// loggers enables: sync_log_level() is called on entry to every method that
// can log (query execution, opening a directory) and reads the loggers'
// effective levels (and logging.disable) when anything they were read from
// has changed since (it watches the dicts and classes the read went
// through), so a change takes effect for the next call. A disabled level
// then costs the engine nothing but that load, and an unchanged one costs a
// call two atomic loads. The sink is installed on first sync; nothing is
// imported when the module is.
//
// Events are handed to Logger.log with the text "message key=value ..." and
// the extra attributes vyn_target, vyn_fields (a dict) and vyn_spans (the
// names of the enclosing spans). A failure inside Python's logging never
// reaches the engine or replaces the exception a call is raising.
//
// Who: the method bodies that run the engine. Thread: attached to the
// interpreter.
#pragma once

namespace vyn::python {

// Installs the sink when needed and brings the facade's level in line with
// the Python loggers. Returns false with an exception set only when the
// logging module cannot be imported, or when a signal handler run while the
// loggers were read raised an exception that is not an Exception
// (KeyboardInterrupt).
bool sync_log_level();

}  // namespace vyn::python
