/*
 * Converts values between Python objects and the engine, in both directions. Going in, ToEngine
 * picks a conversion by exact type, falls back to a sequence of tests for everything else, and
 * recurses through lists and dicts. Going out, ToPython switches on the kind of a Value and builds
 * plain Python objects, using interned key strings and the datetime interface, which are both
 * created on first need and then shared by all threads. A failed step returns false or an empty
 * PyRef, and each level above passes that on at once, dropping what it had built.
 */
#include "vyn/python/convert.h"

#include <datetime.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <utility>

#include "vyn/python/args.h"
#include "vyn/python/panic.h"

namespace vyn::python {

// Compares the name of the type, so NumPy need not be imported or even installed. The two
// spellings come from different NumPy releases.
bool is_numpy_bool(PyObject* obj) {
  const char* name = Py_TYPE(obj)->tp_name;
  return std::strcmp(name, "numpy.bool") == 0 || std::strcmp(name, "numpy.bool_") == 0;
}

namespace {

// ---- shared helpers -----------------------------------------------------------

// Holds one level of the interpreter's recursion guard.
class RecursionGuard {
 public:
  // A nonzero result means that the depth limit was hit and RecursionError is set; the text in
  // where is appended to its message. Only a successful entry may be paired with a leave, hence
  // the stored flag.
  explicit RecursionGuard(const char* where) : entered_(Py_EnterRecursiveCall(where) == 0) {}
  ~RecursionGuard() {
    if (entered_) Py_LeaveRecursiveCall();
  }
  RecursionGuard(const RecursionGuard&) = delete;
  RecursionGuard& operator=(const RecursionGuard&) = delete;
  bool entered() const { return entered_; }

 private:
  bool entered_;
};

// A test of python_to_value failed with the pending exception: ordinary
// exceptions are dropped and the next test runs; an interrupt, an exit
// request or a panic is not a test result and ends the conversion.
bool drop_test_error() {
  // KeyboardInterrupt and SystemExit derive from BaseException directly and not from Exception, so
  // this one check lets them through to the caller.
  if (PyErr_ExceptionMatches(PyExc_Exception)) {
    PyErr_Clear();
    return true;
  }
  return false;
}

// The strings used as fixed dict keys, made once.
struct FixedKeys {
  PyObject* id;
  PyObject* labels;
  PyObject* properties;
  PyObject* start_node_id;
  PyObject* end_node_id;
  PyObject* type;
  PyObject* nodes;
  PyObject* relationships;
  PyObject* months;
  PyObject* days;
  PyObject* seconds;
  PyObject* nanoseconds;
};

// Null until the whole set has been made; after that it is never replaced or freed, so readers may
// keep the pointer.
std::atomic<const FixedKeys*> g_keys{nullptr};
PyMutex g_keys_mutex{};

// The common path is one acquire load, which pairs with the release store below so that a reader
// sees a filled struct. The second look under the mutex stops two threads from both making the
// set. On failure the result is null with the exception pending, and the next call tries again.
const FixedKeys* fixed_keys() {
  if (const FixedKeys* k = g_keys.load(std::memory_order_acquire)) return k;
  PyMutex_Lock(&g_keys_mutex);
  const FixedKeys* k = g_keys.load(std::memory_order_relaxed);
  if (k == nullptr) {
    // The order must match the fields of FixedKeys, because the struct is filled by position:
    // made[3] becomes start_node_id. A new key needs a change in the struct, here and in the
    // initialiser.
    const char* names[] = {"id",   "labels",        "properties", "start_node_id", "end_node_id", "type",
                           "nodes", "relationships", "months",     "days",          "seconds",     "nanoseconds"};
    PyObject* made[std::size(names)] = {};
    bool ok = true;
    for (std::size_t i = 0; i < std::size(names) && ok; ++i) {
      made[i] = PyUnicode_InternFromString(names[i]);
      ok = made[i] != nullptr;
    }
    if (ok) {
      // Kept for the rest of the process, like the class objects.
      k = new FixedKeys{made[0], made[1], made[2], made[3], made[4],  made[5],
                        made[6], made[7], made[8], made[9], made[10], made[11]};
      g_keys.store(k, std::memory_order_release);
    } else {
      // The loop stopped at the first failure, so the remaining entries are still null, which
      // Py_XDECREF accepts.
      for (PyObject* o : made) Py_XDECREF(o);
    }
  }
  PyMutex_Unlock(&g_keys_mutex);
  return k;
}

// The interpreter's datetime interface, imported on first need.
std::atomic<PyDateTime_CAPI*> g_datetime{nullptr};

// A failed import stores nothing, so the next call imports again. The caller finds the import
// error pending.
PyDateTime_CAPI* datetime_api() {
  if (PyDateTime_CAPI* api = g_datetime.load(std::memory_order_acquire)) return api;
  auto* api = static_cast<PyDateTime_CAPI*>(PyCapsule_Import(PyDateTime_CAPSULE_NAME, 0));
  if (api != nullptr) g_datetime.store(api, std::memory_order_release);
  return api;
}

// Accepts the result of a conversion unchecked: an empty value means that the conversion failed
// and its exception is already set. This lets callers chain several entries with || and stop at
// the first failure. The dict takes its own reference to the value.
bool set_item(PyObject* dict, PyObject* key, PyRef value) {
  if (!value) return false;
  return PyDict_SetItem(dict, key, value.get()) == 0;
}

// ---- Python to engine values --------------------------------------------------

// One converter for both value families: Value (parameters) and
// PropertyValue (stored properties) have the same first seven kinds.
template <class V>
class ToEngine {
 public:
  using List = std::vector<V>;
  using Map = OrderedMap<V>;

  // Writes out only on success, so a caller's value is untouched when this returns false. The
  // comparisons are by exact type; a subclass of int, str, list or dict takes the longer route
  // through from_other.
  static bool convert(PyObject* obj, V& out) {
    PyTypeObject* type = Py_TYPE(obj);
    // Exact built-in types first: each reaches the same test as the full
    // sequence below would.
    if (obj == Py_None) {
      out = V::null();
      return true;
    }
    if (type == &PyBool_Type) {
      out = V::boolean(obj == Py_True);
      return true;
    }
    if (type == &PyLong_Type) return from_exact_int(obj, out);
    if (type == &PyFloat_Type) {
      out = V::floating(PyFloat_AS_DOUBLE(obj));
      return true;
    }
    if (type == &PyUnicode_Type) return from_str(obj, out);
    if (type == &PyList_Type) return from_list(obj, out);
    if (type == &PyDict_Type) return from_dict(obj, out);
    return from_other(obj, out);
  }

  // Into a Map (the dict's order) or the query's ParameterMap.
  template <class M>
  static bool map_from_dict(PyObject* dict, M& map) {
    // The size macro does not check the type, so the caller must pass a dict. On failure the map
    // keeps the entries converted so far.
    map.reserve(static_cast<std::size_t>(PyDict_GET_SIZE(dict)));
    const Py_ssize_t size = PyDict_GET_SIZE(dict);
    Py_ssize_t pos = 0;
    for (;;) {
      PyRef key, value;
      bool changed = false;
      bool more = false;
      // The walk holds its own references: the value's conversion may run
      // Python code, which may change the dict.
      Py_BEGIN_CRITICAL_SECTION(dict);
      // The outcome is carried out in two flags because a return from inside the critical section
      // would skip its end and leave the dict locked on an interpreter without a global lock.
      if (PyDict_GET_SIZE(dict) != size) {
        changed = true;
      } else {
        PyObject *k, *v;
        more = PyDict_Next(dict, &pos, &k, &v) != 0;
        if (more) {
          key = PyRef::borrow(k);
          value = PyRef::borrow(v);
        }
      }
      Py_END_CRITICAL_SECTION();
      if (changed) {
        raise_panic("dictionary changed size during iteration");
        return false;
      }
      if (!more) return true;
      std::string_view name;
      if (!extract_str(key.get(), name)) return false;
      // The view points into the text held by key, which is released at the end of this round; the
      // map needs a string of its own.
      std::string name_copy(name);
      V item;
      if (!convert(value.get(), item)) return false;
      // Two distinct keys can still have the same text if a str subclass redefines equality; the
      // later one then wins.
      map.insert_or_assign(std::move(name_copy), std::move(item));
    }
  }

 private:
  static bool from_exact_int(PyObject* obj, V& out) {
    int overflow = 0;
    // Out of range is reported through overflow without an exception. For example 2**63 sets it to
    // 1 and goes on to become the float 9223372036854775808.0.
    const long long v = PyLong_AsLongLongAndOverflow(obj, &overflow);
    if (overflow == 0) {
      if (v == -1 && PyErr_Occurred()) return false;
      out = V::integer(static_cast<std::int64_t>(v));
      return true;
    }
    // Beyond 64 bits: the nearest double, if there is one.
    const double d = PyLong_AsDouble(obj);
    // An int such as 10**400 has no double: the OverflowError is dropped and replaced by the
    // unsupported type message.
    if (d == -1.0 && PyErr_Occurred()) {
      if (!drop_test_error()) return false;
      unsupported_type_error(obj);
      return false;
    }
    out = V::floating(d);
    return true;
  }

  // A str that UTF-8 cannot encode (a lone surrogate) is a ValueError
  // saying so, with the encoding error as its cause.
  static bool from_str(PyObject* obj, V& out) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(obj, &size);
    if (data == nullptr) {
      // Other failures, such as running out of memory, keep their own exception.
      if (PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) invalid_unicode_error();
      return false;
    }
    out = V::string(std::string_view(data, static_cast<std::size_t>(size)));
    return true;
  }

  // The guard turns a list that contains itself into a RecursionError instead of an endless
  // descent.
  static bool from_list(PyObject* list, V& out) {
    RecursionGuard guard(" while converting a Python list");
    if (!guard.entered()) return false;
    List items;
    items.reserve(static_cast<std::size_t>(PyList_GET_SIZE(list)));
    // Read up to the current length: the conversion of an item may run
    // Python code that shrinks the list.
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i) {
      // This call returns a reference of its own, so the item survives even if its conversion
      // removes it from the list. Items appended during the walk are converted too, since the
      // length is read anew each round.
      PyRef item = PyRef::steal(PyList_GetItemRef(list, i));
      if (!item) {
        if (!PyErr_ExceptionMatches(PyExc_IndexError)) return false;
        PyErr_Clear();  // shrunk by another thread meanwhile
        break;
      }
      V v;
      if (!convert(item.get(), v)) return false;
      items.push_back(std::move(v));
    }
    out = V::list(std::move(items));
    return true;
  }

  static bool from_dict(PyObject* dict, V& out) {
    // Taken here and not in map_from_dict, so a top-level dict passed in directly uses no level of
    // its own.
    RecursionGuard guard(" while converting a Python dict");
    if (!guard.entered()) return false;
    Map map;
    if (!map_from_dict(dict, map)) return false;
    out = V::map(std::move(map));
    return true;
  }

  // Subclasses of the built-in types and every other object: the tests in
  // their order; the first that succeeds decides.
  static bool from_other(PyObject* obj, V& out) {
    // Stands ahead of the number tests so that a NumPy truth value becomes a boolean, whatever
    // those tests would make of it.
    if (is_numpy_bool(obj)) {
      const int truth = PyObject_IsTrue(obj);
      if (truth < 0) return false;
      out = V::boolean(truth != 0);
      return true;
    }
    // Accepts int subclasses and objects with __index__. An integer beyond 64 bits fails here with
    // OverflowError and gets its second chance as a float below.
    const long long i = PyLong_AsLongLong(obj);
    if (!(i == -1 && PyErr_Occurred())) {
      out = V::integer(static_cast<std::int64_t>(i));
      return true;
    }
    if (!drop_test_error()) return false;
    // Takes float subclasses and objects with __float__: Decimal("1.5") fails the integer test and
    // becomes 1.5 here.
    const double d = PyFloat_AsDouble(obj);
    if (!(d == -1.0 && PyErr_Occurred())) {
      out = V::floating(d);
      return true;
    }
    if (!drop_test_error()) return false;
    // The container and text tests come last, so a str subclass that defines __index__ has already
    // become an integer. Subclasses of list and dict are read through their built-in storage, not
    // through overridden methods.
    if (PyUnicode_Check(obj)) return from_str(obj, out);
    if (PyList_Check(obj)) return from_list(obj, out);
    if (PyDict_Check(obj)) return from_dict(obj, out);
    unsupported_type_error(obj);
    return false;
  }
};

// ---- engine values to Python --------------------------------------------------

PyRef text_to_python(std::string_view text) {
  // The bytes must be valid UTF-8; otherwise the result is empty with UnicodeDecodeError set.
  return PyRef::steal(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

PyRef u64_to_python(std::uint64_t v) { return PyRef::steal(PyLong_FromUnsignedLongLong(v)); }

PyRef timezone_of(PyDateTime_CAPI* api, std::int32_t offset_seconds) {
  // The interface owns the UTC object, so a new reference is taken instead of stealing its only
  // one.
  if (offset_seconds == 0) return PyRef::borrow(api->TimeZone_UTC);
  // The fourth argument asks for normalisation, which a negative offset needs: -3600 seconds
  // become -1 day and 82800 seconds. An offset of a full day or more is refused with ValueError
  // when the timezone is made.
  PyRef delta = PyRef::steal(api->Delta_FromDelta(0, offset_seconds, 0, 1, api->DeltaType));
  if (!delta) return {};
  return PyRef::steal(api->TimeZone_FromTimeZone(delta.get(), nullptr));
}

// Values converted by this thread (the count only paces the looks for Ctrl-C).
thread_local std::uint32_t converted = 0;

// Turns one Value into new references, depth first. It holds only a reference to the shared keys,
// so building one for each call costs next to nothing.
class ToPython {
 public:
  explicit ToPython(const FixedKeys& keys) : k_(keys) {}

  // The look for signals happens once in 4096 values, counted across calls on the same thread. A
  // signal handler that raises ends the whole conversion with its exception.
  PyRef convert(const Value& v) {
    // Lists share their parts, so a value can stand for far more elements
    // than the memory it takes: a long conversion answers Ctrl-C.
    if ((++converted & 0xFFF) == 0 && PyErr_CheckSignals() != 0) return {};
    switch (v.kind()) {
      case ValueKind::Null:
        // None, True and False are shared objects, so these cases add a reference where the others
        // hand over a new object.
        return PyRef::borrow(Py_None);
      case ValueKind::Boolean:
        return PyRef::borrow(v.as_bool() ? Py_True : Py_False);
      case ValueKind::Integer:
        return PyRef::steal(PyLong_FromLongLong(v.as_int()));
      case ValueKind::Float:
        return PyRef::steal(PyFloat_FromDouble(v.as_float()));
      case ValueKind::String:
        return text_to_python(v.as_string());
      case ValueKind::List:
        return list(v.as_list());
      case ValueKind::Map:
        return map(v.as_map());
      case ValueKind::Node:
        return node(v.as_node());
      case ValueKind::Relationship:
        return relationship(v.as_relationship());
      case ValueKind::Path:
        return path(v.as_path());
      case ValueKind::Date:
      case ValueKind::Time:
      case ValueKind::LocalTime:
      case ValueKind::DateTime:
      case ValueKind::LocalDateTime:
      case ValueKind::Duration:
        return temporal(v);
      case ValueKind::ExtendedDate:
        return text_to_python(v.as_extended_date().to_string());
      case ValueKind::ExtendedLocalDateTime:
        return text_to_python(v.as_extended_local_datetime().to_string());
    }
    // The switch has no default, so a compiler that checks enum switches can point out a kind
    // without a case; at run time such a kind ends here.
    raise_panic("value of an unknown kind");
    return {};
  }

 private:
  // Lists and maps are where the nesting has no fixed depth, so these two methods take the
  // recursion guard.
  PyRef list(const ValueList& items) {
    RecursionGuard guard(" while converting a list to Python");
    if (!guard.entered()) return {};
    PyRef out = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(items.size())));
    if (!out) return {};
    for (std::size_t i = 0; i < items.size(); ++i) {
      PyRef item = convert(items[i]);
      if (!item) return {};
      // The macro takes over the reference, hence release(). If a later item fails, the list is
      // freed with its remaining slots still null, which the interpreter allows.
      PyList_SET_ITEM(out.get(), static_cast<Py_ssize_t>(i), item.release());
    }
    return out;
  }

  PyRef map(const ValueMap& entries) {
    RecursionGuard guard(" while converting a map to Python");
    if (!guard.entered()) return {};
    PyRef out = PyRef::steal(PyDict_New());
    if (!out) return {};
    for (const auto& entry : entries) {
      if (!set_dict_item(out.get(), entry.key, convert(entry.value))) return {};
    }
    return out;
  }

  PyRef labels(const std::vector<std::string>& names) {
    PyRef out = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(names.size())));
    if (!out) return {};
    for (std::size_t i = 0; i < names.size(); ++i) {
      PyRef item = text_to_python(names[i]);
      if (!item) return {};
      PyList_SET_ITEM(out.get(), static_cast<Py_ssize_t>(i), item.release());
    }
    return out;
  }

  PyRef node(const NodeValue& n) {
    PyRef out = PyRef::steal(PyDict_New());
    // The chain runs left to right and stops at the first failure; it also fixes the key order
    // that Python code sees when it walks the dict.
    if (!out || !set_item(out.get(), k_.id, u64_to_python(n.id)) ||
        !set_item(out.get(), k_.labels, labels(n.labels)) ||
        !set_item(out.get(), k_.properties, map(n.properties))) {
      return {};
    }
    return out;
  }

  // The end nodes appear as ids only, so converting a relationship never pulls in its nodes.
  PyRef relationship(const RelationshipValue& r) {
    PyRef out = PyRef::steal(PyDict_New());
    if (!out || !set_item(out.get(), k_.id, u64_to_python(r.id)) ||
        !set_item(out.get(), k_.start_node_id, u64_to_python(r.start_node_id)) ||
        !set_item(out.get(), k_.end_node_id, u64_to_python(r.end_node_id)) ||
        !set_item(out.get(), k_.type, text_to_python(r.rel_type)) ||
        !set_item(out.get(), k_.properties, map(r.properties))) {
      return {};
    }
    return out;
  }

  // Nodes and relationships go into two parallel lists in path order. No guard is needed at this
  // level, because only the property maps inside can nest further.
  PyRef path(const PathValue& p) {
    PyRef nodes = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(p.nodes.size())));
    if (!nodes) return {};
    for (std::size_t i = 0; i < p.nodes.size(); ++i) {
      PyRef item = node(p.nodes[i]);
      if (!item) return {};
      PyList_SET_ITEM(nodes.get(), static_cast<Py_ssize_t>(i), item.release());
    }
    PyRef rels = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(p.relationships.size())));
    if (!rels) return {};
    for (std::size_t i = 0; i < p.relationships.size(); ++i) {
      PyRef item = relationship(p.relationships[i]);
      if (!item) return {};
      PyList_SET_ITEM(rels.get(), static_cast<Py_ssize_t>(i), item.release());
    }
    PyRef out = PyRef::steal(PyDict_New());
    if (!out || !set_item(out.get(), k_.nodes, std::move(nodes)) ||
        !set_item(out.get(), k_.relationships, std::move(rels))) {
      return {};
    }
    return out;
  }

  PyRef temporal(const Value& v) {
    // Must come first: every case below builds its object through this interface.
    PyDateTime_CAPI* api = datetime_api();
    if (api == nullptr) return {};
    switch (v.kind()) {
      case ValueKind::Date: {
        const CivilYmd ymd = v.as_date().date.ymd();
        // The constructor checks the ranges itself; a year outside 1 to 9999 gives an empty result
        // with ValueError set.
        return PyRef::steal(api->Date_FromDate(static_cast<int>(ymd.year), static_cast<int>(ymd.month),
                                               static_cast<int>(ymd.day), api->DateType));
      }
      case ValueKind::Time: {
        const TimeValue& t = v.as_time();
        PyRef tz = timezone_of(api, t.offset.seconds);
        if (!tz) return {};
        return time(api, t.time, tz.get());
      }
      case ValueKind::LocalTime:
        // None as the timezone makes a naive object, which is how the local kinds differ from
        // those with an offset.
        return time(api, v.as_local_time().time, Py_None);
      case ValueKind::DateTime: {
        const DateTimeValue& dt = v.as_datetime();
        PyRef tz = timezone_of(api, dt.datetime.offset().seconds);
        if (!tz) return {};
        // The constructor attaches the timezone without shifting the clock fields, so they have to
        // be local to the offset already.
        return datetime(api, dt.datetime.local(), tz.get());
      }
      case ValueKind::LocalDateTime:
        return datetime(api, v.as_local_datetime().datetime, Py_None);
      case ValueKind::Duration:
        return duration(api, v.as_duration());
      default:
        raise_panic("not a temporal value");
        return {};
    }
  }

  // A nanosecond fraction of a second or more (a leap second) gives a
  // microsecond above 999999, which the interpreter refuses with ValueError.
  static int microsecond(std::uint32_t nanos) { return static_cast<int>(nanos / 1000); }

  // Digits below a microsecond are cut off, not rounded: 1999 nanoseconds become 1 microsecond.
  static PyRef time(PyDateTime_CAPI* api, const TimeOfDay& t, PyObject* tz) {
    return PyRef::steal(api->Time_FromTime(static_cast<int>(t.hour()), static_cast<int>(t.minute()),
                                           static_cast<int>(t.second()), microsecond(t.nanosecond()), tz,
                                           api->TimeType));
  }

  static PyRef datetime(PyDateTime_CAPI* api, const CivilDateTime& dt, PyObject* tz) {
    const CivilYmd ymd = dt.date.ymd();
    return PyRef::steal(api->DateTime_FromDateAndTime(
        static_cast<int>(ymd.year), static_cast<int>(ymd.month), static_cast<int>(ymd.day),
        static_cast<int>(dt.time.hour()), static_cast<int>(dt.time.minute()), static_cast<int>(dt.time.second()),
        microsecond(dt.time.nanosecond()), tz, api->DateTimeType));
  }

  PyRef duration(PyDateTime_CAPI* api, const DurationValue& d) {
    // A timedelta has no months, whose length in days varies, so such a duration becomes a dict of
    // its four parts. One month and two days give months 1, days 2, seconds 0 and nanoseconds 0.
    // Callers must therefore expect either type.
    if (d.months != 0) {
      PyRef out = PyRef::steal(PyDict_New());
      if (!out || !set_item(out.get(), k_.months, PyRef::steal(PyLong_FromLongLong(d.months))) ||
          !set_item(out.get(), k_.days, PyRef::steal(PyLong_FromLongLong(d.days))) ||
          !set_item(out.get(), k_.seconds, PyRef::steal(PyLong_FromLongLong(d.seconds))) ||
          !set_item(out.get(), k_.nanoseconds, PyRef::steal(PyLong_FromLong(d.nanos)))) {
        return {};
      }
      return out;
    }
    // Whole days, the seconds left of a day and the microseconds; the
    // divisions truncate toward zero and the interpreter normalises the
    // signs. timedelta holds at most 999999999 days in magnitude: beyond
    // that (and before any int could overflow) it is an OverflowError.
    constexpr std::int64_t kMaxDays = 999'999'999;
    std::int64_t days = 0;
    // The limit leaves one day of slack because the remaining seconds can have the opposite sign:
    // 1000000000 days and -1 second normalise to 999999999 days and 86399 seconds, which is valid.
    // Values that are still too large after that are refused by the interpreter. The overflow
    // check comes first, as days means nothing once the sum has wrapped.
    if (__builtin_add_overflow(d.days, d.seconds / 86'400, &days) || days > kMaxDays + 1 || days < -kMaxDays - 1) {
      PyErr_SetString(PyExc_OverflowError, "duration too large to convert to timedelta");
      return {};
    }
    // For -90000 seconds the quotient is -1 day and the remainder -3600 seconds; the interpreter
    // normalises this to -2 days and 82800 seconds.
    const int seconds = static_cast<int>(d.seconds % 86'400);
    const int micros = static_cast<int>(d.nanos / 1000);
    return PyRef::steal(api->Delta_FromDelta(static_cast<int>(days), seconds, micros, 1, api->DeltaType));
  }

  // Refers to the set made by fixed_keys, which is never freed.
  const FixedKeys& k_;
};

}  // namespace

bool python_to_value(PyObject* obj, Value& out) { return ToEngine<Value>::convert(obj, out); }

bool python_to_property(PyObject* obj, PropertyValue& out) { return ToEngine<PropertyValue>::convert(obj, out); }

// The caller must have checked that this is a dict. Unlike the single value conversions, a failure
// can leave entries in out, so it should be discarded then.
bool property_map_from_python(PyObject* dict, PropertyMap& out) {
  return ToEngine<PropertyValue>::map_from_dict(dict, out);
}

bool parameters_from_python(PyObject* dict, ParameterMap& out) { return ToEngine<Value>::map_from_dict(dict, out); }

PyRef value_to_python(const Value& value) {
  // Fetched before any conversion starts, even for a plain integer, so that ToPython can use the
  // keys without checking them.
  const FixedKeys* keys = fixed_keys();
  if (keys == nullptr) return {};
  return ToPython(*keys).convert(value);
}

bool set_dict_item(PyObject* dict, std::string_view key, PyRef value) {
  // Keeps the same contract as set_item, but makes a new key string for each call. An entry with
  // an equal key is replaced.
  if (!value) return false;
  PyRef k = text_to_python(key);
  if (!k) return false;
  return PyDict_SetItem(dict, k.get(), value.get()) == 0;
}

void invalid_unicode_error() {
  // Needs the encoding error to be pending, since it is taken out here and becomes the cause of
  // the new one.
  PyObject* cause = PyErr_GetRaisedException();
  Py_ssize_t start = -1;
  // If the position cannot be read, that second error is dropped and the message goes without an
  // index. For "ab" followed by a lone surrogate the index is 2.
  if (PyUnicodeEncodeError_GetStart(cause, &start) != 0) {
    PyErr_Clear();
    start = -1;
  }
  if (start >= 0) {
    PyErr_Format(PyExc_ValueError,
                 "Cannot convert str to a Cypher value: the string is not valid Unicode (lone surrogate at index %zd)",
                 start);
  } else {
    PyErr_SetString(PyExc_ValueError, "Cannot convert str to a Cypher value: the string is not valid Unicode");
  }
  PyObject* error = PyErr_GetRaisedException();
  PyException_SetCause(error, cause);  // steals `cause`
  PyErr_SetRaisedException(error);
}

void unsupported_type_error(PyObject* obj) {
  // Shows the type and not the object, as in <class 'set'>, so the message stays short and reveals
  // no data. A metaclass can define its own __repr__, so this may run Python code and fail.
  // Callers clear any earlier exception first.
  PyRef repr = PyRef::steal(PyObject_Repr(reinterpret_cast<PyObject*>(Py_TYPE(obj))));
  if (!repr) {
    // An interrupt raised meanwhile stays pending and takes the place of the ValueError.
    if (!drop_test_error()) return;
    PyErr_SetString(PyExc_ValueError, "Unsupported Python type for Cypher value: <unprintable type>");
    return;
  }
  PyErr_Format(PyExc_ValueError, "Unsupported Python type for Cypher value: %U", repr.get());
}

}  // namespace vyn::python
