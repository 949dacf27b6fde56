/*
 * Keeps the process-wide sink and each thread's stack of open spans, and delivers records to the
 * sink. Callers copy the sink pointer under the slot's mutex and call the sink after releasing it,
 * so a replaced sink lives until its last user is done. A span puts its own record on the thread's
 * stack while it is open, and events made meanwhile carry that stack. The capturing sink copies
 * what it receives, and the scoped guard swaps it in and out.
 */
#include "vyn/lib/logging.h"

#include <charconv>
#include <format>

#include "vyn/runtime/per_thread.h"

namespace vyn::logging {

namespace detail {
// Lock-free copy of the slot's level. Off has the highest value, so until a sink is installed
// Trace to Error all compare below it and are rejected.
std::atomic<std::uint8_t> g_min_level{static_cast<std::uint8_t>(Level::Off)};
}  // namespace detail

namespace {

// The sink and its level change together under the mutex; set_sink also updates g_min_level while
// holding it, so the two levels cannot end up different.
struct SinkSlot {
  std::mutex mutex;
  std::shared_ptr<Sink> sink;
  Level level = Level::Off;
};

SinkSlot& slot() {
  static SinkSlot* s = new SinkSlot();  // never destroyed: usable during exit
  return *s;
}

// Only uniqueness matters, so relaxed increments are enough.
std::atomic<std::uint64_t> g_next_span_id{1};

// The spans entered on the calling thread, outermost first; null when there
// is no memory for the list (spans are then not entered).
using SpanStack = std::vector<const SpanRecord*>;
SpanStack* spans() noexcept { return runtime::PerThread<SpanStack>::get(); }

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Trace: return "TRACE";
    case Level::Debug: return "DEBUG";
    case Level::Info: return "INFO";
    case Level::Warn: return "WARN";
    case Level::Error: return "ERROR";
    case Level::Off: return "OFF";
  }
  return "OFF";
}

std::string field_text(const FieldValue& value) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, bool>) {
          return v ? "true" : "false";
        } else if constexpr (std::is_same_v<T, std::string>) {
          return v;
        } else {
          // 64 characters hold any 64-bit integer (at most 20) and any shortest-form double (at
          // most 24), so the conversion cannot run out of room.
          char buf[64];
          auto r = std::to_chars(buf, buf + sizeof buf, v);
          return std::string(buf, r.ptr);
        }
      },
      value);
}

void set_sink(std::shared_ptr<Sink> sink, Level min_level) {
  SinkSlot& s = slot();
  std::lock_guard lock(s.mutex);
  // Without a sink the level is forced to Off whatever was asked, so the macros stop at their
  // atomic load.
  if (!sink) min_level = Level::Off;
  s.sink = std::move(sink);
  s.level = min_level;
  detail::g_min_level.store(static_cast<std::uint8_t>(min_level), std::memory_order_relaxed);
}

std::shared_ptr<Sink> current_sink() {
  SinkSlot& s = slot();
  std::lock_guard lock(s.mutex);
  return s.sink;
}

Level current_level() {
  SinkSlot& s = slot();
  std::lock_guard lock(s.mutex);
  return s.level;
}

void emit_event(Level level, std::string_view target, std::string_view message,
                std::initializer_list<Field> fields) {
  std::shared_ptr<Sink> sink = current_sink();
  // The level is checked again because it may have changed since the macro looked; a sink's own
  // filter comes last.
  if (!sink || !level_enabled(level) || !sink->enabled(level, target)) return;
  EventRecord record;
  record.level = level;
  record.target = target;
  record.message = message;
  record.fields = std::span<const Field>(fields.begin(), fields.size());
  // Both the fields and the spans are views, valid only during on_event; a sink that keeps them
  // must copy.
  if (const SpanStack* stack = spans()) record.spans = *stack;
  sink->on_event(record);
}

Span::Span(Level level, std::string_view target, std::string_view name, std::initializer_list<Field> fields) {
  std::shared_ptr<Sink> sink = current_sink();
  if (!sink || !level_enabled(level) || !sink->enabled(level, target)) return;
  SpanStack* stack = spans();
  if (stack == nullptr) return;
  record_.id = g_next_span_id.fetch_add(1, std::memory_order_relaxed);
  record_.level = level;
  record_.target = target;
  record_.name = name;
  record_.fields.assign(fields.begin(), fields.end());
  sink_ = std::move(sink);
  // The stack stores the address of record_, which is why a Span must not move. The record is
  // filled first, since events on this thread read it through that pointer.
  stack->push_back(&record_);
  sink_->on_span_enter(record_);
}

Span::~Span() {
  // A null sink_ means the span was never entered, so there is nothing to remove or report.
  if (!sink_) return;
  // Spans are strictly nested on their thread; remove ours wherever it is so
  // that the stack stays sound even if that were ever violated.
  SpanStack* stack = spans();
  // Searches from the innermost end, where a properly nested span is found at the first step.
  for (auto it = stack->end(); it != stack->begin();) {
    --it;
    if (*it == &record_) {
      stack->erase(it);
      break;
    }
  }
  sink_->on_span_exit(record_);
}

// Returns the first match if a name occurs twice; the pointer is into this record and lives no
// longer than it.
const FieldValue* CapturingSink::Captured::field(std::string_view name) const {
  for (const auto& [n, v] : fields) {
    if (n == name) return &v;
  }
  return nullptr;
}

void CapturingSink::on_event(const EventRecord& event) {
  // The copy is built before locking, so the mutex is held only for the append.
  Captured c{Captured::Kind::Event, event.level, std::string(event.target), std::string(event.message), {}, {}};
  for (const Field& f : event.fields) c.fields.emplace_back(std::string(f.name), f.value);
  for (const SpanRecord* s : event.spans) c.spans.emplace_back(s->name);
  std::lock_guard lock(mutex_);
  records_.push_back(std::move(c));
}

void CapturingSink::on_span_enter(const SpanRecord& span) {
  Captured c{Captured::Kind::SpanEnter, span.level, std::string(span.target), std::string(span.name), {}, {}};
  for (const Field& f : span.fields) c.fields.emplace_back(std::string(f.name), f.value);
  std::lock_guard lock(mutex_);
  records_.push_back(std::move(c));
}

void CapturingSink::on_span_exit(const SpanRecord& span) {
  // Exit records leave fields empty; those are kept with the matching enter record.
  Captured c{Captured::Kind::SpanExit, span.level, std::string(span.target), std::string(span.name), {}, {}};
  std::lock_guard lock(mutex_);
  records_.push_back(std::move(c));
}

std::vector<CapturingSink::Captured> CapturingSink::records() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, so callers can read it while other threads go on logging.
  return records_;
}

std::vector<std::string> CapturingSink::event_messages() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& r : records_) {
    if (r.kind == Captured::Kind::Event) out.push_back(r.message);
  }
  return out;
}

void CapturingSink::clear() {
  std::lock_guard lock(mutex_);
  records_.clear();
}

// The previous sink and level are read before set_sink replaces them. Nested guards must end in
// reverse order, or an older sink is put back too early.
ScopedCapture::ScopedCapture(Level min_level)
    : sink_(std::make_shared<CapturingSink>()), previous_(current_sink()), previous_level_(current_level()) {
  set_sink(sink_, min_level);
}

ScopedCapture::~ScopedCapture() { set_sink(previous_, previous_level_); }

}  // namespace vyn::logging
