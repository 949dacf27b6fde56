/*
 * Lets Python tests build engine values, log events and file-write failures directly from call
 * arguments. A spec tuple goes to build_value, which splits off its kind, parses the other fields
 * and calls itself for the items of lists and paths; the result leaves through value_to_python.
 * Helpers return false on failure, and the *_body functions turn that into nullptr, CPython's
 * signal for a raised exception. Constexpr FunctionSpec objects tie the bodies to their Python
 * names and parameters, and the accessors at the end hand them out as PyMethodDef pointers.
 */
#include "vyn/python/testing_hooks.h"

#include <deque>
#include <optional>
#include <vector>
#include <string>
#include <string_view>

#include "vyn/lib/logging.h"
#include "vyn/persistence/file_io.h"
#include "vyn/python/convert.h"
#include "vyn/python/log_bridge.h"

namespace vyn::python {

namespace {

// Sets the ValueError and returns false, so a bool helper can fail with `return invalid(...)`;
// bodies returning PyObject* must add their own `return nullptr`.
bool invalid(const char* what) {
  PyErr_Format(PyExc_ValueError, "_engine_value: invalid %s", what);
  return false;
}

bool build_value(PyObject* spec, Value& out);

bool build_node(PyObject* rest, NodeValue& n) {
  unsigned long long id = 0;
  PyObject *labels, *props;
  // `O!` checks the type and gives borrowed references, which live as long as `rest` does. The
  // unchecked PyList_GET_SIZE and PyList_GET_ITEM below depend on that type check.
  if (!PyArg_ParseTuple(rest, "KO!O!", &id, &PyList_Type, &labels, &PyDict_Type, &props)) return false;
  n.id = id;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(labels); ++i) {
    std::string_view label;
    if (!extract_str(PyList_GET_ITEM(labels, i), label)) return false;
    n.labels.emplace_back(label);
  }
  Value map;
  if (!python_to_value(props, map)) return false;
  n.properties = map.as_map();
  return true;
}

bool build_relationship(PyObject* rest, RelationshipValue& r) {
  unsigned long long id = 0, start = 0, end = 0;
  const char* type = nullptr;
  PyObject* props;
  // The type stands between the id and the two ends: ("relationship", 7, "KNOWS", 1, 2, {}) gives
  // id 7, start 1 and end 2. `s` points into the str object's own buffer and refuses None.
  if (!PyArg_ParseTuple(rest, "KsKKO!", &id, &type, &start, &end, &PyDict_Type, &props)) return false;
  r.id = id;
  r.rel_type = type;
  r.start_node_id = start;
  r.end_node_id = end;
  Value map;
  if (!python_to_value(props, map)) return false;
  r.properties = map.as_map();
  return true;
}

// A spec of the form (kind, fields...), the fields after the kind.
bool split(PyObject* spec, std::string_view& kind, PyRef& rest) {
  // The size test has to come before item 0 is read, because the PyTuple_GET_* macros check
  // nothing themselves.
  if (!PyTuple_Check(spec) || PyTuple_GET_SIZE(spec) < 1) {
    PyErr_SetString(PyExc_TypeError, "_engine_value: a spec is a tuple (kind, fields...)");
    return false;
  }
  if (!extract_str(PyTuple_GET_ITEM(spec, 0), kind)) return false;
  // The slice is a new tuple, so PyRef takes ownership of it. A spec with only a kind gives an
  // empty tuple, which the parse format of a known kind then rejects.
  rest = PyRef::steal(PyTuple_GetSlice(spec, 1, PyTuple_GET_SIZE(spec)));
  return static_cast<bool>(rest);
}

// Tries the kinds in turn; the matching branch parses, validates, stores and returns. `out` is
// assigned only right before a `return true`, so a failed call leaves it as it was.
bool build_value(PyObject* spec, Value& out) {
  std::string_view kind;
  PyRef rest_ref;
  if (!split(spec, kind, rest_ref)) return false;
  // Objects parsed below are borrowed from this tuple, and rest_ref keeps it alive until the
  // function returns.
  PyObject* rest = rest_ref.get();
  long long year = 0;
  unsigned month = 0, day = 0, hour = 0, minute = 0, second = 0, nanos = 0;
  int offset = 0;
  if (kind == "date") {
    if (!PyArg_ParseTuple(rest, "LII", &year, &month, &day)) return false;
    auto d = CalendarDate::from_ymd(year, month, day);
    if (!d) return invalid("date");
    out = Value(DateValue{*d});
    return true;
  }
  if (kind == "time" || kind == "localtime") {
    const bool local = kind == "localtime";
    // The two kinds differ by one trailing field: "time" needs a signed offset after the
    // nanoseconds, "localtime" must not have one.
    if (local ? !PyArg_ParseTuple(rest, "IIII", &hour, &minute, &second, &nanos)
              : !PyArg_ParseTuple(rest, "IIIIi", &hour, &minute, &second, &nanos, &offset)) {
      return false;
    }
    auto t = TimeOfDay::from_hms_nano(hour, minute, second, nanos);
    if (!t) return invalid("time");
    if (local) {
      out = Value(LocalTimeValue{*t});
      return true;
    }
    auto o = FixedOffset::east(offset);
    if (!o) return invalid("offset");
    out = Value(TimeValue{*t, *o});
    return true;
  }
  if (kind == "datetime" || kind == "localdatetime") {
    const bool local = kind == "localdatetime";
    // None means no zone name. The format for "datetime" has no optional part, so a spec must
    // still pass None explicitly.
    PyObject* zone = Py_None;
    if (local ? !PyArg_ParseTuple(rest, "LIIIIII", &year, &month, &day, &hour, &minute, &second, &nanos)
              : !PyArg_ParseTuple(rest, "LIIIIIIiO", &year, &month, &day, &hour, &minute, &second, &nanos, &offset,
                                  &zone)) {
      return false;
    }
    auto d = CalendarDate::from_ymd(year, month, day);
    auto t = TimeOfDay::from_hms_nano(hour, minute, second, nanos);
    // Both halves are built before either is tested, so a bad date and a bad time give the same
    // message.
    if (!d || !t) return invalid("date-time");
    const CivilDateTime civil{*d, *t};
    if (local) {
      out = Value(LocalDateTimeValue{civil});
      return true;
    }
    auto o = FixedOffset::east(offset);
    if (!o) return invalid("offset");
    // Checked separately, since a valid civil time and a valid offset may still not combine into a
    // date-time.
    auto dt = OffsetDateTime::from_local(civil, *o);
    if (!dt) return invalid("date-time");
    DateTimeValue v{*dt, std::nullopt};
    if (zone != Py_None) {
      std::string_view name;
      if (!extract_str(zone, name)) return false;
      v.timezone_name = SharedString(name);
    }
    out = Value(std::move(v));
    return true;
  }
  if (kind == "duration") {
    long long months = 0, days = 0, seconds = 0;
    int ns = 0;
    if (!PyArg_ParseTuple(rest, "LLLi", &months, &days, &seconds, &ns)) return false;
    // The fields are passed on as given, with no carrying here: ("duration", 0, 1, 90000, 1500)
    // hands over 1 day and 90000 seconds, although those seconds are 25 hours.
    out = Value(DurationValue{months, days, seconds, ns});
    return true;
  }
  if (kind == "extdate" || kind == "extlocaldatetime") {
    const bool with_time = kind == "extlocaldatetime";
    if (with_time ? !PyArg_ParseTuple(rest, "LIIIIII", &year, &month, &day, &hour, &minute, &second, &nanos)
                  : !PyArg_ParseTuple(rest, "LII", &year, &month, &day)) {
      return false;
    }
    // Unlike "date", this kind makes no calendar check. Month and day are narrowed to 8 bits, so a
    // spec must keep them within 0 to 255 for them to arrive unchanged.
    const ExtendedDateValue date{year, static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day)};
    if (!with_time) {
      out = Value(date);
      return true;
    }
    out = Value(ExtendedLocalDateTimeValue{date, static_cast<std::uint8_t>(hour), static_cast<std::uint8_t>(minute),
                                           static_cast<std::uint8_t>(second), nanos});
    return true;
  }
  if (kind == "node") {
    NodeValue n;
    if (!build_node(rest, n)) return false;
    out = Value(std::move(n));
    return true;
  }
  if (kind == "relationship") {
    RelationshipValue r;
    if (!build_relationship(rest, r)) return false;
    out = Value(std::move(r));
    return true;
  }
  if (kind == "path" || kind == "list") {
    // A list spec has one Python list of specs; a path spec has two, nodes first and relationships
    // second.
    PyObject *first, *second_list = nullptr;
    if (kind == "list" ? !PyArg_ParseTuple(rest, "O!", &PyList_Type, &first)
                       : !PyArg_ParseTuple(rest, "O!O!", &PyList_Type, &first, &PyList_Type, &second_list)) {
      return false;
    }
    if (kind == "list") {
      ValueList items;
      for (Py_ssize_t i = 0; i < PyList_GET_SIZE(first); ++i) {
        Value v;
        // Items are full specs themselves, so lists nest to whatever depth the spec has. The first
        // bad item abandons the whole list.
        if (!build_value(PyList_GET_ITEM(first, i), v)) return false;
        items.push_back(std::move(v));
      }
      out = Value::list(std::move(items));
      return true;
    }
    PathValue p;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(first); ++i) {
      Value v;
      if (!build_value(PyList_GET_ITEM(first, i), v)) return false;
      // as_node() needs a node, and the recursive call accepts every kind, so the kind is tested
      // in between. Nothing here compares the ids or the lengths of the two lists; the spec has to
      // make them fit.
      if (!v.is_node()) return invalid("path node");
      p.nodes.push_back(v.as_node());
    }
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(second_list); ++i) {
      Value v;
      if (!build_value(PyList_GET_ITEM(second_list, i), v)) return false;
      if (!v.is_relationship()) return invalid("path relationship");
      p.relationships.push_back(v.as_relationship());
    }
    out = Value(std::move(p));
    return true;
  }
  return invalid("kind");
}

// Sends one event through the logging facade as the engine would, after the
// same level check the engine's macros make.
PyObject* emit_log_body(const Args& args) {
  std::string_view level_name, target, message;
  if (!extract_str(args[0], level_name) || !extract_str(args[1], target) || !extract_str(args[2], message)) {
    return nullptr;
  }
  using logging::Level;
  // Off doubles as "no match". It is absent from the loop's list, so its own name is rejected like
  // an unknown one.
  Level level = Level::Off;
  for (Level l : {Level::Trace, Level::Debug, Level::Info, Level::Warn, Level::Error}) {
    if (logging::level_name(l) == level_name) level = l;
  }
  if (level == Level::Off) {
    invalid("level");
    return nullptr;
  }
  // Has to run before level_enabled, so that the test below uses the level this call brings up to
  // date.
  if (!sync_log_level()) return nullptr;
  // Returns before `fields` is looked at, so a bad field goes unreported when the level is
  // disabled.
  if (!logging::level_enabled(level)) Py_RETURN_FALSE;
  std::vector<logging::Field> fields;
  PyObject* dict = args[3];
  if (dict != nullptr && dict != Py_None) {
    Py_ssize_t pos = 0;
    PyObject *k, *v;
    while (PyDict_Next(dict, &pos, &k, &v)) {
      std::string_view name;
      if (!extract_str(k, name)) return nullptr;
      // Field names are literals in the engine; keep these alive for the call.
      static std::deque<std::string> names;
      // A deque keeps references to its elements valid when it grows at the end, so the names of
      // earlier fields survive this append; a vector could move them.
      names.emplace_back(name);
      // bool is a subclass of int in Python, so it must be tested first, or True would be logged
      // as the integer 1.
      if (PyBool_Check(v)) {
        fields.emplace_back(names.back(), v == Py_True);
      } else if (PyLong_Check(v)) {
        fields.emplace_back(names.back(), static_cast<std::int64_t>(PyLong_AsLongLong(v)));
      } else if (PyFloat_Check(v)) {
        fields.emplace_back(names.back(), PyFloat_AsDouble(v));
      } else {
        std::string_view s;
        if (!extract_str(v, s)) return nullptr;
        fields.emplace_back(names.back(), std::string(s));
      }
    }
  }
  logging::EventRecord record;
  record.level = level;
  record.target = target;
  record.message = message;
  record.fields = fields;
  std::vector<const logging::SpanRecord*> no_spans;
  record.spans = no_spans;
  // The sink has its own filter. The result is True even when there is no sink or it declines the
  // event, since it reports only the facade's level test.
  if (auto sink = logging::current_sink(); sink && sink->enabled(level, target)) sink->on_event(record);
  Py_RETURN_TRUE;
}

constexpr Param kValueParams[] = {{"value"}};
constexpr Param kSpecParams[] = {{"spec"}};

PyObject* roundtrip_body(const Args& args) {
  Value v;
  if (!python_to_value(args[0], v)) return nullptr;
  // release() gives the new reference to the interpreter.
  return value_to_python(v).release();
}

PyObject* roundtrip_property_body(const Args& args) {
  PropertyValue p;
  if (!python_to_property(args[0], p)) return nullptr;
  // Going through PropertyValue and back covers the stored property form, which _roundtrip leaves
  // out.
  return value_to_python(p.to_value()).release();
}

PyObject* engine_value_body(const Args& args) {
  Value v;
  if (!build_value(args[0], v)) return nullptr;
  return value_to_python(v).release();
}

// Arms a failure point of the file writer: "write", "sync", "rename" or
// "truncate" (once); "full" (every write fails as on a full disk); or
// "clear" to disarm them all.
PyObject* inject_failure_body(const Args& args) {
  std::string_view point;
  if (!extract_str(args[0], point)) return nullptr;
  if (point == "write") {
    inject_failure(FailurePoint::Write);
  } else if (point == "sync") {
    inject_failure(FailurePoint::Sync);
  } else if (point == "rename") {
    inject_failure(FailurePoint::Rename);
  } else if (point == "truncate") {
    inject_failure(FailurePoint::Truncate);
  } else if (point == "full") {
    inject_disk_full();
  } else if (point == "clear") {
    clear_injected_failures();
  } else {
    invalid("failure point");
    return nullptr;
  }
  Py_RETURN_NONE;
}

// Kills the process at the n-th write, flush, rename or cut probe from now
// (before or after each); `tear` makes a kill before a write let half of it
// through first. 0 disarms.
PyObject* crash_at_io_body(const Args& args) {
  std::uint64_t n = 0;
  if (!extract_u64(args[0], n)) return nullptr;
  // PyObject_IsTrue gives -1 when the truth test raises; without the check below, that would count
  // as true.
  const int tear = PyObject_IsTrue(args[1]);
  if (tear < 0) return nullptr;
  arm_crash_countdown(n, tear != 0);
  Py_RETURN_NONE;
}

constexpr Param kCrashParams[] = {{"n"}, {"tear"}};
constexpr FunctionSpec kCrashAtIo{"_crash_at_io", kCrashParams, nullptr, &crash_at_io_body};

constexpr Param kPointParams[] = {{"point"}};
constexpr FunctionSpec kInjectFailure{"_inject_failure", kPointParams, nullptr, &inject_failure_body};

constexpr FunctionSpec kRoundtrip{"_roundtrip", kValueParams, nullptr, &roundtrip_body};
constexpr FunctionSpec kRoundtripProperty{"_roundtrip_property", kValueParams, nullptr, &roundtrip_property_body};
// The order here is the index into `args` in the body. Only `fields` has a default, matching the
// None test there.
constexpr Param kEmitLogParams[] = {{"level"}, {"target"}, {"message"}, {"fields", "None"}};
constexpr FunctionSpec kEmitLog{"_emit_log", kEmitLogParams, nullptr, &emit_log_body};
constexpr FunctionSpec kEngineValue{"_engine_value", kSpecParams, nullptr, &engine_value_body};

}  // namespace

// The specs are passed as template arguments, which is why they are constexpr.
PyMethodDef* roundtrip_function() { return function_def<kRoundtrip>(); }
PyMethodDef* roundtrip_property_function() { return function_def<kRoundtripProperty>(); }
PyMethodDef* engine_value_function() { return function_def<kEngineValue>(); }
PyMethodDef* emit_log_function() { return function_def<kEmitLog>(); }
PyMethodDef* inject_failure_function() { return function_def<kInjectFailure>(); }
PyMethodDef* crash_at_io_function() { return function_def<kCrashAtIo>(); }

}  // namespace vyn::python
