// Dump files: the exact text of a small dump, every reader error with a
// cut-off or damaged file, the store round trip with fresh ids, and the
// crash safety of the atomic writer.
#include "vyn/persistence/graph_dump.h"

#include <gtest/gtest.h>
#include <re2/re2.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "vyn/graph/property_graph.h"
#include "vyn/persistence/file_io.h"
#include "vyn/persistence/store_dump.h"

namespace vyn {
namespace {

namespace fs = std::filesystem;

// Saves small graphs to a scratch directory, reads the files back and checks text, errors and
// rebuilt stores. The fixture gives each test an empty directory of its own and helpers to read,
// overwrite and list what lies in it. One group of tests goes through real files; another feeds
// text straight to the record reader, so that error columns can be worked out by hand. The rest
// turn a loaded or hand-made dump into a fresh store, where ids are handed out anew. Tests that
// arm a write failure rely on the fixture to disarm it afterwards.
class DumpFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep apart tests that run at the same time in separate
    // processes or one after another in the same one.
    dir_ = fs::temp_directory_path() /
           ("vyn-dump-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A process id can come round again, so a directory left by a run that died is emptied first;
    // otherwise its files would show up in files().
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // Armed failures live outside the fixture. If a test stops at a failed ASSERT before its
    // failure has fired, the next test in this process would otherwise inherit it.
    clear_injected_failures();
    fs::remove_all(dir_);
  }
  std::string path(const char* name) const { return (dir_ / name).string(); }
  static std::string read(const std::string& p) {
    // Binary mode keeps the bytes as they are on disk, which the exact text comparison needs.
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void write(const std::string& p, std::string_view text) {
    // Truncation matters when a shorter text replaces a longer one; without it the tail of the old
    // content would stay. The stream closes when the function returns, so the next load sees the
    // whole text.
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
  }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted to compare equal to a
    // fixed list. Comparing the whole list is what exposes a leftover temporary file, whatever its
    // name.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

// Two nodes, one relationship: the smallest dump with every record.
void small_graph(PropertyGraph& g) {
  const std::string person[] = {"Person"};
  PropertyMap ann;
  ann.insert_or_assign("name", PropertyValue::string("Ann"));
  // Name goes in before age, and the expected text has them in that order, so the dump must follow
  // insertion order and not sort the keys.
  ann.insert_or_assign("age", PropertyValue::integer(42));
  ASSERT_TRUE(g.create_node(person, std::move(ann)));
  ASSERT_TRUE(g.create_node({}, {}));
  PropertyMap since;
  since.insert_or_assign("w", PropertyValue::floating(1.5));
  // The endpoints 1 and 2 are the ids the new graph gave the two nodes above, counting from 1 in
  // order of creation. An ASSERT that fails here only leaves this helper; the calling test goes on
  // with an incomplete graph.
  ASSERT_TRUE(g.create_relationship(1, 2, "KNOWS", std::move(since)));
}

// Two-space pretty layout, with empty lists and maps kept on one line and no newline after the
// last brace. The creation time differs on each run, so a placeholder stands in its position and
// the test puts the same placeholder into the real text.
constexpr const char kSmallDump[] = R"({
  "format_version": 1,
  "vyn_version": "0.4.6",
  "backend": "PropertyGraph",
  "created_at": "<time>",
  "nodes": [
    {
      "id": 1,
      "labels": [
        "Person"
      ],
      "properties": {
        "name": {
          "String": "Ann"
        },
        "age": {
          "Integer": 42
        }
      }
    },
    {
      "id": 2,
      "labels": [],
      "properties": {}
    }
  ],
  "edges": [
    {
      "edge": {
        "id": 1,
        "rel_type": "KNOWS",
        "properties": {
          "w": {
            "Float": 1.5
          }
        }
      },
      "start_id": 1,
      "end_id": 2
    }
  ]
})";

TEST_F(DumpFiles, ExactTextOfASmallDump) {
  PropertyGraph g;
  small_graph(g);
  ASSERT_TRUE(save_store_dump(path("g.json"), "PropertyGraph", g));
  std::string text = read(path("g.json"));
  // Accepts a fraction of no digits or exactly 3, 6 or 9, and only the offset +00:00, so a stamp
  // in local time fails. The one capture group leaves out the quotes, which therefore stay in the
  // text after the replacement.
  const RE2 stamp(R"re("created_at": "(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(?:\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")re");
  std::string time;
  ASSERT_TRUE(RE2::PartialMatch(text, stamp, &time)) << text;
  text.replace(text.find(time), time.size(), "<time>");
  EXPECT_EQ(text, kSmallDump);
  // Only the target may remain: a temporary file used during the save has to be gone once it
  // succeeds.
  EXPECT_EQ(files(), std::vector<std::string>{"g.json"});
}

TEST_F(DumpFiles, EmptyGraphAndListsRoundTrip) {
  PropertyGraph empty;
  ASSERT_TRUE(save_store_dump(path("e.json"), "PyGraph", empty));
  // Pins the layout of empty lists: the brackets stay together on the key's line and are not
  // spread over two lines.
  EXPECT_NE(read(path("e.json")).find("\"nodes\": [],\n  \"edges\": []\n}"), std::string::npos);
  auto dump = load_graph_dump(path("e.json"));
  ASSERT_TRUE(dump) << dump.error().to_string();
  EXPECT_EQ(dump->backend, "PyGraph");
  EXPECT_EQ(dump->vyn_version, "0.4.6");
  EXPECT_TRUE(dump->nodes.empty());
  EXPECT_TRUE(dump->edges.empty());

  // NaN has no JSON number, so it travels as null and must come back as NaN. The check below uses
  // isnan because NaN never compares equal to itself.
  std::vector<GraphNode> nodes = {{7, {"A", "B"}, PropertyMap{{"x", PropertyValue::floating(std::nan(""))}}}};
  // A relationship with id 3 from node 7 to itself. Saving and loading lists keeps ids as they
  // are, so 7 and 3 are expected back; renumbering happens only when a store is built.
  std::vector<SerializedEdge> edges = {{{3, "R", {}}, 7, 7}};
  ASSERT_TRUE(save_graph_dump(path("l.json"), "Community", nodes, edges));
  auto back = load_graph_dump(path("l.json"));
  ASSERT_TRUE(back) << back.error().to_string();
  ASSERT_EQ(back->nodes.size(), 1u);
  EXPECT_EQ(back->nodes[0].id, 7u);
  EXPECT_EQ(back->nodes[0].labels, (std::vector<std::string>{"A", "B"}));
  EXPECT_TRUE(std::isnan(back->nodes[0].properties.find("x")->as_float()));
  ASSERT_EQ(back->edges.size(), 1u);
  EXPECT_EQ(back->edges[0].edge.id, 3u);
  EXPECT_EQ(back->edges[0].start_id, 7u);
}

std::string load_error(std::string_view text) {
  // Parses from memory, so the columns in the expected errors count from the start of the given
  // text. No separate end check is needed, since read_graph_dump itself reports trailing
  // characters. A text that is read by mistake yields "(read)", which matches no expected error.
  JsonReader r(text);
  auto d = read_graph_dump(r);
  return d ? "(read)" : d.error().to_string();
}

// These 71 characters set the columns in the error table. With the opening brace and the nodes key
// the value of nodes starts at column 82, and with empty nodes the value of edges starts at column
// 93. A change to this text shifts the expected columns of each case built with doc().
constexpr const char kHeader[] = R"("format_version":1,"vyn_version":"0.4.6","backend":"X","created_at":"t")";

std::string doc(std::string_view nodes, std::string_view edges) {
  return std::string("{") + kHeader + ",\"nodes\":" + std::string(nodes) + ",\"edges\":" + std::string(edges) + "}";
}

// The column tells how far the reader had got. A value of the wrong kind is reported at its first
// character: the label string "A" starts at column 100. A number of the right kind but a bad value
// is reported just past its last digit: 1.0 fills columns 89 to 91 and the error says 92. A
// missing field is noticed only after the closing brace, and a repeated one before its second
// value is read.
TEST_F(DumpFiles, ReaderErrors) {
  // The text is a std::string because many cases are put together by doc() at run time. 4294967296
  // is 2 to the power 32, the first integer that no longer fits the u32 version field.
  const struct {
    std::string text;
    const char* error;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 1"},
      {"[]", "invalid length 0, expected struct GraphDump with 6 elements at line 1 column 3"},
      {"5", "invalid type: number, expected struct GraphDump at line 1 column 1"},
      {R"({"format_version":1})", "missing field `vyn_version` at line 1 column 21"},
      {doc("[]", "[]") + " x", "trailing characters at line 1 column 97"},
      {doc(R"([{"id":1,"labels":[],"properties":{},"id":2}])", "[]"), "duplicate field `id` at line 1 column 124"},
      {doc(R"([{"id":1.0,"labels":[],"properties":{}}])", "[]"),
       "invalid type: floating point `1.0`, expected u64 at line 1 column 92"},
      {doc(R"([{"id":-1,"labels":[],"properties":{}}])", "[]"),
       "invalid value: integer `-1`, expected u64 at line 1 column 91"},
      {doc(R"([{"id":1,"labels":"A","properties":{}}])", "[]"),
       "invalid type: string, expected a sequence at line 1 column 100"},
      {doc(R"([{"id":1,"labels":[1],"properties":{}}])", "[]"),
       "invalid type: number, expected a string at line 1 column 101"},
      {doc("[]", R"([{"edge":{"id":1,"rel_type":"R"},"start_id":1,"end_id":2}])"),
       "missing field `properties` at line 1 column 125"},
      {doc("[]", R"([{"edge":[1,"R",{}],"start_id":1}])"), "missing field `end_id` at line 1 column 126"},
      {doc("[]", R"(["x"])"), "invalid type: string, expected struct SerializedEdge at line 1 column 94"},
      {R"({"format_version":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 29"},
  };
  for (const auto& c : cases) EXPECT_EQ(load_error(c.text), c.error) << c.text;
}

TEST_F(DumpFiles, ForgivingReaderForms) {
  // Unknown members anywhere, any member order, array records, another
  // format version and backend, repeated labels.
  const std::string text = R"({"extra":{"deep":[1,2,{"x":null}]},"edges":[[{"rel_type":"R","id":9,"properties":{},"new":1},2,1]],
    "nodes":[{"properties":{},"labels":["A","A","B"],"id":2,"more":true},[1,[],{}]],
    "created_at":"whenever","backend":"Other","vyn_version":"9","format_version":2})";
  JsonReader r(text);
  auto dump = read_graph_dump(r);
  ASSERT_TRUE(dump) << dump.error().to_string();
  EXPECT_EQ(dump->format_version, 2u);
  ASSERT_EQ(dump->nodes.size(), 2u);
  // A repeated label is dropped and the first occurrence keeps its position, so A, A, B becomes A,
  // B.
  EXPECT_EQ(dump->nodes[0].labels, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(dump->edges[0].edge.id, 9u);
  // In an array record position decides the field: relationship, then start, then end, so 2 is the
  // start. The relationships also come before the nodes in this text, which shows that the reader
  // does not look up endpoints while parsing.
  EXPECT_EQ(dump->edges[0].start_id, 2u);
}

TEST_F(DumpFiles, EveryCutOfAFileFailsCleanly) {
  PropertyGraph g;
  small_graph(g);
  ASSERT_TRUE(save_store_dump(path("g.json"), "PropertyGraph", g));
  const std::string text = read(path("g.json"));
  // Each proper prefix is tried, from the empty file to the text without its last character. Even
  // that longest one must fail, which works only because the dump ends with its closing brace; a
  // final newline would make the last cut a complete document.
  for (std::size_t n = 0; n < text.size(); ++n) {
    write(path("cut.json"), std::string_view(text).substr(0, n));
    auto dump = load_graph_dump(path("cut.json"));
    ASSERT_FALSE(dump) << n;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The rest of the message depends on where the cut fell.
    EXPECT_EQ(dump.error().to_string().rfind("Internal error: Failed to deserialize graph dump: ", 0), 0u)
        << dump.error().to_string();
  }
  // Flipping any single byte either still reads or fails with a clear error.
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string damaged = text;
    // The dump is plain ASCII, so this sets the top bit and makes a byte that cannot stand alone
    // in UTF-8: an opening brace, 0x7B, becomes 0xFB.
    damaged[i] = static_cast<char>(damaged[i] ^ 0x80);
    JsonReader r(damaged);
    auto dump = read_graph_dump(r);
    // Both outcomes pass; the loop is there to show that the reader returns for each damaged text
    // and gives a message when it refuses one.
    if (!dump) {
      EXPECT_FALSE(dump.error().message.empty());
    }
  }
}

TEST_F(DumpFiles, OpenAndCreateFailures) {
  auto missing = load_graph_dump(path("none.json"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(),
            "Internal error: Failed to open file: No such file or directory (os error 2)");
  PropertyGraph g;
  // Missing parent directories are not created by a save; the system's "no such file" error comes
  // through.
  auto no_dir = save_store_dump(path("no/such/dir.json"), "PropertyGraph", g);
  ASSERT_FALSE(no_dir);
  EXPECT_EQ(no_dir.error().to_string(),
            "Internal error: Failed to create file: No such file or directory (os error 2)");
  // The target is the scratch directory itself, so the save has to report that it is a directory
  // and not replace it.
  auto is_dir = save_store_dump(dir_.string(), "PropertyGraph", g);
  ASSERT_FALSE(is_dir);
  EXPECT_EQ(is_dir.error().to_string(), "Internal error: Failed to create file: Is a directory (os error 21)");
}

TEST_F(DumpFiles, FailedSaveLeavesTheOldFileAndNoTemporaryFile) {
  PropertyGraph g;
  small_graph(g);
  const std::string target = path("g.json");
  write(target, "old content");
  for (FailurePoint point : {FailurePoint::Write, FailurePoint::Sync, FailurePoint::Rename}) {
    // Armed once per round and not disarmed here. The save after the loop has to succeed, so each
    // failure must be used up by the save it breaks.
    inject_failure(point);
    auto saved = save_store_dump(target, "PropertyGraph", g);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().to_string(),
              "Internal error: Failed to serialize graph dump: " + injected_failure_text(point));
    // Holds for a failed rename too, the last of the three points: until the rename succeeds,
    // readers of the target see the old bytes in full.
    EXPECT_EQ(read(target), "old content");
    EXPECT_EQ(files(), std::vector<std::string>{"g.json"});
  }
  // The same target is saved once more to show that the failures left nothing behind that blocks a
  // later save.
  ASSERT_TRUE(save_store_dump(target, "PropertyGraph", g));
  EXPECT_TRUE(load_graph_dump(target));
  EXPECT_EQ(files(), std::vector<std::string>{"g.json"});
}

TEST_F(DumpFiles, TooDeepValueIsRefusedBeforeTheTargetChanges) {
  PropertyGraph g;
  PropertyValue deep = PropertyValue::integer(1);
  // Each list costs two JSON levels, the variant object and its array. 1048576 / 2 = 524288 lists
  // therefore use up the whole limit, and the innermost integer's own object goes past it, even
  // before the levels of the dump around the value are counted.
  for (std::size_t i = 0; i < kMaxJsonDepth / 2; ++i) deep = PropertyValue::list({std::move(deep)});
  // The store takes the value without complaint; the depth limit belongs to the JSON form and
  // shows only when the graph is saved.
  ASSERT_TRUE(g.create_node({}, PropertyMap{{"deep", std::move(deep)}}));
  const std::string target = path("g.json");
  write(target, "old content");
  auto saved = save_store_dump(target, "PropertyGraph", g);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().to_string(),
            "Internal error: Failed to serialize graph dump: value nested deeper than 1048576 levels of arrays and "
            "objects");
  EXPECT_EQ(read(target), "old content");
  EXPECT_EQ(files(), std::vector<std::string>{"g.json"});
}

TEST_F(DumpFiles, StoreRoundTripRenumbers) {
  // Nodes 1, 3, 4 (2 deleted) with a relationship from 3 to 4.
  PropertyGraph g;
  const std::string labels[] = {"L"};
  // Property i starts out equal to the node's id, so a node can still be recognised after it has
  // been given another id.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(g.create_node(labels, PropertyMap{{"i", PropertyValue::integer(i + 1)}}));
  ASSERT_TRUE(g.delete_node(2));
  ASSERT_TRUE(g.create_relationship(3, 4, "R", {}));
  ASSERT_TRUE(save_store_dump(path("g.json"), "PropertyGraph", g));
  auto dump = load_graph_dump(path("g.json"));
  ASSERT_TRUE(dump);
  PropertyGraph back;
  // The dump is moved in and must not be used afterwards.
  ASSERT_TRUE(build_store_from_dump(std::move(*dump), back));
  EXPECT_EQ(back.node_count(), 3u);
  EXPECT_EQ(back.edge_count(), 1u);
  auto ends = back.relationship_endpoints(1);
  ASSERT_TRUE(ends);
  // The surviving nodes 1, 3 and 4 become 1, 2 and 3, so the relationship from 3 to 4 now runs
  // from 2 to 3.
  EXPECT_EQ(*ends, (std::pair<NodeId, NodeId>{2, 3}));
  // Checks that the contents moved with the number: node 2 of the new store carries i = 3 and so
  // is the former node 3. The lookup goes through the new store's own symbols.
  EXPECT_EQ(*find_property(back.symbols(), back.get_node(2)->properties, "i"), PropertyValue::integer(3));
}

TEST_F(DumpFiles, UnsortedAndSparseIdsAndMissingEndpoints) {
  GraphDump dump;
  // New ids follow the ascending order of the file's ids and not their order in the list: 0
  // becomes 1, 5 becomes 2 and 900000000000 becomes 3. The relationship from 0 to the largest id
  // therefore has endpoints 1 and 3. Zero is an ordinary id in a file.
  dump.nodes = {{900'000'000'000, {}, {}}, {5, {}, {}}, {0, {}, {}}};
  dump.edges = {{{1, "R", {}}, 0, 900'000'000'000}};
  PropertyGraph g;
  // A copy is passed because the same nodes serve again for the failing build below.
  ASSERT_TRUE(build_store_from_dump(GraphDump(dump), g));
  EXPECT_EQ(*g.relationship_endpoints(1), (std::pair<NodeId, NodeId>{1, 3}));

  // Neither end exists, and the error names 77, so the start is looked up before the end.
  dump.edges = {{{1, "R", {}}, 77, 78}};
  PropertyGraph h;
  auto failed = build_store_from_dump(std::move(dump), h);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().stage, DumpRestoreError::Stage::Relationship);
  EXPECT_EQ(failed.error().error.to_string(), "Node not found: 77");
}

// A file that names a node or relationship id twice is refused before
// anything is built, whichever way it is restored.
struct StrictCase {
  // Also becomes the last part of the test's name, so it must be unique and hold only characters
  // GoogleTest allows there.
  std::string name;
  std::vector<GraphNode> nodes;
  std::vector<SerializedEdge> edges;
  // Tells a file refused as a whole from one whose relationship could not be created.
  DumpRestoreError::Stage stage;
  std::string error;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// StrictCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const StrictCase& c, std::ostream* os) { *os << c.name; }

class StrictFiles : public ::testing::TestWithParam<StrictCase> {};

TEST_P(StrictFiles, AreRefusedNamingTheId) {
  const StrictCase& c = GetParam();
  PropertyGraph fresh;
  // Only the lists are filled in; the header fields keep their defaults. The parameter is const,
  // so the dump gets copies of both lists.
  auto built = build_store_from_dump(GraphDump{.nodes = c.nodes, .edges = c.edges}, fresh);
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().stage, c.stage);
  EXPECT_EQ(built.error().error.to_string(), c.error);
  // An empty store is promised only for duplicate ids, which are found before building starts. A
  // dangling end comes to light while relationships are being created, and the test makes no claim
  // about the nodes then.
  if (c.stage == DumpRestoreError::Stage::File) {
    EXPECT_EQ(fresh.node_count(), 0u);
  }
}

// The duplicates are not neighbours, so comparing each record with the one before it would miss
// them: nodes 3, 7, 3 and relationships 9, 4, 9. The second relationship 9 also has another type
// and other ends, which shows that the id alone decides. In the last case the start, 1, exists and
// only the end, 6, is missing.
INSTANTIATE_TEST_SUITE_P(
    Dumps, StrictFiles,
    ::testing::Values(
        StrictCase{"DuplicateNode", {{3, {}, {}}, {7, {}, {}}, {3, {}, {}}}, {}, DumpRestoreError::Stage::File,
                   "Internal error: Failed to deserialize graph dump: duplicate node id 3"},
        StrictCase{"DuplicateRelationship",
                   {{1, {}, {}}, {2, {}, {}}},
                   {{{9, "R", {}}, 1, 2}, {{4, "R", {}}, 2, 1}, {{9, "S", {}}, 1, 1}},
                   DumpRestoreError::Stage::File,
                   "Internal error: Failed to deserialize graph dump: duplicate relationship id 9"},
        StrictCase{"DanglingEnd", {{1, {}, {}}}, {{{1, "R", {}}, 1, 6}}, DumpRestoreError::Stage::Relationship,
                   "Node not found: 6"}),
    [](const ::testing::TestParamInfo<StrictCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vyn
