// Replays the query fuzzer's corpus (tests/fuzz/fuzz.py --corpus-out) in
// this binary, so that the sanitizer build runs every case the Python run
// found quick: the file named by VYN_FUZZ_CORPUS, one query per line with
// "\\", "\n" and "\r" escaped. Outcomes are not checked: the point is that
// no case trips AddressSanitizer or UndefinedBehaviorSanitizer. Skipped
// when the variable is not set; stops after VYN_FUZZ_CORPUS_SECONDS (default
// 300) so that a slow sanitizer build keeps CI's time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <fstream>
#include <string>

#include "vyn/graph/property_graph.h"
#include "vyn/lib/pipeline.h"

namespace vyn {
namespace {

// The worker's graph in tests/fuzz/fuzz.py.
constexpr char kSetup[] =
    "CREATE (a:A {name: 'a', n: 1, f: 1.5, l: [1, 2, 3], s: 'x'}),"
    " (b:B {name: 'b', n: 2, flag: true}), (c:A:B {name: 'c', n: -3}), (d {n: 0}),"
    " (a)-[:R {w: 1}]->(b), (b)-[:R {w: 2}]->(c), (c)-[:S]->(a), (a)-[:S {w: 3}]->(a), (d)-[:R]->(a)";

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

TEST(FuzzCorpus, ReplaysWithoutFault) {
  const char* path = std::getenv("VYN_FUZZ_CORPUS");
  if (path == nullptr || *path == '\0') GTEST_SKIP() << "VYN_FUZZ_CORPUS not set";
  std::ifstream in(path);
  if (!in) GTEST_SKIP() << "no corpus at " << path;
  const char* budget_text = std::getenv("VYN_FUZZ_CORPUS_SECONDS");
  const auto budget = std::chrono::seconds(budget_text ? std::atoi(budget_text) : 300);
  const auto deadline = std::chrono::steady_clock::now() + budget;
  std::size_t cases = 0, answered = 0;
  std::string line;
  while (std::getline(in, line) && std::chrono::steady_clock::now() < deadline) {
    PropertyGraph graph;
    ASSERT_TRUE(execute_with_params(graph, kSetup, {}).has_value());
    if (execute_with_params(graph, unescape(line), {}).has_value()) ++answered;
    ++cases;
  }
  std::cout << "fuzz corpus: " << cases << " cases, " << answered << " answered\n";
}

}  // namespace
}  // namespace vyn
