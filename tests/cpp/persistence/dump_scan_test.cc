// The fast paths of dump files against the exact ones: the record writer
// gives the text the token writer gives, and the fast reader gives the
// exact reader's dump or gives up, never another dump; a file read by
// load_graph_dump gives the exact reader's dump or error.
#include "vyn/persistence/dump_scan.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "vyn/persistence/graph_dump.h"
#include "vyn/persistence/value_codec.h"

namespace vyn {
namespace {

// Builds a value from its JSON form through the property codec. A text that does not parse records
// a non-fatal failure and yields a default value, so the calling test still runs on.
PropertyValue value(std::string_view json) {
  JsonReader r(json);
  auto v = read_property_value(r);
  EXPECT_TRUE(v) << json;
  return v ? std::move(*v) : PropertyValue();
}

// Takes the entries by value so that the property values can be moved out of them. If a key occurs
// twice, the later entry replaces the earlier one.
PropertyMap map_of(std::vector<std::pair<std::string, PropertyValue>> entries) {
  PropertyMap m;
  for (auto& [k, v] : entries) m.insert_or_assign(k, std::move(v));
  return m;
}

// Values of every kind, with the texts that need escapes.
PropertyMap every_kind() {
  // Besides the kinds themselves, the entries cover the edges of number and text output: both
  // int64 limits, both zeros, NaN, minus infinity, control characters, and a key that itself needs
  // escapes. Lists and maps are nested and include empty ones.
  return map_of({
      {"null", PropertyValue()},
      {"yes", PropertyValue::boolean(true)},
      {"no", PropertyValue::boolean(false)},
      {"small", PropertyValue::integer(std::numeric_limits<std::int64_t>::min())},
      {"big", PropertyValue::integer(std::numeric_limits<std::int64_t>::max())},
      {"zero", PropertyValue::floating(0.0)},
      {"minus zero", PropertyValue::floating(-0.0)},
      {"e16", PropertyValue::floating(1e16)},
      {"tiny", PropertyValue::floating(1.5e-7)},
      {"tenth", PropertyValue::floating(0.1)},
      {"nan", PropertyValue::floating(std::nan(""))},
      {"inf", PropertyValue::floating(-std::numeric_limits<double>::infinity())},
      {"empty", PropertyValue::string("")},
      {"escapes \"\\", PropertyValue::string("a\"b\\c\nd\te\x01\x1f/\x7f")},
      {"unicode é", PropertyValue::string("日本 😀")},
      {"list", value(R"({"List":[{"Integer":1},{"List":[{"String":"x"},"Null"]},{"List":[]}]})")},
      {"map", value(R"({"Map":{"b":{"Integer":1},"a":{"Map":{"c":"Null"}},"e":{"Map":{}}}})")},
      {"date", value(R"({"Date":{"date":"2024-01-02"}})")},
      {"time", value(R"({"Time":{"time":"10:30:00.500","offset":-18000}})")},
      {"local time", value(R"({"LocalTime":{"time":"23:59:59.000000001"}})")},
      {"zoned", value(R"({"DateTime":{"datetime":"2024-03-01T10:00:00+01:00","timezone_name":"Europe/Paris"}})")},
      {"offset", value(R"({"DateTime":{"datetime":"2024-03-01T09:00:00+00:00"}})")},
      {"local", value(R"({"LocalDateTime":{"datetime":"2024-03-01T10:00:00.250"}})")},
      {"duration", value(R"({"Duration":{"months":1,"days":-2,"seconds":3600,"nanos":1500000000}})")},
      {"wide", value(R"({"ExtendedDate":"+1000000-01-01"})")},
      {"wide local", value(R"({"ExtendedLocalDateTime":"-5000000-12-31T23:59:59.25"})")},
  });
}

// The common input of token_text and record_text, which write the elements in the order they stand
// here.
struct Lists {
  std::vector<GraphNode> nodes;
  std::vector<SerializedEdge> edges;
};

// Mixes full records with bare ones: node 1 has neither labels nor properties, and edge 7 has no
// properties. Ids are deliberately not ascending and include 0 and 18446744073709551615, the
// largest 64-bit unsigned value.
Lists sample() {
  Lists l;
  l.nodes.push_back(GraphNode{3, {"Person", "Émile \"x\""}, every_kind()});
  l.nodes.push_back(GraphNode{1, {}, {}});
  l.nodes.push_back(GraphNode{18446744073709551615ull, {"A"}, map_of({{"k", PropertyValue::integer(0)}})});
  l.edges.push_back(SerializedEdge{GraphEdge{7, "KNOWS", {}}, 3, 1});
  l.edges.push_back(SerializedEdge{GraphEdge{0, "LIKES\t", every_kind()}, 1, 18446744073709551615ull});
  return l;
}

// The dump text as the token writer lays it out.
std::string token_text(const Lists& l, JsonLayout layout) {
  // The order of the keys matters, since the result is compared byte for byte with the record
  // writer's text. Moving a member here breaks that comparison even though the JSON would mean the
  // same.
  JsonWriter w(layout);
  w.begin_object();
  w.key("format_version");
  w.uint_value(kDumpFormatVersion);
  w.key("vyn_version");
  // record_text passes a backend and a time but no version, so this literal has to match the
  // version that GraphDumpWriter puts in by itself.
  w.string_value("0.4.6");
  w.key("backend");
  w.string_value("B");
  w.key("created_at");
  w.string_value("T");
  w.key("nodes");
  w.begin_array();
  for (const GraphNode& n : l.nodes) {
    w.begin_object();
    w.key("id");
    w.uint_value(n.id);
    w.key("labels");
    w.begin_array();
    for (const std::string& label : n.labels) w.string_value(label);
    w.end_array();
    w.key("properties");
    write_property_map(w, n.properties);
    w.end_object();
  }
  w.end_array();
  w.key("edges");
  w.begin_array();
  // The edge's own fields sit in an inner "edge" object, with the two node ids beside it in the
  // outer one.
  for (const SerializedEdge& e : l.edges) {
    w.begin_object();
    w.key("edge");
    w.begin_object();
    w.key("id");
    w.uint_value(e.edge.id);
    w.key("rel_type");
    w.string_value(e.edge.rel_type);
    w.key("properties");
    write_property_map(w, e.edge.properties);
    w.end_object();
    w.key("start_id");
    w.uint_value(e.start_id);
    w.key("end_id");
    w.uint_value(e.end_id);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  // A failure is returned as text in place of the dump, in the same form as in record_text, so
  // comparing the two strings also compares the error messages.
  if (!w.finish()) return "(failed: " + w.finish().error() + ")";
  return w.take_text();
}

// The dump text as the record writer puts it together.
std::string record_text(const Lists& l) {
  // Nodes go in before edges, as the layout has them. dump.finish() has to come before w.finish(),
  // which reports whether the whole text was written without error.
  JsonWriter w(JsonLayout::Pretty);
  GraphDumpWriter dump(w, "B", "T");
  for (const GraphNode& n : l.nodes) dump.node(n);
  for (const SerializedEdge& e : l.edges) dump.edge(e);
  dump.finish();
  if (auto done = w.finish(); !done) return "(failed: " + done.error() + ")";
  return w.take_text();
}

TEST(DumpRecordWriter, WritesTheTokenWritersText) {
  const Lists full = sample();
  // The cases include empty lists on either side or both. The failing ones place invalid UTF-8 in
  // a label, a property string and a relationship type: \xff can never occur in UTF-8, \xc3 lacks
  // its second byte, and \xed\xa0\x80 encodes a surrogate.
  const Lists cases[] = {
      full,
      {},
      {full.nodes, {}},
      {{}, full.edges},
      {{GraphNode{1, {"L"}, {}}}, {SerializedEdge{GraphEdge{1, "", {}}, 1, 1}}},
      // Failures: the token writer's text for them.
      {{GraphNode{1, {"bad \xff"}, {}}}, {}},
      {{GraphNode{1, {}, map_of({{"k", PropertyValue::string("\xc3")}})}}, {}},
      {{}, {SerializedEdge{GraphEdge{1, "\xed\xa0\x80", {}}, 1, 1}}},
  };
  for (const Lists& c : cases) EXPECT_EQ(record_text(c), token_text(c, JsonLayout::Pretty));
}

// Two dumps hold the same records and header.
void expect_same(const GraphDump& a, const GraphDump& b, std::string_view text) {
  EXPECT_EQ(a.format_version, b.format_version) << text;
  EXPECT_EQ(a.vyn_version, b.vyn_version) << text;
  EXPECT_EQ(a.backend, b.backend) << text;
  EXPECT_EQ(a.created_at, b.created_at) << text;
  // Records are compared by their written text, because a plain == on doubles would call a NaN
  // different from itself and take -0.0 for 0.0.
  EXPECT_EQ(record_text({a.nodes, a.edges}), record_text({b.nodes, b.edges})) << text;
}

// Opens an object with the four header members and closes it after `rest`, which supplies the
// remaining members without outer braces. A case can thus leave out "edges" or repeat
// "format_version".
std::string header(std::string_view rest) {
  return std::string(R"({"format_version":1,"vyn_version":"0.4.6","backend":"X","created_at":"t",)") +
         std::string(rest) + "}";
}

// Wraps one node's JSON in an otherwise complete dump with no edges, so that a fault in the node
// is the sole fault of the text.
std::string with_node(std::string_view node) { return header(R"("nodes":[)" + std::string(node) + R"(],"edges":[])"); }
// Goes one level further in: the argument is the whole properties object of a node with id 1 and
// no labels.
std::string with_properties(std::string_view props) {
  return with_node(R"({"id":1,"labels":[],"properties":)" + std::string(props) + "}");
}

// No text is listed with an expected result: check() takes the exact reader's answer as the
// standard, so a new case needs just its text.
std::vector<std::string> texts() {
  const std::string canonical = token_text(sample(), JsonLayout::Pretty);
  // Several numbers sit just past a limit: 18446744073709551616 is one above the largest uint64,
  // 9223372036854775808 one above the largest int64, 1e400 is too large for a double and 1e-400
  // too small for a nonzero one. An offset of 86400 is a full day in seconds.
  std::vector<std::string> t = {
      canonical,
      token_text(sample(), JsonLayout::Compact),
      token_text({}, JsonLayout::Pretty),
      // Other white space, member orders, forms the writer never uses.
      "\r\n\t " + canonical + "\n\t\r ",
      header(R"("edges":[],"nodes":[{"properties":{},"labels":["B","A","B"],"id":5}])"),
      header(R"("nodes":[],"edges":[{"end_id":2,"start_id":1,"edge":{"properties":{},"rel_type":"R","id":1}}])"),
      header(R"("nodes":[[1,[],{}]],"edges":[[[1,"R",{}],1,1]])"),
      header(R"("nodes":[{"id":1,"labels":[],"properties":{},"new":[1,{"x":null}]}],"edges":[],"more":true)"),
      header(R"("format_version":2,"nodes":[],"edges":[])"),
      with_node(R"({"id":18446744073709551615,"labels":["\u0041","\ud83d\ude00","é"],"properties":{}})"),
      with_node(R"({"id":1,"labels":["a0","a1","a2","a3","a4","a5","a6","a7","a8","a9","a10","a11","a12","a13",)"
                R"("a14","a15","a16","a3","a17","a16","a17"],"properties":{}})"),
      with_properties(R"({"a":{"Integer":1},"b":{"Integer":2},"a":{"Integer":3}})"),
      with_properties(R"({"\u0061":{"\u0049nteger":-0},"b":{"Null":null},"c":"Null","d":{"Float":2}})"),
      with_properties(R"({"f":{"Float":1e-400},"g":{"Float":-1E+2},"h":{"Float":0.000001}})"),
      with_properties(R"({"s":{"String":"tab\tin \"quotes\" \/ \u00e9"}})"),
      with_properties(R"({"d":{"Date":["2024-01-02"]},"t":{"DateTime":{"timezone_name":null,"datetime":"2024-03-01T10:00:00Z"}}})"),
      // Faults.
      "",
      "{",
      "\xef\xbb\xbf" + canonical,
      canonical + " x",
      canonical.substr(0, canonical.size() / 2),
      canonical.substr(0, canonical.size() - 1),
      header(R"("nodes":[],"edges":[],)"),
      header(R"("nodes":[],"edges":[],"nodes":[])"),
      header(R"("nodes":[])"),
      header(R"("nodes":[{"id":1,"labels":[]}],"edges":[])"),
      with_node(R"({"id":01,"labels":[],"properties":{}})"),
      with_node(R"({"id":1.0,"labels":[],"properties":{}})"),
      with_node(R"({"id":-1,"labels":[],"properties":{}})"),
      with_node(R"({"id":18446744073709551616,"labels":[],"properties":{}})"),
      with_node(R"({"id":1,"labels":["\ud800"],"properties":{}})"),
      with_node(R"({"id":1,"labels":["\udc00x"],"properties":{}})"),
      with_node("{\"id\":1,\"labels\":[\"\xc3\x28\"],\"properties\":{}}"),
      with_node("{\"id\":1,\"labels\":[\"a\x01\"],\"properties\":{}}"),
      with_node(R"({"id":1,"labels":["\x"],"properties":{}})"),
      with_node(R"({"id":1,"labels":[1],"properties":{}})"),
      with_node(R"({"id":1,"labels":["A",],"properties":{}})"),
      with_properties(R"({"i":{"Integer":9223372036854775808}})"),
      with_properties(R"({"i":{"Integer":2.0}})"),
      with_properties(R"({"i":{"Integer":1,"x":2}})"),
      with_properties(R"({"f":{"Float":1e400}})"),
      with_properties(R"({"f":{"Float":"1"}})"),
      with_properties(R"({"f":{"Float":)" + std::string(5000, '1') + "}}"),
      with_properties(R"({"n":{"Null":{}}})"),
      with_properties(R"({"n":"Integer"})"),
      with_properties(R"({"n":{"Foo":1}})"),
      with_properties(R"({"n":{}})"),
      with_properties(R"({"b":{"Bool":truex}})"),
      with_properties(R"({"l":{"List":[1]}})"),
      with_properties(R"({"t":{"Time":{"time":"10:00:00","offset":86400}}})"),
  };
  return t;
}

// Hands its text out a few bytes at a time.
class TrickleSource : public JsonSource {
 public:
  // Keeps a view and no copy, so the text must outlive the source.
  explicit TrickleSource(std::string_view text) : rest_(text) {}
  // Gives at most seven bytes per call and 0 once the text is used up, which marks the end. A
  // 16-byte text arrives as 7, 7, 2, then 0. The 20 digits of the largest id therefore need at
  // least three calls, so a token is regularly split between reads.
  std::expected<std::size_t, std::string> read(char* buf, std::size_t cap) override {
    const std::size_t n = std::min({cap, rest_.size(), std::size_t{7}});
    std::memcpy(buf, rest_.data(), n);
    rest_.remove_prefix(n);
    return n;
  }

 private:
  // The part not yet handed out; it shrinks from the front, so a source serves for a single pass.
  std::string_view rest_;
};

// Gives each test a temporary directory and the check() that compares the readers on one text. The
// directory is made before the test and removed after it, also when an assertion has failed.
class DumpReaders : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's files.
    dir_ = std::filesystem::temp_directory_path() / ("vyn-scan-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The fast reader and load_graph_dump against the exact reader.
  void check(const std::string& text) {
    // The exact reader runs first, and its result, be it a dump or an error, is what the other
    // readers are measured against.
    JsonReader r(text);
    auto exact = read_graph_dump(r);
    // An empty result means the fast reader gave up, which is allowed and not checked further. If
    // it does return a dump, the assertion must precede expect_same, which dereferences `exact`. A
    // failed ASSERT leaves check() but not the calling test, so a loop there goes on to its next
    // text.
    if (auto fast = scan_graph_dump(text)) {
      ASSERT_TRUE(exact) << "fast reader took what the exact one refuses: " << exact.error().to_string() << "\n" << text;
      expect_same(*fast, *exact, text);
    }
    // The same text in small pieces may be given up where the whole text was not, so this result
    // too is compared with the exact reader and not with the first one.
    TrickleSource trickle(text);
    if (auto fast = scan_graph_dump(trickle)) {
      ASSERT_TRUE(exact) << "fast reader took what the exact one refuses: " << exact.error().to_string() << "\n" << text;
      expect_same(*fast, *exact, text);
    }
    const std::string path = (dir_ / "d.json").string();
    {
      // The inner block closes the stream, which flushes the text before load_graph_dump opens the
      // file. Binary mode keeps line breaks and stray bytes as they are, and trunc drops the text
      // of the previous check.
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << text;
    }
    auto loaded = load_graph_dump(path);
    // Unlike the fast reader, load_graph_dump may not give up: it has to succeed exactly when the
    // exact reader does.
    ASSERT_EQ(loaded.has_value(), exact.has_value()) << text;
    if (exact) {
      expect_same(*loaded, *exact, text);
    } else {
      EXPECT_EQ(loaded.error().to_string(),
                "Internal error: Failed to deserialize graph dump: " + exact.error().to_string());
    }
  }

  // Set in SetUp; successive checks in one test overwrite the same d.json in it.
  std::filesystem::path dir_;
};

TEST_F(DumpReaders, FastReaderAgreesWithTheExactOne) {
  for (const std::string& text : texts()) check(text);
}

TEST_F(DumpReaders, WritersLayoutIsReadByTheFastReader) {
  // The fast reader would be no use if it gave the files it is for up.
  for (JsonLayout layout : {JsonLayout::Pretty, JsonLayout::Compact}) {
    // check() would also pass if the fast reader gave up, so success is demanded here for both
    // layouts.
    EXPECT_TRUE(scan_graph_dump(token_text(sample(), layout)));
  }
}

TEST_F(DumpReaders, FilesOfManyWindowsAndRecordsLongerThanOne) {
  // The reader takes a file a megabyte at a time: records across the
  // window's edges, and one record of several megabytes.
  Lists l;
  // Edge i runs from node i to node 40001 - i, so edge 1 joins 1 to 40000 and edge 40000 joins
  // 40000 to 1; both ends always exist.
  for (std::uint64_t i = 1; i <= 40000; ++i) {
    l.nodes.push_back(GraphNode{i, {"N"}, map_of({{"i", PropertyValue::integer(static_cast<std::int64_t>(i))}})});
    l.edges.push_back(SerializedEdge{GraphEdge{i, "R", {}}, i, 40001 - i});
  }
  // Index 20000 is the node with id 20001, about halfway through the nodes. Its string has 3 << 20
  // = 3145728 characters, so the record is longer than a window and has ordinary records on both
  // sides.
  l.nodes[20000].properties.insert_or_assign("long", PropertyValue::string(std::string(3 << 20, 'x')));
  const std::string text = token_text(l, JsonLayout::Pretty);
  // Guards the test's own premise: if the written form became smaller than 8 MiB, this would fail
  // instead of quietly covering fewer windows.
  ASSERT_GT(text.size(), std::size_t{8} << 20);
  check(text);
  TrickleSource trickle(text);
  // A fresh source is needed because reading uses one up. Here giving up counts as a failure, even
  // with records spread over many small reads.
  EXPECT_TRUE(scan_graph_dump(trickle));
  // Cut off inside a record of a later window.
  check(text.substr(0, text.size() - (1 << 20)));
}

TEST_F(DumpReaders, NestingLimitIsTheDocumentsAroundAValue) {
  // A node's property value stands inside four containers; each list
  // level adds two, a Null in its object one. The deepest the exact reader
  // takes, and one level more.
  const std::size_t levels = (kMaxJsonDepth - 4) / 2;
  // Suppose the limit were 128: levels would be 62, and 4 + 2 * 62 = 128 containers, so the string
  // form just fits while the object form reaches 129. The readers must agree on both sides of that
  // border.
  for (std::string_view innermost : {"\"Null\"", R"({"Null":null})"}) {
    std::string v;
    for (std::size_t i = 0; i < levels; ++i) v += R"({"List":[)";
    v += innermost;
    for (std::size_t i = 0; i < levels; ++i) v += "]}";
    check(with_properties(R"({"deep":)" + v + "}"));
  }
}

}  // namespace
}  // namespace vyn
