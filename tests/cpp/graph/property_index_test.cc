// Property indexes and unique constraints through their whole life: create,
// set, remove, relabel, replace, delete, recreate, drop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vyn/graph/property_graph.h"

namespace vyn {
namespace {

using Labels = std::vector<std::string>;

PropertyValue I(std::int64_t i) { return PropertyValue::integer(i); }
PropertyValue S(const char* s) { return PropertyValue::string(s); }

// Creates the node directly, without asking check_unique_constraints, so a test can store
// duplicates on purpose. A failed creation is recorded by the EXPECT and yields 0 instead of
// reading through an empty result. In a fresh store ids count up from 1 in order of creation, and
// the tests below write those ids as literals.
NodeId node(PropertyGraph& g, Labels labels, PropertyMap props) {
  auto r = g.create_node(labels, std::move(props));
  EXPECT_TRUE(r.has_value());
  return r ? (*r)->id : 0;
}

// Whether CREATE (:labels {props}) would be accepted.
bool accepts(const PropertyGraph& g, Labels labels, PropertyMap props) {
  // The store is const here, so asking files nothing: one test can put the same candidate several
  // times, between changes, without an earlier question affecting a later one.
  return g.check_unique_constraints(labels, props).has_value();
}

// The value appears as its debug text, String("a") with type and quotes, not as the bare text. The
// tests compare the whole message, so any change in wording shows up here.
const char* kEmailTaken = "Constraint violation: Unique constraint on (:Person {email}) violated: value "
                          "String(\"a\") already exists";

TEST(UniqueConstraint, ViolationTextNamesLabelKeyAndValueText) {
  PropertyGraph g;
  EXPECT_TRUE(g.create_unique_constraint("Person", "email"));
  node(g, {"Person"}, {{"email", S("a")}});
  auto r = g.check_unique_constraints(Labels{"Person"}, {{"email", S("a")}});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().to_string(), kEmailTaken);
}

// Each scenario runs steps on a store with a unique constraint on
// (Person, email) and node 1 = (:Person {email: "a"}), then asks whether a
// new Person with email "a" and one with email "b" would be accepted.
TEST(UniqueConstraint, ValuesAreFreedAndTakenByEveryChange) {
  // The steps are void callables because gtest's ASSERT macros return from the function they stand
  // in. A failed ASSERT therefore leaves just the lambda, and the two questions at the end of the
  // loop are still asked.
  struct Case {
    const char* name;
    std::function<void(PropertyGraph&)> steps;
    bool a_free, b_free;
  };
  // The two flags follow what node 1 holds after the steps. Set to b, for example, "a" becomes
  // free and "b" taken, hence true, false; with the label or the property gone, both are free.
  const Case cases[] = {
      {"as created", [](PropertyGraph&) {}, false, true},
      {"deleted", [](PropertyGraph& g) { ASSERT_TRUE(g.delete_node(1).has_value()); }, true, true},
      {"detach deleted", [](PropertyGraph& g) { ASSERT_TRUE(g.detach_delete_node(1).has_value()); }, true, true},
      {"set to b", [](PropertyGraph& g) { ASSERT_TRUE(g.set_node_property(1, "email", S("b")).has_value()); },
       true, false},
      {"set to itself", [](PropertyGraph& g) { ASSERT_TRUE(g.set_node_property(1, "email", S("a")).has_value()); },
       false, true},
      {"property removed", [](PropertyGraph& g) { ASSERT_TRUE(g.remove_node_property(1, "email").has_value()); },
       true, true},
      {"label removed", [](PropertyGraph& g) { ASSERT_EQ(g.remove_label(1, "Person"), true); }, true, true},
      {"label removed and added",
       [](PropertyGraph& g) {
         // Taking the label off must unfile the email and putting it back must file it again,
         // although the property itself is not touched in between. If add_label skipped the index,
         // "a" would wrongly count as free.
         ASSERT_EQ(g.remove_label(1, "Person"), true);
         ASSERT_TRUE(g.add_label(1, "Person").has_value());
       },
       false, true},
      {"map replaced", [](PropertyGraph& g) { ASSERT_TRUE(g.replace_node_properties(1, {{"email", S("b")}})); },
       true, false},
      {"restored with b", [](PropertyGraph& g) { ASSERT_TRUE(g.restore_node(1, Labels{"Person"}, {{"email", S("b")}})); },
       true, false},
      {"constraint dropped",
       [](PropertyGraph& g) { EXPECT_TRUE(g.drop_unique_constraint("Person", "email")); }, true, true},
      {"index dropped", [](PropertyGraph& g) { g.drop_index("Person", "email"); }, true, true},
      {"index dropped, constraint recreated",
       [](PropertyGraph& g) {
         // Dropping the index leaves the constraint in place but with nothing to look values up
         // in, so the second node is stored while no index exists. Creating the constraint again
         // has to rebuild the index from the nodes present, which is why both "a" and "b" end up
         // taken.
         g.drop_index("Person", "email");
         node(g, {"Person"}, {{"email", S("b")}});
         EXPECT_TRUE(g.create_unique_constraint("Person", "email"));
       },
       false, false},
      {"index created again", [](PropertyGraph& g) { g.create_index("Person", "email"); }, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PropertyGraph g;
    EXPECT_TRUE(g.create_unique_constraint("Person", "email"));
    // The steps address the node as 1, so a different id would make every case meaningless; hence
    // ASSERT and not EXPECT.
    ASSERT_EQ(node(g, {"Person"}, {{"email", S("a")}}), 1u);
    c.steps(g);
    EXPECT_EQ(accepts(g, {"Person"}, {{"email", S("a")}}), c.a_free);
    EXPECT_EQ(accepts(g, {"Person"}, {{"email", S("b")}}), c.b_free);
  }
}

// Node 1 is a Person with "a", node 2 a Person with "b", and node 3 an Other with "a". Each change
// would make a second Person with "a": two by giving node 2 the value, one by giving node 3 the
// label.
TEST(UniqueConstraint, ChangesThatWouldDuplicateAreRefusedAndChangeNothing) {
  struct Case {
    const char* name;
    std::function<QueryResultOr<void>(PropertyGraph&)> change;
  };
  // The replacement map puts the harmless key x before the refused email. An implementation that
  // stored entries as it tested them would leave x behind on node 2, which the size check below
  // would catch.
  const Case cases[] = {
      {"set", [](PropertyGraph& g) { return g.set_node_property(2, "email", S("a")); }},
      {"replace", [](PropertyGraph& g) { return g.replace_node_properties(2, {{"x", I(1)}, {"email", S("a")}}); }},
      {"add label", [](PropertyGraph& g) { return g.add_label(3, "Person"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PropertyGraph g;
    EXPECT_TRUE(g.create_unique_constraint("Person", "email"));
    node(g, {"Person"}, {{"email", S("a")}});
    node(g, {"Person"}, {{"email", S("b")}});
    node(g, {"Other"}, {{"email", S("a")}});
    auto r = c.change(g);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().to_string(), kEmailTaken);
    // Properties are keyed by symbol, so the name is first looked up in the store's symbol table.
    EXPECT_EQ(*g.get_node(2)->properties.find(*g.symbols().find("email")), S("b"));
    EXPECT_EQ(g.get_node(2)->properties.size(), 1u);
    // Node 3 must still carry Other alone, and the label's own list must still hold just nodes 1
    // and 2: a refused add_label may update neither side.
    EXPECT_EQ(g.get_node(3)->labels.size(), 1u);
    EXPECT_EQ(g.nodes_by_label("Person").size(), 2u);
    // b is still taken by node 2.
    EXPECT_FALSE(accepts(g, {"Person"}, {{"email", S("b")}}));
  }
}

// Each case builds a store, then offers one candidate that is never stored. The expected text pins
// down which label, key and value are reported, not merely that the candidate is refused.
TEST(UniqueConstraint, ScenarioTable) {
  struct Case {
    const char* name;
    std::function<void(PropertyGraph&)> setup;
    Labels labels;
    PropertyMap props;
    const char* error;  // nullptr: accepted
  };
  const Case cases[] = {
      {"integer and float texts differ",
       [](PropertyGraph& g) {
         // Keys are compared by debug text, so the integer 5 and the float 5.0 are two values here
         // although they are numerically equal.
         EXPECT_TRUE(g.create_unique_constraint("Person", "id"));
         node(g, {"Person"}, {{"id", I(5)}});
       },
       {"Person"}, {{"id", PropertyValue::floating(5.0)}}, nullptr},
      {"same integer",
       [](PropertyGraph& g) {
         EXPECT_TRUE(g.create_unique_constraint("Person", "id"));
         node(g, {"Person"}, {{"id", I(5)}});
       },
       {"Person"}, {{"id", I(5)}},
       "Constraint violation: Unique constraint on (:Person {id}) violated: value Integer(5) already exists"},
      {"existing duplicates are kept, then refused",
       [](PropertyGraph& g) {
         // The duplicates are there before the constraint is, and creating it still reports
         // success. From then on a third 1 is refused.
         node(g, {"Person"}, {{"id", I(1)}});
         node(g, {"Person"}, {{"id", I(1)}});
         EXPECT_TRUE(g.create_unique_constraint("Person", "id"));
       },
       {"Person"}, {{"id", I(1)}},
       "Constraint violation: Unique constraint on (:Person {id}) violated: value Integer(1) already exists"},
      {"first label in the given order is reported",
       [](PropertyGraph& g) {
         // The stored node lists A before B and the candidate B before A. Both constraints are
         // violated, and the message names B, so the candidate's order decides.
         EXPECT_TRUE(g.create_unique_constraint("A", "k"));
         EXPECT_TRUE(g.create_unique_constraint("B", "k"));
         node(g, {"A", "B"}, {{"k", I(1)}});
       },
       {"B", "A"}, {{"k", I(1)}},
       "Constraint violation: Unique constraint on (:B {k}) violated: value Integer(1) already exists"},
      {"first property in map order is reported",
       [](PropertyGraph& g) {
         // Both x and y clash. The candidate's map gives y first, so the error reports y with 2,
         // although x comes first both in the stored map and in the order the constraints were
         // made.
         EXPECT_TRUE(g.create_unique_constraint("A", "x"));
         EXPECT_TRUE(g.create_unique_constraint("A", "y"));
         node(g, {"A"}, {{"x", I(1)}, {"y", I(2)}});
       },
       {"A"}, {{"y", I(2)}, {"x", I(1)}},
       "Constraint violation: Unique constraint on (:A {y}) violated: value Integer(2) already exists"},
      {"other label passes",
       [](PropertyGraph& g) {
         EXPECT_TRUE(g.create_unique_constraint("Person", "id"));
         node(g, {"Person"}, {{"id", I(5)}});
       },
       {"Robot"}, {{"id", I(5)}}, nullptr},
      {"label case counts",
       [](PropertyGraph& g) {
         EXPECT_TRUE(g.create_unique_constraint("Person", "id"));
         node(g, {"Person"}, {{"id", I(5)}});
       },
       {"person"}, {{"id", I(5)}}, nullptr},
      {"index without constraint refuses nothing",
       [](PropertyGraph& g) {
         // The value 5 is in the index, but being found there is no reason to refuse without a
         // constraint on the same label and key.
         g.create_index("Person", "id");
         node(g, {"Person"}, {{"id", I(5)}});
       },
       {"Person"}, {{"id", I(5)}}, nullptr},
      {"list value is one key",
       [](PropertyGraph& g) {
         // The list is filed whole, not item by item, and the message prints it whole as well.
         EXPECT_TRUE(g.create_unique_constraint("L", "v"));
         node(g, {"L"}, {{"v", PropertyValue::list({I(1), I(2)})}});
       },
       {"L"}, {{"v", PropertyValue::list({I(1), I(2)})}},
       "Constraint violation: Unique constraint on (:L {v}) violated: value List([Integer(1), Integer(2)]) already "
       "exists"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PropertyGraph g;
    c.setup(g);
    auto r = g.check_unique_constraints(c.labels, c.props);
    if (c.error == nullptr) {
      EXPECT_TRUE(r.has_value());
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().to_string(), c.error);
    }
  }
}

// A stored value and a candidate: refused exactly when their value texts
// are equal, whatever else the values share.
TEST(UniqueConstraint, RefusesExactlyTheSameValueText) {
  auto F = [](double d) { return PropertyValue::floating(d); };
  auto L = [](PropertyList items) { return PropertyValue::list(std::move(items)); };
  auto M = [](PropertyMap entries) { return PropertyValue::map(std::move(entries)); };
  // Builds a date-time on one fixed day from a local hour and an offset in seconds. Hour 10 at
  // offset 3600 and hour 9 at offset 0 are both 09:00 UTC, yet they are distinct keys because
  // their texts differ.
  auto at = [](unsigned hour, std::int32_t offset) {
    CivilDateTime local{*CalendarDate::from_ymd(2024, 5, 1), *TimeOfDay::from_hms_nano(hour, 0, 0, 0)};
    return PropertyValue(DateTimeValue{*OffsetDateTime::from_local(local, *FixedOffset::east(offset)), std::nullopt});
  };
  struct Case {
    const char* name;
    PropertyValue stored, candidate;
    bool refused;
  };
  // The pairs pull text equality away from other notions of equality: NaN is not equal to itself
  // as a double yet is one key, while 0.0 == -0.0 holds and they are two. Map entries keep their
  // order, so {a, b} and {b, a} differ. The quote case sets a single string containing a separator
  // against two separate strings.
  const Case cases[] = {
      {"every NaN prints NaN", F(std::nan("")), F(-std::nan("1")), true},
      {"0.0 and -0.0", F(0.0), F(-0.0), false},
      {"same list rebuilt", L({I(1), S("x")}), L({I(1), S("x")}), true},
      {"list of integer and of float", L({I(1), I(2)}), L({F(1.0), I(2)}), false},
      {"map in another order", M({{"a", I(1)}, {"b", I(2)}}), M({{"b", I(2)}, {"a", I(1)}}), false},
      {"same map rebuilt", M({{"a", I(1)}, {"b", L({})}}), M({{"a", I(1)}, {"b", L({})}}), true},
      {"quote inside one string", L({S("a\", \"b")}), L({S("a"), S("b")}), false},
      {"one instant, two offsets", at(10, 3600), at(9, 0), false},
      {"stored standard and extended date", PropertyValue(WideDate(*CalendarDate::from_ymd(2024, 1, 1))),
       PropertyValue(WideDate(ExtendedDate{2024, 1, 1})), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PropertyGraph g;
    EXPECT_TRUE(g.create_unique_constraint("P", "k"));
    node(g, {"P"}, {{"k", c.stored}});
    auto r = g.check_unique_constraints(Labels{"P"}, {{"k", c.candidate}});
    // This must stop the case on a mismatch, because the error may be read below only if there is
    // one.
    ASSERT_EQ(!r.has_value(), c.refused);
    if (c.refused) {
      EXPECT_EQ(r.error().to_string(), "Constraint violation: Unique constraint on (:P {k}) violated: value " +
                                           c.candidate.debug_string() + " already exists");
    }
  }
}

// Index entries share payloads with the stored values: a copy of one
// node's list, changed and stored back, must not change the entry another
// node's equal list is filed under.
TEST(PropertyIndex, ChangedCopyLeavesSharedEntriesIntact) {
  PropertyGraph g;
  EXPECT_TRUE(g.create_unique_constraint("P", "k"));
  // Both nodes get this one value, so the payload may be shared between the local variable, the
  // two records and the index entry.
  const PropertyValue shared = PropertyValue::list({I(1), I(2)});
  node(g, {"P"}, {{"k", shared}});
  node(g, {"P"}, {{"k", shared}});
  {
    PropertyValue changed = *g.get_node(1)->properties.find(*g.symbols().find("k"));
    // mutable_list() has to give this copy a payload of its own before the 3 is appended;
    // otherwise the entry that node 2 is filed under would change along with it.
    changed.mutable_list().push_back(I(3));
    ASSERT_TRUE(g.set_node_property(1, "k", std::move(changed)).has_value());
  }
  // Node 2 still holds [1, 2] and node 1 has moved to [1, 2, 3], so both are taken. Deleting node
  // 2 then frees [1, 2], which shows that node 1 left no slot behind under its old value.
  EXPECT_FALSE(accepts(g, {"P"}, {{"k", PropertyValue::list({I(1), I(2)})}}));
  EXPECT_FALSE(accepts(g, {"P"}, {{"k", PropertyValue::list({I(1), I(2), I(3)})}}));
  ASSERT_TRUE(g.delete_node(2).has_value());
  EXPECT_TRUE(accepts(g, {"P"}, {{"k", PropertyValue::list({I(1), I(2)})}}));
  EXPECT_EQ(shared.debug_string(), "List([Integer(1), Integer(2)])");
}

TEST(UniqueConstraint, SchemaOperationsAreIdempotentAndSeparate) {
  PropertyGraph g;
  g.drop_index("P", "k");
  // Dropping a constraint that does not exist still returns true, and dropping an absent index is
  // likewise harmless.
  EXPECT_TRUE(g.drop_unique_constraint("P", "k"));
  g.create_index("P", "k");
  g.create_index("P", "k");
  EXPECT_TRUE(g.has_index("P", "k"));
  EXPECT_FALSE(g.has_unique_constraint("P", "k"));
  EXPECT_TRUE(g.create_unique_constraint("P", "k"));
  // The constraint brought no index of its own here, and dropping it leaves the index standing.
  // The reverse holds further down: dropping the index leaves the constraint declared.
  EXPECT_TRUE(g.drop_unique_constraint("P", "k"));
  EXPECT_TRUE(g.has_index("P", "k"));
  EXPECT_FALSE(g.has_unique_constraint("P", "k"));
  EXPECT_TRUE(g.create_unique_constraint("P", "k"));
  g.drop_index("P", "k");
  EXPECT_FALSE(g.has_index("P", "k"));
  EXPECT_TRUE(g.has_unique_constraint("P", "k"));
}

TEST(UniqueConstraint, RelationshipPropertiesAndDirectPathsAreNeverRefused) {
  PropertyGraph g;
  EXPECT_TRUE(g.create_unique_constraint("P", "k"));
  NodeId a = node(g, {"P"}, {{"k", I(1)}});
  // Direct creation and restore do not test the constraint.
  NodeId b = node(g, {"P"}, {{"k", I(1)}});
  // Restoring takes the id from the caller, so 10 is chosen here rather than handed out by the
  // store.
  ASSERT_TRUE(g.restore_node(10, Labels{"P"}, {{"k", I(1)}}).has_value());
  EXPECT_EQ(g.nodes_by_label("P").size(), 3u);
  // The relationship type is spelled like the constrained label and carries the same key and
  // value, so a check that confused types with labels would refuse it.
  auto r1 = g.create_relationship(a, b, "P", {{"k", I(1)}});
  ASSERT_TRUE(r1.has_value());
  RelationshipId r1_id = (*r1)->id;  // the pointer lives only until the next change
  ASSERT_TRUE(g.create_relationship(b, a, "P", {{"k", I(1)}}).has_value());
  ASSERT_TRUE(g.set_relationship_property(r1_id, "k", I(1)).has_value());
  // All three duplicates stay indexed: deleting two leaves the value taken.
  ASSERT_TRUE(g.detach_delete_node(a).has_value());
  // Nodes a and b are joined by relationships, so they are detached as they go; node 10 has none
  // and can be deleted plainly below. It alone keeps the value 1 taken in between.
  ASSERT_TRUE(g.detach_delete_node(b).has_value());
  EXPECT_FALSE(accepts(g, {"P"}, {{"k", I(1)}}));
  ASSERT_TRUE(g.delete_node(10).has_value());
  EXPECT_TRUE(accepts(g, {"P"}, {{"k", I(1)}}));
}

// Only the first node has both the label and the key, so 1 is taken, while 2 under another label
// and 3 under another key stay free. A label that no node carries still gets a working, empty
// constraint.
TEST(PropertyIndex, CreateIndexFillsFromTheLabelsNodes) {
  PropertyGraph g;
  node(g, {"P"}, {{"k", I(1)}});
  node(g, {"Q"}, {{"k", I(2)}});
  node(g, {"P"}, {{"other", I(3)}});
  EXPECT_TRUE(g.create_unique_constraint("P", "k"));
  EXPECT_FALSE(accepts(g, {"P"}, {{"k", I(1)}}));
  EXPECT_TRUE(accepts(g, {"P"}, {{"k", I(2)}}));
  EXPECT_TRUE(accepts(g, {"P"}, {{"k", I(3)}}));
  EXPECT_TRUE(g.create_unique_constraint("Empty", "k"));
  EXPECT_TRUE(accepts(g, {"Empty"}, {{"k", I(1)}}));
}


// The ordered range walk: equal values (3 and 3.0) make one group, each
// group's nodes in label order (shuffled here by a label taken off and put
// back), the groups in the range's order either way; `visit` may stop it;
// a store asked before its sorted view pays for itself scans instead, and
// so does one holding integers too wide for the view's order.
TEST(PropertyIndex, OrderedRangeWalkGroupsEqualValuesInLabelOrder) {
  // Ids follow creation: 1 holds 3, 2 holds 1, 3 holds 2, 4 holds 3.0, 5 holds 5, 6 holds 2, 7
  // holds "a", 8 has no y, and 9 is a Q.
  PropertyGraph g;
  const NodeId three = node(g, {"P"}, {{"y", I(3)}});
  node(g, {"P"}, {{"y", I(1)}});
  const NodeId two = node(g, {"P"}, {{"y", I(2)}});
  node(g, {"P"}, {{"y", PropertyValue::floating(3.0)}});
  node(g, {"P"}, {{"y", I(5)}});
  node(g, {"P"}, {{"y", I(2)}});
  node(g, {"P"}, {{"y", S("a")}});
  node(g, {"P"}, {});
  node(g, {"Q"}, {{"y", I(4)}});
  ASSERT_EQ(g.remove_label(three, "P"), true);
  ASSERT_TRUE(g.add_label(three, "P").has_value());
  ASSERT_EQ(g.remove_label(two, "P"), true);
  ASSERT_TRUE(g.add_label(two, "P").has_value());
  g.create_index("P", "y");
  const SymbolId p = *g.symbols().find("P");
  const SymbolId y = *g.symbols().find("y");
  IndexRange range;
  // The flag says whether the bound itself belongs to the range, so this is 2 <= y < 5: nodes 3
  // and 6 with 2, nodes 1 and 4 with 3 and 3.0. Node 5 sits on the open upper end and is left out.
  range.lower = IndexRange::Bound{I(2), true};
  range.upper = IndexRange::Bound{I(5), false};
  // Each group as the node ids it holds, in order.
  auto walk = [&](bool descending, std::size_t stop_after, const IndexRange& r) {
    std::vector<std::vector<NodeId>> groups;
    const bool walked = g.walk_indexed_range(p, y, r, descending, p, [&](std::span<const NodeRecord* const> nodes) {
      groups.emplace_back();
      for (const NodeRecord* n : nodes) groups.back().push_back(n->id);
      // Returning false ends the walk. With stop_after 1 the first group already gives 1 < 1, so
      // one group is collected, and the walk still reports true because stopping early is not a
      // failure.
      return groups.size() < stop_after;
    });
    return std::pair{walked, groups};
  };
  // The first call scans (the view is not worth making yet), the second makes it.
  EXPECT_EQ(walk(false, 99, range), (std::pair{false, std::vector<std::vector<NodeId>>{}}));
  using Groups = std::vector<std::vector<NodeId>>;
  // The nodes of `ids` in the label's order, which the changes above made
  // other than the order of the ids.
  auto in_label_order = [&](std::vector<NodeId> ids) {
    std::vector<NodeId> out;
    for (const NodeRecord* n : g.nodes_by_label("P")) {
      if (std::ranges::find(ids, n->id) != ids.end()) out.push_back(n->id);
    }
    return out;
  };
  const std::vector<NodeId> twos = in_label_order({3, 6}), threes = in_label_order({1, 4});
  // Guards the test itself: if label order matched id order, the walks below could not tell a
  // group sorted by label from one sorted by id.
  ASSERT_NE(twos, (std::vector<NodeId>{3, 6}));
  EXPECT_EQ(walk(false, 99, range), (std::pair{true, Groups{twos, threes}}));
  // Descending reverses the groups, not the nodes inside them.
  EXPECT_EQ(walk(true, 99, range), (std::pair{true, Groups{threes, twos}}));
  EXPECT_EQ(walk(true, 1, range), (std::pair{true, Groups{threes}}));
  IndexRange texts;
  texts.kind = IndexRange::Kind::String;
  texts.lower = IndexRange::Bound{S(""), true};
  EXPECT_EQ(walk(true, 99, texts), (std::pair{true, Groups{{7}}}));
  // 2^53 + 1 is the first positive integer a double cannot hold exactly. It lies outside the range
  // asked about, yet its presence alone makes the number walk decline.
  node(g, {"P"}, {{"y", I((std::int64_t{1} << 53) + 1)}});
  // The change may call for a new view, and an early call can return false merely because the view
  // is not yet worth making. These calls use up that reason, so the false below comes from the
  // wide integer; the string walk still succeeds on the same store.
  for (int i = 0; i < 3; ++i) walk(false, 99, range);
  EXPECT_FALSE(walk(false, 99, range).first);
  EXPECT_TRUE(walk(false, 99, texts).first);
}

}  // namespace
}  // namespace vyn
