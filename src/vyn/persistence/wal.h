// The write-ahead log of a graph directory: the file "wal.ndjson", one
// compact JSON object per line, each line one change:
//
//   {"lsn":4,"ts":"2026-03-02T09:41:07.042Z","op":"SetNodeProperty",
//    "data":{"id":1,"key":"age","value":{"Integer":31}}}
//
// "op" names the WalOp variant, "data" holds its fields in declaration
// order; property values use the compact encoding of value_codec.h. The
// reader takes members in any order, "op" also as {"Name":null} or
// {"Name":{}}, skips members it does not know, and names the line and
// column of any fault.
//
// WriteAheadLog appends lines to the file, empties it, and replays it onto
// a PropertyGraph. Its durability rules:
//   - the lines of one batch (one call on the graph) are written with as few
//     write requests as possible; a failed write is cut back to the file's
//     length before it, so no half line ever stays in front of a later one;
//   - a last line that a crash cut short (unterminated and unreadable) is
//     ignored by replay and cut off before the next append; a readable but
//     unterminated last line gets its line feed before the next append;
//   - replay is idempotent over a snapshot that already holds the log's
//     changes (a checkpoint killed between its snapshot and the emptying of
//     the log): creating a live id replaces the record, a relationship to a
//     node that the log deletes later is skipped, a change of a node or
//     relationship that is missing is skipped, everything else sets;
//   - a deletion, property or label entry that the store refuses is
//     ignored: it counts as replayed and the replay goes on (the refusals
//     are counted and the first one kept, for the opening's warning); a
//     relationship whose end is missing, or any other refusal of a
//     creation, fails the replay, naming the line;
//   - no line is longer than kMaxWalLineBytes; the reader refuses longer
//     ones, so an endless file is not read into memory.
//
// Failures are EngineError Internal with texts starting "WAL: " or
// "replay CreateRelationship: ".
//
// Who: the durable graph (durable_graph.h). Not thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "vyn/graph/property_graph.h"
#include "vyn/persistence/json_reader.h"
#include "vyn/persistence/json_writer.h"
#include "vyn/result/error.h"
#include "vyn/result/value.h"

namespace vyn {

// ---- the line format ---------------------------------------------------------

namespace wal_op {
struct CreateNode {
  static constexpr std::string_view kName = "CreateNode";
  std::uint64_t id = 0;
  std::vector<std::string> labels;
  PropertyMap properties;
};
struct CreateRelationship {
  static constexpr std::string_view kName = "CreateRelationship";
  std::uint64_t id = 0;
  std::uint64_t src = 0;
  std::uint64_t dst = 0;
  std::string rel_type;
  PropertyMap properties;
};
struct DeleteNode {
  static constexpr std::string_view kName = "DeleteNode";
  std::uint64_t id = 0;
};
struct DeleteRelationship {
  static constexpr std::string_view kName = "DeleteRelationship";
  std::uint64_t id = 0;
};
struct SetNodeProperty {
  static constexpr std::string_view kName = "SetNodeProperty";
  std::uint64_t id = 0;
  std::string key;
  PropertyValue value;
};
struct SetEdgeProperty {
  static constexpr std::string_view kName = "SetEdgeProperty";
  std::uint64_t id = 0;
  std::string key;
  PropertyValue value;
};
struct RemoveNodeProperty {
  static constexpr std::string_view kName = "RemoveNodeProperty";
  std::uint64_t id = 0;
  std::string key;
};
struct RemoveEdgeProperty {
  static constexpr std::string_view kName = "RemoveEdgeProperty";
  std::uint64_t id = 0;
  std::string key;
};
struct AddLabel {
  static constexpr std::string_view kName = "AddLabel";
  std::uint64_t id = 0;
  std::string label;
};
struct RemoveLabel {
  static constexpr std::string_view kName = "RemoveLabel";
  std::uint64_t id = 0;
  std::string label;
};
}  // namespace wal_op

// Variants in their fixed order. A line names its variant by the kName of
// the alternative; the names below are read off this list.
using WalOp = std::variant<wal_op::CreateNode, wal_op::CreateRelationship, wal_op::DeleteNode,
                           wal_op::DeleteRelationship, wal_op::SetNodeProperty, wal_op::SetEdgeProperty,
                           wal_op::RemoveNodeProperty, wal_op::RemoveEdgeProperty, wal_op::AddLabel,
                           wal_op::RemoveLabel>;

// "CreateNode" ... "RemoveLabel" by variant index.
inline constexpr auto kWalOpNames = []<std::size_t... I>(std::index_sequence<I...>) {
  return std::array<std::string_view, sizeof...(I)>{std::variant_alternative_t<I, WalOp>::kName...};
}(std::make_index_sequence<std::variant_size_v<WalOp>>{});

// The variant index of the alternative `Op`.
template <class Op>
inline constexpr std::size_t kWalOpIndex = []<std::size_t... I>(std::index_sequence<I...>) {
  std::size_t index = 0;
  static_cast<void>(((std::is_same_v<Op, std::variant_alternative_t<I, WalOp>> ? (index = I, true) : false) || ...));
  return index;
}(std::make_index_sequence<std::variant_size_v<WalOp>>{});

// The longest line the log writes or reads (its line feed not counted). A
// call whose entry would be longer is written into a snapshot instead
// (durable_graph.h), so every value fits on disk.
inline constexpr std::size_t kMaxWalLineBytes = std::size_t{64} << 20;

struct WalEntry {
  std::uint64_t lsn = 0;
  std::string ts;
  WalOp op;
};

// The current UTC time as "%Y-%m-%dT%H:%M:%S.mmmZ" (milliseconds truncated).
std::string wal_timestamp();

// The "data" objects of CreateNode and CreateRelationship, with the label
// names and the properties written by the caller (from an op or a record).
template <class Labels, class WriteProperties>
void write_create_node_data(JsonWriter& w, std::uint64_t id, const Labels& labels, WriteProperties&& properties) {
  w.begin_object();
  w.key("id");
  w.uint_value(id);
  w.key("labels");
  w.begin_array();
  for (const auto& l : labels) w.string_value(l);
  w.end_array();
  w.key("properties");
  properties();
  w.end_object();
}

template <class WriteProperties>
void write_create_relationship_data(JsonWriter& w, std::uint64_t id, std::uint64_t src, std::uint64_t dst,
                                    std::string_view rel_type, WriteProperties&& properties) {
  w.begin_object();
  w.key("id");
  w.uint_value(id);
  w.key("src");
  w.uint_value(src);
  w.key("dst");
  w.uint_value(dst);
  w.key("rel_type");
  w.string_value(rel_type);
  w.key("properties");
  properties();
  w.end_object();
}

// Writes the "data" object of `op`.
void write_wal_op_data(JsonWriter& w, const WalOp& op);
// The line of `entry` without its line feed.
std::string serialize_wal_entry(const WalEntry& entry);
// Reads one line (its line feed and surrounding white space removed).
JsonResult<WalEntry> deserialize_wal_entry(std::string_view line);

// Applies one operation to a store; the store's refusal, if any.
std::expected<void, QueryError> apply_wal_op(PropertyGraph& graph, WalOp&& op);

// ---- the file -----------------------------------------------------------------

struct WalOptions {
  std::string dir;
  std::uint64_t checkpoint_threshold = 10000;
  bool no_fsync = true;
};

struct WalReplay {
  std::uint64_t replayed = 0;
  // Set when the last line was cut short by a crash and was ignored: its
  // 1-based number and the reader's error.
  std::optional<std::uint64_t> torn_line;
  std::string torn_error;
  // Entries the store refused and the replay went past: their number, and
  // the first one's line and refusal.
  std::uint64_t ignored = 0;
  std::uint64_t first_ignored_line = 0;
  std::string first_ignored_error;
};

class WriteAheadLog {
 public:
  // Creates the directory and the file when missing. The counters start at
  // zero: replay() sets them from the lines already there, and must run
  // before the first append to a file that may hold entries.
  static std::expected<WriteAheadLog, EngineError> open(const WalOptions& options);

  WriteAheadLog(WriteAheadLog&& other) noexcept;
  WriteAheadLog& operator=(WriteAheadLog&& other) noexcept;
  WriteAheadLog(const WriteAheadLog&) = delete;
  WriteAheadLog& operator=(const WriteAheadLog&) = delete;
  ~WriteAheadLog();

  // Appends one entry and writes it at once: stage() then commit().
  std::expected<std::uint64_t, EngineError> append(const WalOp& op);

  // Batches: stage() encodes an entry into the pending buffer and gives it
  // the next lsn; `write_data` writes the "data" object. commit() writes
  // every staged line. Large batches are written as they grow (see
  // kBatchBytes); the first failure is kept and reported by commit(), and
  // every line staged from that batch on is dropped with the file cut back
  // to its length before the failed write and the counters reset to it.
  // A line longer than kMaxWalLineBytes fails its batch the same way.
  template <class Op, class DataWriter>
  void stage(DataWriter&& write_data) {
    stage_line(kWalOpIndex<Op>, std::forward<DataWriter>(write_data));
  }
  void stage(const WalOp& op);
  std::expected<void, EngineError> commit();
  // Drops the staged lines that were not written yet (nothing is cut from
  // the file).
  void discard();

  // Empties the file; the next entry gets lsn 1.
  std::expected<void, EngineError> truncate();

  // Applies the file's entries in file order (see the top of this file).
  // Remembers a torn last line so that the next append cuts it off. Sets
  // entry_count() to the entries replayed and next_lsn() above the largest
  // lsn read. A store refusal of a creation fails the replay unless it is
  // a relationship to a node the log deletes later (see the top of this
  // file).
  std::expected<WalReplay, EngineError> replay(PropertyGraph& graph);

  const std::string& path() const { return path_; }
  // The graph directory: the parent of path().
  std::string directory() const;
  std::uint64_t entry_count() const { return entry_count_; }
  std::uint64_t next_lsn() const { return next_lsn_; }
  std::uint64_t checkpoint_threshold() const { return checkpoint_threshold_; }

  static constexpr std::size_t kBatchBytes = std::size_t{64} << 10;

 private:
  WriteAheadLog() = default;
  template <class DataWriter>
  void stage_line(std::size_t op_index, DataWriter&& write_data) {
    if (!failure_) {
      begin_line(*pending_, op_index);
      write_data(*pending_);
      end_line(*pending_);
    }
  }
  void begin_line(JsonWriter& w, std::size_t op_index);
  void end_line(JsonWriter& w);
  // Writes the pending buffer; on failure cuts the file back and keeps the
  // error in failure_.
  void write_pending();
  // Brings the file to a clean line end before the first write after open.
  std::expected<void, std::string> repair_tail();

  int fd_ = -1;
  std::string path_;
  std::uint64_t checkpoint_threshold_ = 0;
  bool no_fsync_ = true;
  std::uint64_t next_lsn_ = 1;
  std::uint64_t entry_count_ = 0;
  // Bytes of the file as written by this log.
  std::uint64_t length_ = 0;
  // The tail left by a crash: cut to cut_to_ (a torn line) or end the last
  // line with its missing line feed; done before the next write.
  std::optional<std::uint64_t> cut_to_;
  bool needs_newline_ = false;

  // The staged lines, one after the other.
  std::unique_ptr<JsonWriter> pending_ = std::make_unique<JsonWriter>(JsonLayout::Compact);
  std::uint64_t pending_entries_ = 0;
  std::size_t line_start_ = 0;  // where the line being staged begins in pending_
  std::string stamp_;  // ts of the batch's entries
  std::optional<EngineError> failure_;
};

}  // namespace vyn
