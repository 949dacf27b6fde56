// Log lines: the exact written text, a round trip of every operation kind,
// and the reader's refusals; the log file's counting, truncation and
// cut-back after a failed write.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "vyn/persistence/file_io.h"
#include "vyn/persistence/wal.h"

namespace vyn {
namespace {

// A key given twice keeps its last value, since insert_or_assign overwrites.
PropertyMap props(std::initializer_list<std::pair<std::string, PropertyValue>> items) {
  PropertyMap m;
  for (auto& [k, v] : items) m.insert_or_assign(k, v);
  return m;
}

TEST(WalLine, ExactTextOfTheExampleLine) {
  // The properties are expected as name before age, the order of insertion and not the
  // alphabetical one. Values carry their type as a tag, so 30 is written as {"Integer":30} and not
  // as a bare number.
  WalEntry e{1, "2026-03-02T09:41:07.042Z",
             wal_op::CreateNode{1, {"Person"}, props({{"name", PropertyValue::string("Alice")},
                                                       {"age", PropertyValue::integer(30)}})}};
  EXPECT_EQ(serialize_wal_entry(e),
            R"({"lsn":1,"ts":"2026-03-02T09:41:07.042Z","op":"CreateNode","data":{"id":1,"labels":["Person"],)"
            R"("properties":{"name":{"String":"Alice"},"age":{"Integer":30}}}})");
  WalEntry empty{2, "t", wal_op::CreateNode{2, {}, {}}};
  EXPECT_EQ(serialize_wal_entry(empty),
            R"({"lsn":2,"ts":"t","op":"CreateNode","data":{"id":2,"labels":[],"properties":{}}})");
}

TEST(WalLine, DataBeforeOpReadsAsTheWrittenForm) {
  // `data` comes before `op` here, so its members must be kept until the operation is known. The
  // unknown member x is skipped, and an op given as a one-key object counts as its key:
  // {"AddLabel":{}} reads as "AddLabel".
  auto e = deserialize_wal_entry(R"({"data":{"id":4,"label":"L"},"x":[1],"op":{"AddLabel":{}},"lsn":9,"ts":"t"})");
  ASSERT_TRUE(e) << e.error().to_string();
  EXPECT_EQ(serialize_wal_entry(*e), R"({"lsn":9,"ts":"t","op":"AddLabel","data":{"id":4,"label":"L"}})");
}

TEST(WalLine, EveryKindRoundTrips) {
  // The second label holds a newline, a quote, a backslash and the byte 0x01, which must be
  // escaped for the entry to stay on one line and parse again.
  const WalOp ops[] = {
      wal_op::CreateNode{1, {"A", "A\n\"\\\x01"}, props({{"k", PropertyValue::boolean(true)}})},
      wal_op::CreateRelationship{2, 3, 4, "R", props({{"w", PropertyValue::floating(0.5)}})},
      wal_op::DeleteNode{5},
      wal_op::DeleteRelationship{6},
      wal_op::SetNodeProperty{7, "k", PropertyValue::string("v")},
      wal_op::SetEdgeProperty{8, "k", PropertyValue::null()},
      wal_op::RemoveNodeProperty{9, "k"},
      wal_op::RemoveEdgeProperty{10, "k"},
      wal_op::AddLabel{11, "L"},
      wal_op::RemoveLabel{12, "L"},
  };
  for (const WalOp& op : ops) {
    const std::string text = serialize_wal_entry(WalEntry{3, "ts", op});
    auto back = deserialize_wal_entry(text);
    ASSERT_TRUE(back) << text << ": " << back.error().to_string();
    // Equal texts alone would miss two kinds written under one name, such as DeleteNode and
    // DeleteRelationship, which are both built from one number; the variant index tells them
    // apart.
    EXPECT_EQ(back->op.index(), op.index());
    EXPECT_EQ(serialize_wal_entry(*back), text);
  }
}

TEST(WalLine, ReaderRefusals) {
  const struct {
    const char* line;
    const char* error;
  } cases[] = {
      {"[1]", "expected struct WalEntry"},
      {R"({"lsn":1,"ts":"","op":"DeleteNode","data":null})", "expected struct variant WalOp::DeleteNode"},
      {R"({"lsn":1,"ts":"","op":"deleteNode","data":{"id":1}})", "unknown variant `deleteNode`, expected one of"},
      {R"({"lsn":1,"ts":"","op":{},"data":{"id":1}})", "expected map with a single key"},
      {R"({"lsn":1,"ts":"","op":"DeleteNode","data":{}})", "missing field `id`"},
      {R"({"lsn":1,"ts":"","op":"DeleteNode","data":{"id":1,"id":2}})", "duplicate field `id`"},
      {R"({"lsn":1,"op":"DeleteNode","data":{"id":1}})", "missing field `ts`"},
      {R"({"lsn":1,"ts":"","data":{"id":1}})", "missing field `op`"},
      {R"({"lsn":1,"ts":"","op":"DeleteNode"})", "missing field `data`"},
      {R"({"lsn":1,"ts":"","op":"DeleteNode","data":{"id":1}}x)", "trailing"},
      // The entry's own members come first, then the operation, then what follows.
      {R"({"op":"nope","ts":""})", "missing field `lsn`"},
      {R"({"data":{"id":1},"lsn":1,"ts":"","data":{},"op":"DeleteNode"})", "duplicate field `data`"},
      {R"({"lsn":1,"ts":"","op":"Bad","data":{"id":1}} x)", "unknown variant `Bad`"},
  };
  for (const auto& c : cases) {
    auto r = deserialize_wal_entry(c.line);
    ASSERT_FALSE(r) << c.line;
    EXPECT_NE(r.error().to_string().find(c.error), std::string::npos) << c.line << ": " << r.error().to_string();
  }
}

class WalFile : public ::testing::Test {
 protected:
  // Clears what an aborted run may have left. The directory is not created here, so a test that
  // skips replayed() relies on WriteAheadLog::open to make it.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("vyn-wal-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
  }
  void TearDown() override {
    // An injected failure that a test did not use up must not hit the next test.
    clear_injected_failures();
    std::filesystem::remove_all(dir_);
  }
  std::string content() const {
    // A missing file also reads as "", so an empty result does not prove that the file exists.
    std::ifstream f(dir_ / "wal.ndjson");
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // Writes `content` as the log, opens it and replays it.
  WriteAheadLog replayed(const std::string& content, WalReplay& out) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the log is opened.
    std::ofstream(dir_ / "wal.ndjson") << content;
    auto log = WriteAheadLog::open(WalOptions{dir_.string()});
    EXPECT_TRUE(log);
    // The graph is empty, so the DeleteNode entries replayed into it find no node; replay is still
    // expected to succeed.
    PropertyGraph g;
    auto replay = log->replay(g);
    EXPECT_TRUE(replay);
    if (replay) out = *replay;
    return std::move(*log);
  }
  std::filesystem::path dir_;
};

// The lsn doubles as the node id. No newline is added, so the caller picks the line ending or
// leaves the last line open.
std::string delete_line(std::uint64_t lsn) {
  return serialize_wal_entry(WalEntry{lsn, "", wal_op::DeleteNode{lsn}});
}

TEST_F(WalFile, ReplayCountsTheEntriesAndContinuesAboveTheLargestLsn) {
  WalReplay replay;
  // Blank lines and the \r are not counted, and the last line counts although no newline ends it.
  // The lsns run 1, 7, 3, so the next is 7 + 1 = 8 and not 3 + 1 = 4.
  WriteAheadLog log = replayed(delete_line(1) + "\n\n  \n" + delete_line(7) + "\r\n" + delete_line(3), replay);
  EXPECT_EQ(replay.replayed, 3u);
  EXPECT_EQ(log.entry_count(), 3u);
  EXPECT_EQ(log.next_lsn(), 8u);
}

// A torn last line is not an entry, whatever bytes it holds: the next lsn
// follows the whole lines.
TEST_F(WalFile, ATornLastLineNeverRepeatsAnLsn) {
  for (std::string tail : {std::string("{\"lsn\":3,\"ts\":\"\xc3"), std::string("{\"lsn\":3,\"ts")}) {
    WalReplay replay;
    WriteAheadLog log = replayed(delete_line(1) + "\n" + delete_line(2) + "\n" + tail, replay);
    EXPECT_EQ(replay.torn_line, 3u);
    EXPECT_EQ(log.entry_count(), 2u);
    EXPECT_EQ(*log.append(wal_op::DeleteNode{9}), 3u);
  }
}

TEST_F(WalFile, AFailedWriteIsCutBackAndTruncateRestartsAtOne) {
  auto log = WriteAheadLog::open(WalOptions{dir_.string()});
  ASSERT_TRUE(log);
  ASSERT_TRUE(log->append(wal_op::DeleteNode{1}));
  const std::string before = content();
  // Injected after the first append and the snapshot, so the commit of the two staged entries is
  // the write that fails.
  inject_failure(FailurePoint::Write);
  log->stage(wal_op::DeleteNode{2});
  log->stage(wal_op::DeleteNode{3});
  EXPECT_FALSE(log->commit());
  EXPECT_EQ(content(), before);
  EXPECT_EQ(log->entry_count(), 1u);
  // Lsn 2 is handed out again because neither staged entry reached the log. The append also shows
  // that the injected failure was spent by the one commit.
  auto lsn = log->append(wal_op::DeleteNode{4});
  ASSERT_TRUE(lsn);
  EXPECT_EQ(*lsn, 2u);
  ASSERT_TRUE(log->truncate());
  EXPECT_EQ(content(), "");
  EXPECT_EQ(*log->append(wal_op::DeleteNode{5}), 1u);
}

}  // namespace
}  // namespace vyn
