// Direct creation of nodes and relationships, bypassing the query engine:
// create_node and create_relationship, written once over a class's store
// (traits C with `static auto& store(Payload&)`), and the argument
// conversions the bulk methods of Graph share with them. Nothing is parsed
// or rolled back. A class whose traits have before_create(payload) may
// refuse a creation before it is made, and one with
// after_create_node(payload, id) and after_create_relationship(payload, id)
// hears of each creation and may fail the call after it (Graph: an opened
// graph writes it to its directory); a node created directly enters the
// store's indexes but is not checked against unique constraints.
//
// Who: the class files of src/vyn/python.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vyn/python/args.h"
#include "vyn/python/convert.h"
#include "vyn/python/pyclass.h"
#include "vyn/result/error.h"

namespace vyn::python {

// A sequence of str (a str itself is refused) as label names. TypeError
// naming no argument on failure.
bool labels_from_python(PyObject* obj, std::vector<std::string>& out);

// The `properties` argument: absent or None gives an empty map, a dict its
// converted map; anything else is a TypeError naming the argument.
bool optional_properties(const Args& args, std::size_t index, PropertyMap& out);

// RuntimeError "Failed to create relationship: {}" / "Failed to create node: {}".
PyObject* raise_creation_error(const char* what, const QueryError& error);

namespace detail {

inline constexpr Param kCreateNodeParams[] = {{"labels"}, {"properties", "None"}};
inline constexpr Param kCreateRelationshipParams[] = {
    {"from_node"}, {"to_node"}, {"rel_type"}, {"properties", "None"}};

template <class C>
PyObject* create_node_body(typename C::Payload& self, PyObject*, const Args& args) {
  std::vector<std::string> labels;
  if (!labels_from_python(args[0], labels)) return argument_failed(args, 0);
  PropertyMap properties;
  if (!optional_properties(args, 1, properties)) return nullptr;
  if constexpr (requires { C::before_create(self); }) {
    if (!C::before_create(self)) return nullptr;
  }
  auto created = C::store(self).create_node(labels, std::move(properties));
  if (!created) return raise_creation_error("node", created.error());
  const std::uint64_t id = (*created)->id;
  if constexpr (requires { C::after_create_node(self, id); }) {
    if (!C::after_create_node(self, id)) return nullptr;
  }
  return PyLong_FromUnsignedLongLong(id);
}

template <class C>
PyObject* create_relationship_body(typename C::Payload& self, PyObject*, const Args& args) {
  std::uint64_t from = 0, to = 0;
  if (!extract_u64(args[0], from)) return argument_failed(args, 0);
  if (!extract_u64(args[1], to)) return argument_failed(args, 1);
  std::string_view type;
  if (!extract_str(args[2], type)) return argument_failed(args, 2);
  PropertyMap properties;
  if (!optional_properties(args, 3, properties)) return nullptr;
  if constexpr (requires { C::before_create(self); }) {
    if (!C::before_create(self)) return nullptr;
  }
  auto created = C::store(self).create_relationship(from, to, type, std::move(properties));
  if (!created) return raise_creation_error("relationship", created.error());
  const std::uint64_t id = (*created)->id;
  if constexpr (requires { C::after_create_relationship(self, id); }) {
    if (!C::after_create_relationship(self, id)) return nullptr;
  }
  return PyLong_FromUnsignedLongLong(id);
}

}  // namespace detail

template <class C>
inline constexpr MethodSpec<typename C::Payload> kCreateNodeMethod{
    "create_node", detail::kCreateNodeParams, Borrow::Exclusive, C::kCreateNodeDoc, &detail::create_node_body<C>};

template <class C>
inline constexpr MethodSpec<typename C::Payload> kCreateRelationshipMethod{
    "create_relationship", detail::kCreateRelationshipParams, Borrow::Exclusive, C::kCreateRelationshipDoc,
    &detail::create_relationship_body<C>};

}  // namespace vyn::python
