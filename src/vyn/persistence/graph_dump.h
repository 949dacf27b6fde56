// The graph dump: one JSON document holding a whole graph, written by save
// and by the snapshot of a graph directory, read by load and by opening a
// directory.
//
//   {"format_version": 1, "vyn_version": "0.4.6", "backend": "...",
//    "created_at": "2026-01-02T03:04:05.123+00:00",
//    "nodes": [{"id", "labels", "properties"}...],
//    "edges": [{"edge": {"id", "rel_type", "properties"}, "start_id", "end_id"}...]}
//
// Written in the pretty layout (two spaces per level, no newline after the
// last brace), streamed record by record through the atomic file writer;
// property values in the encoding of value_codec.h. The reader takes the
// records in object form (any member order, unknown members skipped) or
// array form and names the line and column of any error. load_graph_dump
// reads a regular file with the fast reader of dump_scan.h first, and
// again with the exact reader when that gives up.
//
// Failures are QueryError Internal with the texts "Failed to create file: ",
// "Failed to serialize graph dump: ", "Failed to open file: " and "Failed
// to deserialize graph dump: ".
//
// Who: the Python save and load methods (through store_dump.h) and the
// graph directory's snapshot.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vyn/graph/records.h"
#include "vyn/graph/storage/symbols.h"
#include "vyn/persistence/json_reader.h"
#include "vyn/persistence/json_writer.h"
#include "vyn/result/error.h"
#include "vyn/result/value.h"

namespace vyn {

inline constexpr std::uint32_t kDumpFormatVersion = 1;

struct GraphNode {
  std::uint64_t id = 0;
  std::vector<std::string> labels;  // each label once
  PropertyMap properties;
};

struct GraphEdge {
  std::uint64_t id = 0;
  std::string rel_type;
  PropertyMap properties;
};

struct SerializedEdge {
  GraphEdge edge;
  std::uint64_t start_id = 0;
  std::uint64_t end_id = 0;
};

struct GraphDump {
  std::uint32_t format_version = kDumpFormatVersion;
  std::string vyn_version;
  std::string backend;
  std::string created_at;
  std::vector<GraphNode> nodes;
  std::vector<SerializedEdge> edges;
};

// Writes one dump document record by record: the header on construction,
// then every node, then every edge, then finish(). The text is the pretty
// layout of JsonWriter, put together record by record here (the writer's
// tokens one by one would cost several times as much); lists, maps and
// temporal values are written by the value encoder.
class GraphDumpWriter {
 public:
  GraphDumpWriter(JsonWriter& out, std::string_view backend, std::string_view created_at);

  void node(const GraphNode& n);
  void node(const Symbols& names, const NodeRecord& n);
  void edge(const SerializedEdge& e);
  void edge(const Symbols& names, const RelationshipRecord& r, std::uint64_t start_id, std::uint64_t end_id);
  void finish();
  // False once the writer has failed: nothing more reaches the file.
  bool ok() const { return w_.ok(); }

 private:
  // Each returns false once the writer has failed.
  bool begin_node(std::uint64_t id);
  bool begin_edge(std::uint64_t id, std::string_view rel_type);
  void end_edge(std::uint64_t start_id, std::uint64_t end_id);
  // A record's properties at `depth` open containers, given as a count
  // and the name and value of each entry in order.
  template <class Entries>
  bool properties(std::size_t depth, std::size_t count, Entries&& entries);
  bool value(const PropertyValue& v, std::size_t depth);
  bool text(std::string_view s);
  // Ends the node array and opens the edge array.
  void to_edges();

  // Hands the value writer's text on to the dump's writer as it comes, so
  // a long list or map reaches the file in pieces too.
  class Forward : public JsonSink {
   public:
    explicit Forward(JsonWriter& to) : to_(to) {}
    std::expected<void, std::string> write(std::string_view bytes) override;

   private:
    JsonWriter& to_;
  };

  JsonWriter& w_;
  std::string& buf_;
  Forward forward_;
  // The writer of lists, maps and temporal values.
  JsonWriter values_;
  bool first_ = true;  // no record in the current array yet
  bool in_edges_ = false;
};

// The current UTC time as the dump writes it: RFC 3339 with a fraction of
// 3, 6 or 9 digits when not zero and the offset +00:00.
std::string dump_timestamp();

// Writes a dump to `path` (atomically, see file_io.h); `fill` adds the nodes
// and then the edges.
std::expected<void, QueryError> save_graph_dump(std::string_view path, std::string_view backend,
                                                const std::function<void(GraphDumpWriter&)>& fill);
// The same from lists.
std::expected<void, QueryError> save_graph_dump(std::string_view path, std::string_view backend,
                                                const std::vector<GraphNode>& nodes,
                                                const std::vector<SerializedEdge>& edges);

// Reads a whole dump document (nothing may follow it).
JsonResult<GraphDump> read_graph_dump(JsonReader& r);
std::expected<GraphDump, QueryError> load_graph_dump(std::string_view path);

}  // namespace vyn
