/*
 * Writes graph changes to a log of one JSON object per line and plays such a log back into a
 * graph. On the way out, lines gather in a pending writer between begin_line and end_line, and
 * write_pending puts them at the end of the file, from commit or once enough bytes have piled up.
 * On the way back, replay cuts the file into lines, decodes each into a WalOp and applies it to
 * the graph in file order. Replay also notes how the last line ended, and the next write repairs
 * that tail before it appends. An existing log should therefore be replayed before the first
 * append, because open looks only at its size.
 */
#include "vyn/persistence/wal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <format>
#include <functional>
#include <span>
#include <unordered_map>
#include <utility>

#include "vyn/persistence/file_io.h"
#include "vyn/persistence/try.h"
#include "vyn/persistence/value_codec.h"

namespace vyn {

namespace {

// Joins several lambdas into one callable for std::visit. The using declaration puts every base's
// call operator into one overload set, and with no catch-all lambda among them a new WalOp
// alternative fails to compile until it is handled.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// Indexed by WalOp::index() when writing and searched by name when reading, so the order of the
// names must match the order of the variant's alternatives.
constexpr const auto& kOpNames = kWalOpNames;

EngineError wal_error(std::string text) { return EngineError(QueryError::internal(std::move(text))); }

// ---- writing the data objects -------------------------------------------------

void write_id_text(JsonWriter& w, std::uint64_t id, std::string_view name, std::string_view text) {
  w.begin_object();
  w.key("id");
  w.uint_value(id);
  w.key(name);
  w.string_value(text);
  w.end_object();
}

void write_id_key_value(JsonWriter& w, std::uint64_t id, std::string_view key, const PropertyValue& value) {
  w.begin_object();
  w.key("id");
  w.uint_value(id);
  w.key("key");
  w.string_value(key);
  w.key("value");
  write_property_value(w, value);
  w.end_object();
}

void write_id(JsonWriter& w, std::uint64_t id) {
  w.begin_object();
  w.key("id");
  w.uint_value(id);
  w.end_object();
}

// ---- reading ------------------------------------------------------------------------

JsonResult<std::size_t> variant_from_name(JsonReader& r, std::string_view name) {
  // The position of the name is the variant index that later picks the data reader; the comparison
  // is exact, case included.
  for (std::size_t i = 0; i < kOpNames.size(); ++i) {
    if (kOpNames[i] == name) return i;
  }
  std::string list;
  for (std::size_t i = 0; i < kOpNames.size(); ++i) list += std::format("{}`{}`", i == 0 ? "" : ", ", kOpNames[i]);
  return std::unexpected(r.error(std::format("unknown variant `{}`, expected one of {}", name, list)));
}

// "op": a name, or an object with one member named after the variant whose
// value is null or {}.
JsonResult<std::size_t> read_tag(JsonReader& r) {
  VYN_TRY_ASSIGN(JsonToken t, r.peek());
  std::string name;
  if (t == JsonToken::String) {
    VYN_TRY(r.read_string(name));
    return variant_from_name(r, name);
  }
  if (t != JsonToken::Object) return std::unexpected(invalid_type(r, "string or map"));
  VYN_TRY(r.begin_object());
  VYN_TRY_ASSIGN(bool any, r.next_key(name));
  // An empty object names no variant, so it is refused before the name is looked up.
  if (!any) return std::unexpected(r.error("invalid value: empty map, expected map with a single key"));
  VYN_TRY_ASSIGN(std::size_t index, variant_from_name(r, name));
  VYN_TRY_ASSIGN(JsonToken inner, r.peek());
  if (inner == JsonToken::Null) {
    VYN_TRY(r.read_null());
  } else if (inner == JsonToken::Object) {
    VYN_TRY(r.begin_object());
    std::string extra;
    // The call is needed even for an empty object: next_key returning false is what moves the
    // reader past the closing brace.
    VYN_TRY_ASSIGN(bool more, r.next_key(extra));
    if (more) return std::unexpected(r.error("invalid type: map, expected unit variant"));
  } else {
    return std::unexpected(invalid_type(r, "unit variant"));
  }
  // Reuses `name`, which is no longer needed once the index is known. It also takes the outer
  // closing brace, leaving the reader just behind the tag.
  VYN_TRY_ASSIGN(bool second, r.next_key(name));
  if (second) return std::unexpected(r.error("invalid value: map, expected map with a single key"));
  return index;
}

JsonResult<void> read_labels(JsonReader& r, std::vector<std::string>& out) {
  // Each string is read straight into a new last element, so a failed read leaves a partial
  // element behind; the callers give up the whole operation in that case.
  return read_array(r, [&] { return read_text(r, out.emplace_back()); });
}

// The data object of a variant: members by field name in any order,
// unknown ones skipped, each field once and all of them present.
JsonResult<void> read_fields(JsonReader& r, std::size_t variant, std::span<const std::string_view> fields,
                             const std::function<JsonResult<void>(std::size_t)>& read_field) {
  VYN_TRY_ASSIGN(JsonToken t, r.peek());
  if (t != JsonToken::Object) {
    return std::unexpected(invalid_type(r, std::format("struct variant WalOp::{}", kOpNames[variant])));
  }
  VYN_TRY(r.begin_object());
  // Bit i stands for fields[i], so a list may hold at most 32 names; the longest here has five.
  // For a relationship with only "id" and "rel_type" read, the mask is 1 + 8 = 9, and the check
  // below reports "src", the first clear bit.
  std::uint32_t seen = 0;
  std::string key;
  for (;;) {
    VYN_TRY_ASSIGN(bool more, r.next_key(key));
    if (!more) break;
    std::size_t i = 0;
    while (i < fields.size() && fields[i] != key) ++i;
    if (i == fields.size()) {
      // The value has to be consumed even though nobody wants it, or the next next_key call would
      // start in the middle of the member.
      VYN_TRY(r.skip_value());
      continue;
    }
    if ((seen >> i) & 1U) return std::unexpected(r.error(std::format("duplicate field `{}`", key)));
    seen |= 1U << i;
    VYN_TRY(read_field(i));
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (((seen >> i) & 1U) == 0) return std::unexpected(r.error(std::format("missing field `{}`", fields[i])));
  }
  return {};
}

constexpr std::string_view kIdKeyValue[] = {"id", "key", "value"};
constexpr std::string_view kIdKey[] = {"id", "key"};
constexpr std::string_view kIdLabel[] = {"id", "label"};
constexpr std::string_view kIdOnly[] = {"id"};
constexpr std::string_view kNodeFields[] = {"id", "labels", "properties"};
constexpr std::string_view kRelFields[] = {"id", "src", "dst", "rel_type", "properties"};

// The data object of the alternative `Op`, by its fields.
template <class Op>
JsonResult<WalOp> read_op_data(JsonReader& r) {
  // Known at compile time from the type; read_fields uses it only to name the variant in its error
  // text.
  constexpr std::size_t variant = kWalOpIndex<Op>;
  Op op;
  // The branches are chosen by type or by which members `Op` has, and their order matters. In each
  // callback, `i` is the position in the field list passed beside it, so a list and its callback
  // must change together.
  if constexpr (std::is_same_v<Op, wal_op::CreateNode>) {
    VYN_TRY(read_fields(r, variant, kNodeFields, [&](std::size_t i) -> JsonResult<void> {
      if (i == 0) return assign_to(op.id, read_u64(r));
      if (i == 1) return read_labels(r, op.labels);
      return assign_to(op.properties, read_property_map(r, ValueForms::Log));
    }));
  } else if constexpr (std::is_same_v<Op, wal_op::CreateRelationship>) {
    VYN_TRY(read_fields(r, variant, kRelFields, [&](std::size_t i) -> JsonResult<void> {
      switch (i) {
        case 0: return assign_to(op.id, read_u64(r));
        case 1: return assign_to(op.src, read_u64(r));
        case 2: return assign_to(op.dst, read_u64(r));
        case 3: return read_text(r, op.rel_type);
        default: return assign_to(op.properties, read_property_map(r, ValueForms::Log));
      }
    }));
  } else if constexpr (requires { op.label; }) {
    VYN_TRY(read_fields(r, variant, kIdLabel, [&](std::size_t i) -> JsonResult<void> {
      if (i == 0) return assign_to(op.id, read_u64(r));
      return read_text(r, op.label);
    }));
  } else if constexpr (requires { op.value; }) {
    // Has to come before the test for `key`, since the operations that set a property have both
    // members. Taken by the key branch, their "value" would be skipped as an unknown field and
    // lost without an error.
    VYN_TRY(read_fields(r, variant, kIdKeyValue, [&](std::size_t i) -> JsonResult<void> {
      if (i == 0) return assign_to(op.id, read_u64(r));
      if (i == 1) return read_text(r, op.key);
      return assign_to(op.value, read_property_value(r, ValueForms::Log));
    }));
  } else if constexpr (requires { op.key; }) {
    VYN_TRY(read_fields(r, variant, kIdKey, [&](std::size_t i) -> JsonResult<void> {
      if (i == 0) return assign_to(op.id, read_u64(r));
      return read_text(r, op.key);
    }));
  } else {
    // What is left are the two deletions, whose only field is the id, so the index needs no test.
    VYN_TRY(read_fields(r, variant, kIdOnly, [&](std::size_t) { return assign_to(op.id, read_u64(r)); }));
  }
  return WalOp(std::move(op));
}

// The data readers by variant index, from the WalOp list.
constexpr auto kDataReaders = []<std::size_t... I>(std::index_sequence<I...>) {
  // One function pointer per alternative, in variant order, so the table follows the WalOp list by
  // itself when an alternative is added.
  return std::array<JsonResult<WalOp> (*)(JsonReader&), sizeof...(I)>{
      &read_op_data<std::variant_alternative_t<I, WalOp>>...};
}(std::make_index_sequence<std::variant_size_v<WalOp>>{});

// The index is not checked; it must come from variant_from_name, which returns only positions
// inside the name list.
JsonResult<WalOp> read_data(JsonReader& r, std::size_t variant) { return kDataReaders[variant](r); }

bool is_blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && is_blank(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Calls `on_line(text, start_offset, terminated)` for every line of the
// file at `fd`, in order, until it returns false. A line longer than
// kMaxWalLineBytes (white space around it included) is an error naming it:
// no line the log writes is that long, and an endless file must not be
// read into memory.
template <class OnLine>
std::expected<void, std::string> for_each_line(int fd, OnLine&& on_line) {
  // The raw limit leaves 4096 bytes beyond kMaxWalLineBytes, which gives white space around a
  // full-size entry some room. The error text still quotes the smaller limit.
  constexpr std::size_t kMaxRawLine = kMaxWalLineBytes + 4096;
  // Holds the start of a line whose end has not been read yet. It is empty exactly when no line is
  // open, because only non-empty chunks are added, and the code below relies on that test.
  std::string carry;
  std::uint64_t carry_start = 0;
  std::uint64_t offset = 0;
  std::uint64_t number = 0;
  auto too_long = [&] {
    // `number` counts finished lines, so the line being read is number + 1.
    return std::unexpected(std::format("parse line {}: line longer than {} bytes", number + 1, kMaxWalLineBytes));
  };
  std::unique_ptr<char[]> buf(new char[1 << 16]);
  for (;;) {
    ssize_t n = ::read(fd, buf.get(), 1 << 16);
    if (n < 0) {
      // A signal interrupted the read before it delivered anything; trying again loses no bytes.
      if (errno == EINTR) continue;
      return std::unexpected(std::format("read line {}: {}", number + 1, os_error_text(errno)));
    }
    if (n == 0) break;
    std::string_view chunk(buf.get(), static_cast<std::size_t>(n));
    while (!chunk.empty()) {
      const std::size_t nl = chunk.find('\n');
      const std::size_t piece = nl == std::string_view::npos ? chunk.size() : nl;
      // Checked before anything is appended, so `carry` never grows past the limit even when no
      // newline ever comes.
      if (carry.size() + piece > kMaxRawLine) return too_long();
      if (nl == std::string_view::npos) {
        if (carry.empty()) carry_start = offset;
        carry.append(chunk);
        offset += chunk.size();
        break;
      }
      // A line split over reads starts where its first piece did. With full 65536-byte reads, a
      // 1000-byte line at offset 65000 leaves 536 bytes in `carry` with carry_start 65000; the
      // next chunk has its newline at 464, the line is reported at 65000, and `offset` moves on to
      // 65536 + 465 = 66001.
      const std::uint64_t start = carry.empty() ? offset : carry_start;
      ++number;
      bool ok;
      if (carry.empty()) {
        // A line that lies within one chunk is passed as a view into the buffer, without a copy.
        // The view holds only during the call, as the next read overwrites it.
        ok = on_line(chunk.substr(0, nl), start, true);
      } else {
        carry.append(chunk.substr(0, nl));
        ok = on_line(std::string_view(carry), start, true);
        carry.clear();
      }
      // Stopping early is not a failure of the reading; a callback that stops because of an error
      // has to keep that error itself.
      if (!ok) return {};
      offset += nl + 1;
      chunk.remove_prefix(nl + 1);
    }
  }
  // Bytes after the last newline are handed over as an unterminated line. Its result is ignored
  // because nothing follows that could be stopped.
  if (!carry.empty()) on_line(std::string_view(carry), carry_start, false);
  return {};
}

}  // namespace

std::string wal_timestamp() {
  // The cast to milliseconds decides the text: %S prints the fraction at the clock's precision,
  // giving three digits as in 2024-01-02T03:04:05.678Z.
  const auto now = std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
  return std::format("{:%Y-%m-%dT%H:%M:%S}Z", now);
}

void write_wal_op_data(JsonWriter& w, const WalOp& op) {
  std::visit(Overloaded{
                 [&](const wal_op::CreateNode& o) {
                   write_create_node_data(w, o.id, o.labels, [&] { write_property_map(w, o.properties); });
                 },
                 [&](const wal_op::CreateRelationship& o) {
                   write_create_relationship_data(w, o.id, o.src, o.dst, o.rel_type,
                                                  [&] { write_property_map(w, o.properties); });
                 },
                 [&](const wal_op::DeleteNode& o) { write_id(w, o.id); },
                 [&](const wal_op::DeleteRelationship& o) { write_id(w, o.id); },
                 [&](const wal_op::SetNodeProperty& o) { write_id_key_value(w, o.id, o.key, o.value); },
                 [&](const wal_op::SetEdgeProperty& o) { write_id_key_value(w, o.id, o.key, o.value); },
                 [&](const wal_op::RemoveNodeProperty& o) { write_id_text(w, o.id, "key", o.key); },
                 [&](const wal_op::RemoveEdgeProperty& o) { write_id_text(w, o.id, "key", o.key); },
                 [&](const wal_op::AddLabel& o) { write_id_text(w, o.id, "label", o.label); },
                 [&](const wal_op::RemoveLabel& o) { write_id_text(w, o.id, "label", o.label); },
             },
             op);
}

// Gives the line without its newline. The member order is the same as in begin_line; with "op"
// ahead of "data", read_tagged_op can decode the operation in a single pass of its own.
std::string serialize_wal_entry(const WalEntry& entry) {
  JsonWriter w(JsonLayout::Compact);
  w.begin_object();
  w.key("lsn");
  w.uint_value(entry.lsn);
  w.key("ts");
  w.string_value(entry.ts);
  w.key("op");
  w.string_value(kOpNames[entry.op.index()]);
  w.key("data");
  write_wal_op_data(w, entry.op);
  w.end_object();
  return w.take_text();
}

namespace {

// Steps a reader of a line's object to its next "op" or "data" member,
// skipping the others; false at the closing brace.
JsonResult<bool> next_op_member(JsonReader& r, std::string& key) {
  // On true the reader stands before the member's value, so the caller must read or skip that
  // value before calling again.
  for (;;) {
    VYN_TRY_ASSIGN(bool more, r.next_key(key));
    if (!more) return false;
    if (key == "op" || key == "data") return true;
    VYN_TRY(r.skip_value());
  }
}

// The operation from the "op" and "data" members, in line order: a second
// pass over the line (a third when "data" comes first).
JsonResult<WalOp> read_tagged_op(std::string_view line) {
  JsonReader r(line);
  VYN_TRY(r.begin_object());
  std::string key;
  VYN_TRY_ASSIGN(bool any, next_op_member(r, key));
  // With neither member present, "op" is the one reported.
  if (!any) return std::unexpected(r.error("missing field `op`"));
  std::optional<WalOp> op;
  if (key == "op") {
    VYN_TRY_ASSIGN(std::size_t variant, read_tag(r));
    VYN_TRY_ASSIGN(bool more, next_op_member(r, key));
    if (!more) return std::unexpected(r.error("missing field `data`"));
    // Two "op" members in a row are caught here, before the second value could be taken for the
    // data object.
    if (key == "op") return std::unexpected(r.error("duplicate field `op`"));
    VYN_TRY_ASSIGN(op, read_data(r, variant));
  } else {
    // The data cannot be decoded before the variant is known. For
    // {"data":{"id":7},"op":"DeleteNode"} this reader skips the object and goes on to the tag, and
    // `again` then returns to the object.
    VYN_TRY(r.skip_value());
    VYN_TRY_ASSIGN(bool more, next_op_member(r, key));
    if (!more) return std::unexpected(r.error("missing field `op`"));
    if (key == "data") return std::unexpected(r.error("duplicate field `data`"));
    VYN_TRY_ASSIGN(std::size_t variant, read_tag(r));
    JsonReader again(line);
    VYN_TRY(again.begin_object());
    // Stops at "data", because the first reader already found it to be the earlier of the two
    // members.
    VYN_TRY(next_op_member(again, key));
    VYN_TRY_ASSIGN(op, read_data(again, variant));
  }
  // In both branches `r` has now passed one "op" and one "data", so any further one is a
  // duplicate.
  VYN_TRY_ASSIGN(bool extra, next_op_member(r, key));
  if (extra) return std::unexpected(r.error(std::format("duplicate field `{}`", key)));
  return std::move(*op);
}

}  // namespace

JsonResult<WalEntry> deserialize_wal_entry(std::string_view line) {
  // First the entry's own members, the operation's set aside; then the
  // operation; then what follows the object.
  JsonReader r(line);
  VYN_TRY_ASSIGN(JsonToken t, r.peek());
  if (t != JsonToken::Object) return std::unexpected(invalid_type(r, "struct WalEntry"));
  VYN_TRY(r.begin_object());
  std::optional<std::uint64_t> lsn;
  std::optional<std::string> ts;
  std::string key;
  for (;;) {
    VYN_TRY_ASSIGN(bool more, r.next_key(key));
    if (!more) break;
    if (key == "lsn") {
      if (lsn) return std::unexpected(r.error("duplicate field `lsn`"));
      VYN_TRY_ASSIGN(lsn, read_u64(r));
    } else if (key == "ts") {
      if (ts) return std::unexpected(r.error("duplicate field `ts`"));
      // The optional is filled first so that the text can be read in place; from then on a second
      // "ts" counts as a duplicate.
      VYN_TRY(read_text(r, ts.emplace()));
    } else {
      VYN_TRY(r.skip_value());
    }
  }
  if (!lsn) return std::unexpected(r.error("missing field `lsn`"));
  if (!ts) return std::unexpected(r.error("missing field `ts`"));
  // Works on readers of its own, so `r` stays just behind the closing brace and finish can check
  // the rest of the line. Faults in "lsn" and "ts" are thus reported ahead of faults in the
  // operation.
  VYN_TRY_ASSIGN(WalOp op, read_tagged_op(line));
  VYN_TRY(r.finish());
  return WalEntry{*lsn, std::move(*ts), std::move(op)};
}

// Takes the operation apart: property maps and values are moved into the graph, so `op` must not
// be used for them afterwards. The store's error is passed on unchanged, because replay decides by
// its kind whether to go on.
std::expected<void, QueryError> apply_wal_op(PropertyGraph& graph, WalOp&& op) {
  // Drops whatever a store call returns on success, so that every lambda below has the one return
  // type std::visit demands.
  auto done = [](auto&& result) -> std::expected<void, QueryError> {
    if (!result) return std::unexpected(std::move(result).error());
    return {};
  };
  return std::visit(
      Overloaded{
          [&](wal_op::CreateNode& o) { return done(graph.restore_node(o.id, o.labels, std::move(o.properties))); },
          [&](wal_op::CreateRelationship& o) {
            return done(graph.restore_relationship(o.id, o.src, o.dst, o.rel_type, std::move(o.properties)));
          },
          [&](wal_op::DeleteNode& o) { return done(graph.delete_node(o.id)); },
          [&](wal_op::DeleteRelationship& o) { return done(graph.delete_relationship(o.id)); },
          [&](wal_op::SetNodeProperty& o) { return done(graph.set_node_property(o.id, o.key, std::move(o.value))); },
          [&](wal_op::SetEdgeProperty& o) {
            return done(graph.set_relationship_property(o.id, o.key, std::move(o.value)));
          },
          [&](wal_op::RemoveNodeProperty& o) { return done(graph.remove_node_property(o.id, o.key)); },
          [&](wal_op::RemoveEdgeProperty& o) { return done(graph.remove_relationship_property(o.id, o.key)); },
          [&](wal_op::AddLabel& o) { return done(graph.add_label(o.id, o.label)); },
          [&](wal_op::RemoveLabel& o) { return done(graph.remove_label(o.id, o.label)); },
      },
      op);
}

// ---- the file --------------------------------------------------------------------

std::expected<WriteAheadLog, EngineError> WriteAheadLog::open(const WalOptions& options) {
  const std::filesystem::path dir(options.dir);
  const std::filesystem::path path = dir / "wal.ndjson";
  // System calls take the path as a C string and would stop at the NUL, opening a different path
  // from the one given.
  if (options.dir.find('\0') != std::string::npos) return std::unexpected(wal_error("WAL: open: path contains a NUL byte"));
  // An empty directory name puts the log in the working directory, where there is nothing to
  // create.
  if (!dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return std::unexpected(wal_error(std::format("WAL: create dir {}: {}", dir.string(), ec.message())));
  }
  WriteAheadLog log;
  log.path_ = path.string();
  log.checkpoint_threshold_ = options.checkpoint_threshold;
  log.no_fsync_ = options.no_fsync;
  // O_APPEND makes each write land at the current end of the file. After a failed batch is cut
  // off, the next one follows the kept lines and leaves no gap.
  auto fd = open_regular_file(log.path_, O_WRONLY | O_APPEND | O_CREAT, 0666);
  if (!fd) return std::unexpected(wal_error(std::format("WAL: open {}: {}", log.path_, fd.error())));
  // From here `log` owns the descriptor and its destructor closes it.
  log.fd_ = *fd;
  struct stat st {};
  // write_pending cuts back to this length when a write fails, so the size of an existing log must
  // be known before the first append.
  if (::fstat(log.fd_, &st) == 0) log.length_ = static_cast<std::uint64_t>(st.st_size);
  return log;
}

// The assignment closes fd_ when it is not negative, so the member must start out negative for
// this to work.
WriteAheadLog::WriteAheadLog(WriteAheadLog&& other) noexcept { *this = std::move(other); }

WriteAheadLog& WriteAheadLog::operator=(WriteAheadLog&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    // Leaving -1 behind keeps the moved-from log from closing a descriptor it no longer owns.
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    checkpoint_threshold_ = other.checkpoint_threshold_;
    no_fsync_ = other.no_fsync_;
    next_lsn_ = other.next_lsn_;
    entry_count_ = other.entry_count_;
    length_ = other.length_;
    cut_to_ = other.cut_to_;
    needs_newline_ = other.needs_newline_;
    pending_ = std::move(other.pending_);
    pending_entries_ = other.pending_entries_;
    line_start_ = other.line_start_;
    stamp_ = std::move(other.stamp_);
    failure_ = std::move(other.failure_);
  }
  return *this;
}

WriteAheadLog::~WriteAheadLog() {
  if (fd_ >= 0) ::close(fd_);
}

std::string WriteAheadLog::directory() const { return std::filesystem::path(path_).parent_path().string(); }

// Opens a line in the writer; the caller then writes exactly one JSON value, and end_line closes
// the object. All lines up to the next commit share one time stamp, as stamp_ is taken only when
// empty.
void WriteAheadLog::begin_line(JsonWriter& w, std::size_t op_index) {
  // {"lsn":N,"ts":"...","op":"...","data": by hand (the texts need no
  // escapes); the data object follows as a value of its own.
  if (stamp_.empty()) stamp_ = wal_timestamp();
  // Room to spare: the largest 64-bit number has 20 digits, so to_chars cannot run out of space.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, next_lsn_).ptr;
  // An offset into the pending text, from which end_line works out the length of this line alone.
  line_start_ = w.text().size();
  w.raw("{\"lsn\":");
  w.raw(std::string_view(digits, static_cast<std::size_t>(end - digits)));
  w.raw(",\"ts\":\"");
  w.raw(stamp_);
  w.raw("\",\"op\":\"");
  w.raw(kOpNames[op_index]);
  w.raw("\",\"data\":");
}

void WriteAheadLog::end_line(JsonWriter& w) {
  w.raw("}");
  // Counts the closing brace but not the newline. If the line began at byte 300 and the text now
  // ends at 420, it is 120 bytes long.
  const std::size_t line_bytes = w.text().size() - line_start_;
  if (!w.ok() || line_bytes > kMaxWalLineBytes) {
    // A line the reader would not take back: the whole batch fails.
    failure_ = wal_error(
        w.ok() ? std::format("WAL: serialize: an entry of {} bytes is longer than a log line may be ({} bytes)",
                             line_bytes, kMaxWalLineBytes)
               : std::format("WAL: serialize: {}", w.finish().error()));
    w.clear();
    pending_entries_ = 0;
    next_lsn_ = entry_count_ + 1;
    return;
  }
  w.end_line();
  ++pending_entries_;
  ++next_lsn_;
  // Keeps a large batch from piling up in memory: once enough text is pending it goes to the file
  // without waiting for commit. A failure there is kept in failure_ for commit to report.
  if (w.text().size() >= kBatchBytes) write_pending();
}

void WriteAheadLog::stage(const WalOp& op) {
  stage_line(op.index(), [&](JsonWriter& w) { write_wal_op_data(w, op); });
}

// Puts right the end of the file as replay or a failed cut left it. Each flag is cleared only
// after its step has worked, so a failed repair is tried again by the next write.
std::expected<void, std::string> WriteAheadLog::repair_tail() {
  if (cut_to_) {
    VYN_TRY(truncate_fd(fd_, *cut_to_));
    length_ = *cut_to_;
    cut_to_.reset();
  }
  if (needs_newline_) {
    VYN_TRY(write_all_fd(fd_, "\n"));
    length_ += 1;
    needs_newline_ = false;
  }
  return {};
}

void WriteAheadLog::write_pending() {
  const std::string& bytes = pending_->text();
  // After a failure nothing more goes to the file until commit or discard clears it. With nothing
  // pending the file is not touched at all, not even synced.
  if (failure_ || bytes.empty()) return;
  auto fail = [&](std::string text) {
    failure_ = wal_error(std::move(text));
    pending_->clear();
    pending_entries_ = 0;
    next_lsn_ = entry_count_ + 1;
  };
  if (fd_ < 0) return fail("WAL: not open");
  if (auto repaired = repair_tail(); !repaired) return fail(std::format("WAL: write: {}", repaired.error()));
  // Taken after the repair, which may change length_; a failed write then cuts back to the
  // repaired end.
  const std::uint64_t before = length_;
  auto cut_back = [&] {
    // Whatever part of the batch reached the file goes again; if even that
    // fails, the next write tries the cut first.
    if (!truncate_fd(fd_, before)) cut_to_ = before;
  };
  if (auto written = write_all_fd(fd_, bytes); !written) {
    cut_back();
    return fail(std::format("WAL: write: {}", written.error()));
  }
  // Without the sync a successful write may still sit in the system's cache and be lost in a power
  // failure; no_fsync_ accepts that.
  if (!no_fsync_) {
    if (auto synced = sync_fd(fd_); !synced) {
      cut_back();
      return fail(std::format("WAL: fsync: {}", synced.error()));
    }
  }
  // Length and count move only once the whole write has succeeded, so until then they describe the
  // file as it was before.
  length_ += bytes.size();
  entry_count_ += pending_entries_;
  pending_->clear();
  pending_entries_ = 0;
}

std::expected<void, EngineError> WriteAheadLog::commit() {
  write_pending();
  // The next batch takes a fresh time stamp.
  stamp_.clear();
  if (failure_) {
    // The failure is handed out once and cleared, so a later commit does not report it again.
    EngineError error = std::move(*failure_);
    failure_.reset();
    return std::unexpected(std::move(error));
  }
  return {};
}

// Works on memory alone; the file is left as it is.
void WriteAheadLog::discard() {
  pending_->clear();
  pending_entries_ = 0;
  failure_.reset();
  stamp_.clear();
  next_lsn_ = entry_count_ + 1;
}

std::expected<std::uint64_t, EngineError> WriteAheadLog::append(const WalOp& op) {
  // Read before staging, because end_line advances next_lsn_. The caller gets the number only if
  // the commit succeeds, and lines staged earlier are committed along with this one.
  const std::uint64_t lsn = next_lsn_;
  stage(op);
  VYN_TRY(commit());
  return lsn;
}

std::expected<void, EngineError> WriteAheadLog::truncate() {
  pending_->clear();
  pending_entries_ = 0;
  failure_.reset();
  if (fd_ < 0) {
    auto fd = open_regular_file(path_, O_WRONLY | O_APPEND | O_CREAT, 0666);
    if (!fd) return std::unexpected(wal_error(std::format("WAL: reopen: {}", fd.error())));
    fd_ = *fd;
  }
  if (auto cut = truncate_fd(fd_, 0); !cut) {
    next_lsn_ = entry_count_ + 1;
    return std::unexpected(wal_error(std::format("WAL: truncate: {}", cut.error())));
  }
  // Reached only after the file was emptied. The repair notes go as well, since they describe
  // bytes that no longer exist and the next write would apply them to the new log.
  length_ = 0;
  cut_to_.reset();
  needs_newline_ = false;
  next_lsn_ = 1;
  entry_count_ = 0;
  return {};
}

// Operations are applied as they are read, so after an error the graph still holds the changes of
// the lines before it. Only an unterminated last line may be unreadable without failing the
// replay.
std::expected<WalReplay, EngineError> WriteAheadLog::replay(PropertyGraph& graph) {
  WalReplay out;
  struct stat st {};
  // With no log there the replay is empty, and the graph and the counters stay as they were.
  if (::stat(path_.c_str(), &st) != 0) return out;
  // A second descriptor is needed because fd_ is open for writing only.
  auto opened = open_regular_file(path_, O_RDONLY);
  if (!opened) return std::unexpected(wal_error(std::format("WAL: open for replay: {}", opened.error())));
  const int rfd = *opened;

  // A relationship to a missing node is an error only if the log does not
  // delete that node further on (then the log was replayed over a snapshot
  // that already holds its end: see the top of wal.h).
  struct MissingEnd {
    std::uint64_t line;
    std::uint64_t node;
    std::string text;
  };
  std::vector<MissingEnd> missing;
  std::unordered_map<std::uint64_t, std::uint64_t> last_delete;  // node id -> line

  // The callback can only answer whether to go on, so its error is carried out through this
  // variable.
  std::optional<EngineError> error;
  std::uint64_t number = 0;
  std::uint64_t last_lsn = 0;
  auto read = for_each_line(rfd, [&](std::string_view raw, std::uint64_t start, bool terminated) {
    // Blank lines are numbered too, so messages match the file; they do not add to `replayed`.
    ++number;
    const std::string_view line = trim(raw);
    if (line.empty()) return true;
    auto torn = [&](std::string text) {
      out.torn_line = number;
      out.torn_error = std::move(text);
      // Nothing is cut during the replay itself: the next write shortens the file to the start of
      // the torn line, so its entry goes there in place of the fragment.
      cut_to_ = start;
      return false;
    };
    // A write cut off inside a character ends here: of the two bytes of "é" only the first may
    // have reached the file. On a terminated line the same finding is an error.
    if (!is_valid_utf8(line)) {
      if (!terminated) return torn("stream did not contain valid UTF-8");
      error = wal_error(std::format("WAL: read line {}: stream did not contain valid UTF-8", number));
      return false;
    }
    auto entry = deserialize_wal_entry(line);
    if (!entry) {
      if (!terminated) return torn(entry.error().to_string());
      error = wal_error(std::format("WAL: parse line {}: {}", number, entry.error().to_string()));
      return false;
    }
    // The entry is complete and only its newline is missing. Without this note the next entry
    // would be added to the same line and neither could be read again.
    if (!terminated) needs_newline_ = true;
    last_lsn = std::max(last_lsn, entry->lsn);
    const std::size_t kind = entry->op.index();
    // Noted before the deletion is applied, so it counts even if the store refuses it. A later
    // deletion of the same id overwrites the line number.
    if (const auto* del = std::get_if<wal_op::DeleteNode>(&entry->op)) last_delete[del->id] = number;
    std::uint64_t src = 0, dst = 0;
    if (const auto* rel = std::get_if<wal_op::CreateRelationship>(&entry->op)) {
      src = rel->src;
      dst = rel->dst;
    }
    if (auto applied = apply_wal_op(graph, std::move(entry->op)); !applied) {
      const QueryError::Kind refusal = applied.error().kind();
      const bool creation = kind == kWalOpIndex<wal_op::CreateNode> || kind == kWalOpIndex<wal_op::CreateRelationship>;
      if (kind == kWalOpIndex<wal_op::CreateRelationship> && refusal == QueryError::Kind::NodeNotFound) {
        // The source is looked up first, so the destination is named only when the source exists.
        const std::uint64_t node = graph.get_node(src) == nullptr ? src : dst;
        missing.push_back({number, node, applied.error().to_string()});
      } else if (creation) {
        // Later lines may build on what was to be created, so any other refused creation ends the
        // replay.
        error = wal_error(std::format("replay {}: {} (line {})", kOpNames[kind], applied.error().to_string(), number));
        return false;
      } else if (refusal != QueryError::Kind::NodeNotFound && refusal != QueryError::Kind::RelationshipNotFound) {
        // A change the store refuses is passed over: a deletion of a node
        // that still has relationships (a writer that logs a DETACH DELETE
        // node first), a label or property the store will not take. The
        // missing node or relationship of a snapshot newer than the line is
        // passed over silently.
        if (out.ignored++ == 0) {
          out.first_ignored_line = number;
          out.first_ignored_error = std::format("{}: {}", kOpNames[kind], applied.error().to_string());
        }
      }
    }
    // Counts refused changes and relationships with a missing end as well, since their lines are
    // entries of the log all the same.
    ++out.replayed;
    return true;
  });
  ::close(rfd);
  if (!read) return std::unexpected(wal_error(std::format("WAL: {}", read.error())));
  if (error) return std::unexpected(std::move(*error));
  for (const MissingEnd& m : missing) {
    auto del = last_delete.find(m.node);
    if (del == last_delete.end() || del->second < m.line) {
      return std::unexpected(wal_error(std::format("replay CreateRelationship: {} (line {})", m.text, m.line)));
    }
  }
  // The lines that count are the ones replayed; the next lsn follows the
  // largest one read, so lsns keep increasing whatever the tail held.
  entry_count_ = out.replayed;
  // With 3 entries read and a largest lsn of 10 the next one is 11; an empty log gives 1.
  next_lsn_ = std::max(out.replayed, last_lsn) + 1;
  return out;
}

}  // namespace vyn
