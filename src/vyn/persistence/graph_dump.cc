#include "vyn/persistence/graph_dump.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <format>
#include <memory>
#include <new>
#include <unordered_set>

#include "vyn/persistence/dump_scan.h"
#include "vyn/persistence/file_io.h"
#include "vyn/persistence/try.h"
#include "vyn/persistence/value_codec.h"
#include "vyn/result/temporal.h"
#include "vyn/version.h"

namespace vyn {

// ---- writing --------------------------------------------------------------------

GraphDumpWriter::GraphDumpWriter(JsonWriter& out, std::string_view backend, std::string_view created_at) : w_(out) {
  w_.begin_object();
  w_.key("format_version");
  w_.uint_value(kDumpFormatVersion);
  w_.key("vyn_version");
  w_.string_value(kVersion);
  w_.key("backend");
  w_.string_value(backend);
  w_.key("created_at");
  w_.string_value(created_at);
  w_.key("nodes");
  w_.begin_array();
}

void GraphDumpWriter::begin_node(std::uint64_t id) {
  w_.maybe_flush();
  w_.begin_object();
  w_.key("id");
  w_.uint_value(id);
  w_.key("labels");
  w_.begin_array();
}

void GraphDumpWriter::node(const GraphNode& n) {
  begin_node(n.id);
  for (const std::string& label : n.labels) w_.string_value(label);
  w_.end_array();
  w_.key("properties");
  write_property_map(w_, n.properties);
  w_.end_object();
}

void GraphDumpWriter::node(const Symbols& names, const NodeRecord& n) {
  begin_node(n.id);
  for (SymbolId label : n.labels) w_.string_value(names.name(label));
  w_.end_array();
  w_.key("properties");
  write_record_properties(w_, names, n.properties);
  w_.end_object();
}

void GraphDumpWriter::to_edges() {
  if (in_edges_) return;
  in_edges_ = true;
  w_.end_array();
  w_.key("edges");
  w_.begin_array();
}

void GraphDumpWriter::begin_edge(std::uint64_t id, std::string_view rel_type) {
  to_edges();
  w_.maybe_flush();
  w_.begin_object();
  w_.key("edge");
  w_.begin_object();
  w_.key("id");
  w_.uint_value(id);
  w_.key("rel_type");
  w_.string_value(rel_type);
  w_.key("properties");
}

void GraphDumpWriter::end_edge(std::uint64_t start_id, std::uint64_t end_id) {
  w_.end_object();
  w_.key("start_id");
  w_.uint_value(start_id);
  w_.key("end_id");
  w_.uint_value(end_id);
  w_.end_object();
}

void GraphDumpWriter::edge(const SerializedEdge& e) {
  begin_edge(e.edge.id, e.edge.rel_type);
  write_property_map(w_, e.edge.properties);
  end_edge(e.start_id, e.end_id);
}

void GraphDumpWriter::edge(const Symbols& names, const RelationshipRecord& r, std::uint64_t start_id,
                           std::uint64_t end_id) {
  begin_edge(r.id, names.name(r.rel_type));
  write_record_properties(w_, names, r.properties);
  end_edge(start_id, end_id);
}

void GraphDumpWriter::finish() {
  to_edges();
  w_.end_array();
  w_.end_object();
}

std::string dump_timestamp() {
  const auto now = std::chrono::system_clock::now();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  const std::int64_t seconds = nanos / kNanosPerSecond - (nanos % kNanosPerSecond < 0 ? 1 : 0);
  const auto rest = static_cast<std::int64_t>(nanos - seconds * kNanosPerSecond);
  auto utc = CivilDateTime{}.add_seconds(seconds, rest);
  auto odt = utc ? OffsetDateTime::from_utc(*utc, FixedOffset{}) : std::nullopt;
  return odt ? odt->rfc3339() : std::string("1970-01-01T00:00:00+00:00");
}

std::expected<void, QueryError> save_graph_dump(std::string_view path, std::string_view backend,
                                                const std::function<void(GraphDumpWriter&)>& fill) {
  const std::string created_at = dump_timestamp();
  auto written = write_file_atomically(path, [&](JsonSink& sink) -> std::expected<void, std::string> {
    JsonWriter w(JsonLayout::Pretty, &sink);
    GraphDumpWriter dump(w, backend, created_at);
    fill(dump);
    dump.finish();
    return w.finish();
  });
  if (written) return {};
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
      if (seen.empty()) seen.insert(labels.begin(), labels.end());
      if (!seen.insert(label).second) return {};
    }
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

// The bytes read before a read failed, handed out again and then that
// failure: the exact reader sees what it saw reading the file itself.
class ReplaySource : public JsonSource {
 public:
  ReplaySource(std::string_view bytes, std::string failure) : rest_(bytes), failure_(std::move(failure)) {}
  std::expected<std::size_t, std::string> read(char* buf, std::size_t cap) override {
    if (rest_.empty()) return std::unexpected(failure_);
    const std::size_t n = std::min(cap, rest_.size());
    std::memcpy(buf, rest_.data(), n);
    rest_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view rest_;
  std::string failure_;
};

// Files up to a quarter of the memory are read whole and scanned fast
// (scan_graph_dump); larger ones are streamed through the exact reader.
std::uint64_t whole_file_limit() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return std::uint64_t{256} << 20;
  return static_cast<std::uint64_t>(pages) / 4 * static_cast<std::uint64_t>(page_size);
}

// A file's bytes: `size` of them expected, more taken if it has grown.
struct WholeFile {
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;
  std::string failure;  // the read failure that ended reading, if any
};

std::optional<WholeFile> read_whole(FileSource& source, std::uint64_t expected) {
  WholeFile file;
  std::size_t cap = static_cast<std::size_t>(expected) + 1;  // + 1: sees the end in one pass
  file.bytes.reset(new (std::nothrow) char[cap]);
  if (!file.bytes) return std::nullopt;
  for (;;) {
    if (file.size == cap) {
      const std::size_t more = cap + cap / 2;
      std::unique_ptr<char[]> grown(new (std::nothrow) char[more]);
      if (!grown) return std::nullopt;
      std::memcpy(grown.get(), file.bytes.get(), file.size);
      file.bytes = std::move(grown);
      cap = more;
    }
    auto n = source.read(file.bytes.get() + file.size, cap - file.size);
    if (!n) {
      file.failure = std::move(n).error();
      return file;
    }
    if (*n == 0) return file;
    file.size += *n;
  }
}

JsonResult<GraphDump> parse_graph_dump(FileSource& source) {
  const std::optional<std::uint64_t> size = source.size();
  std::optional<WholeFile> file;
  if (size && *size <= whole_file_limit()) file = read_whole(source, *size);
  if (!file) {
    // Not a regular file, too large, or no memory for it whole: streamed.
    JsonReader reader(source);
    return read_graph_dump(reader);
  }
  const std::string_view text(file->bytes.get(), file->size);
  if (!file->failure.empty()) {
    ReplaySource replay(text, std::move(file->failure));
    JsonReader reader(replay);
    return read_graph_dump(reader);
  }
  if (auto fast = scan_graph_dump(text)) return std::move(*fast);
  JsonReader reader(text);
  return read_graph_dump(reader);
}

}  // namespace

std::expected<GraphDump, QueryError> load_graph_dump(std::string_view path) {
  auto source = FileSource::open(path);
  if (!source) return std::unexpected(QueryError::internal("Failed to open file: " + source.error()));
  auto dump = parse_graph_dump(*source);
  if (!dump) return std::unexpected(QueryError::internal("Failed to deserialize graph dump: " + dump.error().to_string()));
  return std::move(*dump);
}

}  // namespace vyn
