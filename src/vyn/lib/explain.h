// explain_query: the plans of a query text's statements as text, for tests
// and for reading what the planner made of a query. Each statement shows
// the plan the pipeline runs it with under the rules in force
// (optimizer/plan_rules.h), the one kept with the statement; nothing runs. Plans read
// no parameters. A query's plan shows a clause a line with the operators
// that run it nested below (executor/plan/plan_text.cc), subqueries'
// plans included; the parts of a UNION come
// under a "Union" (or "Union all") line, schema statements as one line.
// Fails as the pipeline does on a text that does not parse or build.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "vyn/executor/execution_context.h"
#include "vyn/result/error.h"

namespace vyn {

std::expected<std::string, EngineError> explain_query(std::string_view query, ParameterMap params);

}  // namespace vyn
