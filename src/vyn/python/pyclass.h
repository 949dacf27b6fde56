// The class machinery: how a C++ payload becomes a Python class.
//
// A class is described by a traits struct:
//
//   struct GraphClass {
//     using Payload = PyGraph;
//     static constexpr const char kName[] = "Graph";
//     static constexpr const char kDoc[] = "Graph()\n--\n\nPython wrapper ...";
//     static Payload make();                                  // __new__
//     static std::span<const MethodEntry> methods();          // method table
//     // Optional: the counts; when present the class gets __repr__.
//     static std::uint64_t node_count(const Payload&);
//     static std::uint64_t edge_count(const Payload&);
//     // Optional: run after every method that took the exclusive borrow,
//     // before the borrow goes (it drops what was derived from the store).
//     static void after_exclusive_call(Payload&);
//   };
//
// Its type object is made on first need (lazy_type_object) and kept for the
// rest of the process: full name "builtins.<Name>", base object, no flags
// beyond the defaults, so it cannot be subclassed, its instances have no
// __dict__ and no weak references, and it takes no part in cycle collection
// (a payload holds no Python references). Each instance holds the payload in
// place next to its borrow flag.
//
// Every method goes through one trampoline that runs the entry steps in a
// fixed order: bind the arguments, check self, take the borrow the method
// table names, run the body (which converts its arguments), release the
// borrow on every way out; all inside the panic guard.
//
// Who: the class files of src/vyn/python and module.cc. Thread: attached to
// the interpreter; type creation is guarded by a mutex.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <format>
#include <new>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vyn/python/args.h"
#include "vyn/python/borrow.h"
#include "vyn/python/panic.h"
#include "vyn/python/py_ref.h"

namespace vyn::python {

// The arguments of one call, sorted into the slots of its signature.
struct Args {
  const Signature& sig;
  PyObject* const* slots;
  PyObject* operator[](std::size_t i) const { return slots[i]; }
};

// A conversion of argument `i` failed: a pending TypeError gets the
// argument's name in front. Returns null for `return`.
inline PyObject* argument_failed(const Args& args, std::size_t i) {
  prefix_argument_error(args.sig, i);
  return nullptr;
}

// An instance method: `body` gets the payload, the Python object and the
// arguments, and returns a new reference or null with an exception set.
template <class Payload>
struct MethodSpec {
  const char* name;
  std::span<const Param> params;
  Borrow borrow;
  const char* description;  // null: the documentation is the signature only
  PyObject* (*body)(Payload& self, PyObject* self_object, const Args& args);
};

// A static method (called on the class): `body` gets the class's type.
struct StaticMethodSpec {
  const char* name;
  std::span<const Param> params;
  const char* description;
  PyObject* (*body)(PyTypeObject* cls, const Args& args);
};

// One row of a class's method table, as the type object is built from it.
struct MethodEntry {
  const char* name;
  std::span<const Param> params;
  Receiver receiver;
  const char* description;
  PyCFunction function;
  int flags;
};

// The documentation text of a method: its text signature, "--", an empty
// line, then the description.
std::string method_doc(const Signature& sig, const char* description);

template <class Payload>
struct Instance {
  PyObject_HEAD
  BorrowFlag borrow;
  alignas(Payload) unsigned char storage[sizeof(Payload)];

  Payload& payload() { return *std::launder(reinterpret_cast<Payload*>(storage)); }
};

template <class C>
using InstanceOf = Instance<typename C::Payload>;

template <class C>
concept HasCounts = requires(const typename C::Payload& p) {
  { C::node_count(p) } -> std::convertible_to<std::uint64_t>;
  { C::edge_count(p) } -> std::convertible_to<std::uint64_t>;
};

template <class C>
PyTypeObject* lazy_type_object();

// `obj` as an instance of C (its type is C's or a subtype), or null with
// TypeError naming the class.
template <class C>
InstanceOf<C>* downcast_self(PyObject* obj, const Signature& sig) {
  PyTypeObject* type = lazy_type_object<C>();
  if (type == nullptr) return nullptr;
  if (Py_IS_TYPE(obj, type) || PyType_IsSubtype(Py_TYPE(obj), type)) {
    return reinterpret_cast<InstanceOf<C>*>(obj);
  }
  const std::string text = std::format("{}() requires a '{}' object as self, not '{}'", qualified_name(sig), C::kName,
                                       type_name_of(obj));
  PyErr_SetString(PyExc_TypeError, text.c_str());
  return nullptr;
}

namespace detail {

// Runs a method body; after one that held the exclusive borrow, the class's
// after_exclusive_call, whatever the body answered.
template <class C, const MethodSpec<typename C::Payload>& S>
PyObject* run_body(typename C::Payload& payload, PyObject* self, const Args& args) {
  if constexpr (S.borrow == Borrow::Exclusive && requires { C::after_exclusive_call(payload); }) {
    struct After {
      typename C::Payload& payload;
      ~After() { C::after_exclusive_call(payload); }
    } after{payload};
    return S.body(payload, self, args);
  } else {
    return S.body(payload, self, args);
  }
}

// Allocates an instance of `type` and builds its payload in place with
// `make()`; on an allocation failure nothing is built.
template <class C, class Make>
PyObject* allocate_instance(PyTypeObject* type, Make&& make) {
  auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
  PyObject* obj = alloc(type, 0);
  if (obj == nullptr) return nullptr;
  auto* inst = reinterpret_cast<InstanceOf<C>*>(obj);
  try {
    ::new (static_cast<void*>(&inst->borrow)) BorrowFlag();
    ::new (static_cast<void*>(inst->storage)) typename C::Payload(std::forward<Make>(make)());
  } catch (...) {
    // The payload was not built: free the bare object.
    auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    free_fn(obj);
    Py_DECREF(type);
    throw;
  }
  return obj;
}

template <class C>
void dealloc(PyObject* obj) {
  PyTypeObject* type = Py_TYPE(obj);
  auto* inst = reinterpret_cast<InstanceOf<C>*>(obj);
  using Payload = typename C::Payload;
  inst->payload().~Payload();
  auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
  free_fn(obj);
  Py_DECREF(type);  // instances of a heap type hold a reference to it
}

template <class C>
PyObject* tp_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static constexpr Param kNone[1] = {{"unused"}};
    const Signature sig{C::kName, "__new__", std::span<const Param>(kNone, 0), Receiver::Static};
    PyObject* slots[1];
    if (!parse_tuple_arguments(sig, args, kwargs, slots)) return nullptr;
    return allocate_instance<C>(type, [] { return C::make(); });
  });
}

template <class C>
PyObject* tp_repr(PyObject* self) {
  return guarded([&]() -> PyObject* {
    const Signature sig{C::kName, "__repr__", {}, Receiver::Instance};
    InstanceOf<C>* inst = downcast_self<C>(self, sig);
    if (inst == nullptr) return nullptr;
    BorrowGuard borrow;
    if (!borrow.take(inst->borrow, Borrow::Shared, C::kName, "__repr__")) return nullptr;
    const std::string text = std::format("{}(nodes={}, relationships={})", C::kName,
                                         static_cast<std::uint64_t>(C::node_count(inst->payload())),
                                         static_cast<std::uint64_t>(C::edge_count(inst->payload())));
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
  });
}

template <class C, const MethodSpec<typename C::Payload>& S>
PyObject* call_instance(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static_assert(S.params.size() <= kMaxParams);
  return guarded([&]() -> PyObject* {
    const Signature sig{C::kName, S.name, S.params, Receiver::Instance};
    PyObject* slots[kMaxParams];
    if (!parse_arguments(sig, args, nargs, kwnames, slots)) return nullptr;
    InstanceOf<C>* inst = downcast_self<C>(self, sig);
    if (inst == nullptr) return nullptr;
    BorrowGuard borrow;
    if (!borrow.take(inst->borrow, S.borrow, C::kName, S.name)) return nullptr;
    return detail::run_body<C, S>(inst->payload(), self, Args{sig, slots});
  });
}

// Methods without arguments are registered as taking none: the interpreter
// itself refuses any argument.
template <class C, const MethodSpec<typename C::Payload>& S>
PyObject* call_instance_noargs(PyObject* self, PyObject*) {
  static_assert(S.params.empty());
  return guarded([&]() -> PyObject* {
    const Signature sig{C::kName, S.name, S.params, Receiver::Instance};
    InstanceOf<C>* inst = downcast_self<C>(self, sig);
    if (inst == nullptr) return nullptr;
    BorrowGuard borrow;
    if (!borrow.take(inst->borrow, S.borrow, C::kName, S.name)) return nullptr;
    return detail::run_body<C, S>(inst->payload(), self, Args{sig, nullptr});
  });
}

template <class C, const StaticMethodSpec& S>
PyObject* call_static(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static_assert(S.params.size() <= kMaxParams);
  return guarded([&]() -> PyObject* {
    const Signature sig{C::kName, S.name, S.params, Receiver::Static};
    PyObject* slots[kMaxParams];
    if (!parse_arguments(sig, args, nargs, kwnames, slots)) return nullptr;
    PyTypeObject* type = lazy_type_object<C>();
    if (type == nullptr) return nullptr;
    return S.body(type, Args{sig, slots});
  });
}

template <class C>
PyTypeObject* create_type() {
  // The method table and its documentation texts are referenced by the type
  // object, which lives for the rest of the process.
  static std::deque<std::string> docs;
  static std::vector<PyMethodDef> defs;
  static const std::string full_name = std::format("builtins.{}", C::kName);
  for (const MethodEntry& m : C::methods()) {
    const Signature sig{C::kName, m.name, m.params, m.receiver};
    docs.push_back(method_doc(sig, m.description));
    defs.push_back(PyMethodDef{m.name, m.function, m.flags, docs.back().c_str()});
  }
  defs.push_back(PyMethodDef{nullptr, nullptr, 0, nullptr});

  std::vector<PyType_Slot> slots = {
      {Py_tp_doc, const_cast<char*>(C::kDoc)},
      {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc<C>)},
      {Py_tp_new, reinterpret_cast<void*>(&tp_new<C>)},
      {Py_tp_methods, defs.data()},
  };
  if constexpr (HasCounts<C>) slots.push_back({Py_tp_repr, reinterpret_cast<void*>(&tp_repr<C>)});
  slots.push_back({0, nullptr});

  PyType_Spec spec{
      full_name.c_str(),
      static_cast<int>(sizeof(InstanceOf<C>)),
      0,
      Py_TPFLAGS_DEFAULT,
      slots.data(),
  };
  return reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&spec));
}

}  // namespace detail

// C's type object, made on first need and the same object for the rest of
// the process. Borrowed; null with an exception set when it cannot be made.
template <class C>
PyTypeObject* lazy_type_object() {
  static std::atomic<PyTypeObject*> cached{nullptr};
  static PyMutex mutex{};
  if (PyTypeObject* t = cached.load(std::memory_order_acquire)) return t;
  PyMutex_Lock(&mutex);
  PyTypeObject* t = cached.load(std::memory_order_relaxed);
  if (t == nullptr) {
    try {
      t = detail::create_type<C>();
    } catch (...) {
      PyMutex_Unlock(&mutex);
      throw;
    }
    if (t != nullptr) cached.store(t, std::memory_order_release);
  }
  PyMutex_Unlock(&mutex);
  return t;
}

// A new instance of exactly class C around `payload` (moved in), or null with
// the allocator's exception set (the payload is then released by the caller's
// copy going out of scope).
template <class C>
PyObject* create_class_object(typename C::Payload&& payload) {
  PyTypeObject* type = lazy_type_object<C>();
  if (type == nullptr) return nullptr;
  return detail::allocate_instance<C>(type, [&]() { return std::move(payload); });
}

// Method table rows.
template <class C, const MethodSpec<typename C::Payload>& S>
MethodEntry instance_method() {
  if constexpr (S.params.empty()) {
    return MethodEntry{S.name, S.params, Receiver::Instance, S.description,
                       reinterpret_cast<PyCFunction>(&detail::call_instance_noargs<C, S>), METH_NOARGS};
  } else {
    return MethodEntry{S.name, S.params, Receiver::Instance, S.description,
                       reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&detail::call_instance<C, S>)),
                       METH_FASTCALL | METH_KEYWORDS};
  }
}

template <class C, const StaticMethodSpec& S>
MethodEntry static_method() {
  return MethodEntry{S.name, S.params, Receiver::Static, S.description,
                     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&detail::call_static<C, S>)),
                     METH_FASTCALL | METH_KEYWORDS | METH_STATIC};
}

// One row of the module's class table.
struct ClassEntry {
  const char* name;
  PyTypeObject* (*type_object)();
};

template <class C>
constexpr ClassEntry class_entry() {
  return ClassEntry{C::kName, &lazy_type_object<C>};
}

}  // namespace vyn::python
