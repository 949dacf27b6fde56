/*
 * Registers the built-in procedures in a fresh registry and calls them by name on a small graph.
 * Three of them list the labels, relationship types and property keys of the graph, and the fourth
 * lists the procedures themselves. Results come back as rows with named columns, sorted by name,
 * and an unknown name gives an error instead of rows.
 */
#include "vyn/executor/builtin_procedures.h"

#include <gtest/gtest.h>

#include "vyn/graph/property_graph.h"

namespace vyn {
namespace {

// Each row must have the named column and hold a string in it, since the value is read without a
// check.
std::vector<std::string> column(const Records& rows, std::string_view name) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.get(name)->as_string());
  return out;
}

TEST(BuiltinProcedures, StoreProceduresListLiveNamesSortedBytewise) {
  PropertyGraph g;
  ProcedureRegistry<PropertyGraph> registry;
  register_builtin_procedures(registry);
  for (auto rows = registry.call("db.labels", {}, g); rows;) {
    EXPECT_TRUE(rows->empty());
    break;
  }
  std::vector<std::string> l1{"b", "Person"}, l2{"B", "a"}, l3{"Gone"};
  PropertyMap p1{{"name", PropertyValue::string("x")}};
  // Record pointers are valid only until the next change: take the ids at once.
  auto make = [&](std::vector<std::string>& labels, PropertyMap props) {
    auto n = g.create_node(labels, std::move(props));
    EXPECT_TRUE(n);
    return (*n)->id;
  };
  std::uint64_t id1 = make(l1, p1), id2 = make(l2, {}), id3 = make(l3, {});
  ASSERT_TRUE(g.create_relationship(id1, id2, "KNOWS", PropertyMap{{"since", PropertyValue::integer(1)}}));
  // Gone was carried by this node alone, so it must disappear from the label list even though the
  // graph has seen the name.
  ASSERT_TRUE(g.detach_delete_node(id3));

  // Surplus arguments are accepted and have no effect.
  auto labels = registry.call("db.labels", {Value::integer(1), Value::string("x")}, g);
  ASSERT_TRUE(labels);
  // Bytewise order puts capitals before small letters, so Person comes before a.
  EXPECT_EQ(column(*labels, "label"), (std::vector<std::string>{"B", "Person", "a", "b"}));
  auto types = registry.call("db.relationshipTypes", {}, g);
  EXPECT_EQ(column(*types, "relationshipType"), std::vector<std::string>{"KNOWS"});
  auto keys = registry.call("db.propertyKeys", {}, g);
  // Keys are gathered from both kinds of entity: name is on a node, since is on the relationship.
  EXPECT_EQ(column(*keys, "propertyKey"), (std::vector<std::string>{"name", "since"}));
}

TEST(BuiltinProcedures, DbmsProceduresListsTheFourSortedByName) {
  PropertyGraph g;
  ProcedureRegistry<PropertyGraph> registry;
  register_builtin_procedures(registry);
  EXPECT_EQ(registry.size(), 4u);
  auto rows = registry.call("dbms.procedures", {}, g);
  ASSERT_TRUE(rows);
  EXPECT_EQ(column(*rows, "name"),
            (std::vector<std::string>{"db.labels", "db.propertyKeys", "db.relationshipTypes", "dbms.procedures"}));
  // Modes are in the same row order as the names above, so Dbms belongs to dbms.procedures.
  EXPECT_EQ(column(*rows, "mode"), (std::vector<std::string>{"Read", "Read", "Read", "Dbms"}));
  EXPECT_EQ((*rows)[0].get("description")->as_string(), "List all node labels in use");
  EXPECT_EQ((*rows)[0].columns(), (std::vector<std::string>{"name", "description", "mode"}));
}

TEST(BuiltinProcedures, UnknownNameIsProcedureNotFound) {
  PropertyGraph g;
  ProcedureRegistry<PropertyGraph> registry;
  register_builtin_procedures(registry);
  // Names are matched with case, and the error repeats the name as it was given.
  auto rows = registry.call("DB.LABELS", {}, g);
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().to_string(), "Procedure not found: DB.LABELS");
}

}  // namespace
}  // namespace vyn
