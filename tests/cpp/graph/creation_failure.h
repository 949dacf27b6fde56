// What the tests of changes that run out of memory share
// (relationship_creation_failure_test.cc, node_creation_failure_test.cc,
// removal_failure_test.cc, property_set_failure_test.cc): the store a case
// starts from, what a reader can see of its relationships and of its
// nodes, the loop that makes every allocation of a step fail in turn
// (FailingAllocation), and the test built on it of a change that must be
// whole or not at all.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "../failing_allocation.h"
#include "vyn/graph/stores.h"
#include "vyn/lib/pipeline.h"

namespace vyn::testing {

// More allocations than any one creation makes: a loop that gets here has
// missed that the failure no longer fires.
inline constexpr std::uint64_t kMostAllocations = 10000;

// Every node of `g` in slot order with its labels and properties.
template <class S>
std::string node_records(S& g) {
  std::string out = "nodes:";
  for (const NodeRecord& n : g.all_nodes()) {
    out += " " + std::to_string(n.id) + "(";
    for (SymbolId l : n.labels) out += ":" + std::string(g.symbols().name(l));
    for (const auto& [k, v] : n.properties) {
      out += " " + std::string(g.symbols().name(k)) + "=";
      v.append_debug_string(out);
    }
    out += ")";
  }
  return out;
}

// Everything a reader can see of the relationships of `g`: each in slot
// order with its type and properties, each node's lists in order, the
// counts through the type index, and the answers of queries that count by
// type and test labels at the ends (the walker may skip a label test where
// the counts say every relationship of the type has the label there),
// against a scan that reads every relationship.
template <class S>
std::string relationship_state(S& g, const std::vector<NodeId>& nodes) {
  std::string out = "relationships:";
  for (const RelationshipRecord& r : g.all_relationships()) {
    out += " " + std::to_string(r.id) + ":" + std::string(g.symbols().name(r.rel_type)) + "{";
    for (const auto& [k, v] : r.properties) {
      out += std::string(g.symbols().name(k)) + "=";
      v.append_debug_string(out);
    }
    out += "}";
  }
  out += "\ncount " + std::to_string(g.edge_count()) + "\n";
  for (NodeId n : nodes) {
    out += "node " + std::to_string(n) + " out";
    for (const auto& a : g.outgoing_relationships(n)) out += " " + std::to_string(a.relationship->id);
    out += " in";
    for (const auto& a : g.incoming_relationships(n)) out += " " + std::to_string(a.relationship->id);
    out += "\n";
  }
  if constexpr (requires { g.next_relationship_id(); }) {
    out += "next id " + std::to_string(g.next_relationship_id()) + "\n";
  }
  for (const std::string type : {"K", "T", "S"}) {
    out += type + ": " + std::to_string(g.relationship_count_of_types(std::vector<std::string>{type})) + " | ";
    const std::string r = "[:" + type + "]";
    for (const std::string& q : {"MATCH ()-" + r + "->() RETURN count(*) AS c",
                                 "MATCH (:A)-" + r + "->() RETURN count(*) AS c",
                                 "MATCH ()-" + r + "->(:B) RETURN count(*) AS c",
                                 "MATCH (x:A)-" + r + "->(y:B) RETURN x.n AS x, y.n AS y ORDER BY x, y",
                                 "MATCH (x)-[q]->(y) WHERE type(q) = '" + type +
                                     "' RETURN count(*) AS c, count(CASE WHEN x:A THEN 1 END) AS a, "
                                     "count(CASE WHEN y:B THEN 1 END) AS b"}) {
      const auto rows = execute_with_params(g, q, {});
      EXPECT_TRUE(rows.has_value()) << q;
      if (rows) {
        for (const Record& row : rows->rows) out += row.debug_string() + " ";
      }
      out += "| ";
    }
    out += "\n";
  }
  return out;
}

inline constexpr const char* kLabels[] = {"A", "B", "C", "New"};

// A list of lists of ... `levels` lists deep around 1 and a text, as
// written in a query and as a value (a query stores no maps). kDeepLevels
// is deeper than a walk of a value holds in place.
inline std::string deep_list_text(int levels) {
  return std::string(static_cast<std::size_t>(levels), '[') + "1, 'x'" + std::string(static_cast<std::size_t>(levels), ']');
}
inline PropertyValue deep_list(int levels) {
  PropertyValue v = PropertyValue::list({PropertyValue::integer(1), PropertyValue::string("x")});
  for (int i = 1; i < levels; ++i) v = PropertyValue::list({std::move(v)});
  return v;
}
inline constexpr int kDeepLevels = 12;
// A list of maps of lists ... `levels` deep around 1 (only the record
// store's own calls store maps).
inline PropertyValue deep_mixed(int levels) {
  PropertyValue v = PropertyValue::integer(1);
  for (int i = 0; i < levels; ++i) {
    if (i % 2 == 0) {
      v = PropertyValue::list({std::move(v)});
    } else {
      PropertyMap m;
      m.push_back_unique("a", std::move(v));
      v = PropertyValue::map(std::move(m));
    }
  }
  return v;
}

// The property values the indexes are asked about.
inline std::vector<PropertyValue> probed_values() {
  return {PropertyValue::integer(0), PropertyValue::integer(2), PropertyValue::integer(3), PropertyValue::integer(10),
          PropertyValue::list({PropertyValue::integer(1), PropertyValue::integer(2)}),
          PropertyValue::list({PropertyValue::integer(10)}), deep_list(kDeepLevels), deep_mixed(kDeepLevels)};
}

// Everything a reader can see of the nodes of `g` (`nodes`: the ones the
// case started with): each in slot order with its labels and properties,
// the members of each label in their order, the label bits the walkers
// read, what the property indexes of (:A {n}), (:B {n}), (:B {k}) and
// (:C {n}) find, queries that count and list by label, and the
// relationships with the counts by the labels at their ends.
template <class S>
std::string state(S& g, const std::vector<NodeId>& nodes) {
  std::string out = node_records(g);
  out += "\ncount " + std::to_string(g.node_count()) + "\n";
  if constexpr (requires { g.next_node_id(); }) {
    out += "next id " + std::to_string(g.next_node_id()) + "\n";
  }
  for (const char* label : kLabels) {
    out += std::string(label) + ":";
    for (const NodeRecord* n : g.nodes_by_label(label)) out += " " + std::to_string(n->id);
    out += g.has_nodes_with_label(label) ? " | some" : " | none";
    // A name comes into the name table before anything can fail, and stays:
    // only what its symbol leads to is compared.
    if (const auto l = g.symbols().find(label)) {
      if (const std::uint64_t bit = g.label_bit(*l)) out += " | bit " + std::to_string(bit);
      for (const char* key : {"n", "k"}) {
        const auto k = g.symbols().find(key);
        if (!k) continue;
        std::vector<const NodeRecord*> found;
        // False, with nothing found, from a store without property indexes.
        if (!g.append_indexed_values(*l, *k, probed_values(), *l, found) || found.empty()) continue;
        out += std::string(" | ") + key + " finds";
        for (const NodeRecord* n : found) out += " " + std::to_string(n->id);
      }
    }
    const std::string q = "MATCH (x:" + std::string(label) + ") ";
    for (const std::string& query : {q + "RETURN count(*) AS c", q + "RETURN x.n AS n ORDER BY n",
                                     q + "WHERE x.n = 10 RETURN x.n AS n", q + "WHERE x.n >= 1 RETURN count(*) AS c"}) {
      const auto rows = execute_with_params(g, query, {});
      EXPECT_TRUE(rows.has_value()) << query;
      if (rows) {
        for (const Record& row : rows->rows) out += " " + row.debug_string();
      }
      out += " |";
    }
    out += "\n";
  }
  return out + relationship_state(g, nodes);
}

// A store in the state a case starts from, with the ids of its nodes.
template <class S>
struct Setup {
  S g;
  std::vector<NodeId> nodes;
};

// Nodes 0 (:A), 1 (:B), 2 (:A:B) and 3 (none), with `n` properties 0 to 3,
// then the queries.
template <class S>
void set_up(Setup<S>& s, std::span<const char* const> queries) {
  for (int i = 0; i < 4; ++i) {
    static const std::vector<std::vector<std::string>> kLabels = {{"A"}, {"B"}, {"A", "B"}, {}};
    PropertyMap props;
    props.push_back_unique("n", PropertyValue::integer(i));
    auto n = s.g.create_node(kLabels[i], std::move(props));
    ASSERT_TRUE(n.has_value());
    s.nodes.push_back((*n)->id);
  }
  for (const char* q : queries) ASSERT_TRUE(execute_with_params(s.g, q, {}).has_value()) << q;
}

// For k = 0, 1, ...: makes a store with `make(setup)` and calls step(setup,
// k, fired), which makes allocation k of what it tests fail and sets
// `fired` when it did; until one does not fire: every allocation of the
// step fails in turn.
template <class S, class Make, class Step>
void at_every_allocation(Make&& make, Step&& step) {
  std::uint64_t k = 0;
  for (bool fired = true; fired; ++k) {
    ASSERT_LT(k, kMostAllocations);
    SCOPED_TRACE("allocation " + std::to_string(k));
    Setup<S> s;
    ASSERT_NO_FATAL_FAILURE(make(s));
    fired = false;
    ASSERT_NO_FATAL_FAILURE(step(s, k, fired));
  }
  EXPECT_GT(k, 1u);  // some allocation failed
}

// Runs `f` with allocation `k` failing, and sets `fired` when it did: `f`
// must then have thrown std::bad_alloc, and only then.
template <class F>
void run_failing_at(std::uint64_t k, bool& fired, F&& f) {
  bool threw = false;
  {
    FailingAllocation failing(k);
    try {
      f();
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    fired = failing.fired();
  }
  ASSERT_EQ(threw, fired);
}

// The test of a change that must be whole or not at all: `set_up(setup)`
// makes the store it starts from and `change(setup)` makes it. With each
// allocation of the change failing in turn (at_every_allocation), the
// change must throw std::bad_alloc and leave the store as it was (state),
// and then, made again, leave it as a store where it never failed.
template <class S, class SetUp, class Change>
void whole_or_not_at_all(SetUp&& set_up, Change&& change) {
  // Where the change never fails.
  Setup<S> reference;
  ASSERT_NO_FATAL_FAILURE(set_up(reference));
  ASSERT_NO_FATAL_FAILURE(change(reference));
  const std::string changed = state(reference.g, reference.nodes);

  at_every_allocation<S>(set_up, [&](Setup<S>& s, std::uint64_t k, bool& fired) {
    const std::string before = state(s.g, s.nodes);
    ASSERT_NO_FATAL_FAILURE(run_failing_at(k, fired, [&] { change(s); }));
    if (fired) {
      ASSERT_EQ(state(s.g, s.nodes), before);
      // The same change, now with memory, as where it never failed.
      ASSERT_NO_FATAL_FAILURE(change(s));
    }
    ASSERT_EQ(state(s.g, s.nodes), changed);
  });
}

}  // namespace vyn::testing
