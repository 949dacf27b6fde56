/*
 * Checks which events and spans reach the installed sink, what a captured record holds, and how a
 * field value becomes text. The capture tests install a sink through ScopedCapture, log with the
 * macros, and read the records back by position, so the order of logging calls matters. The sink
 * is shared between threads, while the stack of open spans belongs to the thread that opened them.
 */
#include "vyn/lib/logging.h"

#include <gtest/gtest.h>

#include <thread>

namespace vyn::logging {
namespace {

using Kind = CapturingSink::Captured::Kind;

TEST(Logging, NoSinkMeansNothingIsEnabled) {
  set_sink(nullptr);
  EXPECT_FALSE(level_enabled(Level::Error));
  EXPECT_FALSE(level_enabled(Level::Trace));
}

TEST(Logging, DisabledEventDoesNotEvaluateItsFields) {
  ScopedCapture capture(Level::Warn);
  int evaluated = 0;
  // The counter shows whether a field expression ran: the macros have to test the level before
  // they build their fields.
  auto expensive = [&] {
    ++evaluated;
    return std::uint64_t{7};
  };
  VYN_EVENT(Level::Debug, kTarget, "hidden", {"n", expensive()});
  { VYN_SPAN(span, Level::Debug, kTarget, "hidden_span", {"n", expensive()}); }
  EXPECT_EQ(evaluated, 0);
  EXPECT_TRUE(capture.sink().records().empty());

  VYN_EVENT(Level::Warn, kTarget, "shown", {"n", expensive()});
  EXPECT_EQ(evaluated, 1);
  ASSERT_EQ(capture.sink().event_messages(), std::vector<std::string>{"shown"});
}

TEST(Logging, EventsCarryFieldsTargetAndEnclosingSpans) {
  ScopedCapture capture;
  {
    VYN_SPAN(outer, Level::Debug, kTarget, "execute_with_params", {"query_length", std::uint64_t{12}},
             {"param_count", std::uint64_t{0}});
    EXPECT_TRUE(outer.active());
    VYN_EVENT(Level::Debug, kTarget, "AST built", {"statement_count", std::uint64_t{2}});
    VYN_EVENT(Level::Warn, kTarget, "failed", {"statement", std::uint64_t{1}}, {"error", std::string("boom")});
  }
  VYN_EVENT(Level::Info, kPythonTarget, "after");

  auto records = capture.sink().records();
  // Five records: span enter, two events inside the span, span exit, and the event after the
  // block. The span ends when its variable leaves the scope, so its exit comes before the last
  // event.
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[0].kind, Kind::SpanEnter);
  EXPECT_EQ(records[0].message, "execute_with_params");
  EXPECT_EQ(field_text(*records[0].field("query_length")), "12");
  EXPECT_EQ(records[1].message, "AST built");
  EXPECT_EQ(records[1].spans, std::vector<std::string>{"execute_with_params"});
  EXPECT_EQ(std::get<std::uint64_t>(*records[1].field("statement_count")), 2u);
  EXPECT_EQ(records[2].level, Level::Warn);
  EXPECT_EQ(std::get<std::string>(*records[2].field("error")), "boom");
  EXPECT_EQ(records[3].kind, Kind::SpanExit);
  EXPECT_EQ(records[4].target, "vyn::python");
  EXPECT_TRUE(records[4].spans.empty());
}

// A sink that accepts only one target shows the per-target filter.
class OnlyPython final : public Sink {
 public:
  bool enabled(Level, std::string_view target) const override { return target == kPythonTarget; }
  void on_event(const EventRecord& e) override { seen.emplace_back(e.message); }
  std::vector<std::string> seen;
};

TEST(Logging, SinkFiltersByTargetAndRestoresPrevious) {
  auto sink = std::make_shared<OnlyPython>();
  {
    // Its own sink is replaced on the next line; it is here for its destructor, which ends the use
    // of OnlyPython when the block closes.
    ScopedCapture restore_afterwards;
    set_sink(sink, Level::Trace);
    VYN_EVENT(Level::Info, kTarget, "core");
    VYN_EVENT(Level::Info, kPythonTarget, "PyGraph opened from {}");
  }
  EXPECT_EQ(sink->seen, std::vector<std::string>{"PyGraph opened from {}"});
}

TEST(Logging, SpansAreNestedPerThread) {
  ScopedCapture capture;
  VYN_SPAN(main_span, Level::Debug, kTarget, "main");
  std::thread other([] { VYN_EVENT(Level::Debug, kTarget, "in thread"); });
  other.join();
  VYN_EVENT(Level::Debug, kTarget, "in main");
  auto records = capture.sink().records();
  // Span enter, the other thread's event, then this thread's event; the join before the last event
  // fixes that order.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_TRUE(records[1].spans.empty());
  EXPECT_EQ(records[2].spans, std::vector<std::string>{"main"});
}

TEST(Logging, FieldTextForms) {
  EXPECT_EQ(field_text(FieldValue{true}), "true");
  EXPECT_EQ(field_text(FieldValue{std::int64_t{-3}}), "-3");
  EXPECT_EQ(field_text(FieldValue{0.5}), "0.5");
  EXPECT_EQ(field_text(FieldValue{std::string("x y")}), "x y");
}

}  // namespace
}  // namespace vyn::logging
