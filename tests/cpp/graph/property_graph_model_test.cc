// Random operation sequences against PropertyGraph and a plain model of what
// it must hold: counts, label index, adjacency order and the unique
// constraint on (A, k) must agree after every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "vyn/graph/backend.h"
#include "vyn/graph/property_graph.h"

namespace vyn {
namespace {

// Both containers are sorted and free of duplicates, so the label list built from `labels` for a
// creation names each label once.
struct ModelNode {
  std::set<std::string> labels;
  std::map<std::string, std::int64_t> props;
};
struct ModelRel {
  NodeId start, end;
  std::uint64_t linked;  // when it was put at the front of its lists
};

// Holds only plain facts and works out adjacency and uniqueness by scanning them, so it has no
// index of its own that could go stale. The test changes the public maps directly, and must do so
// only when the graph accepted the same operation.
class Model {
 public:
  std::map<NodeId, ModelNode> nodes;
  std::map<RelationshipId, ModelRel> rels;
  // Raised before each use, so the first relationship gets 1. It never goes back, so deleting a
  // relationship leaves the order of the others as it was.
  std::uint64_t clock = 0;

  // Whether a node other than `self` with label A holds k = v.
  bool taken(std::int64_t v, NodeId self) const {
    // A node never blocks its own value, since `self` is left out. Passing 0 leaves out nobody,
    // because no node in the run has id 0.
    for (const auto& [id, n] : nodes)
      if (id != self && n.labels.contains("A") && n.props.contains("k") && n.props.at("k") == v) return true;
    return false;
  }
  std::vector<RelationshipId> out_list(NodeId n) const { return list(n, true); }
  std::vector<RelationshipId> in_list(NodeId n) const { return list(n, false); }

 private:
  // Takes the relationships with `n` at the chosen end and orders them newest first. A self-loop
  // matches at both ends, so it shows up in the out list and in the in list.
  std::vector<RelationshipId> list(NodeId n, bool out) const {
    std::vector<std::pair<std::uint64_t, RelationshipId>> v;
    for (const auto& [id, r] : rels)
      if ((out ? r.start : r.end) == n) v.emplace_back(r.linked, id);
    // Sorting through reverse iterators puts the largest `linked` first: (1, r7), (2, r3) gives
    // r3, r7. The stamps are distinct, so the id never decides the order.
    std::sort(v.rbegin(), v.rend());
    std::vector<RelationshipId> ids;
    for (auto [_, id] : v) ids.push_back(id);
    return ids;
  }
};

PropertyMap props_of(const std::map<std::string, std::int64_t>& m) {
  PropertyMap out;
  for (const auto& [k, v] : m) out.insert_or_assign(k, PropertyValue::integer(v));
  return out;
}

// A fatal assertion only returns from this function, so the caller has to wrap the call to stop
// the run at the first step that disagrees.
void check(const PropertyGraph& g, const Model& m) {
  ASSERT_EQ(g.node_count(), m.nodes.size());
  ASSERT_EQ(g.edge_count(), m.rels.size());
  for (const char* label : {"A", "B"}) {
    std::set<NodeId> got, want;
    for (const NodeRecord* n : g.nodes_by_label(label)) got.insert(n->id);
    for (const auto& [id, n] : m.nodes)
      if (n.labels.contains(label)) want.insert(id);
    ASSERT_EQ(got, want) << label;
    // The set comparison above hides repeats: node 3 listed twice still gives {3}, but the list's
    // size is then 2 against 1.
    ASSERT_EQ(g.nodes_by_label(label).size(), want.size()) << label << ": a node listed twice";
    ASSERT_EQ(g.has_nodes_with_label(label), !want.empty()) << label;
  }
  for (const auto& [id, n] : m.nodes) {
    const NodeRecord* rec = g.get_node(id);
    ASSERT_NE(rec, nullptr);
    // Vectors rather than sets, because the order of the lists is compared as well as their
    // members.
    std::vector<RelationshipId> out, in;
    for (const auto& adj : g.outgoing_relationships(id)) out.push_back(adj.relationship->id);
    for (const auto& adj : g.incoming_relationships(id)) in.push_back(adj.relationship->id);
    ASSERT_EQ(out, m.out_list(id)) << "node " << id;
    ASSERT_EQ(in, m.in_list(id)) << "node " << id;
    ASSERT_EQ(rec->properties.size(), n.props.size());
  }
  // Covers 0 to 3, the values the run draws for k, so each one is probed as free or taken after
  // every step.
  for (std::int64_t v = 0; v < 4; ++v) {
    PropertyMap p;
    p.insert_or_assign("k", PropertyValue::integer(v));
    ASSERT_EQ(g.check_unique_constraints(std::vector<std::string>{"A"}, p).has_value(), !m.taken(v, 0)) << v;
  }
}

TEST(PropertyGraphModel, RandomOperationsKeepEveryIndexExact) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    // A fixed seed replays the same sequence, so a failing seed and step can be run again. The
    // remainder in `pick` keeps the draws alike across standard libraries, which a library
    // distribution would not promise.
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    PropertyGraph g;
    Model m;
    EXPECT_TRUE(g.create_unique_constraint("A", "k"));
    auto some_node = [&]() -> NodeId {
      // The emptiness test must come first: with no nodes, the `pick` below would take a remainder
      // by zero. Id 1000 is absent until case 10 happens to restore a node under it.
      if (m.nodes.empty() || pick(8) == 0) return 1000;  // sometimes absent
      auto it = m.nodes.begin();
      std::advance(it, pick(static_cast<int>(m.nodes.size())));
      return it->first;
    };
    auto some_rel = [&]() -> RelationshipId {
      // At most 400 relationships are made in a run and their ids count up from 1, so 1000 is
      // never a live one.
      if (m.rels.empty() || pick(8) == 0) return 1000;
      auto it = m.rels.begin();
      std::advance(it, pick(static_cast<int>(m.rels.size())));
      return it->first;
    };
    for (int step = 0; step < 400; ++step) {
      const std::int64_t v = pick(4);
      const char* label = pick(2) ? "A" : "B";
      switch (pick(11)) {
        case 0: {  // create
          ModelNode n;
          if (pick(2)) n.labels.insert(label);
          if (pick(3)) n.props["k"] = v;
          std::vector<std::string> ls(n.labels.begin(), n.labels.end());
          // Creation is expected to succeed even if another A node already holds this k. Several
          // nodes can therefore share one value, and the value must stay taken until the last of
          // them gives it up.
          auto r = g.create_node(ls, props_of(n.props));
          ASSERT_TRUE(r.has_value());
          m.nodes[(*r)->id] = n;
          break;
        }
        case 1: {  // delete
          NodeId id = some_node();
          bool ok = m.nodes.contains(id) && m.out_list(id).empty() && m.in_list(id).empty();
          ASSERT_EQ(g.delete_node(id).has_value(), ok);
          if (ok) m.nodes.erase(id);
          break;
        }
        case 2: {  // detach delete
          NodeId id = some_node();
          ASSERT_EQ(g.detach_delete_node(id).has_value(), m.nodes.contains(id));
          // For an absent id this removes nothing, since relationships only join live nodes. A
          // self-loop matches both tests but is one entry and goes once.
          std::erase_if(m.rels, [&](const auto& e) { return e.second.start == id || e.second.end == id; });
          m.nodes.erase(id);
          break;
        }
        case 3: {  // relate
          NodeId a = some_node(), b = some_node();
          auto r = g.create_relationship(a, b, "T", {});
          ASSERT_EQ(r.has_value(), m.nodes.contains(a) && m.nodes.contains(b));
          // The stamp is taken only on success, and puts the new relationship at the front of both
          // lists.
          if (r) m.rels[(*r)->id] = ModelRel{a, b, ++m.clock};
          break;
        }
        case 4: {  // unrelate
          RelationshipId id = some_rel();
          ASSERT_EQ(g.delete_relationship(id).has_value(), m.rels.contains(id));
          m.rels.erase(id);
          break;
        }
        case 5: {  // set k
          NodeId id = some_node();
          auto r = g.set_node_property(id, "k", PropertyValue::integer(v));
          if (!m.nodes.contains(id)) {
            ASSERT_FALSE(r.has_value());
            break;
          }
          // Only a node labelled A can be refused, and only because of another holder: writing its
          // own value again is fine if no other A node has it.
          bool refused = m.nodes[id].labels.contains("A") && m.taken(v, id);
          ASSERT_EQ(r.has_value(), !refused);
          if (r) m.nodes[id].props["k"] = v;
          break;
        }
        case 6: {  // remove k
          NodeId id = some_node();
          ASSERT_EQ(g.remove_node_property(id, "k").has_value(), m.nodes.contains(id));
          if (m.nodes.contains(id)) m.nodes[id].props.erase("k");
          break;
        }
        case 7: {  // add label
          NodeId id = some_node();
          auto r = g.add_label(id, label);
          if (!m.nodes.contains(id)) {
            ASSERT_FALSE(r.has_value());
            break;
          }
          ModelNode& n = m.nodes[id];
          // Only gaining A can break the constraint, so adding it to a node that already has it
          // succeeds even while another node shares its k.
          bool refused = std::string(label) == "A" && !n.labels.contains("A") && n.props.contains("k") &&
                         m.taken(n.props["k"], id);
          ASSERT_EQ(r.has_value(), !refused);
          if (r) n.labels.insert(label);
          break;
        }
        case 8: {  // remove label
          NodeId id = some_node();
          auto r = g.remove_label(id, label);
          ASSERT_EQ(r.has_value(), m.nodes.contains(id));
          if (r) {
            // The result has two layers: an error for a missing node, else whether the label was
            // there to remove. `erase` returns 1 in just that case.
            ASSERT_EQ(*r, m.nodes[id].labels.erase(label) == 1);
          }
          break;
        }
        case 9: {  // replace the map
          NodeId id = some_node();
          // Without k in the new map, the replacement must also release the old value of k, which
          // the probe in `check` would show as still taken.
          std::map<std::string, std::int64_t> next{{"other", 1}};
          if (pick(2)) next["k"] = v;
          auto r = g.replace_node_properties(id, props_of(next));
          if (!m.nodes.contains(id)) {
            ASSERT_FALSE(r.has_value());
            break;
          }
          bool refused = m.nodes[id].labels.contains("A") && next.contains("k") && m.taken(v, id);
          ASSERT_EQ(r.has_value(), !refused);
          if (r) m.nodes[id].props = next;
          break;
        }
        case 10: {  // restore, live or not
          // Ids 2000 to 2002 lie above those handed out so far, and restoring one moves the
          // counter past it. A later creation may then take 2001, say, and a restore of 2001
          // replaces a live node.
          NodeId id = pick(2) ? some_node() : 2000 + static_cast<NodeId>(pick(3));
          ModelNode n;
          n.labels.insert(label);
          n.props["k"] = v;
          auto r = g.restore_node(id, std::vector<std::string>{label}, props_of(n.props));
          ASSERT_TRUE(r.has_value());
          // Labels and properties are replaced as a whole, while `m.rels` is left alone: a
          // restored live node keeps its relationships. Like creation, a restore is not refused
          // for a taken k.
          m.nodes[id] = n;
          break;
        }
      }
      ASSERT_NO_FATAL_FAILURE(check(g, m)) << "step " << step;
    }
  }
}

}  // namespace
}  // namespace vyn
