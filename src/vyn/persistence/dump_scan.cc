#include "vyn/persistence/dump_scan.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <exception>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <unordered_set>

#include "vyn/persistence/json_reader.h"
#include "vyn/persistence/value_codec.h"

namespace vyn {

namespace {

// Numbers this long or longer are refused by the exact reader.
constexpr std::size_t kLongNumber = 4096;

// Containers open around a node's and an edge's property values: the
// document, its array, the record (and the edge record), the map.
constexpr std::size_t kNodePropertiesDepth = 4;
constexpr std::size_t kEdgePropertiesDepth = 5;

class Scanner {
 public:
  explicit Scanner(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}
  Scanner(JsonSource& source, std::optional<std::uint64_t> size)
      : size_(size),
        source_(&source),
        window_(new char[kWindow]),
        cap_(kWindow),
        exhausted_(false),
        p_(window_.get()),
        end_(window_.get()) {}

  bool dump(GraphDump& out);

 private:
  // Input read from a source passes through a window of it: a record is
  // read from the window whole (its text stays in place while it is read),
  // and between records the window moves on. A record longer than the
  // largest window is left to the exact reader, which streams it.
  static constexpr std::size_t kWindow = std::size_t{1} << 20;
  static constexpr std::size_t kMaxWindow = std::size_t{64} << 20;
  static constexpr std::size_t kAhead = std::size_t{256} << 10;

  // Between records: at least kAhead bytes, or the rest of the input, after
  // p_. False when reading failed.
  bool ahead() {
    if (source_ == nullptr || exhausted_ || static_cast<std::size_t>(end_ - p_) >= kAhead) return !failed_;
    return fill();
  }
  // Moves the bytes from p_ on to the front of the window, first growing it
  // when they fill more than half, and reads to its end.
  bool fill() {
    if (source_ == nullptr || exhausted_ || failed_) return false;
    const std::size_t kept = static_cast<std::size_t>(end_ - p_);
    if (kept > cap_ / 2) {
      if (cap_ >= kMaxWindow) return false;
      std::unique_ptr<char[]> grown(new (std::nothrow) char[2 * cap_]);
      if (!grown) return false;
      std::memcpy(grown.get(), p_, kept);
      window_ = std::move(grown);
      cap_ *= 2;
    } else {
      std::memmove(window_.get(), p_, kept);
    }
    p_ = window_.get();
    end_ = p_ + kept;
    char* const limit = window_.get() + cap_;
    while (end_ < limit) {
      auto n = source_->read(const_cast<char*>(end_), static_cast<std::size_t>(limit - end_));
      if (!n) {
        failed_ = true;
        return false;
      }
      if (*n == 0) {
        exhausted_ = true;
        break;
      }
      end_ += *n;
      read_ += *n;
    }
    return true;
  }
  // Reads one record with `read`, again with more of the input when it
  // fails before the input's end (it may have run past the window).
  template <class Read>
  bool whole(Read&& read) {
    for (;;) {
      const char* start = p_;
      if (read()) return true;
      if (source_ == nullptr || exhausted_ || failed_) return false;
      p_ = start;
      if (!fill()) return false;
    }
  }
  // The nodes or edges: an array whose records `read` reads.
  template <class Read>
  bool records(Read&& read) {
    if (!eat('[') || !ahead()) return false;
    if (eat(']')) return true;
    do {
      if (!ahead() || !whole(read) || !ahead()) return false;
    } while (eat(','));
    return eat(']');
  }
  // Only white space is left of the input.
  bool at_end() {
    for (;;) {
      if (ws()) return false;
      if (source_ == nullptr || exhausted_) return !failed_;
      if (!fill()) return false;
    }
  }

  // Skips white space; false at the end of the text.
  bool ws() {
    for (;;) {
      // Indentation, eight spaces at a time.
      constexpr std::uint64_t kSpaces = 0x2020202020202020ull;
      std::uint64_t word;
      while (end_ - p_ >= 8 && (std::memcpy(&word, p_, 8), word == kSpaces)) p_ += 8;
      if (p_ == end_) return false;
      const char c = *p_;
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return true;
      ++p_;
    }
  }

  // Takes `c` after white space.
  bool eat(char c) {
    if (!ws() || *p_ != c) return false;
    ++p_;
    return true;
  }
  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0) {
      return false;
    }
    p_ += word.size();
    return true;
  }

  // A string's text: a view of the input when it holds plain bytes only,
  // else decoded into `scratch` by the exact reader.
  bool text(std::string& scratch, std::string_view& out) {
    if (!ws() || *p_ != '"') return false;
    const char* start = ++p_;
    while (p_ < end_ && json_detail::kPlainBytes.plain[static_cast<unsigned char>(*p_)]) ++p_;
    if (p_ < end_ && *p_ == '"') {
      out = std::string_view(start, static_cast<std::size_t>(p_ - start));
      ++p_;
      return out.size() <= kMaxJsonStringBytes;
    }
    // An escape, a byte that is not ASCII, a control character or the end.
    p_ = start - 1;
    JsonReader exact(std::string_view(p_, static_cast<std::size_t>(end_ - p_)));
    if (!exact.read_string(scratch)) return false;
    p_ += exact.offset();
    out = scratch;
    return true;
  }
  bool string(std::string& out) {
    std::string_view view;
    if (!text(out, view)) return false;
    if (view.data() != out.data()) out.assign(view);
    return true;
  }
  // A member name and its colon.
  bool key(std::string_view& name) { return text(key_scratch_, name) && eat(':'); }

  // A number by the JSON grammar: its text and whether it is an integer.
  bool number(std::string_view& out, bool& integer) {
    if (!ws()) return false;
    const char* start = p_;
    auto digit = [&] { return p_ < end_ && *p_ >= '0' && *p_ <= '9'; };
    auto digits = [&] {
      if (!digit()) return false;
      while (digit()) ++p_;
      return true;
    };
    integer = true;
    if (p_ < end_ && *p_ == '-') ++p_;
    if (p_ < end_ && *p_ == '0') {
      ++p_;
      if (digit()) return false;
    } else if (!digits()) {
      return false;
    }
    if (p_ < end_ && *p_ == '.') {
      integer = false;
      ++p_;
      if (!digits()) return false;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      integer = false;
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (!digits()) return false;
    }
    out = std::string_view(start, static_cast<std::size_t>(p_ - start));
    return out.size() < kLongNumber;
  }
  template <class T>
  bool integer(T& out) {
    std::string_view t;
    bool is_integer = false;
    if (!number(t, is_integer) || !is_integer) return false;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    return ec == std::errc() && end == t.data() + t.size();
  }
  bool floating(double& out) {
    std::string_view t;
    bool is_integer = false;
    if (!number(t, is_integer)) return false;
    // Out of range (the exact reader's underflow rule) is left to it.
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    return ec == std::errc() && end == t.data() + t.size();
  }

  // An object of the members `names`, each exactly once, in any order;
  // `field(i)` reads the value of names[i].
  template <std::size_t N, class Field>
  bool record(const std::string_view (&names)[N], Field&& field) {
    if (!eat('{')) return false;
    std::uint32_t seen = 0;
    do {
      std::string_view name;
      if (!key(name)) return false;
      std::size_t i = 0;
      while (i < N && names[i] != name) ++i;
      if (i == N || (seen & (1u << i)) != 0) return false;
      seen |= 1u << i;
      if (!field(i)) return false;
    } while (eat(','));
    return eat('}') && seen == (1u << N) - 1;
  }
  // An array whose elements `item()` reads.
  template <class Item>
  bool array(Item&& item) {
    if (!eat('[')) return false;
    if (eat(']')) return true;
    do {
      if (!item()) return false;
    } while (eat(','));
    return eat(']');
  }

  // The writer's layout: a line break and `indent` spaces.
  bool line(std::size_t indent) {
    static constexpr std::string_view kLine = "\n                                ";
    return indent < kLine.size() && literal(kLine.substr(0, indent + 1));
  }
  // Digits of a number the writer wrote: no sign, no leading zero, at
  // most 19 digits (so no overflow), no fraction or exponent after them.
  bool digits(std::uint64_t& out) {
    const char* start = p_;
    std::uint64_t v = 0;
    while (p_ < end_ && p_ - start < 19 && static_cast<unsigned>(*p_ - '0') < 10) {
      v = v * 10 + static_cast<unsigned>(*p_++ - '0');
    }
    const std::size_t n = static_cast<std::size_t>(p_ - start);
    if (n == 0 || (n > 1 && *start == '0')) return false;
    if (p_ < end_ && (static_cast<unsigned>(*p_ - '0') < 10 || *p_ == '.' || *p_ == 'e' || *p_ == 'E')) return false;
    out = v;
    return true;
  }

  // The payload of a variant named `name`, for the kinds read here:
  // Read or Failed; Other for the kinds left to the exact reader.
  enum class Payload : std::uint8_t { Read, Failed, Other };
  Payload payload(std::string_view name, PropertyValue& out);
  // The value at `start` (the variant's opening brace) by the exact value
  // reader; `depth` containers are open around it.
  bool exact_value(const char* start, std::size_t depth, PropertyValue& out);
  bool add_label(std::vector<std::string>& out, std::string_view label, std::unordered_set<std::string>& seen);

  bool labels(std::vector<std::string>& out);
  bool properties(PropertyMap& out, std::size_t depth);
  bool value(PropertyValue& out, std::size_t depth);
  bool node(GraphNode& n);
  bool edge(SerializedEdge& e);

  // The same in the writer's layout exactly (members in its order, its
  // line breaks and indentation): most of a file is read by these, and
  // a record they do not take is read again by the ones above. `indent`:
  // the indentation of a map's members.
  bool canonical_labels(std::vector<std::string>& out);
  bool canonical_properties(PropertyMap& out, std::size_t indent, std::size_t depth);
  bool canonical_value(PropertyValue& out, std::size_t indent, std::size_t depth);
  bool canonical_node(GraphNode& n);
  bool canonical_edge(SerializedEdge& e);

  // Room for the edges of the rest of the input, at about this many bytes
  // a record without properties takes in the writer's layout: a guess that
  // spares the list its growth (a wrong one costs address space, or growth).
  void reserve_edges(std::vector<SerializedEdge>& edges) {
    constexpr std::uint64_t kEdgeBytes = 128;
    const std::uint64_t at = read_ - static_cast<std::uint64_t>(end_ - p_);
    if (!size_ || *size_ <= at) return;
    try {
      edges.reserve(static_cast<std::size_t>((*size_ - at) / kEdgeBytes));
    } catch (const std::exception&) {
    }
  }

  std::optional<std::uint64_t> size_;
  std::uint64_t read_ = 0;  // bytes read from the source
  JsonSource* source_ = nullptr;
  std::unique_ptr<char[]> window_;
  std::size_t cap_ = 0;
  bool exhausted_ = true;  // the whole input is in the window
  bool failed_ = false;    // reading the source failed
  const char* p_;
  const char* end_;
  std::string key_scratch_;
  std::string scratch_;
};

// A repeated label counts once, at its first place.
bool Scanner::add_label(std::vector<std::string>& out, std::string_view label,
                        std::unordered_set<std::string>& seen) {
  constexpr std::size_t kScanUpTo = 16;
  if (out.size() < kScanUpTo) {
    for (const std::string& l : out) {
      if (l == label) return true;
    }
  } else {
    if (seen.empty()) seen.insert(out.begin(), out.end());
    if (!seen.emplace(label).second) return true;
  }
  out.emplace_back(label);
  return true;
}

bool Scanner::labels(std::vector<std::string>& out) {
  std::unordered_set<std::string> seen;
  return array([&] {
    std::string_view label;
    return text(scratch_, label) && add_label(out, label, seen);
  });
}

bool Scanner::properties(PropertyMap& out, std::size_t depth) {
  if (!eat('{')) return false;
  if (eat('}')) return true;
  std::string name;
  do {
    if (!string(name) || !eat(':')) return false;
    PropertyValue v;
    if (!value(v, depth)) return false;
    out.insert_or_assign(std::move(name), std::move(v));
  } while (eat(','));
  return eat('}');
}

Scanner::Payload Scanner::payload(std::string_view name, PropertyValue& out) {
  if (!ws()) return Payload::Failed;
  bool read = true;
  if (name == "Integer") {
    std::int64_t i = 0;
    read = integer(i);
    out = PropertyValue::integer(i);
  } else if (name == "String") {
    std::string s;
    read = string(s);
    out = PropertyValue::string(std::move(s));
  } else if (name == "Float") {
    double f = 0;
    if (*p_ == 'n') {
      read = literal("null");
      f = std::numeric_limits<double>::quiet_NaN();
    } else {
      read = floating(f);
    }
    out = PropertyValue::floating(f);
  } else if (name == "Bool") {
    const bool b = *p_ == 't';
    read = literal(b ? "true" : "false");
    out = PropertyValue::boolean(b);
  } else if (name == "Null") {
    read = literal("null");
    out = PropertyValue();
  } else {
    return Payload::Other;
  }
  return read ? Payload::Read : Payload::Failed;
}

bool Scanner::exact_value(const char* start, std::size_t depth, PropertyValue& out) {
  JsonReader exact(std::string_view(start, static_cast<std::size_t>(end_ - start)));
  exact.start_inside(depth);
  auto v = read_property_value(exact);
  if (!v) return false;
  out = std::move(*v);
  p_ = start + exact.offset();
  return true;
}

bool Scanner::value(PropertyValue& out, std::size_t depth) {
  if (!ws()) return false;
  const char* start = p_;
  std::string_view name;
  if (*p_ == '"') {
    if (!text(scratch_, name) || name != "Null") return false;
    out = PropertyValue();
    return true;
  }
  if (*p_ != '{') return false;
  ++p_;
  if (!key(name)) return false;
  switch (payload(name, out)) {
    case Payload::Read: return eat('}');
    case Payload::Failed: return false;
    case Payload::Other: return exact_value(start, depth, out);
  }
  return false;
}

bool Scanner::canonical_labels(std::vector<std::string>& out) {
  if (literal("[]")) return true;
  if (!literal("[")) return false;
  std::unordered_set<std::string> seen;
  do {
    std::string_view label;
    if (!line(8) || !text(scratch_, label) || !add_label(out, label, seen)) return false;
  } while (literal(","));
  return line(6) && literal("]");
}

bool Scanner::canonical_properties(PropertyMap& out, std::size_t indent, std::size_t depth) {
  if (literal("{}")) return true;
  if (!literal("{")) return false;
  std::string name;
  do {
    if (!line(indent) || !string(name) || !literal(": ")) return false;
    PropertyValue v;
    if (!canonical_value(v, indent, depth)) return false;
    out.insert_or_assign(std::move(name), std::move(v));
  } while (literal(","));
  return line(indent - 2) && literal("}");
}

bool Scanner::canonical_value(PropertyValue& out, std::size_t indent, std::size_t depth) {
  const char* start = p_;
  std::string_view name;
  if (literal("\"Null\"")) {
    out = PropertyValue();
    return true;
  }
  if (!literal("{") || !line(indent + 2) || !text(key_scratch_, name) || !literal(": ")) return false;
  switch (payload(name, out)) {
    case Payload::Read: return line(indent) && literal("}");
    case Payload::Failed: return false;
    case Payload::Other: return exact_value(start, depth, out);
  }
  return false;
}

bool Scanner::canonical_node(GraphNode& n) {
  return literal("{\n      \"id\": ") && digits(n.id) && literal(",\n      \"labels\": ") &&
         canonical_labels(n.labels) && literal(",\n      \"properties\": ") &&
         canonical_properties(n.properties, 8, kNodePropertiesDepth) && literal("\n    }");
}

bool Scanner::canonical_edge(SerializedEdge& e) {
  return literal("{\n      \"edge\": {\n        \"id\": ") && digits(e.edge.id) &&
         literal(",\n        \"rel_type\": ") && string(e.edge.rel_type) &&
         literal(",\n        \"properties\": ") &&
         canonical_properties(e.edge.properties, 10, kEdgePropertiesDepth) &&
         literal("\n      },\n      \"start_id\": ") && digits(e.start_id) && literal(",\n      \"end_id\": ") &&
         digits(e.end_id) && literal("\n    }");
}

constexpr std::string_view kNodeFields[] = {"id", "labels", "properties"};
constexpr std::string_view kEdgeFields[] = {"id", "rel_type", "properties"};
constexpr std::string_view kSerializedEdgeFields[] = {"edge", "start_id", "end_id"};
constexpr std::string_view kDumpFields[] = {"format_version", "vyn_version", "backend",
                                            "created_at",     "nodes",       "edges"};

bool Scanner::node(GraphNode& n) {
  if (!ws()) return false;
  const char* start = p_;
  if (canonical_node(n)) return true;
  p_ = start;
  n = GraphNode{};
  return record(kNodeFields, [&](std::size_t i) {
    switch (i) {
      case 0: return integer(n.id);
      case 1: return labels(n.labels);
      default: return properties(n.properties, kNodePropertiesDepth);
    }
  });
}

bool Scanner::edge(SerializedEdge& e) {
  if (!ws()) return false;
  const char* start = p_;
  if (canonical_edge(e)) return true;
  p_ = start;
  e = SerializedEdge{};
  return record(kSerializedEdgeFields, [&](std::size_t i) {
    switch (i) {
      case 0:
        return record(kEdgeFields, [&](std::size_t j) {
          switch (j) {
            case 0: return integer(e.edge.id);
            case 1: return string(e.edge.rel_type);
            default: return properties(e.edge.properties, kEdgePropertiesDepth);
          }
        });
      case 1: return integer(e.start_id);
      default: return integer(e.end_id);
    }
  });
}

bool Scanner::dump(GraphDump& out) {
  if (!ahead() || !eat('{')) return false;
  std::uint32_t seen = 0;
  do {
    std::string_view name;
    if (!ahead() || !key(name)) return false;
    std::size_t i = 0;
    while (i < std::size(kDumpFields) && kDumpFields[i] != name) ++i;
    if (i == std::size(kDumpFields) || (seen & (1u << i)) != 0) return false;
    seen |= 1u << i;
    bool read = false;
    switch (i) {
      case 0: read = integer(out.format_version); break;
      case 1: read = string(out.vyn_version); break;
      case 2: read = string(out.backend); break;
      case 3: read = string(out.created_at); break;
      case 4:
        read = records([&] {
          GraphNode n;
          if (!node(n)) return false;
          out.nodes.push_back(std::move(n));
          return true;
        });
        break;
      default:
        reserve_edges(out.edges);
        read = records([&] {
          SerializedEdge e;
          if (!edge(e)) return false;
          out.edges.push_back(std::move(e));
          return true;
        });
    }
    if (!read || !ahead()) return false;
  } while (eat(','));
  return eat('}') && seen == (1u << std::size(kDumpFields)) - 1 && at_end();
}

}  // namespace

std::optional<GraphDump> scan_graph_dump(std::string_view text) {
  GraphDump dump;
  Scanner scanner(text);
  if (!scanner.dump(dump)) return std::nullopt;
  return dump;
}

std::optional<GraphDump> scan_graph_dump(JsonSource& source, std::optional<std::uint64_t> size) {
  GraphDump dump;
  Scanner scanner(source, size);
  if (!scanner.dump(dump)) return std::nullopt;
  return dump;
}

}  // namespace vyn
