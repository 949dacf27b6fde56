#include "vyn/executor/procedures/test_procedures.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "vyn/executor/scope.h"

namespace vyn {

namespace {

struct TestProcedureRegistry {
  std::shared_mutex lock;
  std::unordered_map<std::string, TestProcedure, StringHash, std::equal_to<>> entries;
};

// How many entries the registry holds. CALL asks for a test procedure only
// after the query's own registry missed; while nothing is installed (always,
// outside tests) that costs one relaxed load, with no lock and no registry.
std::atomic<std::size_t> installed{0};

// Created on first use; thread-safe initialisation of a function-local static.
TestProcedureRegistry& registry() {
  static TestProcedureRegistry instance;
  return instance;
}

}  // namespace

std::optional<TestProcedure> lookup_test_procedure(std::string_view name) {
  if (installed.load(std::memory_order_acquire) == 0) return std::nullopt;
  TestProcedureRegistry& r = registry();
  std::shared_lock guard(r.lock);
  auto it = r.entries.find(name);
  if (it == r.entries.end()) return std::nullopt;
  return it->second;
}

Records run_test_procedure(const TestProcedure& procedure, std::vector<Value> arguments) {
  const std::size_t pairs = std::min(procedure.inputs.size(), arguments.size());
  Records out;
  for (const Record& row : procedure.rows) {
    bool selected = true;
    for (std::size_t i = 0; i < pairs && selected; ++i) {
      const Value* v = row.get(procedure.inputs[i].name);
      selected = v != nullptr && values_equal_simple(*v, arguments[i]);
    }
    if (!selected) continue;
    Record projected;
    for (const auto& [column, type] : procedure.outputs) {
      if (const Value* v = row.get(column)) projected.insert(column, *v);
    }
    out.push_back(std::move(projected));
  }
  return out;
}

void register_test_procedure(TestProcedure procedure) {
  TestProcedureRegistry& r = registry();
  std::unique_lock guard(r.lock);
  std::string key = procedure.name;
  r.entries.insert_or_assign(std::move(key), std::move(procedure));
  installed.store(r.entries.size(), std::memory_order_release);
}

bool unregister_test_procedure(std::string_view name) {
  TestProcedureRegistry& r = registry();
  std::unique_lock guard(r.lock);
  auto it = r.entries.find(name);
  if (it == r.entries.end()) return false;
  r.entries.erase(it);
  installed.store(r.entries.size(), std::memory_order_release);
  return true;
}

}  // namespace vyn
