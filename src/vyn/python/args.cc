/*
 * Binds the arguments of a Python call to the slots of a Signature and builds the TypeErrors for
 * calls that do not fit. Both parsers run the same steps: empty the slots, refuse surplus
 * positionals, copy the positionals, place the keywords by name, then look for required slots
 * still empty. A null slot means "not given" throughout, and the later steps depend on that. The
 * extractors then read single objects from the slots, and the two argument error functions put the
 * method and argument name in front of what went wrong.
 */
#include "vyn/python/args.h"

#include <format>

#include "vyn/python/py_ref.h"

namespace vyn::python {

namespace {

// Counts by the absence of default text, so required parameters need not come first in the list.
std::size_t required_count(const Signature& sig) {
  std::size_t n = 0;
  for (const Param& p : sig.params) n += p.default_text == nullptr ? 1 : 0;
  return n;
}

// With one required parameter and no optional one, three arguments give "takes 1 positional
// argument but 3 were given"; the "from ... to" form appears once some parameter has a default.
// The result is false so that a parser can return the call directly.
bool too_many_positional(const Signature& sig, Py_ssize_t given) {
  const std::size_t n = sig.params.size();
  const std::size_t required = required_count(sig);
  const char* were = given == 1 ? "was" : "were";
  std::string text;
  if (required == n) {
    text = std::format("{}() takes {} positional argument{} but {} {} given", qualified_name(sig), n,
                       n == 1 ? "" : "s", given, were);
  } else {
    text = std::format("{}() takes from {} to {} positional arguments but {} {} given", qualified_name(sig),
                       required, n, given, were);
  }
  PyErr_SetString(PyExc_TypeError, text.c_str());
  return false;
}

bool missing_arguments(const Signature& sig, PyObject* const* slots) {
  std::string names;
  std::size_t count = 0, total = 0;
  // The total has to be known before the names are joined, because the last separator depends on
  // it. Two names give 'a' and 'b'; three give 'a', 'b', and 'c'.
  for (std::size_t i = 0; i < sig.params.size(); ++i) {
    if (slots[i] == nullptr && sig.params[i].default_text == nullptr) ++total;
  }
  for (std::size_t i = 0; i < sig.params.size(); ++i) {
    if (slots[i] != nullptr || sig.params[i].default_text != nullptr) continue;
    ++count;
    if (count > 1) names += count == total ? (total == 2 ? " and " : ", and ") : ", ";
    names += std::format("'{}'", sig.params[i].name);
  }
  const std::string text = std::format("{}() missing {} required positional argument{}: {}", qualified_name(sig),
                                       total, total == 1 ? "" : "s", names);
  PyErr_SetString(PyExc_TypeError, text.c_str());
  return false;
}

// Places one keyword argument into its slot.
bool place_keyword(const Signature& sig, PyObject* name, PyObject* value, PyObject** slots) {
  // A name that is not a str matches no parameter and ends in the "unexpected keyword" error
  // below.
  for (std::size_t i = 0; i < sig.params.size(); ++i) {
    if (PyUnicode_Check(name) && PyUnicode_EqualToUTF8(name, sig.params[i].name)) {
      // The slot may have been filled by a positional argument, which is why the parsers copy
      // those first.
      if (slots[i] != nullptr) {
        const std::string text =
            std::format("{}() got multiple values for argument '{}'", qualified_name(sig), sig.params[i].name);
        PyErr_SetString(PyExc_TypeError, text.c_str());
        return false;
      }
      slots[i] = value;
      return true;
    }
  }
  const std::string q = qualified_name(sig);
  PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%S'", q.c_str(), name);
  return false;
}

bool check_required(const Signature& sig, PyObject* const* slots) {
  for (std::size_t i = 0; i < sig.params.size(); ++i) {
    // The first gap only triggers the report; missing_arguments scans again from the start to name
    // every one.
    if (slots[i] == nullptr && sig.params[i].default_text == nullptr) return missing_arguments(sig, slots);
  }
  return true;
}

}  // namespace

std::string qualified_name(const Signature& sig) {
  if (sig.owner == nullptr) return sig.name;
  return std::format("{}.{}", sig.owner, sig.name);
}

std::string text_signature(const Signature& sig) {
  std::string s = std::format("{}(", sig.name);
  bool first = true;
  // Only an instance method shows a receiver; a static one with the same parameters starts
  // directly with its first parameter.
  if (sig.receiver == Receiver::Instance) {
    s += "$self";
    first = false;
  }
  for (const Param& p : sig.params) {
    if (!first) s += ", ";
    first = false;
    s += p.name;
    if (p.default_text != nullptr) {
      s += '=';
      s += p.default_text;
    }
  }
  s += ')';
  return s;
}

bool parse_arguments(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                     PyObject** slots) {
  // The vectorcall count can carry a flag in its top bit; it must be masked off before the number
  // is compared or used as an index.
  nargs = PyVectorcall_NARGS(nargs);
  const std::size_t n = sig.params.size();
  for (std::size_t i = 0; i < n; ++i) slots[i] = nullptr;
  if (static_cast<std::size_t>(nargs) > n) return too_many_positional(sig, nargs);
  for (Py_ssize_t i = 0; i < nargs; ++i) slots[i] = args[i];
  if (kwnames != nullptr) {
    const Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t k = 0; k < nkw; ++k) {
      // Keyword values follow the positionals in the same array: for f(1, b=2), nargs is 1,
      // kwnames is ("b",) and the value of b is args[1].
      if (!place_keyword(sig, PyTuple_GET_ITEM(kwnames, k), args[nargs + k], slots)) return false;
    }
  }
  return check_required(sig, slots);
}

bool parse_tuple_arguments(const Signature& sig, PyObject* args, PyObject* kwargs, PyObject** slots) {
  const std::size_t n = sig.params.size();
  for (std::size_t i = 0; i < n; ++i) slots[i] = nullptr;
  // A null tuple counts as no positional arguments. The slots borrow from the tuple and the dict,
  // so both must outlive their use.
  const Py_ssize_t nargs = args == nullptr ? 0 : PyTuple_GET_SIZE(args);
  if (static_cast<std::size_t>(nargs) > n) return too_many_positional(sig, nargs);
  for (Py_ssize_t i = 0; i < nargs; ++i) slots[i] = PyTuple_GET_ITEM(args, i);
  if (kwargs != nullptr) {
    // The interpreter makes a new dict for every call: nobody else sees it.
    Py_ssize_t pos = 0;
    PyObject *key, *value;
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
      if (!place_keyword(sig, key, value, slots)) return false;
    }
  }
  return check_required(sig, slots);
}

std::string type_name_of(PyObject* obj) {
  PyRef name = PyRef::steal(PyType_GetName(Py_TYPE(obj)));
  if (name) {
    Py_ssize_t size = 0;
    if (const char* text = PyUnicode_AsUTF8AndSize(name.get(), &size)) {
      return std::string(text, static_cast<std::size_t>(size));
    }
  }
  // Reached when the name cannot be fetched or cannot be encoded; the exception is dropped because
  // the result usually becomes part of another message.
  PyErr_Clear();
  return "<unknown>";
}

bool argument_error(const Signature& sig, std::size_t index, std::string_view inner) {
  const std::string text =
      std::format("{}() argument '{}': {}", qualified_name(sig), sig.params[index].name, inner);
  PyErr_SetString(PyExc_TypeError, text.c_str());
  return false;
}

bool prefix_argument_error(const Signature& sig, std::size_t index) {
  if (!PyErr_ExceptionMatches(PyExc_TypeError)) return false;
  // The exception is taken out first, since PyObject_Str must not run with one pending. If its
  // text cannot be made, the message falls back to "wrong type".
  PyObject* original = PyErr_GetRaisedException();
  PyRef text = PyRef::steal(PyObject_Str(original));
  if (!text) PyErr_Clear();
  const std::string q = qualified_name(sig);
  if (text) {
    PyErr_Format(PyExc_TypeError, "%s() argument '%s': %U", q.c_str(), sig.params[index].name, text.get());
  } else {
    PyErr_Format(PyExc_TypeError, "%s() argument '%s': wrong type", q.c_str(), sig.params[index].name);
  }
  // The new exception is fetched back as an object so that the cause can be attached, then raised
  // again.
  PyObject* prefixed = PyErr_GetRaisedException();
  PyException_SetCause(prefixed, original);  // steals `original`
  PyErr_SetRaisedException(prefixed);
  return false;
}

bool extract_str(PyObject* obj, std::string_view& out) {
  if (!PyUnicode_Check(obj)) {
    const std::string text = std::format("expected str, got {}", type_name_of(obj));
    PyErr_SetString(PyExc_TypeError, text.c_str());
    return false;
  }
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(obj, &size);
  if (data == nullptr) return false;
  // The explicit size keeps text after an embedded null character.
  out = std::string_view(data, static_cast<std::size_t>(size));
  return true;
}

bool extract_u64(PyObject* obj, std::uint64_t& out) {
  PyRef index;
  if (!PyLong_Check(obj)) {
    index = PyRef::steal(PyNumber_Index(obj));
    if (!index) return false;
    // The reference in index keeps the result of __index__ alive while obj points at it.
    obj = index.get();
  }
  const unsigned long long v = PyLong_AsUnsignedLongLong(obj);
  // The error value equals 18446744073709551615, a legal input, so only a pending exception tells
  // the two apart.
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return false;
  out = static_cast<std::uint64_t>(v);
  return true;
}

}  // namespace vyn::python
