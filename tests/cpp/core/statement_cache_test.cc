/*
 * Checks the table that maps query texts to prepared scripts, first directly and then through
 * execute_with_params. The direct tests insert scripts or call prepare_script, then use find and
 * pointer comparison to see what was kept, evicted or built again; the plans of a script are
 * compared the same way. The pipeline tests repeat a text and look at the log, at the rows for new
 * parameters, and at the rows several threads get from shared scripts while other texts push
 * entries out.
 */
#include "vyn/lib/statement_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <format>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vyn/executor/plan/clause_planner.h"
#include "vyn/executor/optimizer/plan_rules.h"
#include "vyn/lib/pipeline.h"

namespace vyn {
namespace {

using logging::Level;
using logging::ScopedCapture;

// The statements are default ones; the tests tell scripts apart by shared pointer, not by content.
std::shared_ptr<const PreparedScript> script_of(std::size_t statements) {
  auto script = std::make_shared<PreparedScript>();
  script->statements.resize(statements);
  return script;
}

// ---- the table ------------------------------------------------------------

TEST(StatementCache, KeepsTextsAndEvictsTheLeastRecentlyUsed) {
  StatementCache cache(StatementCache::Limits{.max_entries = 2});
  auto a = script_of(1), b = script_of(2), c = script_of(3);
  cache.insert("a", a);
  cache.insert("b", b);
  EXPECT_EQ(cache.find("a"), a);  // "a" is now the most recent: "b" goes first
  cache.insert("c", c);
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache.find("b"), nullptr);
  EXPECT_EQ(cache.find("a"), a);
  EXPECT_EQ(cache.find("c"), c);
  // A text kept already keeps its entry.
  cache.insert("c", script_of(4));
  EXPECT_EQ(cache.find("c"), c);
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(cache.find("a"), nullptr);
}

TEST(StatementCache, BoundsTheTextsKept) {
  // The limit per text is inclusive: toolong, at 7 bytes, is refused, while defg, at exactly 4, is
  // kept.
  StatementCache cache(StatementCache::Limits{.max_entries = 10, .max_text_bytes = 4, .max_total_bytes = 6});
  cache.insert("toolong", script_of(1));
  EXPECT_EQ(cache.size(), 0u);
  cache.insert("abc", script_of(1));
  cache.insert("defg", script_of(1));  // 7 bytes together: "abc" leaves
  EXPECT_EQ(cache.find("abc"), nullptr);
  EXPECT_NE(cache.find("defg"), nullptr);
}

TEST(StatementCache, AnEvictedScriptLivesWhileHeld) {
  StatementCache cache(StatementCache::Limits{.max_entries = 1});
  // Starts true, so the check below proves that a miss writes false.
  bool hit = true;
  auto held = prepare_script(cache, "UNWIND [1, 2] AS x RETURN x", &hit);
  ASSERT_TRUE(held);
  EXPECT_FALSE(hit);
  ASSERT_TRUE(prepare_script(cache, "RETURN 2", &hit));
  EXPECT_EQ(cache.find("UNWIND [1, 2] AS x RETURN x"), nullptr);
  // The cache has dropped its entry, yet held keeps the tree alive; reading its UNWIND and RETURN
  // clauses shows that it is still whole.
  ASSERT_EQ((*held)->statements.size(), 1u);
  EXPECT_EQ(std::get<ast::Query>((*held)->statements[0].node).parts[0].clauses.size(), 2u);
}

TEST(StatementCache, PreparesOnceAndKeepsNoFailure) {
  StatementCache cache;
  bool hit = true;
  auto first = prepare_script(cache, "CREATE (a); RETURN 1", &hit);
  ASSERT_TRUE(first);
  EXPECT_FALSE(hit);
  auto second = prepare_script(cache, "CREATE (a); RETURN 1", &hit);
  ASSERT_TRUE(second);
  EXPECT_TRUE(hit);
  // Compares the shared pointers: the second call must return the same script, not an equal one.
  EXPECT_EQ(*first, *second);
  EXPECT_EQ((*second)->statements.size(), 2u);
  // Texts differ by a byte: a different entry.
  ASSERT_TRUE(prepare_script(cache, "CREATE (a); RETURN 1 ", &hit));
  EXPECT_FALSE(hit);

  // A syntax error and a build error (integer beyond 64 bits): the same
  // error on every run, nothing kept.
  for (const char* bad : {"RETURN 1 ))", "RETURN 99999999999999999999"}) {
    auto once = prepare_script(cache, bad, &hit);
    auto again = prepare_script(cache, bad, &hit);
    ASSERT_FALSE(once) << bad;
    ASSERT_FALSE(again) << bad;
    // Holds the outcome of the second run, which would be a hit if the failure had been kept.
    EXPECT_FALSE(hit) << bad;
    EXPECT_EQ(once.error().to_string(), again.error().to_string()) << bad;
    EXPECT_EQ(cache.find(bad), nullptr) << bad;
  }
  EXPECT_EQ(cache.size(), 2u);
}

TEST(StatementCache, KeepsPlansUntilTheRuleSwitchesChange) {
  StatementCache cache;
  bool hit = false;
  auto script =
      prepare_script(cache, "MATCH (n) RETURN count(*) AS c UNION MATCH (m) RETURN 1 AS c; CREATE INDEX ON :P(u)", &hit);
  ASSERT_TRUE(script);
  const auto first = script_plans(**script);
  ASSERT_EQ(first->statements.size(), 2u);
  EXPECT_EQ(first->statements[0].size(), 2u);  // a plan per part of the UNION
  EXPECT_TRUE(first->statements[1].empty());   // none for a schema command
  EXPECT_EQ(script_plans(**script), first);
  // Setting a switch, even to what it was, makes the plans again.
  set_plain_plan(plain_plan());
  const auto second = script_plans(**script);
  EXPECT_NE(second, first);
  EXPECT_EQ(script_plans(**script), second);
  // The call returns the rules disabled before, which are put back further down so that the
  // setting does not leak into later tests.
  const std::vector<PlanRule> before = set_disabled_rules(std::vector<PlanRule>{PlanRule::CountOnly});
  const auto third = script_plans(**script);
  EXPECT_NE(third, second);
  auto counts = [](const ScriptPlans& plans) {
    return std::ranges::contains(plans.statements[0][0].steps.back().rules, PlanRule::CountOnly);
  };
  // second was taken before the rule was disabled and must keep its own plans, even though the
  // script has since been given new ones.
  EXPECT_TRUE(counts(*second));
  EXPECT_FALSE(counts(*third));
  set_disabled_rules(before);
  // Restoring the switches makes new plans again, so the rules are compared by content instead of
  // by pointer.
  EXPECT_EQ(script_plans(**script)->statements[0][0].steps.back().rules,
            second->statements[0][0].steps.back().rules);
}

// ---- through the pipeline -------------------------------------------------

std::string rows_text(const QueryResult& r) {
  std::string out;
  for (const auto& row : r.rows) {
    // Following r.columns keeps the text independent of a row's own order. Each listed column must
    // be present in every row, since the result of get is read without a check.
    for (const auto& c : r.columns) out += c + "=" + row.get(c)->debug_string() + ";";
    out += "\n";
  }
  return out;
}

TEST(StatementCache, ARepeatedTextLogsItsStatementsAsCached) {
  const std::string_view query = "UNWIND [1, 2] AS x RETURN x + $p AS y; RETURN 'cached log test' AS t";
  PropertyGraph g;
  // Puts the text in the cache before the capture starts, so the captured log belongs to the
  // repeated run alone.
  ASSERT_TRUE(execute_with_params(g, query, {{"p", Value::integer(1)}}));
  ScopedCapture capture(Level::Debug);
  auto again = execute_with_params(g, query, {{"p", Value::integer(1)}});
  ASSERT_TRUE(again);
  EXPECT_EQ(capture.sink().event_messages(),
            (std::vector<std::string>{"AST built", "Executing statements", "Query completed"}));
  for (const auto& rec : capture.sink().records()) {
    if (rec.message != "AST built") continue;
    EXPECT_EQ(std::get<std::uint64_t>(*rec.field("statement_count")), 2u);
    EXPECT_EQ(std::get<bool>(*rec.field("cached")), true);
  }
}

TEST(StatementCache, ACachedTextTakesNewParameters) {
  PropertyGraph g;
  const std::string_view query = "UNWIND range(1, $n) AS x RETURN sum(x) AS s, toUpper($name) AS u";
  for (std::int64_t n : {3, 10, 1}) {
    auto r = execute_with_params(g, query, {{"n", Value::integer(n)}, {"name", Value::string("ab")}});
    ASSERT_TRUE(r) << r.error().to_string();
    // The sum of 1 to n is n * (n + 1) / 2: 6 for 3, 55 for 10 and 1 for 1. A value kept from an
    // earlier run would show up as a wrong sum.
    EXPECT_EQ(rows_text(*r), std::format("s=Integer({});u=String(\"AB\");\n", n * (n + 1) / 2));
  }
  auto missing = execute_with_params(g, query, {{"n", Value::integer(1)}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(), "Variable not found: parameter $name");
}

// The same texts on the three stores, each run by its own threads at once:
// the shared trees and their function bindings give every thread the rows
// a fresh parse gives.
template <GraphBackend G>
void fill(G& g) {
  ASSERT_TRUE(execute_with_params(g, "UNWIND range(1, 30) AS i CREATE (:P {i: i})-[:R {w: i % 3}]->(:Q {i: -i})", {}));
}

TEST(StatementCache, SharedTreesOnSeveralStoresAndThreads) {
  // Queries that can return several rows have an ORDER BY, because results are compared as text
  // and stores may list matches differently. With m = 2 the first gives 15 rows, and the last
  // finds 7, 14, 21, 28 and 35 within 1 to 40, so c is 5.
  const std::vector<std::string> queries = {
      "MATCH (a:P)-[r:R]->(b) WHERE a.i % $m = 0 RETURN toString(a.i) + ':' + toUpper(labels(b)[0]) AS k, "
      "startNode(r).i AS s, endNode(r).i AS e, abs(b.i) AS v ORDER BY a.i",
      "MATCH (a:P)-[r]->() RETURN r.w AS w, count(*) AS c, min(a.i) AS f, sum(size(toString(a.i))) AS d "
      "ORDER BY w",
      "UNWIND range(1, $m * 20) AS x WITH x WHERE x % 7 = 0 RETURN count(*) AS c, max(sqrt(x)) AS m",
  };
  PropertyGraph pg;
  DigraphStore ds;
  NetworKitBackend nk;
  fill(pg);
  fill(ds);
  fill(nk);
  // The rows of the first run, on one thread, are the reference.
  std::vector<std::string> want;
  // Results are appended with m outside and the queries inside. run_on counts k in the same order,
  // so m = 3 with the second query is entry 4.
  for (std::int64_t m : {2, 3}) {
    for (const auto& q : queries) {
      auto r = execute_with_params(pg, q, {{"m", Value::integer(m)}});
      ASSERT_TRUE(r) << q << ": " << r.error().to_string();
      want.push_back(rows_text(*r));
    }
  }
  std::vector<std::string> failures;
  std::mutex failures_mutex;
  auto run_on = [&](auto& store, const char* name) {
    for (int round = 0; round < 20; ++round) {
      std::size_t k = 0;
      for (std::int64_t m : {2, 3}) {
        for (const auto& q : queries) {
          auto r = execute_with_params(store, q, {{"m", Value::integer(m)}});
          // An error becomes the text to compare, so a failed run is reported as a mismatch
          // instead of being read as rows.
          std::string got = r ? rows_text(*r) : r.error().to_string();
          if (got != want[k]) {
            std::lock_guard lock(failures_mutex);
            failures.push_back(std::format("{}: {} (m={}):\n{}", name, q, m, got));
          }
          ++k;
        }
      }
    }
  };
  // A store is used by one thread; the trees are shared by all.
  std::vector<std::thread> threads;
  threads.emplace_back([&] { run_on(pg, "PropertyGraph"); });
  threads.emplace_back([&] { run_on(ds, "DigraphStore"); });
  threads.emplace_back([&] { run_on(nk, "NetworKitBackend"); });
  // This store is filled inside its own thread, so its creation statement can run while the other
  // threads are already querying.
  threads.emplace_back([&] {
    PropertyGraph other;
    fill(other);
    run_on(other, "second PropertyGraph");
  });
  // Meanwhile more texts than the cache holds: the shared entries are
  // evicted (and built again) while other threads run them.
  threads.emplace_back([&] {
    PropertyGraph own;
    for (int i = 0; i < 1500; ++i) {
      auto r = execute_with_params(own, std::format("RETURN {} AS i", i), {});
      if (!r || rows_text(*r) != std::format("i=Integer({});\n", i)) {
        std::lock_guard lock(failures_mutex);
        failures.push_back(std::format("RETURN {} AS i", i));
      }
    }
  });
  for (auto& t : threads) t.join();
  // Read without the lock, since the threads have been joined. front() is evaluated only if the
  // check fails, so an empty list is not asked for its first element.
  EXPECT_TRUE(failures.empty()) << failures.front();
}

}  // namespace
}  // namespace vyn
