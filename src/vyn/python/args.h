// Argument binding for every Python-callable function of the module: one
// parser sorts positional and keyword arguments into the slots of a
// signature, and a few extractors turn slots into C++ values. Their TypeError
// texts name the class, the method and the argument:
//   Graph.execute() missing 1 required positional argument: 'query'
//   Graph.execute() takes from 1 to 2 positional arguments but 3 were given
//   Graph.execute() got an unexpected keyword argument 'foo'
//   Graph.execute() got multiple values for argument 'query'
//   Graph.execute() argument 'query': expected str, got bytes
//
// Who: pyclass.h trampolines and the method bodies. Thread: attached to the
// interpreter.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vyn::python {

// One parameter of a signature; a parameter without default text is required.
// The default text is what the text signature shows ("None", "True", "0.85");
// the body applies the default itself when the slot is empty.
struct Param {
  const char* name;
  const char* default_text = nullptr;
};

enum class Receiver : std::uint8_t { Instance, Static, Function };

struct Signature {
  const char* owner;  // class name; null for a module function
  const char* name;
  std::span<const Param> params;
  Receiver receiver = Receiver::Instance;
};

inline constexpr std::size_t kMaxParams = 8;

// "Graph.execute" or "execute".
std::string qualified_name(const Signature& sig);

// "execute($self, query, params=None)": the first line of the documentation,
// from which the interpreter derives the signature for introspection.
std::string text_signature(const Signature& sig);

// Sorts the arguments of a fast call into `slots` (sig.params.size() entries,
// borrowed references; null where an optional argument is absent). Returns
// false with TypeError set on a missing, surplus or repeated argument or an
// unknown keyword.
bool parse_arguments(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                     PyObject** slots);

// The same for the tuple-and-dict calling convention of __new__.
bool parse_tuple_arguments(const Signature& sig, PyObject* args, PyObject* kwargs, PyObject** slots);

// The name of an object's type ("bytes", "Graph"); "<unknown>" when the
// interpreter cannot give one.
std::string type_name_of(PyObject* obj);

// Raises TypeError "{qualified}() argument '{name}': {inner}"; returns false.
bool argument_error(const Signature& sig, std::size_t index, std::string_view inner);

// When the pending exception is a TypeError, raises it again with the
// argument named in front (its cause is the original); other exceptions pass
// unchanged. Returns false.
bool prefix_argument_error(const Signature& sig, std::size_t index);

// Extractors: each returns false with an exception set when the object does
// not fit. The TypeErrors they raise name no argument (callers prefix them).

// A str whose text is encodable as UTF-8; the view stays valid while `obj`
// lives. Not a str: TypeError "expected str, got {type}"; lone surrogates:
// the interpreter's UnicodeEncodeError.
bool extract_str(PyObject* obj, std::string_view& out);

// An int, an int subclass or any object with __index__, as an unsigned 64-bit
// integer. Not an integer: the interpreter's TypeError; negative or too large:
// the interpreter's OverflowError.
bool extract_u64(PyObject* obj, std::uint64_t& out);

}  // namespace vyn::python
