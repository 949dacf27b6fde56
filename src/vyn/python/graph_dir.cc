#include "vyn/python/graph_dir.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <ranges>
#include <format>
#include <string>
#include <unordered_set>

#include "vyn/lib/logging.h"
#include "vyn/persistence/graph_dump.h"
#include "vyn/persistence/store_dump.h"
#include "vyn/persistence/value_codec.h"
#include "vyn/python/args.h"
#include "vyn/python/log_bridge.h"

namespace vyn::python {

namespace {

using logging::kPythonTarget;
using logging::Level;

constexpr std::size_t kCreateNode = 0, kCreateRelationship = 1, kDeleteNode = 2, kDeleteRelationship = 3,
                      kSetNodeProperty = 4, kSetEdgeProperty = 5, kRemoveNodeProperty = 6,
                      kRemoveEdgeProperty = 7, kAddLabel = 8, kRemoveLabel = 9;

std::string snapshot_path(std::string_view dir) { return (std::filesystem::path(dir) / "snapshot.json").string(); }

bool path_exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// ---- staging entries from the store --------------------------------------------

void stage_node(WriteAheadLog& wal, const PropertyGraph& g, const NodeRecord& n) {
  const Symbols& names = g.symbols();
  wal.stage(kCreateNode, [&](JsonWriter& w) {
    write_create_node_data(w, n.id, n.labels | std::views::transform([&](SymbolId l) { return names.name(l); }),
                           [&] { write_record_properties(w, names, n.properties); });
  });
}

void stage_relationship(WriteAheadLog& wal, const PropertyGraph& g, const RelationshipRecord& r,
                        std::pair<NodeId, NodeId> ends) {
  const Symbols& names = g.symbols();
  wal.stage(kCreateRelationship, [&](JsonWriter& w) {
    write_create_relationship_data(w, r.id, ends.first, ends.second, names.name(r.rel_type),
                                   [&] { write_record_properties(w, names, r.properties); });
  });
}

void stage_id(WriteAheadLog& wal, std::size_t op, std::uint64_t id) {
  wal.stage(op, [&](JsonWriter& w) {
    w.begin_object();
    w.key("id");
    w.uint_value(id);
    w.end_object();
  });
}

// A Set entry with the value the record holds now, or a Remove entry.
void stage_property(WriteAheadLog& wal, const Symbols& names, const RecordProperties& props, const IdText& change,
                    std::size_t set_op, std::size_t remove_op) {
  const auto key = names.find(change.text);
  const PropertyValue* value = key ? props.find(*key) : nullptr;
  wal.stage(value ? set_op : remove_op, [&](JsonWriter& w) {
    w.begin_object();
    w.key("id");
    w.uint_value(change.id);
    w.key("key");
    w.string_value(change.text);
    if (value) {
      w.key("value");
      write_property_value(w, *value);
    }
    w.end_object();
  });
}

void stage_label(WriteAheadLog& wal, const Symbols& names, const NodeRecord& n, const IdText& change) {
  wal.stage(has_label(names, n, change.text) ? kAddLabel : kRemoveLabel, [&](JsonWriter& w) {
    w.begin_object();
    w.key("id");
    w.uint_value(change.id);
    w.key("label");
    w.string_value(change.text);
    w.end_object();
  });
}

// The passes over a change record. A created node or relationship is
// logged whole, so its property and label changes need no entries.
void stage_changes(WriteAheadLog& wal, const PropertyGraph& g, const MutationLog& c) {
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
  for (RelationshipId id : c.deleted_relationships) stage_id(wal, kDeleteRelationship, id);
  for (NodeId id : c.deleted_nodes) stage_id(wal, kDeleteNode, id);
  for (const IdText& change : c.changed_node_properties) {
    if (c.created_nodes.contains(change.id)) continue;
    if (const NodeRecord* n = g.get_node(change.id)) {
      stage_property(wal, names, n->properties, change, kSetNodeProperty, kRemoveNodeProperty);
    }
  }
  for (const IdText& change : c.changed_relationship_properties) {
    if (c.created_relationships.contains(change.id)) continue;
    if (const RelationshipRecord* r = g.get_relationship(change.id)) {
      stage_property(wal, names, r->properties, change, kSetEdgeProperty, kRemoveEdgeProperty);
    }
  }
  // Label entries follow the node's labels now, whichever way they changed.
  for (const IdTextSet* set : {&c.added_labels, &c.removed_labels}) {
    for (const IdText& change : *set) {
      if (set == &c.removed_labels && c.added_labels.contains(change)) continue;
      if (c.created_nodes.contains(change.id)) continue;
      if (const NodeRecord* n = g.get_node(change.id)) stage_label(wal, names, *n, change);
    }
  }
}

void run_owed_checkpoint(PyGraph& g, std::string_view why) {
  auto done = write_checkpoint(g);
  g.checkpoint_owed = !done.has_value();
  if (!done) {
    VYN_EVENT(Level::Warn, kPythonTarget, "WAL checkpoint failed; retried after the next call", {"reason", std::string(why)},
              {"error", done.error().message()});
  }
}

}  // namespace

void log_created_node(PyGraph& g, std::uint64_t id) {
  if (!g.wal) return;
  if (const NodeRecord* n = g.graph.get_node(id)) stage_node(*g.wal, g.graph, *n);
}

void log_created_relationship(PyGraph& g, std::uint64_t id) {
  if (!g.wal) return;
  const RelationshipRecord* r = g.graph.get_relationship(id);
  auto ends = g.graph.relationship_endpoints(id);
  if (r != nullptr && ends) stage_relationship(*g.wal, g.graph, *r, *ends);
}

void log_query_changes(PyGraph& g, const MutationLog& changes) {
  if (!g.wal) return;
  stage_changes(*g.wal, g.graph, changes);
  finish_logged_call(g);
}

void finish_logged_call(PyGraph& g) {
  if (!g.wal) return;
  // The WARN events below go to Python's logging at its current level.
  if (!PyErr_Occurred() && !sync_log_level()) PyErr_Clear();
  if (auto written = g.wal->commit(); !written) {
    VYN_EVENT(Level::Warn, kPythonTarget, "WAL append failed; writing a checkpoint instead",
              {"error", written.error().to_string()});
    run_owed_checkpoint(g, "append failed");
    return;
  }
  if (g.checkpoint_owed) {
    run_owed_checkpoint(g, "earlier failure");
  } else if (g.wal->entry_count() >= g.wal->checkpoint_threshold()) {
    run_owed_checkpoint(g, "threshold");
    // Past the threshold the next call tries again anyway.
    g.checkpoint_owed = false;
  }
}

std::string CheckpointError::message() const {
  switch (kind) {
    case Kind::NoLog: return "Graph was not opened with Graph.open(); no WAL attached";
    case Kind::NoDirectory: return "Cannot determine WAL directory";
    case Kind::SnapshotFailed:
      return std::format("Failed to save snapshot: {}", std::get<QueryError>(cause).to_string());
    case Kind::TruncateFailed:
      return std::format("Failed to checkpoint WAL: {}", std::get<EngineError>(cause).to_string());
  }
  return {};
}

std::expected<std::pair<std::uint64_t, std::uint64_t>, CheckpointError> write_checkpoint(PyGraph& g) {
  using Kind = CheckpointError::Kind;
  if (!g.wal) return std::unexpected(CheckpointError{Kind::NoLog, {}});
  const std::filesystem::path wal_path(g.wal->path());
  if (!wal_path.has_parent_path() && wal_path.filename() != "wal.ndjson") {
    return std::unexpected(CheckpointError{Kind::NoDirectory, {}});
  }
  if (auto saved = save_store_dump(snapshot_path(g.wal->directory()), "PyGraph", g.graph); !saved) {
    return std::unexpected(CheckpointError{Kind::SnapshotFailed, std::move(saved).error()});
  }
  const auto counts = std::pair{g.graph.node_count(), g.graph.edge_count()};
  if (auto emptied = g.wal->truncate(); !emptied) {
    return std::unexpected(CheckpointError{Kind::TruncateFailed, std::move(emptied).error()});
  }
  g.checkpoint_owed = false;
  return counts;
}

PyObject* checkpoint_body(PyGraph& self, PyObject*, const Args&) {
  auto done = write_checkpoint(self);
  if (!done) {
    const std::string text = done.error().message();
    PyErr_SetString(PyExc_RuntimeError, text.c_str());
    return nullptr;
  }
  return Py_BuildValue("(KK)", static_cast<unsigned long long>(done->first),
                       static_cast<unsigned long long>(done->second));
}

namespace {

PyObject* open_failed(const std::string& text) {
  PyErr_SetString(PyExc_RuntimeError, text.c_str());
  return nullptr;
}

// Fills `g` from the snapshot at `path` with the stored ids.
std::expected<void, std::string> restore_snapshot(const std::string& path, PropertyGraph& g) {
  auto dump = load_graph_dump(path);
  if (!dump) return std::unexpected(std::format("Failed to load snapshot: {}", dump.error().to_string()));
  auto& nodes = dump->nodes;
  std::stable_sort(nodes.begin(), nodes.end(), [](const GraphNode& a, const GraphNode& b) { return a.id < b.id; });
  for (GraphNode& n : nodes) {
    if (auto restored = g.restore_node(n.id, n.labels, std::move(n.properties)); !restored) {
      return std::unexpected(std::format("Failed to load snapshot: {}", restored.error().to_string()));
    }
  }
  std::vector<GraphNode>().swap(nodes);
  for (SerializedEdge& e : dump->edges) {
    auto restored = g.restore_relationship(e.edge.id, e.start_id, e.end_id, e.edge.rel_type, std::move(e.edge.properties));
    if (!restored) return std::unexpected(std::format("Failed to restore edge: {}", restored.error().to_string()));
  }
  return {};
}

}  // namespace

PyObject* open_body(PyTypeObject*, const Args& args) {
  std::string_view dir_text;
  if (!extract_str(args[0], dir_text)) return argument_failed(args, 0);
  if (!sync_log_level()) return nullptr;
  const std::string dir(dir_text);
  if (dir.find('\0') != std::string::npos) return open_failed(std::format("Failed to create dir {}: path contains a NUL byte", dir));
  if (!dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (!ec && !std::filesystem::is_directory(dir, ec)) ec = std::make_error_code(std::errc::not_a_directory);
    if (ec) return open_failed(std::format("Failed to create dir {}: {}", dir, ec.message()));
  }
  PyGraph payload;
  const std::string snapshot = snapshot_path(dir);
  if (path_exists(snapshot)) {
    if (auto restored = restore_snapshot(snapshot, payload.graph); !restored) return open_failed(restored.error());
  }
  auto wal = WriteAheadLog::open(WalOptions{dir, 10000, true});
  if (!wal) return open_failed(std::format("Failed to open WAL: {}", wal.error().to_string()));
  auto replayed = wal->replay(payload.graph);
  if (!replayed) return open_failed(std::format("Failed to replay WAL: {}", replayed.error().to_string()));
  if (replayed->torn_line) {
    VYN_EVENT(Level::Warn, kPythonTarget,
              std::format("WAL: ignored line {}, cut short by a crash; it is removed before the next append",
                          *replayed->torn_line),
              {"line", *replayed->torn_line}, {"error", replayed->torn_error});
  }
  VYN_EVENT(Level::Info, kPythonTarget, std::format("PyGraph opened from {}", dir), {"snapshot", path_exists(snapshot)},
            {"replayed", replayed->replayed});
  payload.wal = std::move(*wal);
  return create_class_object<GraphClass>(std::move(payload));
}

}  // namespace vyn::python
