/*
 * Keeps a property graph on disk by turning each call's changes into log entries and falling back
 * to a snapshot of the whole store when the log cannot take them. Opening takes the directory's
 * lock, loads the snapshot and replays the log over it. After that a change runs through three
 * steps: ready_for_change before it, a stage function that reads the changed records back from the
 * store after it, and commit to write the entries. These steps share the failure text: while it is
 * set nothing is staged, and a saved snapshot is what clears it.
 */
#include "vyn/persistence/durable_graph.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <format>
#include <ranges>

#include "vyn/graph/backend.h"
#include "vyn/lib/logging.h"
#include "vyn/persistence/file_io.h"
#include "vyn/persistence/graph_dump.h"
#include "vyn/persistence/store_dump.h"
#include "vyn/persistence/value_codec.h"

namespace vyn {

namespace {

using logging::kPythonTarget;
using logging::Level;

// An empty directory gives the bare name, so the file then lies in the working directory.
std::string in_dir(std::string_view dir, std::string_view name) {
  return (std::filesystem::path(dir) / name).string();
}

// stat follows links, so a dangling link counts as absent.
bool path_exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// ---- staging entries from the store --------------------------------------------

void stage_node(WriteAheadLog& wal, const PropertyGraph& g, const NodeRecord& n) {
  const Symbols& names = g.symbols();
  wal.stage<wal_op::CreateNode>([&](JsonWriter& w) {
    // Labels are kept as symbols of this store's own table, so the entry carries their names. The
    // view looks each name up as it is written, without a list built first.
    write_create_node_data(w, n.id, n.labels | std::views::transform([&](SymbolId l) { return names.name(l); }),
                           [&] { write_record_properties(w, names, n.properties); });
  });
}

void stage_relationship(WriteAheadLog& wal, const PropertyGraph& g, const RelationshipRecord& r,
                        std::pair<NodeId, NodeId> ends) {
  const Symbols& names = g.symbols();
  wal.stage<wal_op::CreateRelationship>([&](JsonWriter& w) {
    write_create_relationship_data(w, r.id, ends.first, ends.second, names.name(r.rel_type),
                                   [&] { write_record_properties(w, names, r.properties); });
  });
}

template <class Op>
void stage_id(WriteAheadLog& wal, std::uint64_t id) {
  wal.stage<Op>([&](JsonWriter& w) {
    w.begin_object();
    w.key("id");
    w.uint_value(id);
    w.end_object();
  });
}

// {"id":..,"<member>":"<text>"} with "value" after it when given.
void write_id_member(JsonWriter& w, std::uint64_t id, std::string_view member, std::string_view text,
                     const PropertyValue* value = nullptr) {
  w.begin_object();
  w.key("id");
  w.uint_value(id);
  w.key(member);
  w.string_value(text);
  if (value) {
    w.key("value");
    write_property_value(w, *value);
  }
  w.end_object();
}

// A Set entry with the value the record holds now, or a Remove entry.
template <class SetOp, class RemoveOp>
void stage_property(WriteAheadLog& wal, const Symbols& names, const RecordProperties& props, IdSymbol change) {
  // The entry follows the store, not the history of the call: a property set and then removed
  // within one call is not found here, and gives a Remove entry without a "value" member.
  const PropertyValue* value = props.find(change.symbol);
  auto write = [&](JsonWriter& w) { write_id_member(w, change.id, "key", names.name(change.symbol), value); };
  if (value) {
    wal.stage<SetOp>(write);
  } else {
    wal.stage<RemoveOp>(write);
  }
}

void stage_label(WriteAheadLog& wal, const Symbols& names, const NodeRecord& n, IdSymbol change) {
  auto write = [&](JsonWriter& w) { write_id_member(w, change.id, "label", names.name(change.symbol)); };
  // As with properties, the node's present labels decide which entry is written, not the set the
  // change came from.
  if (n.labels.contains(change.symbol)) {
    wal.stage<wal_op::AddLabel>(write);
  } else {
    wal.stage<wal_op::RemoveLabel>(write);
  }
}

// Returns the open descriptor, which is the lock itself: the caller owns it and must keep it open.
// flock ties the lock to this one opening of the file, so a second open conflicts even within the
// same process. O_CLOEXEC keeps a program started by exec from holding the lock on.
std::expected<int, std::string> lock_directory(std::string_view dir) {
  const std::string path = in_dir(dir, "lock");
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(std::format("Failed to lock graph directory {}: {}", dir, os_error_text(errno)));
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    if (errno == EINTR) continue;
    // Saved first, because close may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) {
      return std::unexpected(std::format(
          "Graph directory {} is already open: another Graph object, in this process or another, holds its lock "
          "file {}",
          dir, path));
    }
    return std::unexpected(std::format("Failed to lock graph directory {}: {}", dir, os_error_text(error)));
  }
}

}  // namespace

// Each kind goes with one alternative of `cause`, as checkpoint() pairs them; std::get throws when
// a new kind is built with another alternative.
std::string CheckpointError::message() const {
  switch (kind) {
    case Kind::SnapshotFailed:
      return std::format("Failed to save snapshot: {}", std::get<QueryError>(cause).to_string());
    case Kind::TruncateFailed:
      return std::format("Failed to checkpoint WAL: {}", std::get<EngineError>(cause).to_string());
    case Kind::OtherProcess:
      return std::get<std::string>(cause);
  }
  return {};
}

std::expected<DurableGraph, std::string> DurableGraph::open(std::string_view dir_text, PropertyGraph& graph,
                                                            DurableOpenReport* report) {
  const std::string dir(dir_text);
  // The system calls take C strings and would stop at the NUL: "a\0b" would open the directory
  // "a".
  if (dir.find('\0') != std::string::npos) {
    return std::unexpected(std::format("Failed to create dir {}: path contains a NUL byte", dir));
  }
  // An empty path means the working directory, which needs no creating.
  if (!dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // A path that exists but is no directory must fail here too, also when create_directories
    // reports no error for it.
    if (!ec && !std::filesystem::is_directory(dir, ec)) ec = std::make_error_code(std::errc::not_a_directory);
    if (ec) return std::unexpected(std::format("Failed to create dir {}: {}", dir, ec.message()));
  }
  // The lock comes before anything in the directory is read or removed, since another holder may
  // be writing there.
  auto lock = lock_directory(dir);
  if (!lock) return std::unexpected(std::move(lock).error());
  // From here on the lock is ours: a failure below releases it.
  struct LockGuard {
    int fd;
    ~LockGuard() {
      if (fd >= 0) ::close(fd);
    }
  } guard{*lock};

  const std::string snapshot = in_dir(dir, "snapshot.json");
  // Only right under the lock: without it, this could delete the temporary file of a snapshot
  // another process is still writing.
  remove_stale_temp_files(snapshot);
  DurableOpenReport found;
  if (path_exists(snapshot)) {
    auto dump = load_graph_dump(snapshot);
    if (!dump) return std::unexpected(std::format("Failed to load snapshot: {}", dump.error().to_string()));
    auto restored = restore_graph_dump(
        std::move(*dump),
        [&](GraphNode&& n) -> std::expected<std::uint64_t, QueryError> {
          // Nodes keep the ids they had in the dump, because the log entries replayed below refer
          // to them by id.
          auto done = graph.restore_node(n.id, n.labels, std::move(n.properties));
          if (!done) return std::unexpected(std::move(done).error());
          return n.id;
        },
        [&](std::span<SerializedEdge> edges, const DumpIdMap& ids) -> std::expected<void, QueryError> {
          using Item = PropertyGraph::RestoredRelationship;
          // Both ways of restoring, a whole span or a single relationship, pass on the
          // relationship's own id, so that later log entries still find it.
          return add_dump_relationships<PropertyGraph, Item>(
              graph, edges, ids,
              [](const SerializedEdge& e, RestoredEnds at, SymbolId type) {
                return Item{e.edge.id, at.start, at.end, type};
              },
              [&](std::span<const Item> items, std::span<RecordProperties> props) {
                return graph.restore_relationships(items, props);
              },
              [&](const Item& it, RecordProperties&& props) -> std::expected<void, QueryError> {
                auto done = graph.restore_relationship(it.id, it.start, it.end, it.type, std::move(props));
                if (!done) return std::unexpected(std::move(done).error());
                return {};
              });
        });
    if (!restored) {
      const bool file = restored.error().stage == DumpRestoreError::Stage::File;
      return std::unexpected(std::format("{}{}", file ? "Failed to load snapshot: " : "Failed to restore edge: ",
                                         restored.error().error.to_string()));
    }
  }
  auto wal = WriteAheadLog::open(WalOptions{dir, kCheckpointThreshold, true});
  if (!wal) return std::unexpected(std::format("Failed to open WAL: {}", wal.error().to_string()));
  // The log goes on top of the restored snapshot, never before it: its entries may change or
  // delete records that only the snapshot creates.
  auto replayed = wal->replay(graph);
  if (!replayed) return std::unexpected(std::format("Failed to replay WAL: {}", replayed.error().to_string()));
  // Set after the loading, so the limit applies to new changes and not to what the directory
  // already holds.
  graph.limit_value_nesting(kMaxStoredNesting);
  found.snapshot = path_exists(snapshot);
  found.replayed = replayed->replayed;
  found.torn_line = replayed->torn_line;
  found.torn_error = std::move(replayed->torn_error);
  found.ignored = replayed->ignored;
  found.first_ignored_line = replayed->first_ignored_line;
  found.first_ignored_error = std::move(replayed->first_ignored_error);
  if (report != nullptr) *report = std::move(found);
  DurableGraph opened(dir, guard.fd, std::move(*wal));
  // The returned object owns the descriptor now; without this the guard would close it and drop
  // the lock.
  guard.fd = -1;
  return opened;
}

DurableGraph::DurableGraph(std::string dir, int lock_fd, WriteAheadLog wal)
    : dir_(std::move(dir)), lock_fd_(lock_fd), owner_pid_(static_cast<long>(::getpid())), wal_(std::move(wal)) {}

// The member defaults apply first, so lock_fd_ is -1 and the assignment finds no lock to close.
DurableGraph::DurableGraph(DurableGraph&& other) noexcept { *this = std::move(other); }

DurableGraph& DurableGraph::operator=(DurableGraph&& other) noexcept {
  if (this != &other) {
    if (lock_fd_ >= 0) ::close(lock_fd_);
    dir_ = std::move(other.dir_);
    // The source is left with -1, so its destructor does not release the lock that has moved here.
    lock_fd_ = std::exchange(other.lock_fd_, -1);
    // Copied, not taken anew from getpid: an object moved within a forked child still belongs to
    // the opener.
    owner_pid_ = other.owner_pid_;
    wal_ = std::move(other.wal_);
    whole_store_ = other.whole_store_;
    failure_ = std::move(other.failure_);
  }
  return *this;
}

DurableGraph::~DurableGraph() {
  // Closing the lock file's last descriptor releases the lock.
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

std::string DurableGraph::held_in_memory(std::string_view cause) const {
  return std::format(
      "Graph directory {}: {}; the graph's changes are held in memory only, and every change is refused until "
      "checkpoint() succeeds",
      dir_, cause);
}

// Compares process ids, so all threads of the opener pass. If process 100 opened the directory,
// its child 101 gets true.
bool DurableGraph::in_other_process() const { return static_cast<long>(::getpid()) != owner_pid_; }

std::string DurableGraph::other_process_text() const {
  return std::format(
      "Graph directory {} was opened by process {}, and this process ({}) is a fork of it: the graph can be read "
      "here but not changed. To write the directory from this process, free this Graph and open the directory "
      "again after the fork with Graph.open, once no other process holds it",
      dir_, owner_pid_, static_cast<long>(::getpid()));
}

std::expected<void, std::string> DurableGraph::ready_for_change(const PropertyGraph& graph) {
  if (in_other_process()) return std::unexpected(other_process_text());
  if (!failure_) return {};
  auto done = checkpoint(graph);
  // A failed truncation is good enough here: the snapshot was saved before it, and checkpoint()
  // has already cleared the failure state.
  if (done || done.error().kind == CheckpointError::Kind::TruncateFailed) return {};
  // The state stays set, with the newest cause in place of the earlier one.
  failure_ = done.error().message();
  return std::unexpected(held_in_memory(*failure_));
}

// Must run after the changes are made, since values and labels are read from the store as it
// stands. The order of the entries matters to replay: nodes are created before the relationships
// that join them.
void DurableGraph::stage_changes(const PropertyGraph& g, const MutationLog& c) {
  // In the failure state the log already lacks earlier changes, and further entries would leave a
  // gap in it; commit writes a snapshot instead.
  if (failure_ || !wal_) return;
  WriteAheadLog& wal = *wal_;
  const Symbols& names = g.symbols();
  for (NodeId id : c.created_nodes) {
    if (const NodeRecord* n = g.get_node(id)) stage_node(wal, g, *n);
  }
  for (RelationshipId id : c.created_relationships) {
    const RelationshipRecord* r = g.get_relationship(id);
    auto ends = g.relationship_endpoints(id);
    if (r != nullptr && ends) stage_relationship(wal, g, *r, *ends);
  }
  // Relationships first: a node is deleted only once it has none.
  for (RelationshipId id : c.deleted_relationships) stage_id<wal_op::DeleteRelationship>(wal, id);
  for (NodeId id : c.deleted_nodes) stage_id<wal_op::DeleteNode>(wal, id);
  // A created node or relationship is logged whole, so its property and
  // label changes need no entries.
  for (IdSymbol change : c.changed_node_properties) {
    // For example, a query that creates node 7 and then sets its name gives one CreateNode entry
    // that already holds the name.
    if (c.created_nodes.contains(change.id)) continue;
    // A node no longer in the store is passed over, as it has no value left to log.
    if (const NodeRecord* n = g.get_node(change.id)) {
      stage_property<wal_op::SetNodeProperty, wal_op::RemoveNodeProperty>(wal, names, n->properties, change);
    }
  }
  for (IdSymbol change : c.changed_relationship_properties) {
    if (c.created_relationships.contains(change.id)) continue;
    if (const RelationshipRecord* r = g.get_relationship(change.id)) {
      stage_property<wal_op::SetEdgeProperty, wal_op::RemoveEdgeProperty>(wal, names, r->properties, change);
    }
  }
  // Label entries follow the node's labels now, whichever way they changed.
  for (const IdSymbolSet* set : {&c.added_labels, &c.removed_labels}) {
    for (IdSymbol change : *set) {
      // A label both removed and added in one call is in both sets. The first pass has logged it
      // by its final state, so the second skips it and one entry results.
      if (set == &c.removed_labels && c.added_labels.contains(change)) continue;
      if (c.created_nodes.contains(change.id)) continue;
      if (const NodeRecord* n = g.get_node(change.id)) stage_label(wal, names, *n, change);
    }
  }
}

// A direct creation has no MutationLog, so the caller names the new id. Call it once the node is
// in the store, because the whole record is read from there.
void DurableGraph::stage_created_node(const PropertyGraph& g, NodeId id) {
  if (failure_ || !wal_) return;
  if (const NodeRecord* n = g.get_node(id)) stage_node(*wal_, g, *n);
}

void DurableGraph::stage_created_relationship(const PropertyGraph& g, RelationshipId id) {
  if (failure_ || !wal_) return;
  const RelationshipRecord* r = g.get_relationship(id);
  auto ends = g.relationship_endpoints(id);
  if (r != nullptr && ends) stage_relationship(*wal_, g, *r, *ends);
}

std::expected<void, std::string> DurableGraph::commit(const PropertyGraph& graph, bool interrupted) {
  if (!wal_) return {};
  if (in_other_process()) {
    // Nothing is written from a fork; ready_for_change refused its changes.
    wal_->discard();
    whole_store_ = false;
    return std::unexpected(other_process_text());
  }
  // Taken and cleared at once, so the request covers this call alone, whichever way the call ends.
  const bool whole_store = std::exchange(whole_store_, false);
  std::string why;
  // The order of these tests matters. After a failure the log is not appended to at all; otherwise
  // the staged entries are written first, and a whole-store call needs the snapshot even when that
  // write succeeds.
  if (failure_) {
    why = *failure_;
  } else if (auto written = wal_->commit(); !written) {
    why = written.error().to_string();
    VYN_EVENT(Level::Warn, kPythonTarget, "WAL append failed; writing a checkpoint instead", {"error", why});
  } else if (whole_store) {
    why = "a change without a record of its entries";
  } else {
    // Checked after the write, so a call's entries are not split: from 9990 entries, a call adding
    // 15 brings the log to 10005, and the checkpoint follows.
    if (!interrupted && wal_->entry_count() >= wal_->checkpoint_threshold()) {
      // The call's changes are in the log already: a failure here costs
      // nothing but a retry after the next call.
      if (auto done = checkpoint(graph); !done) {
        VYN_EVENT(Level::Warn, kPythonTarget, "WAL checkpoint failed; retried after the next call",
                  {"reason", std::string("threshold")}, {"error", done.error().message()});
      }
    }
    return {};
  }
  // The log has not taken the call's changes: a snapshot of the whole
  // store must, or the call fails.
  auto done = checkpoint(graph);
  // When only the truncation failed, the snapshot already holds the call's changes, so the call
  // succeeds.
  if (done || done.error().kind == CheckpointError::Kind::TruncateFailed) return {};
  // Keeps both causes, and makes ready_for_change try a checkpoint before the next change.
  failure_ = std::format("{}; the checkpoint written instead failed: {}", why, done.error().message());
  return std::unexpected(held_in_memory(*failure_));
}

std::expected<std::pair<std::uint64_t, std::uint64_t>, CheckpointError> DurableGraph::checkpoint(
    const PropertyGraph& graph) {
  using Kind = CheckpointError::Kind;
  // A forked child has its own copy of the graph, and saving that would replace the opener's
  // snapshot.
  if (in_other_process()) return std::unexpected(CheckpointError{Kind::OtherProcess, other_process_text()});
  if (auto saved = save_store_dump(in_dir(dir_, "snapshot.json"), "PyGraph", graph); !saved) {
    return std::unexpected(CheckpointError{Kind::SnapshotFailed, std::move(saved).error()});
  }
  // Every change is on disk now, whatever the log's cut does.
  failure_.reset();
  const auto counts = std::pair{graph.node_count(), graph.edge_count()};
  // Emptying the log first would lose its changes if the snapshot then failed. In this order a
  // crash in between leaves the new snapshot and the old entries together. An error here still
  // reaches the caller, but the graph stays open to changes.
  if (auto emptied = wal_->truncate(); !emptied) {
    return std::unexpected(CheckpointError{Kind::TruncateFailed, std::move(emptied).error()});
  }
  return counts;
}

}  // namespace vyn
