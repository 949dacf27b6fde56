// The chain walker (a MATCH streamed into RETURN, and its count(*)) against
// the gathered matcher (pattern comprehensions, which extend partial matches
// through the id-level reads) on every store: the same matches in the same
// order. The graph has self-loops, parallel relationships, deleted nodes and
// relationships, and nodes and relationships placed where deleted ones were.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "vyn/graph/stores.h"
#include "vyn/lib/pipeline.h"

namespace vyn {
namespace {

template <class S>
class StoreWalks : public ::testing::Test {};
using Stores = ::testing::Types<PropertyGraph, DigraphStore, NetworKitBackend>;
TYPED_TEST_SUITE(StoreWalks, Stores);

template <class S>
std::string run(S& g, std::string_view query) {
  auto r = execute_with_params(g, query, {});
  if (!r) return r.error().to_string();
  std::string out;
  for (const Record& row : r->rows) out += row.debug_string() + "\n";
  return out;
}

const char* const kSetup[] = {
    "UNWIND range(0, 29) AS i CREATE (:P {uid: i, age: i % 4})",
    "MATCH (a:P), (b:P) WHERE b.uid = (a.uid * 7 + 3) % 30 OR b.uid = (a.uid + 1) % 30 "
    "CREATE (a)-[:K {w: a.uid % 5}]->(b)",
    // Self-loops, parallel relationships, a second label.
    "MATCH (p:P) WHERE p.uid % 7 = 0 CREATE (p)-[:L]->(p), (p)-[:L]->(p) SET p:Q",
    "MATCH (a:P)-[:K]->(b:P) WHERE a.uid % 5 = 1 CREATE (a)-[:K {w: 9}]->(b)",
    // Deletions free node and relationship places (and reorder lists that
    // fill holes from their ends).
    "MATCH (p:P) WHERE p.uid % 9 = 4 DETACH DELETE p",
    "MATCH ()-[r:K]->() WHERE r.w = 2 DELETE r",
    // New entities in the freed places.
    "UNWIND range(30, 34) AS i CREATE (:P:R {uid: i, age: i % 4})",
    "MATCH (a:R), (b:P) WHERE b.uid = a.uid - 29 CREATE (a)-[:K {w: 1}]->(b), (b)-[:M]->(a), (a)-[:M]->(a)",
};

TYPED_TEST(StoreWalks, WalkerAnswersAsTheGatheredMatcher) {
  TypeParam g;
  for (const char* q : kSetup) ASSERT_TRUE(execute_with_params(g, q, {}).has_value()) << q;
  struct Case {
    const char* pattern;
    const char* item;
  };
  const std::vector<Case> cases = {
      {"(a)-[r]->(b)", "[a.uid, type(r), r.w, b.uid]"},
      {"(a)<-[r]-(b)", "[a.uid, type(r), b.uid]"},
      {"(a)-[r]-(b)", "[a.uid, type(r), r.w, b.uid]"},
      {"(a)-[r:L]->(b)", "[a, r, b]"},
      {"(a:P)-[r:K]->(b)-[s:K]->(c)", "[a.uid, r.w, b.uid, s.w, c.uid]"},
      {"(a:Q)<-[r]-(b)-[s]->(c:Q:P)", "[a.uid, type(r), b.uid, type(s), c.uid]"},
      {"(a)-[r]-(b)-[s:L|K|M]-(c)", "[a.uid, type(r), b.uid, type(s), c.uid]"},
      {"(a:R)-[r:K|M]-(b:P)", "[a.uid, type(r), b.uid]"},
      {"(a)-[r {w: 9}]->(b:P {age: 1})", "[a.uid, b.uid]"},
      {"(a)<-[r:M]-(b)-[s:K]->(c)-[t]-(d:R)", "[a.uid, b.uid, c.uid, type(t), d.uid]"},
      {"(a:Nobody)-[r]->(b)", "[a, r, b]"},
      {"(a)-[r:NoType]->(b)", "[a, r, b]"},
  };
  for (const Case& c : cases) {
    const std::string pattern = c.pattern;
    const std::string walked = run(g, "MATCH " + pattern + " RETURN " + c.item + " AS x");
    const std::string gathered = run(g, "UNWIND [" + pattern + " | " + c.item + "] AS x RETURN x");
    EXPECT_EQ(walked, gathered) << pattern;
    const std::string counted = run(g, "MATCH " + pattern + " RETURN count(*) AS c");
    EXPECT_EQ(counted, run(g, "RETURN size([" + pattern + " | 1]) AS c")) << pattern;
    EXPECT_EQ(run(g, "MATCH p = " + pattern + " RETURN p"), run(g, "UNWIND [p = " + pattern + " | p] AS p RETURN p"))
        << pattern;
  }
  // The graph is what the cases mean it to be.
  auto count = [&](std::string_view query) {
    auto r = execute_with_params(g, query, {});
    return r && r->rows.size() == 1 ? r->rows[0].get("c")->as_int() : -1;
  };
  EXPECT_EQ(count("MATCH (a)-[r:L]->(a) RETURN count(*) AS c"), 10);
  EXPECT_EQ(count("MATCH (a:R)-[r:M]->(a) RETURN count(*) AS c"), 4);
  EXPECT_EQ(count("MATCH (a)-[r:K {w: 9}]->(b) RETURN count(*) AS c"), 11);
}

}  // namespace
}  // namespace vyn
