/*
 * Writes a graph as an indented JSON document and reads such a document back. On the way out,
 * save_graph_dump runs a caller's fill function over a GraphDumpWriter, which appends hand-laid
 * text straight into the JsonWriter's buffer; only property values beyond the simple kinds pass
 * through a second writer, whose output Forward puts into that same buffer. Nodes have to come
 * first, then edges, then finish, because one flag, first_, tracks the separators of both arrays.
 * A failure is kept in the JsonWriter and surfaces when that writer is finished. On the way in,
 * load_graph_dump tries a fast scan and falls back to read_graph_dump, which checks records field
 * by field.
 */
#include "vyn/persistence/graph_dump.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <format>
#include <unordered_set>

#include "vyn/persistence/dump_scan.h"
#include "vyn/persistence/file_io.h"
#include "vyn/persistence/try.h"
#include "vyn/persistence/value_codec.h"
#include "vyn/result/temporal.h"
#include "vyn/version.h"

namespace vyn {

// ---- writing --------------------------------------------------------------------

namespace {

// A line break and the indentation of `depth` open containers.
void line(std::string& out, std::size_t depth) {
  // One line break and sixteen spaces, enough for depth 8; substr would silently cut a deeper
  // indentation short. The deepest use here is depth 6, the inside of an edge's property value: 1
  // + 2 * 6 = 13 characters.
  static constexpr std::string_view kLine = "\n                ";
  out.append(kLine.substr(0, 1 + 2 * depth));
}

void decimal(std::string& out, std::uint64_t u) {
  // The longest 64-bit decimals take 20 characters (20 digits, or a minus sign and 19 digits), so
  // to_chars cannot run out of room and ec needs no check.
  char tmp[24];
  auto [end, ec] = std::to_chars(tmp, tmp + sizeof tmp, u);
  out.append(tmp, end);
}

void decimal(std::string& out, std::int64_t i) {
  char tmp[24];
  auto [end, ec] = std::to_chars(tmp, tmp + sizeof tmp, i);
  out.append(tmp, end);
}

// Containers open around a node's and an edge's property values.
constexpr std::size_t kNodePropertiesDepth = 4;
// The document, the edges array, the array's element, its "edge" object and the properties object
// make five, so property names stand 10 spaces in. A node has no inner object and needs one less.
constexpr std::size_t kEdgePropertiesDepth = 5;

}  // namespace

// Writes the head of the document up to the open nodes array. The text goes into the buffer of
// `out` itself, so `out` must outlive this object. values_ holds the address of the member
// forward_, which ties it to this object's place in memory. If a text fails, the head stays
// incomplete and begin_node and begin_edge refuse to go on.
GraphDumpWriter::GraphDumpWriter(JsonWriter& out, std::string_view backend, std::string_view created_at)
    : w_(out), buf_(out.buffer()), forward_(out), values_(JsonLayout::Pretty, &forward_) {
  buf_ += "{\n  \"format_version\": ";
  decimal(buf_, std::uint64_t{kDumpFormatVersion});
  buf_ += ",\n  \"vyn_version\": ";
  if (!text(kVersion)) return;
  buf_ += ",\n  \"backend\": ";
  if (!text(backend)) return;
  buf_ += ",\n  \"created_at\": ";
  if (!text(created_at)) return;
  buf_ += ",\n  \"nodes\": [";
}

std::expected<void, std::string> GraphDumpWriter::Forward::write(std::string_view bytes) {
  to_.buffer().append(bytes);
  // Flushing here lets one very large property value drain piece by piece instead of waiting for
  // the next node or edge. The check after it passes a failed flush back to values_.
  to_.maybe_flush();
  if (!to_.ok()) return std::unexpected(std::string("the dump's writer has failed"));
  return {};
}

// Hands a failure to w_, where it stays; callers only need to stop on false and carry no error
// text themselves.
bool GraphDumpWriter::text(std::string_view s) {
  if (auto written = append_json_string(buf_, s); !written) {
    w_.fail(std::move(written).error());
    return false;
  }
  return true;
}

// Writes a value as an object with its variant as the single key, as in {"Integer": 5}, spread
// over three lines. `depth` counts the containers open around the value: at depth 4 the variant
// stands 10 spaces in and the closing brace 8. The simple kinds are spelled out here, the others
// by the value encoder; read_property_map reads both, so the two forms must stay in step.
bool GraphDumpWriter::value(const PropertyValue& v, std::size_t depth) {
  const PropertyKind kind = v.kind();
  auto head = [&](std::string_view variant) {
    buf_.push_back('{');
    line(buf_, depth + 1);
    buf_ += variant;
  };
  switch (kind) {
    // Null is a bare string without an object around it, so it returns before the closing brace
    // below.
    case PropertyKind::Null: buf_ += "\"Null\""; return true;
    case PropertyKind::Bool: head(v.as_bool() ? "\"Bool\": true" : "\"Bool\": false"); break;
    case PropertyKind::Integer:
      head("\"Integer\": ");
      decimal(buf_, v.as_int());
      break;
    case PropertyKind::Float:
      head("\"Float\": ");
      // JSON has no number for NaN or the infinities; all three become {"Float": null}, which does
      // not tell them apart.
      if (std::isfinite(v.as_float())) {
        append_json_float(buf_, v.as_float());
      } else {
        buf_ += "null";
      }
      break;
    case PropertyKind::String:
      head("\"String\": ");
      if (!text(v.as_string())) return false;
      break;
    default: {
      // The value encoder, as deep in the document as the value stands.
      values_.clear();
      values_.start_inside(depth);
      write_property_value(values_, v);
      // finish pushes what values_ still holds through forward_ into buf_. It has to run before
      // the next comma or brace is appended, or the pieces would land out of order.
      if (auto written = values_.finish(); !written) {
        w_.fail(std::move(written).error());
        return false;
      }
      return true;
    }
  }
  line(buf_, depth);
  buf_.push_back('}');
  return true;
}

// `entries` receives a callback and calls it once per property with index, name and value, which
// lets public nodes and records keyed by symbols share this layout. Indices must start at 0, since
// index 0 is what leaves out the comma. `count` is only tested for zero, to write {} on one line.
template <class Entries>
bool GraphDumpWriter::properties(std::size_t depth, std::size_t count, Entries&& entries) {
  if (count == 0) {
    buf_ += "{}";
    return true;
  }
  buf_.push_back('{');
  bool ok = true;
  entries([&](std::size_t i, std::string_view name, const PropertyValue& v) {
    // The caller's loop cannot be stopped from here, so after a failure the remaining entries are
    // passed over without output.
    if (!ok) return;
    if (i != 0) buf_.push_back(',');
    line(buf_, depth);
    ok = text(name);
    if (!ok) return;
    buf_ += ": ";
    ok = value(v, depth);
  });
  if (!ok) return false;
  line(buf_, depth - 1);
  buf_.push_back('}');
  return true;
}

// Opens a node up to its labels. It does not look at in_edges_, so every node must be written
// before the first edge: after to_edges the open array is the one for edges.
bool GraphDumpWriter::begin_node(std::uint64_t id) {
  if (!w_.ok()) return false;
  // Between two records is the regular place to flush, so the buffer need not grow with the size
  // of the graph.
  w_.maybe_flush();
  buf_ += first_ ? "\n    {\n      \"id\": " : ",\n    {\n      \"id\": ";
  first_ = false;
  decimal(buf_, id);
  buf_ += ",\n      \"labels\": ";
  return true;
}

void GraphDumpWriter::node(const GraphNode& n) {
  if (!begin_node(n.id)) return;
  if (n.labels.empty()) {
    buf_ += "[]";
  } else {
    buf_.push_back('[');
    for (std::size_t i = 0; i < n.labels.size(); ++i) {
      buf_ += i == 0 ? "\n        " : ",\n        ";
      // Leaves the node unclosed on failure; w_ has failed by then, so begin_node refuses every
      // later node.
      if (!text(n.labels[i])) return;
    }
    buf_ += "\n      ]";
  }
  buf_ += ",\n      \"properties\": ";
  const bool written = properties(kNodePropertiesDepth, n.properties.size(), [&](auto&& put) {
    std::size_t i = 0;
    for (const auto& entry : n.properties) put(i++, entry.key, entry.value);
  });
  if (written) buf_ += "\n    }";
}

// Labels and property keys are symbol ids here and are looked up in `names`. The layout must match
// that of the other overload, as both kinds of caller produce the same format.
void GraphDumpWriter::node(const Symbols& names, const NodeRecord& n) {
  if (!begin_node(n.id)) return;
  if (n.labels.empty()) {
    buf_ += "[]";
  } else {
    buf_.push_back('[');
    bool first = true;
    for (SymbolId label : n.labels) {
      buf_ += first ? "\n        " : ",\n        ";
      first = false;
      if (!text(names.name(label))) return;
    }
    buf_ += "\n      ]";
  }
  buf_ += ",\n      \"properties\": ";
  const bool written = properties(kNodePropertiesDepth, n.properties.size(), [&](auto&& put) {
    std::size_t i = 0;
    for (const auto& entry : n.properties) put(i++, names.name(entry.key), entry.value);
  });
  if (written) buf_ += "\n    }";
}

// Closes the nodes array and opens the edges array, once; later calls do nothing. With no node
// written, first_ is still true and the bracket closes on the same line, giving "nodes": [].
// Setting first_ again makes the first edge go without a leading comma.
void GraphDumpWriter::to_edges() {
  if (in_edges_) return;
  in_edges_ = true;
  buf_ += first_ ? "],\n  \"edges\": [" : "\n  ],\n  \"edges\": [";
  first_ = true;
}

bool GraphDumpWriter::begin_edge(std::uint64_t id, std::string_view rel_type) {
  to_edges();
  if (!w_.ok()) return false;
  w_.maybe_flush();
  buf_ += first_ ? "\n    {\n      \"edge\": {\n        \"id\": " : ",\n    {\n      \"edge\": {\n        \"id\": ";
  first_ = false;
  decimal(buf_, id);
  buf_ += ",\n        \"rel_type\": ";
  if (!text(rel_type)) return false;
  buf_ += ",\n        \"properties\": ";
  return true;
}

// Closes the inner "edge" object before the end points, which belong to the element around it.
// Called only after the properties were written in full.
void GraphDumpWriter::end_edge(std::uint64_t start_id, std::uint64_t end_id) {
  buf_ += "\n      },\n      \"start_id\": ";
  decimal(buf_, start_id);
  buf_ += ",\n      \"end_id\": ";
  decimal(buf_, end_id);
  buf_ += "\n    }";
}

void GraphDumpWriter::edge(const SerializedEdge& e) {
  if (!begin_edge(e.edge.id, e.edge.rel_type)) return;
  const bool written = properties(kEdgePropertiesDepth, e.edge.properties.size(), [&](auto&& put) {
    std::size_t i = 0;
    for (const auto& entry : e.edge.properties) put(i++, entry.key, entry.value);
  });
  if (written) end_edge(e.start_id, e.end_id);
}

void GraphDumpWriter::edge(const Symbols& names, const RelationshipRecord& r, std::uint64_t start_id,
                           std::uint64_t end_id) {
  if (!begin_edge(r.id, names.name(r.rel_type))) return;
  const bool written = properties(kEdgePropertiesDepth, r.properties.size(), [&](auto&& put) {
    std::size_t i = 0;
    for (const auto& entry : r.properties) put(i++, names.name(entry.key), entry.value);
  });
  if (written) end_edge(start_id, end_id);
}

// Goes through to_edges so that a graph without edges still gets its "edges": []. This only
// completes the text in the buffer; finishing the JsonWriter afterwards is left to its owner.
void GraphDumpWriter::finish() {
  to_edges();
  if (!w_.ok()) return;
  buf_ += first_ ? "]\n}" : "\n  ]\n}";
}

std::string dump_timestamp() {
  const auto now = std::chrono::system_clock::now();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  // Rounds down, where division rounds toward zero, so that the rest is never negative. For nanos
  // = -1 the quotient 0 becomes -1 and the rest is 999999999. An exact multiple has remainder 0
  // and is left alone.
  const std::int64_t seconds = nanos / kNanosPerSecond - (nanos % kNanosPerSecond < 0 ? 1 : 0);
  const auto rest = static_cast<std::int64_t>(nanos - seconds * kNanosPerSecond);
  auto utc = CivilDateTime{}.add_seconds(seconds, rest);
  auto odt = utc ? OffsetDateTime::from_utc(*utc, FixedOffset{}) : std::nullopt;
  return odt ? odt->rfc3339() : std::string("1970-01-01T00:00:00+00:00");
}

std::expected<void, QueryError> save_graph_dump(std::string_view path, std::string_view backend,
                                                const std::function<void(GraphDumpWriter&)>& fill) {
  // Taken before `fill` runs, so the stamp marks the start of the save.
  const std::string created_at = dump_timestamp();
  auto written = write_file_atomically(path, [&](JsonSink& sink) -> std::expected<void, std::string> {
    JsonWriter w(JsonLayout::Pretty, &sink);
    GraphDumpWriter dump(w, backend, created_at);
    // `fill` returns nothing; a write that failed inside it is reported by w.finish() below.
    // Returning that error makes write_file_atomically give up before the rename, and the old file
    // stays.
    fill(dump);
    dump.finish();
    return w.finish();
  });
  if (written) return {};
  // Every stage after creation, the flush and the rename included, gets the second prefix.
  const char* prefix = written.error().stage == FileWriteError::Stage::Create ? "Failed to create file: "
                                                                              : "Failed to serialize graph dump: ";
  return std::unexpected(QueryError::internal(prefix + written.error().message));
}

std::expected<void, QueryError> save_graph_dump(std::string_view path, std::string_view backend,
                                                const std::vector<GraphNode>& nodes,
                                                const std::vector<SerializedEdge>& edges) {
  return save_graph_dump(path, backend, [&](GraphDumpWriter& w) {
    for (const GraphNode& n : nodes) w.node(n);
    for (const SerializedEdge& e : edges) w.edge(e);
  });
}

// ---- reading ----------------------------------------------------------------------

namespace {

// The position of a name is the index that read_record's callback switches on, here and in the
// three lists below. Reordering or inserting a name means changing the matching switch as well.
constexpr std::string_view kDumpFields[] = {"format_version", "vyn_version", "backend",
                                            "created_at",     "nodes",       "edges"};
constexpr std::string_view kNodeFields[] = {"id", "labels", "properties"};
constexpr std::string_view kEdgeFields[] = {"id", "rel_type", "properties"};
constexpr std::string_view kSerializedEdgeFields[] = {"edge", "start_id", "end_id"};

constexpr RecordSpec kDumpSpec{"struct GraphDump", kDumpFields};
constexpr RecordSpec kNodeSpec{"struct GraphNode", kNodeFields};
constexpr RecordSpec kEdgeSpec{"struct GraphEdge", kEdgeFields};
constexpr RecordSpec kSerializedEdgeSpec{"struct SerializedEdge", kSerializedEdgeFields};

// The labels are a set: a repeated label counts once, at its first place.
JsonResult<void> read_labels(JsonReader& r, std::vector<std::string>& labels) {
  constexpr std::size_t kScanUpTo = 16;
  std::unordered_set<std::string> seen;  // used beyond kScanUpTo labels
  std::string label;
  return read_array(r, [&]() -> JsonResult<void> {
    VYN_TRY(read_text(r, label));
    if (labels.size() < kScanUpTo) {
      for (const std::string& l : labels) {
        if (l == label) return {};
      }
    } else {
      // Filled when the first label arrives after 16 distinct ones are stored, so usual nodes
      // never pay for hashing. If that label repeats one of the 16, the insert below fails and it
      // is skipped.
      if (seen.empty()) seen.insert(labels.begin(), labels.end());
      if (!seen.insert(label).second) return {};
    }
    // Copies, because `label` is reused as the buffer for the next element.
    labels.push_back(label);
    return {};
  });
}

JsonResult<void> read_node(JsonReader& r, GraphNode& n) {
  return read_record(r, kNodeSpec, [&](std::size_t i) -> JsonResult<void> {
    switch (i) {
      case 0: return assign_to(n.id, read_u64(r));
      case 1: return read_labels(r, n.labels);
      default: return assign_to(n.properties, read_property_map(r));
    }
  });
}

JsonResult<void> read_edge(JsonReader& r, SerializedEdge& e) {
  return read_record(r, kSerializedEdgeSpec, [&](std::size_t i) -> JsonResult<void> {
    switch (i) {
      case 0:
        return read_record(r, kEdgeSpec, [&](std::size_t j) -> JsonResult<void> {
          switch (j) {
            case 0: return assign_to(e.edge.id, read_u64(r));
            case 1: return read_text(r, e.edge.rel_type);
            default: return assign_to(e.edge.properties, read_property_map(r));
          }
        });
      case 1: return assign_to(e.start_id, read_u64(r));
      default: return assign_to(e.end_id, read_u64(r));
    }
  });
}

}  // namespace

JsonResult<GraphDump> read_graph_dump(JsonReader& r) {
  GraphDump dump;
  VYN_TRY(read_record(r, kDumpSpec, [&](std::size_t i) -> JsonResult<void> {
    switch (i) {
      case 0: return assign_to(dump.format_version, read_u32(r));
      case 1: return read_text(r, dump.vyn_version);
      case 2: return read_text(r, dump.backend);
      case 3: return read_text(r, dump.created_at);
      case 4:
        dump.nodes.clear();
        // The reference from emplace_back is used up before the next element is added, so growth
        // of the vector cannot invalidate it. On an error the partly filled node is dropped
        // together with the whole dump.
        return read_array(r, [&]() { return read_node(r, dump.nodes.emplace_back()); });
      default:
        dump.edges.clear();
        return read_array(r, [&]() { return read_edge(r, dump.edges.emplace_back()); });
    }
  }));
  VYN_TRY(r.finish());
  return dump;
}

namespace {

// A regular file is scanned fast first (dump_scan.h); when the scan gives
// up, the exact reader reads the file again from its start.
std::expected<GraphDump, QueryError> read_dump_file(std::string_view path, bool fast) {
  auto source = FileSource::open(path);
  if (!source) return std::unexpected(QueryError::internal("Failed to open file: " + source.error()));
  // Without a known size the scan is skipped and the exact reader takes this same source, from
  // which nothing has been read yet.
  if (const auto size = source->size(); fast && size) {
    if (auto dump = scan_graph_dump(*source, size)) return std::move(*dump);
    // Opens the path anew because the scan has consumed part of the first source. Why the scan
    // gave up is not reported: the exact reader either succeeds or supplies the error text.
    // Passing false keeps the recursion to one level.
    return read_dump_file(path, false);
  }
  JsonReader reader(*source);
  auto dump = read_graph_dump(reader);
  if (!dump) return std::unexpected(QueryError::internal("Failed to deserialize graph dump: " + dump.error().to_string()));
  return std::move(*dump);
}

}  // namespace

std::expected<GraphDump, QueryError> load_graph_dump(std::string_view path) { return read_dump_file(path, true); }

}  // namespace vyn
