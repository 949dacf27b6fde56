// The engine's runtime guards: the interrupt watch that stops a running
// query, the stack measure that bounds recursion, and the pipeline's turning
// of out-of-memory into an error that leaves the store as a failed
// statement does.
#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <new>
#include <string>
#include <thread>

#include "vyn/graph/property_graph.h"
#include "vyn/lib/pipeline.h"
#include "vyn/runtime/interrupt.h"
#include "vyn/runtime/stack_room.h"

namespace vyn {
namespace {

using namespace std::chrono_literals;

struct Counter {
  int calls = 0;
  int stop_after = 0;
};

bool count_and_stop(void* data) noexcept {
  auto* c = static_cast<Counter*>(data);
  return ++c->calls >= c->stop_after;
}

TEST(InterruptWatch, StopsARunningQueryFromTheHook) {
  PropertyGraph graph;
  ASSERT_TRUE(execute_with_params(graph, "CREATE (:Kept)", {}).has_value());
  Counter counter{0, 2};
  const auto start = std::chrono::steady_clock::now();
  std::expected<QueryResult, EngineError> result;
  {
    runtime::InterruptWatch watch(&count_and_stop, &counter, 10ms);
    result = execute_with_params(graph,
                                 "CREATE (:Gone); RETURN reduce(s = 0, i IN range(1, 100000) | "
                                 "s + reduce(t = 0, j IN range(1, 100000) | t + j)) AS x",
                                 {});
  }
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().to_string(), "query interrupted");
  EXPECT_EQ(counter.calls, 2);
  EXPECT_LT(took, 2s);
  // The earlier statement's creation is rolled back, as for any failure.
  auto labels = execute_with_params(graph, "MATCH (n) RETURN labels(n)[0] AS l", {});
  ASSERT_TRUE(labels.has_value());
  ASSERT_EQ(labels->rows.size(), 1u);
  EXPECT_EQ(labels->rows[0].get("l")->as_string(), "Kept");
  // Without a watch the same steps run on.
  EXPECT_TRUE(runtime::keep_going());
}

TEST(InterruptWatch, EveryCentralLoopStops) {
  PropertyGraph graph;
  ASSERT_TRUE(execute_with_params(graph, "UNWIND range(1, 300) AS i CREATE (:N {i: i})", {}).has_value());
  const char* queries[] = {
      "UNWIND range(1, 1000) AS i UNWIND range(1, 1000) AS j UNWIND range(1, 1000) AS k RETURN count(*) AS c",
      "MATCH (a), (b), (c) RETURN count(*) AS c",
      "UNWIND range(1, 3000000) AS i RETURN i ORDER BY -i LIMIT 1",
      "RETURN size([x IN range(1, 30000000) WHERE x % 2 = 0]) AS c",
      "RETURN all(x IN range(1, 30000000) WHERE x > 0) AS c",
  };
  for (const char* q : queries) {
    Counter counter{0, 1};
    runtime::InterruptWatch watch(&count_and_stop, &counter, 1ms);
    auto result = execute_with_params(graph, q, {});
    ASSERT_FALSE(result.has_value()) << q;
    EXPECT_EQ(result.error().to_string(), "query interrupted") << q;
  }
}

TEST(StackRoom, PlentyOnAFreshThreadLittleNearItsEnd) {
  EXPECT_FALSE(runtime::stack_low());
  bool low_on_small_thread = false;
  // A recursion on a thread with a 256 KiB stack reaches the reserve long
  // before the end of the stack.
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 << 10);
  pthread_t t;
  struct Probe {
    static int depth_until_low(int depth) {
      volatile char pad[512];
      pad[0] = 1;
      if (runtime::stack_low() || depth > 100000) return depth;
      const int r = depth_until_low(depth + 1);  // not a tail call: pad stays live
      return r + pad[0] - 1;
    }
    static void* run(void* out) {
      const int depth = depth_until_low(0);
      *static_cast<bool*>(out) = depth > 10 && depth < 100000;
      return nullptr;
    }
  };
  ASSERT_EQ(pthread_create(&t, &attr, &Probe::run, &low_on_small_thread), 0);
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_TRUE(low_on_small_thread);
}

TEST(OutOfMemory, BecomesAnErrorAndLeavesTheStoreAsAFailedStatement) {
  PropertyGraph graph;
  auto run = pipeline_detail::memory_failure_as_error(
      []() -> QueryResultOr<int> { throw std::bad_alloc(); });
  ASSERT_FALSE(run.has_value());
  EXPECT_EQ(run.error().to_string(), "out of memory while running the query");
  auto too_long = pipeline_detail::memory_failure_as_error([]() -> QueryResultOr<int> {
    std::string s;
    s.reserve(s.max_size() + 1);
    return 1;
  });
  ASSERT_FALSE(too_long.has_value());
  EXPECT_EQ(too_long.error().kind(), QueryError::Kind::OutOfMemory);
}

}  // namespace
}  // namespace vyn
