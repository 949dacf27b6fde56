/*
 * Checks the conversion of a property store into an index-based adjacency graph, and the cache
 * that keeps such a conversion. Small stores are built through the helpers below, converted, and
 * compared by index order, id lookup, edges and weights. The cache tests then change the store
 * between calls and expect the kept copy to be shared until the change and replaced after it.
 * Uncached conversions and PageRank runs serve as the reference.
 */
#include "vyn/algorithms/converted_graph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <limits>
#include <string>
#include <vector>

#include "vyn/algorithms/digraph_algorithms.h"
#include "vyn/graph/property_graph.h"

namespace vyn::algorithms {
namespace {

NodeId node(PropertyGraph& g) { return (*g.create_node({}, {}))->id; }

// The return type is void because a fatal gtest assertion returns from its function; on failure it
// leaves this helper while the calling test goes on.
void rel(PropertyGraph& g, NodeId a, NodeId b, PropertyMap props = {}) {
  ASSERT_TRUE(g.create_relationship(a, b, "R", std::move(props)).has_value());
}

// The weight key is looked up on every call, so a key first written after an earlier conversion is
// still found.
ConvertedGraph convert(const PropertyGraph& g) {
  return build_adjacency_graph(g.graph(), g.symbols().find("weight"));
}

TEST(ConvertedGraph, EmptyStore) {
  PropertyGraph g;
  const ConvertedGraph c = convert(g);
  EXPECT_EQ(c.graph.node_count(), 0u);
  EXPECT_EQ(c.graph.edge_count(), 0u);
  EXPECT_EQ(c.index_of(1), std::nullopt);
  EXPECT_EQ(c.index_of(0), std::nullopt);
}

TEST(ConvertedGraph, IndicesFollowSlotsNotCreation) {
  PropertyGraph g;
  const NodeId a = node(g), b = node(g), c = node(g);
  ASSERT_TRUE(g.delete_node(b).has_value());
  // The slots now hold a, d, c, so d gets index 1 although it was created last.
  const NodeId d = node(g);  // takes b's slot
  rel(g, c, a);
  rel(g, a, d);
  const ConvertedGraph conv = convert(g);
  EXPECT_EQ(conv.index_to_id, (std::vector<NodeId>{a, d, c}));
  EXPECT_EQ(conv.index_of(d), 1u);
  EXPECT_EQ(conv.index_of(b), std::nullopt);
  EXPECT_EQ(conv.graph.index_bound(), 3u);
  // Direction kept; edge ids follow edge slots.
  ASSERT_EQ(conv.graph.out_edges(2).size(), 1u);
  EXPECT_EQ(conv.graph.out_edges(2)[0].neighbour, 0u);
  EXPECT_EQ(conv.graph.out_edges(2)[0].edge_id(), 0u);
  EXPECT_TRUE(conv.graph.out_edges(1).empty());
  EXPECT_EQ(conv.graph.in_edges(1)[0].neighbour, 0u);
}

TEST(ConvertedGraph, FarIdsUseTheHashedLookup) {
  PropertyGraph g;
  // A table indexed directly by id would need a trillion entries for this one node. It is restored
  // first, so it takes index 0 and the next node index 1.
  ASSERT_TRUE(g.restore_node(1'000'000'000'000, {}, {}).has_value());
  const NodeId small = node(g);
  const ConvertedGraph c = convert(g);
  EXPECT_EQ(c.index_of(1'000'000'000'000), 0u);
  EXPECT_EQ(c.index_of(small), 1u);
  EXPECT_EQ(c.index_of(5), std::nullopt);
}

TEST(ConvertedGraph, WeightsComeFromNumbersOnly) {
  struct Case {
    const char* name;
    PropertyMap props;
    std::optional<double> weight;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<Case> cases;
  cases.push_back({"int", {{"weight", PropertyValue::integer(3)}}, 3.0});
  cases.push_back({"float", {{"weight", PropertyValue::floating(2.5)}}, 2.5});
  // 2^53 + 1 has no exact double and lies halfway between two neighbours; the tie goes to the even
  // one, 2^53 = 9007199254740992.
  cases.push_back({"big int", {{"weight", PropertyValue::integer((std::int64_t{1} << 53) + 1)}}, 9007199254740992.0});
  cases.push_back({"string", {{"weight", PropertyValue::string("3")}}, std::nullopt});
  cases.push_back({"bool", {{"weight", PropertyValue::boolean(true)}}, std::nullopt});
  // Property keys are case-sensitive, so "Weight" leaves the edge without a weight.
  cases.push_back({"other case", {{"Weight", PropertyValue::integer(3)}}, std::nullopt});
  cases.push_back({"none", {}, std::nullopt});
  cases.push_back({"nan", {{"weight", PropertyValue::floating(nan)}}, nan});
  PropertyGraph g;
  const NodeId a = node(g), b = node(g);
  // Only props is moved out; name and weight stay usable for the checks below.
  for (Case& c : cases) rel(g, a, b, std::move(c.props));
  const ConvertedGraph conv = convert(g);
  const auto out = conv.graph.out_edges(0);
  ASSERT_EQ(out.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(out[i].edge_id(), i);  // parallel relationships, in slot order
    // NaN is unequal even to itself, so this case cannot go through EXPECT_EQ.
    if (cases[i].weight && std::isnan(*cases[i].weight)) {
      EXPECT_TRUE(std::isnan(*out[i].weight()));
    } else {
      // Both sides are optionals, so a missing weight matches nothing but a missing weight, not
      // 0.0.
      EXPECT_EQ(out[i].weight(), cases[i].weight);
    }
  }
}

TEST(ConvertedGraph, TwoConversionsAgree) {
  PropertyGraph g;
  std::vector<NodeId> ids;
  for (int i = 0; i < 20; ++i) ids.push_back(node(g));
  // The ends repeat every 20 steps, giving three parallel edges per pair, told apart by weight.
  // Multiples of 5 give self-loops: i = 5 joins 35 % 20 = 15 to 15.
  for (int i = 0; i < 60; ++i) rel(g, ids[(i * 7) % 20], ids[(i * 3) % 20], {{"weight", PropertyValue::integer(i)}});
  const ConvertedGraph x = convert(g), y = convert(g);
  EXPECT_EQ(x.index_to_id, y.index_to_id);
  const auto ex = x.graph.edges(), ey = y.graph.edges();
  ASSERT_EQ(ex.size(), ey.size());
  for (std::size_t i = 0; i < ex.size(); ++i) {
    EXPECT_EQ(ex[i].source, ey[i].source);
    EXPECT_EQ(ex[i].target, ey[i].target);
    EXPECT_EQ(ex[i].edge_id, ey[i].edge_id);
    EXPECT_EQ(ex[i].weight, ey[i].weight);
  }
  // Two scores for 20 nodes: entries are paired with ids by index, and the nodes without a score
  // still appear in the result.
  const IdMap<double> scores = scores_by_id(std::vector<double>{1.0, 2.0}, x.graph, x.index_to_id);
  ASSERT_EQ(scores.size(), 20u);
  EXPECT_EQ(scores[1], (std::pair<NodeId, double>{ids[1], 2.0}));
  EXPECT_EQ(scores[2].second, 0.0);  // past the vector's end
}

TEST(ConvertedGraphCache, KeptWhileUnchangedRebuiltAfterAnyChange) {
  PropertyGraph g;
  const NodeId a = node(g);
  const NodeId b = node(g);
  rel(g, a, b, {{"weight", PropertyValue::floating(2.0)}});
  ConvertedGraphCache cache;
  const auto get = [&] { return cache.get(g.graph(), g.symbols().find("weight")); };
  std::shared_ptr<const ConvertedGraph> last = get();
  EXPECT_EQ(get(), last);
  // The store has not changed, so this must leave the kept copy alone.
  cache.drop_if_stale(g.graph());
  EXPECT_EQ(get(), last);
  // Each change, a property written in place included, gives a new copy.
  const auto changes = std::vector<std::function<void()>>{
      [&] { ASSERT_TRUE(g.set_relationship_property(1, "weight", PropertyValue::floating(3.0)).has_value()); },
      [&] { node(g); },
      [&] { ASSERT_TRUE(g.delete_relationship(1).has_value()); },
  };
  for (const auto& change : changes) {
    change();
    // A weak pointer watches the copy without owning it. The test's own reference has to go before
    // drop_if_stale, or it would keep the copy alive and expired() would be false.
    const std::weak_ptr<const ConvertedGraph> stale = last;
    last.reset();
    cache.drop_if_stale(g.graph());
    EXPECT_TRUE(stale.expired());  // dropped at once, not at the next call
    last = get();
    // An uncached conversion of the same store is the reference for the rebuilt copy.
    EXPECT_EQ(last->index_to_id, convert(g).index_to_id);
    EXPECT_EQ(last->graph.edge_count(), g.edge_count());
  }
}

TEST(ConvertedGraphCache, AMovedStoreMatchesNoCopyOfItsFormerSelf) {
  PropertyGraph g;
  node(g);
  ConvertedGraphCache cache;
  // Holding this pointer keeps the first copy alive, so a later copy cannot get the same address
  // and compare equal by chance.
  const auto first = cache.get(g.graph(), std::nullopt);
  PropertyGraph moved = std::move(g);
  // The new empty store sits at the same address as the old one, so an address alone cannot tell
  // the cache that its copy is out of date.
  g = PropertyGraph();
  EXPECT_NE(cache.get(g.graph(), std::nullopt), first);
  EXPECT_EQ(cache.get(g.graph(), std::nullopt)->index_to_id.size(), 0u);
}

// PageRank's lists are made once per kept copy: after a change the next call
// answers for the store as it is now, as a call without the cache does.
TEST(ConvertedGraphCache, PagerankFollowsTheStoreThroughTheKeptCopy) {
  PropertyGraph g;
  std::vector<NodeId> ids;
  for (int i = 0; i < 6; ++i) ids.push_back(node(g));
  // The targets are 0, 1 and 2 only, so nodes 3, 4 and 5 start without incoming edges. The edges
  // added later into 4 and 3 must therefore change the scores.
  for (int i = 0; i < 6; ++i) rel(g, ids[i], ids[(i + 1) % 3]);
  ConvertedGraphCache cache;
  // The two lambdas differ only in the cache pointer given to the view, so any difference between
  // their scores comes from the kept copy.
  const auto cached = [&] { return *digraph::pagerank(SlotStoreView(g.graph(), std::nullopt, &cache), 0.85, 100); };
  const auto fresh = [&] { return *digraph::pagerank(SlotStoreView(g.graph(), std::nullopt), 0.85, 100); };
  const ScoreMap before = cached();
  EXPECT_EQ(before, fresh());
  // A second call on the unchanged store must give exactly the same scores.
  EXPECT_EQ(cached(), before);
  rel(g, ids[5], ids[4]);
  rel(g, ids[4], ids[3]);
  const ScoreMap after = cached();
  EXPECT_EQ(after, fresh());
  EXPECT_NE(after, before);
}

}  // namespace
}  // namespace vyn::algorithms
