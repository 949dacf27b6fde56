// The durable graph: a PropertyGraph kept in a directory. It owns the
// directory's lock, its write-ahead log (wal.h), the snapshot policy and the
// failure state; the caller owns the store and hands it to every call.
//
// The directory holds "snapshot.json" (a graph dump of the store at the last
// checkpoint), "wal.ndjson" (the changes since) and "lock". The promise:
//   - a call on the graph returns normally only when its changes are on
//     disk, in the log or in a snapshot. After that, killing the process
//     and opening the directory gives back exactly the graph that was in
//     memory; a kill during a call gives the state before or after it, or a
//     prefix of its log entries;
//   - when the log cannot take a call's changes (a full disk, an I/O error,
//     an entry too long for a log line) a checkpoint runs at once; when that
//     fails too, the call fails with the cause and "held in memory only",
//     and from then on every change is refused before it is made, until a
//     checkpoint succeeds (explicit, or tried at the next change). Reads go
//     on. So the log on disk is always a gap-free prefix of the changes;
//   - one object per directory: the lock file is held with flock for the
//     object's lifetime, and a second open, from this process or another,
//     fails at once naming the directory. A process made by fork() inherits
//     the object and its lock but writes nothing: every change and
//     checkpoint there is refused (ready_for_change); reads go on;
//   - every value the store takes can be written: from the open on, the
//     store refuses values whose lists and maps nest deeper than
//     kMaxStoredNesting before it changes anything, so the statement fails
//     as any failing statement does and the graph stays writable.
//
// Which entries a call writes: a query's change record (relationship
// deletions before node deletions; label entries follow the node's labels
// at logging time, as property entries do; created nodes and relationships
// whole), and every direct creation. A checkpoint writes the snapshot
// atomically (file_io.h) and empties the log only after that; replay is
// idempotent over the newer snapshot. When the log reaches its threshold
// (10000 entries) a checkpoint runs after the call; if it fails, the call
// still returns (its changes are in the log) and the next call tries again.
//
// Who: the Graph class of the Python module (python/graph_dir.h). Not
// thread-safe; the caller holds the object exclusively for every call.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "vyn/executor/mutation_log.h"
#include "vyn/graph/property_graph.h"
#include "vyn/persistence/json_writer.h"
#include "vyn/persistence/wal.h"
#include "vyn/result/error.h"

namespace vyn {

// The deepest nesting of lists and maps a value of an opened graph may
// hold: the snapshot writes a relationship's properties five containers
// deep, each list or map takes two (its kind's object and the list or map),
// and the innermost value up to two more (a temporal value), all within
// kMaxJsonDepth.
inline constexpr std::size_t kMaxStoredNesting = (kMaxJsonDepth - 7) / 2;

struct CheckpointError {
  enum class Kind : std::uint8_t { SnapshotFailed, TruncateFailed, OtherProcess };
  Kind kind;
  std::variant<std::monostate, QueryError, EngineError, std::string> cause;
  // "Failed to save snapshot: ..." and the like.
  std::string message() const;
};

// What opening found, for the opening event.
struct DurableOpenReport {
  bool snapshot = false;
  std::uint64_t replayed = 0;
  // A last line cut short by a crash, ignored: its number and the error.
  std::optional<std::uint64_t> torn_line;
  std::string torn_error;
  // Log entries the store refused, passed over (see wal.h): their number
  // and the first one's line and refusal.
  std::uint64_t ignored = 0;
  std::uint64_t first_ignored_line = 0;
  std::string first_ignored_error;
};

class DurableGraph {
 public:
  static constexpr std::uint64_t kCheckpointThreshold = 10000;

  // Creates the directory when missing, takes its lock, removes stale
  // temporary snapshot files, loads the snapshot into `graph` (an empty
  // store) and replays the log onto it. Failure texts: "Failed to create dir
  // {}: {}", "Graph directory {} is already open ...", "Failed to load
  // snapshot: {}", "Failed to restore edge: {}", "Failed to open WAL: {}",
  // "Failed to replay WAL: {}".
  static std::expected<DurableGraph, std::string> open(std::string_view dir, PropertyGraph& graph,
                                                       DurableOpenReport* report = nullptr);

  DurableGraph(DurableGraph&& other) noexcept;
  DurableGraph& operator=(DurableGraph&& other) noexcept;
  DurableGraph(const DurableGraph&) = delete;
  DurableGraph& operator=(const DurableGraph&) = delete;
  ~DurableGraph();  // releases the lock

  // Before a call that may change `graph`: refuses it in a process other
  // than the one that opened the directory, clears a failure state by a
  // checkpoint; the refusal text when the call may not change the graph.
  std::expected<void, std::string> ready_for_change(const PropertyGraph& graph);
  // Whether this process is not the one that opened the directory (a child
  // made by fork()): it may read the graph, not change it.
  bool in_other_process() const;

  // Staging a call's entries (written by commit()).
  void stage_changes(const PropertyGraph& graph, const MutationLog& changes);
  void stage_created_node(const PropertyGraph& graph, NodeId id);
  void stage_created_relationship(const PropertyGraph& graph, RelationshipId id);
  // A change without a record (a statement that ran out of memory): the
  // call's commit writes a snapshot instead of log entries.
  void stage_whole_store() { whole_store_ = true; }

  // Ends a call: writes what was staged (or a snapshot, see above), then
  // the threshold checkpoint, which `interrupted` (a call stopped by
  // Ctrl-C, to return at once) leaves to the next call. The error text when
  // the call's changes are held in memory only.
  std::expected<void, std::string> commit(const PropertyGraph& graph, bool interrupted = false);

  // Writes the snapshot, then empties the log; the store's (nodes,
  // relationships) counts. Success clears the failure state. Refused
  // (OtherProcess) in a process other than the opener.
  std::expected<std::pair<std::uint64_t, std::uint64_t>, CheckpointError> checkpoint(const PropertyGraph& graph);

  // Whether changes are held in memory only.
  bool failed() const { return failure_.has_value(); }
  const std::string& directory() const { return dir_; }

 private:
  DurableGraph(std::string dir, int lock_fd, WriteAheadLog wal);
  // The failure state's text: the cause and what it means.
  std::string held_in_memory(std::string_view cause) const;
  // The refusal of a change in a process other than the opener.
  std::string other_process_text() const;

  std::string dir_;
  int lock_fd_ = -1;
  long owner_pid_ = 0;  // the process that opened the directory
  std::optional<WriteAheadLog> wal_;
  bool whole_store_ = false;
  // Set while changes are held in memory only: the last cause.
  std::optional<std::string> failure_;
};

}  // namespace vyn
