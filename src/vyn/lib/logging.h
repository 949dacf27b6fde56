// Structured logging facade: spans and events with named fields, a level and
// a target ("vyn" for the query pipeline, "vyn::python" for the binding).
//
// vyn writes no log output of its own. A host installs one `Sink` (the Python
// module forwards to Python's `logging`; tests install a `CapturingSink`),
// together with the lowest level it wants. Without a sink every record is
// disabled. The enabled check is one relaxed atomic load, done by the macros
// before any field expression is evaluated, so a disabled event or span costs
// nothing but that load.
//
// Threads: sinks may be installed and removed from any thread at any time; a
// span remembers the sink it was opened with and reports its exit there. The
// stack of entered spans is per thread. Sinks are called on the logging
// thread and must be thread-safe themselves.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vyn::logging {

enum class Level : std::uint8_t { Trace, Debug, Info, Warn, Error, Off };

// "TRACE", "DEBUG", "INFO", "WARN", "ERROR", "OFF".
std::string_view level_name(Level level);

inline constexpr std::string_view kTarget = "vyn";
inline constexpr std::string_view kPythonTarget = "vyn::python";

// A field value. Texts are owned so that a record stays valid for the sink
// whatever the caller's temporaries were.
using FieldValue = std::variant<bool, std::int64_t, std::uint64_t, double, std::string>;

struct Field {
  std::string_view name;  // always a literal at the call site
  FieldValue value;

  Field(std::string_view n, bool v) : name(n), value(v) {}
  Field(std::string_view n, std::int64_t v) : name(n), value(v) {}
  Field(std::string_view n, std::uint64_t v) : name(n), value(v) {}
  Field(std::string_view n, int v) : name(n), value(static_cast<std::int64_t>(v)) {}
  Field(std::string_view n, unsigned v) : name(n), value(static_cast<std::uint64_t>(v)) {}
  Field(std::string_view n, double v) : name(n), value(v) {}
  Field(std::string_view n, std::string v) : name(n), value(std::move(v)) {}
  Field(std::string_view n, std::string_view v) : name(n), value(std::string(v)) {}
  Field(std::string_view n, const char* v) : name(n), value(std::string(v)) {}
};

// A field value as text: booleans "true"/"false", numbers in decimal
// (floats shortest round-trip), texts unchanged.
std::string field_text(const FieldValue& value);

struct SpanRecord {
  std::uint64_t id = 0;  // unique within the process, from 1
  Level level = Level::Debug;
  std::string_view target;
  std::string_view name;
  std::vector<Field> fields;
};

struct EventRecord {
  Level level = Level::Debug;
  std::string_view target;
  // The event's text: its field `message`.
  std::string_view message;
  // The other fields, in the order given.
  std::span<const Field> fields;
  // The spans entered on this thread when the event was made, outermost
  // first; empty outside any span.
  std::span<const SpanRecord* const> spans;
};

class Sink {
 public:
  virtual ~Sink() = default;
  // A finer filter than the installed level, asked before a record is made.
  virtual bool enabled(Level level, std::string_view target) const { return true; }
  virtual void on_event(const EventRecord& event) = 0;
  virtual void on_span_enter(const SpanRecord& span) { (void)span; }
  virtual void on_span_exit(const SpanRecord& span) { (void)span; }
};

namespace detail {
extern std::atomic<std::uint8_t> g_min_level;
}

// True when a sink is installed and `level` is at or above its level. The
// cheap check the macros make first.
inline bool level_enabled(Level level) {
  return static_cast<std::uint8_t>(level) >= detail::g_min_level.load(std::memory_order_relaxed);
}

// Installs `sink` for records at `min_level` and above, replacing any sink
// before it; a null sink (or Level::Off) disables all records.
void set_sink(std::shared_ptr<Sink> sink, Level min_level = Level::Debug);
std::shared_ptr<Sink> current_sink();

// Makes the event; the macro VYN_EVENT calls it only after level_enabled.
void emit_event(Level level, std::string_view target, std::string_view message,
                std::initializer_list<Field> fields = {});

// An entered span, left and closed at destruction (on every path). A
// default-constructed span is inactive and does nothing. Not copyable or
// movable: it lives on the stack of the code it covers.
class Span {
 public:
  Span() = default;
  Span(Level level, std::string_view target, std::string_view name, std::initializer_list<Field> fields = {});
  ~Span();
  Span(const Span&) = delete;
  Span& operator=(const Span&) = delete;

  bool active() const { return sink_ != nullptr; }

 private:
  std::shared_ptr<Sink> sink_;
  SpanRecord record_;
};

// Records everything it is given; for tests. Thread-safe.
class CapturingSink final : public Sink {
 public:
  struct Captured {
    enum class Kind : std::uint8_t { Event, SpanEnter, SpanExit } kind;
    Level level;
    std::string target;
    std::string message;  // the event's message, or the span's name
    std::vector<std::pair<std::string, FieldValue>> fields;
    std::vector<std::string> spans;  // names of the enclosing spans (events only)

    // The value of a field, or nullptr.
    const FieldValue* field(std::string_view name) const;
  };

  void on_event(const EventRecord& event) override;
  void on_span_enter(const SpanRecord& span) override;
  void on_span_exit(const SpanRecord& span) override;

  std::vector<Captured> records() const;
  // Messages of the events only, in order.
  std::vector<std::string> event_messages() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<Captured> records_;
};

// Installs a CapturingSink for the lifetime of the guard and restores the
// sink (and level) that was there before.
class ScopedCapture {
 public:
  explicit ScopedCapture(Level min_level = Level::Trace);
  ~ScopedCapture();
  ScopedCapture(const ScopedCapture&) = delete;
  ScopedCapture& operator=(const ScopedCapture&) = delete;
  CapturingSink& sink() { return *sink_; }

 private:
  std::shared_ptr<CapturingSink> sink_;
  std::shared_ptr<Sink> previous_;
  Level previous_level_;
};

Level current_level();

}  // namespace vyn::logging

// VYN_EVENT(level, target, message, fields...): the field expressions are
// evaluated only when the level is enabled. Fields are written as
// {"name", value}.
#define VYN_EVENT(level, target, message, ...)                                      \
  do {                                                                              \
    if (::vyn::logging::level_enabled(level)) {                                     \
      ::vyn::logging::emit_event((level), (target), (message), {__VA_ARGS__});      \
    }                                                                               \
  } while (0)

// VYN_SPAN(var, level, target, name, fields...): declares the span guard
// `var`, active only when the level is enabled.
#define VYN_SPAN(var, level, target, name, ...)                                        \
  ::vyn::logging::Span var = ::vyn::logging::level_enabled(level)                     \
                                 ? ::vyn::logging::Span((level), (target), (name), {__VA_ARGS__}) \
                                 : ::vyn::logging::Span()
