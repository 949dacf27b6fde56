// save(path) and the static load(path), written once over a class's traits:
// C::store(payload) gives its store, C::make() a new payload and
// C::kDumpBackend the backend text the class writes into a dump. A class
// adds both rows to its method table. A dump saved by any class loads into
// any class.
//
// Who: the class files of src/vyn/python.
#pragma once

#include <algorithm>
#include <array>
#include <format>
#include <string>
#include <string_view>
#include <utility>

#include "vyn/persistence/graph_dump.h"
#include "vyn/persistence/store_dump.h"
#include "vyn/python/args.h"
#include "vyn/python/pyclass.h"

namespace vyn::python {

namespace detail {

inline constexpr Param kDumpPathParams[] = {{"path"}};

inline PyObject* raise_dump_error(const char* prefix, const QueryError& error) {
  const std::string text = std::format("{}{}", prefix, error.to_string());
  PyErr_SetString(PyExc_RuntimeError, text.c_str());
  return nullptr;
}

template <class C>
PyObject* save_body(typename C::Payload& self, PyObject*, const Args& args) {
  std::string_view path;
  if (!extract_str(args[0], path)) return argument_failed(args, 0);
  auto saved = save_store_dump(path, C::kDumpBackend, C::store(self));
  if (!saved) return raise_dump_error("Failed to save graph: ", saved.error());
  Py_RETURN_NONE;
}

template <class C>
PyObject* load_body(PyTypeObject*, const Args& args) {
  std::string_view path;
  if (!extract_str(args[0], path)) return argument_failed(args, 0);
  auto dump = load_graph_dump(path);
  if (!dump) return raise_dump_error("Failed to load graph: ", dump.error());
  typename C::Payload payload = C::make();
  if (auto built = build_store_from_dump(std::move(*dump), C::store(payload)); !built) {
    const bool file = built.error().stage == DumpRestoreError::Stage::File;
    return raise_dump_error(file ? "Failed to load graph: " : "Failed to restore relationship: ", built.error().error);
  }
  return create_class_object<C>(std::move(payload));
}

inline constexpr char kSaveDoc[] =
    "Save the graph to a JSON file using the GraphDump format.\n"
    "\n"
    "The file is replaced atomically: after a failure the previous file is\n"
    "left as it was. A symbolic link is followed (the link stays); a path\n"
    "naming a FIFO, device or socket is refused.\n"
    "\n"
    "Args:\n"
    "    path: File path to write (its directory must exist)";

// The load documentation names the class it returns.
template <class C>
struct LoadDoc {
  static constexpr std::string_view kHead =
      "Load a graph from a JSON file previously saved with `save()`.\n"
      "\n"
      "Nodes get new ids 1, 2, 3 ... in the order of their saved ids;\n"
      "relationships new ids in file order.\n"
      "\n"
      "Args:\n"
      "    path: File path to read\n"
      "\n"
      "Returns:\n"
      "    A new ";
  static constexpr std::string_view kName = C::kName;
  static constexpr auto kText = [] {
    std::array<char, kHead.size() + kName.size() + 1> out{};
    std::copy(kHead.begin(), kHead.end(), out.begin());
    std::copy(kName.begin(), kName.end(), out.begin() + kHead.size());
    return out;
  }();
};

}  // namespace detail

template <class C>
inline constexpr MethodSpec<typename C::Payload> kSaveMethod{"save", detail::kDumpPathParams, Borrow::Shared,
                                                             detail::kSaveDoc, &detail::save_body<C>};

template <class C>
inline constexpr StaticMethodSpec kLoadMethod{"load", detail::kDumpPathParams, detail::LoadDoc<C>::kText.data(),
                                              &detail::load_body<C>};

}  // namespace vyn::python
