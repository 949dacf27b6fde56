// Replays the query fuzzer's cases (tests/fuzz/fuzz.py) in this binary, so
// that the sanitizer build runs them too: always the saved regression cases
// (tests/fuzz/regressions/*.json, {"case": {"q": ..., "grow": ...}, ...};
// parameters are not passed), and, when VYN_FUZZ_CORPUS names a file, the
// cases a Python run found quick (--corpus-out: one query per line with "\\",
// "\n" and "\r" escaped). Outcomes are not checked: the point is that no case
// trips AddressSanitizer or UndefinedBehaviorSanitizer. No saved case, an
// unreadable one, or a corpus file that is missing or empty fails the test:
// it cannot pass having replayed nothing. The corpus stops after
// VYN_FUZZ_CORPUS_SECONDS (default 300) so that a slow sanitizer build keeps
// CI's time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "vyn/graph/property_graph.h"
#include "vyn/lib/pipeline.h"
#include "vyn/persistence/json_reader.h"
#include "vyn/persistence/try.h"

namespace vyn {
namespace {

// The worker's graph in tests/fuzz/fuzz.py, and what a case with "grow" adds.
constexpr char kSetup[] =
    "CREATE (a:A {name: 'a', n: 1, f: 1.5, l: [1, 2, 3], s: 'x'}),"
    " (b:B {name: 'b', n: 2, flag: true}), (c:A:B {name: 'c', n: -3}), (d {n: 0}),"
    " (a)-[:R {w: 1}]->(b), (b)-[:R {w: 2}]->(c), (c)-[:S]->(a), (a)-[:S {w: 3}]->(a), (d)-[:R]->(a)";
constexpr char kGrow[] =
    "UNWIND range(1, 70) AS i CREATE (:A {name: 'a' + toString(i % 7), n: i % 5})"
    "-[:R {w: i % 3}]->(:B {n: i % 4, flag: i % 2 = 0})";

struct Case {
  std::string query;
  bool grow = false;
};

std::string unescape(const std::string& line) {
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\\' || i + 1 == line.size()) {
      out += line[i];
      continue;
    }
    const char c = line[++i];
    out += c == 'n' ? '\n' : c == 'r' ? '\r' : c;
  }
  return out;
}

// The "case" member of a saved file: its query and grow flag.
JsonResult<Case> read_case(JsonReader& r) {
  Case c;
  std::string key;
  VYN_TRY(r.begin_object());
  while (true) {
    VYN_TRY_ASSIGN(const bool more, r.next_key(key));
    if (!more) return c;
    if (key == "q") {
      VYN_TRY(r.read_string(c.query));
    } else if (key == "grow") {
      VYN_TRY_ASSIGN(c.grow, r.read_bool());
    } else {
      VYN_TRY(r.skip_value());
    }
  }
}

JsonResult<Case> read_saved_case(const std::string& text) {
  JsonReader r(text);
  std::optional<Case> found;
  std::string key;
  VYN_TRY(r.begin_object());
  while (true) {
    VYN_TRY_ASSIGN(const bool more, r.next_key(key));
    if (!more) break;
    if (key == "case") {
      VYN_TRY_ASSIGN(found, read_case(r));
    } else {
      VYN_TRY(r.skip_value());
    }
  }
  if (!found || found->query.empty()) return std::unexpected(r.error("no \"case\" with a query \"q\""));
  return *found;
}

// Runs one case on a fresh fuzz graph; whether the engine answered.
bool replay(const Case& c) {
  PropertyGraph graph;
  EXPECT_TRUE(execute_with_params(graph, kSetup, {}).has_value());
  if (c.grow) {
    EXPECT_TRUE(execute_with_params(graph, kGrow, {}).has_value());
  }
  return execute_with_params(graph, c.query, {}).has_value();
}

TEST(FuzzCorpus, ReplaysWithoutFault) {
  const std::filesystem::path folder = std::filesystem::path(VYN_SOURCE_DIR) / "tests/fuzz/regressions";
  std::vector<std::filesystem::path> saved;
  if (std::filesystem::is_directory(folder)) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.path().extension() == ".json") saved.push_back(entry.path());
    }
  }
  std::ranges::sort(saved);
  ASSERT_FALSE(saved.empty()) << "no saved cases in " << folder;
  std::size_t cases = 0, answered = 0;
  for (const auto& path : saved) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto c = read_saved_case(text.str());
    ASSERT_TRUE(c.has_value()) << path << ": " << c.error().to_string();
    if (replay(*c)) ++answered;
    ++cases;
  }

  const char* corpus = std::getenv("VYN_FUZZ_CORPUS");
  if (corpus != nullptr && *corpus != '\0') {
    std::ifstream in(corpus);
    ASSERT_TRUE(in.good()) << "no corpus at " << corpus;
    const char* budget_text = std::getenv("VYN_FUZZ_CORPUS_SECONDS");
    const auto budget = std::chrono::seconds(budget_text ? std::atoi(budget_text) : 300);
    const auto deadline = std::chrono::steady_clock::now() + budget;
    const std::size_t before = cases;
    std::string line;
    while (std::getline(in, line) && std::chrono::steady_clock::now() < deadline) {
      if (replay(Case{unescape(line)})) ++answered;
      ++cases;
    }
    EXPECT_GT(cases, before) << "the corpus " << corpus << " holds no case";
  }
  std::cout << "fuzz corpus: " << cases << " cases (" << saved.size() << " saved), " << answered << " answered\n";
}

}  // namespace
}  // namespace vyn
