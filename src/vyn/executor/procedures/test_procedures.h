// Test procedures: procedures defined purely as data (declared inputs and
// outputs and a fixed table of rows), kept in one process-wide registry.
//
// CALL consults this registry only for a name that the query's procedure
// registry does not know (`lookup_test_procedure`), and runs the copy it
// gets with `run_test_procedure`: the stored rows whose input columns equal
// the call's arguments, projected onto the declared outputs.
//
// Nothing in the engine registers a test procedure, so by default every
// lookup finds nothing, and answers without taking the lock. `register_test_procedure` / `unregister_test_procedure`
// exist for tests and embedders. The registry is guarded by a
// reader-writer lock; a lookup hands out an independent copy, so a run never
// holds the lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vyn/executor/record.h"
#include "vyn/result/value.h"

namespace vyn {

struct TestProcedureInput {
  std::string name;
  std::string type_name;
  std::uint8_t flag = 0;
};

struct TestProcedure {
  std::string name;
  std::vector<TestProcedureInput> inputs;
  std::vector<std::pair<std::string, std::string>> outputs;  // (column, type name); only the column is used
  Records rows;                                              // the stored result table
};

// A copy of the test procedure registered under exactly `name`, or none.
std::optional<TestProcedure> lookup_test_procedure(std::string_view name);

// The stored rows selected by the arguments and projected onto the outputs.
// Input i is paired with argument i while both exist; a row is selected when
// it has every paired input's column with a value equal to the argument
// (`values_equal_simple`). No inputs or no arguments select every row. An
// output column a row lacks is absent from its result record. Never fails.
Records run_test_procedure(const TestProcedure& procedure, std::vector<Value> arguments);

// Adds or replaces the entry under `procedure.name`.
void register_test_procedure(TestProcedure procedure);
// Removes the entry; false when there was none.
bool unregister_test_procedure(std::string_view name);

}  // namespace vyn
