#include "vyn/python/query.h"

#include <cstdlib>
#include <format>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vyn/ast/builder/builder.h"
#include "vyn/executor/optimizer/plan_rules.h"
#include "vyn/lib/explain.h"
#include "vyn/lib/pipeline.h"
#include "vyn/python/args.h"
#include "vyn/python/convert.h"
#include "vyn/python/engine_call.h"
#include "vyn/python/graph_class.h"
#include "vyn/python/graph_dir.h"
#include "vyn/python/log_bridge.h"
#include "vyn/python/pyfunction.h"

namespace vyn::python {

bool params_from_python(PyObject* params, ParameterMap& out) {
  return params == nullptr || parameters_from_python(params, out);
}

PyRef rows_to_python(const std::vector<std::string>& columns, const Records& rows) {
  std::vector<PyRef> keys;
  keys.reserve(columns.size());
  for (const std::string& c : columns) {
    PyRef key = PyRef::steal(PyUnicode_FromStringAndSize(c.data(), static_cast<Py_ssize_t>(c.size())));
    if (!key) return {};
    keys.push_back(std::move(key));
  }
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(rows.size())));
  if (!list) return {};
  for (std::size_t r = 0; r < rows.size(); ++r) {
    PyRef dict = PyRef::steal(PyDict_New());
    if (!dict) return {};
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const Value* v = rows[r].get(columns[c]);
      if (v == nullptr) continue;
      PyRef item = value_to_python(*v);
      if (!item || PyDict_SetItem(dict.get(), keys[c].get(), item.get()) != 0) return {};
    }
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(r), dict.release());
  }
  return list;
}

namespace {

constexpr char kOutOfMemory[] = "out of memory while running the query";

// Whether running `query` may change a store: it has an updating clause or
// calls a procedure other than the built-in db.* and dbms.* ones. A query
// that does not build changes nothing.
bool query_may_change(std::string_view query) {
  auto statements = ast::parse_statements(query);
  if (!statements) return false;
  for (const ast::Statement& statement : *statements) {
    const auto* q = std::get_if<ast::Query>(&statement.node);
    if (q == nullptr) continue;
    for (const ast::SingleQuery& part : q->parts) {
      for (const ast::Clause& clause : part.clauses) {
        switch (clause.kind()) {
          case ast::Clause::Kind::Create:
          case ast::Clause::Kind::Merge:
          case ast::Clause::Kind::Delete:
          case ast::Clause::Kind::Set:
          case ast::Clause::Kind::Remove:
          case ast::Clause::Kind::Foreach: return true;
          case ast::Clause::Kind::Call: {
            const std::string name = clause.call().procedure.qualified_name();
            if (!name.starts_with("db.") && !name.starts_with("dbms.")) return true;
            break;
          }
          default: break;
        }
      }
    }
  }
  return false;
}

// `durable`: the Graph whose directory takes the query's changes, if any.
template <GraphBackend G>
PyObject* run_query_unguarded(G& store, PyGraph* durable, std::string_view query, PyObject* params) {
  EngineCall call;
  if (!sync_log_level()) return nullptr;
  ParameterMap parameters;
  if (!params_from_python(params, parameters)) return nullptr;
  const bool logging = durable != nullptr && durable->durable;
  // While changes are held in memory only, or in a process that did not
  // open the directory (a fork), a query that may change the graph first
  // asks whether it may (a checkpoint that lets changes in again) and is
  // refused when it may not; one that only reads just runs.
  const bool reads_only = logging && (durable->durable->failed() || durable->durable->in_other_process()) &&
                          !query_may_change(query);
  if (logging && !reads_only && !begin_change(*durable)) return nullptr;
  std::optional<MutationLog> kept;
  if (logging) kept.emplace();
  auto result =
      call.run([&] { return execute_with_params(store, query, std::move(parameters), kept ? &*kept : nullptr); });
  if (logging) {
    const MutationLog& changes = result ? result->changes : *kept;
    // A statement that ran out of memory hands back no record of what it
    // left in the store: a snapshot of the whole store stands in for it.
    if (!result && !result.error().is_parse() && result.error().as_query().kind() == QueryError::Kind::OutOfMemory) {
      durable->durable->stage_whole_store();
    }
    if (!reads_only || !changes.empty()) {
      durable->durable->stage_changes(durable->graph, changes);
      if (!end_change(*durable, call.interrupted())) return nullptr;
    }
  }
  if (call.raise_pending()) return nullptr;
  if (!result) {
    const EngineError& error = result.error();
    if (!error.is_parse() && error.as_query().kind() == QueryError::Kind::OutOfMemory) {
      PyErr_SetString(PyExc_MemoryError, kOutOfMemory);
      return nullptr;
    }
    if (!error.is_parse() && error.as_query().kind() == QueryError::Kind::Interrupted) {
      PyErr_SetNone(PyExc_KeyboardInterrupt);
      return nullptr;
    }
    const std::string text = std::format("Query execution error: {}", error.to_string());
    PyErr_SetString(PyExc_RuntimeError, text.c_str());
    return nullptr;
  }
  return rows_to_python(result->columns, result->rows).release();
}

// Running out of memory while converting the parameters or the rows is
// reported like running out inside the engine.
template <GraphBackend G>
PyObject* run_query_on(G& store, PyGraph* durable, std::string_view query, PyObject* params) {
  try {
    return run_query_unguarded(store, durable, query, params);
  } catch (const std::bad_alloc&) {
    PyErr_SetString(PyExc_MemoryError, kOutOfMemory);
    return nullptr;
  }
}

}  // namespace

PyObject* run_query(PyGraph& self, std::string_view query, PyObject* params) {
  return run_query_on(self.graph, &self, query, params);
}

PyObject* run_query(DigraphStore& store, std::string_view query, PyObject* params) {
  return run_query_on(store, nullptr, query, params);
}

PyObject* run_query(NetworKitBackend& store, std::string_view query, PyObject* params) {
  return run_query_on(store, nullptr, query, params);
}

PyObject* graph_execute_body(PyGraph& self, PyObject*, const Args& args) {
  std::string_view query;
  PyObject* params = nullptr;
  if (!query_arguments(args, query, params)) return nullptr;
  return run_query(self, query, params);
}

bool query_arguments(const Args& args, std::string_view& query, PyObject*& params) {
  if (!extract_str(args[0], query)) {
    argument_failed(args, 0);
    return false;
  }
  params = args[1];
  if (params == Py_None) params = nullptr;
  if (params != nullptr && !PyDict_Check(params)) {
    return argument_error(args.sig, 1, std::format("expected dict or None, got {}", type_name_of(params)));
  }
  return true;
}

namespace {

// Each call runs on a graph of its own, released when the call ends.
PyObject* module_execute_body(const Args& args) {
  std::string_view query;
  PyObject* params = nullptr;
  if (!query_arguments(args, query, params)) return nullptr;
  PyGraph graph;
  return run_query(graph, query, params);
}

constexpr char kModuleExecuteDoc[] =
    "Execute an openCypher query on a new graph (convenience function)\n"
    "\n"
    "Every call starts from an empty graph and drops it afterwards; use Graph\n"
    "to keep data between queries.\n"
    "\n"
    "Args:\n"
    "    query: openCypher query text\n"
    "    params: Optional dictionary of query parameters ($name in the query)\n"
    "\n"
    "Returns:\n"
    "    List of result rows, one dict per row keyed by the result columns";

constexpr FunctionSpec kModuleExecute{"execute", kExecuteParams, kModuleExecuteDoc, &module_execute_body};

// _set_plain_plan(on): selects the plain plan (every planner rule off) for
// the queries that start afterwards, or the optimised one; returns the
// previous setting. For the tests that compare the two plans.
PyObject* set_plain_plan_body(const Args& args) {
  const int on = PyObject_IsTrue(args[0]);
  if (on < 0) return nullptr;
  return PyBool_FromLong(set_plain_plan(on != 0) ? 1 : 0);
}

constexpr Param kPlainPlanParams[] = {{"on"}};
constexpr FunctionSpec kSetPlainPlan{"_set_plain_plan", kPlainPlanParams, nullptr, &set_plain_plan_body};

PyRef rule_list(std::span<const PlanRule> rules) {
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(rules.size())));
  if (!list) return {};
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const std::string_view name = rule_name(rules[i]);
    PyObject* text = PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()));
    if (text == nullptr) return {};
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), text);
  }
  return list;
}

// _rule_names(): every planner rule's name, in the order the rules apply.
PyObject* rule_names_body(const Args&) {
  std::vector<PlanRule> all;
  for (std::size_t i = 0; i < kPlanRuleCount; ++i) all.push_back(static_cast<PlanRule>(i));
  return rule_list(all).release();
}

// _set_disabled_rules(names): switches off the named rules (and on every
// other) for the queries that start afterwards; returns the names switched
// off before. An unknown name raises ValueError and changes nothing.
PyObject* set_disabled_rules_body(const Args& args) {
  PyRef seq = PyRef::steal(PySequence_Fast(args[0], "_set_disabled_rules() takes a list of rule names"));
  if (!seq) return nullptr;
  std::vector<PlanRule> rules;
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq.get());
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = PySequence_Fast_GET_ITEM(seq.get(), i);
    Py_ssize_t size = 0;
    const char* text = PyUnicode_Check(item) ? PyUnicode_AsUTF8AndSize(item, &size) : nullptr;
    if (text == nullptr) {
      if (!PyErr_Occurred()) PyErr_SetString(PyExc_TypeError, "rule names must be strings");
      return nullptr;
    }
    const auto rule = rule_from_name(std::string_view(text, static_cast<std::size_t>(size)));
    if (!rule) {
      PyErr_Format(PyExc_ValueError, "Unknown planner rule: %U", item);
      return nullptr;
    }
    rules.push_back(*rule);
  }
  const std::vector<PlanRule> previous = set_disabled_rules(rules);
  return rule_list(previous).release();
}

constexpr FunctionSpec kRuleNames{"_rule_names", {}, nullptr, &rule_names_body};

// _explain(query, params=None): the plans of the query's statements as text
// (lib/explain.h); a query that does not parse fails as execute does.
PyObject* explain_body(const Args& args) {
  std::string_view query;
  PyObject* params = nullptr;
  if (!query_arguments(args, query, params)) return nullptr;
  ParameterMap parameters;
  if (!params_from_python(params, parameters)) return nullptr;
  auto text = explain_query(query, std::move(parameters));
  if (!text) {
    const std::string message = std::format("Query execution error: {}", text.error().to_string());
    PyErr_SetString(PyExc_RuntimeError, message.c_str());
    return nullptr;
  }
  return PyUnicode_FromStringAndSize(text->data(), static_cast<Py_ssize_t>(text->size()));
}

constexpr FunctionSpec kExplain{"_explain", kExecuteParams, nullptr, &explain_body};
constexpr Param kDisabledRulesParams[] = {{"names"}};
constexpr FunctionSpec kSetDisabledRules{"_set_disabled_rules", kDisabledRulesParams, nullptr,
                                         &set_disabled_rules_body};

}  // namespace

PyMethodDef* execute_function() { return function_def<kModuleExecute>(); }
PyMethodDef* set_plain_plan_function() { return function_def<kSetPlainPlan>(); }
PyMethodDef* rule_names_function() { return function_def<kRuleNames>(); }
PyMethodDef* explain_function() { return function_def<kExplain>(); }
PyMethodDef* set_disabled_rules_function() { return function_def<kSetDisabledRules>(); }

bool select_plan_from_environment() {
  const char* v = std::getenv("VYN_PLAIN_PLAN");
  if (v != nullptr && *v != '\0' && std::string_view(v) != "0") set_plain_plan(true);
  const char* names = std::getenv("VYN_DISABLE_RULES");
  if (names == nullptr) return true;
  std::vector<PlanRule> rules;
  std::string_view rest(names);
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    std::string_view name = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    if (name.empty()) continue;
    const auto rule = rule_from_name(name);
    if (!rule) {
      const std::string message = std::format("VYN_DISABLE_RULES: unknown planner rule '{}'", name);
      PyErr_SetString(PyExc_ValueError, message.c_str());
      return false;
    }
    rules.push_back(*rule);
  }
  set_disabled_rules(rules);
  return true;
}

}  // namespace vyn::python
