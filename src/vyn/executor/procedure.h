// Procedures that CALL reaches by name: the `Procedure` interface, its
// `ProcedureSignature`, and the `ProcedureRegistry`.
//
// A procedure runs against one store type G and returns its rows as
// `Record`s. The registry is a hash map from exact, case-sensitive name to an
// owned procedure; the built-ins' registry is made once per store type and
// shared by every query (builtin_procedures() in
// vyn/executor/builtin_procedures.h), so a procedure keeps no state a call
// changes. Procedures never see the query's scope; CALL evaluates their
// arguments.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vyn/executor/record.h"
#include "vyn/executor/scope.h"
#include "vyn/graph/backend.h"
#include "vyn/result/error.h"
#include "vyn/result/value.h"

namespace vyn {

enum class ProcedureMode : std::uint8_t { Read, Dbms };

// "Read", "Dbms".
inline std::string_view procedure_mode_name(ProcedureMode mode) {
  switch (mode) {
    case ProcedureMode::Read: return "Read";
    case ProcedureMode::Dbms: return "Dbms";
  }
  return "Read";
}

struct ProcedureParameter {
  std::string name;
  std::string type;  // "STRING", "INTEGER", ...
};

struct ProcedureSignature {
  std::string name;
  std::string description;
  std::vector<ProcedureParameter> inputs;   // declared order
  std::vector<ProcedureParameter> outputs;  // declared order
  ProcedureMode mode = ProcedureMode::Read;
};

template <GraphReads G>
class Procedure {
 public:
  virtual ~Procedure() = default;
  virtual ProcedureSignature signature() const = 0;
  // Runs with the call's argument values (never compared with the declared
  // inputs) against the store.
  virtual QueryResultOr<Records> execute(std::vector<Value> arguments, G& graph) const = 0;
};

template <GraphReads G>
class ProcedureRegistry {
 public:
  ProcedureRegistry() = default;
  ProcedureRegistry(const ProcedureRegistry&) = delete;
  ProcedureRegistry& operator=(const ProcedureRegistry&) = delete;
  ProcedureRegistry(ProcedureRegistry&&) noexcept = default;
  ProcedureRegistry& operator=(ProcedureRegistry&&) noexcept = default;

  // Keys the procedure by its signature's name; an earlier procedure of that
  // name is replaced and released.
  void register_procedure(std::unique_ptr<Procedure<G>> procedure) {
    std::string name = procedure->signature().name;
    procedures_.insert_or_assign(std::move(name), std::move(procedure));
  }

  // The procedure registered under exactly `name`, or nullptr.
  const Procedure<G>* find(std::string_view name) const {
    auto it = procedures_.find(name);
    return it == procedures_.end() ? nullptr : it->second.get();
  }

  // Every registered procedure's signature, in the registry's order.
  std::vector<ProcedureSignature> signatures() const {
    std::vector<ProcedureSignature> out;
    out.reserve(procedures_.size());
    for (const auto& [name, p] : procedures_) out.push_back(p->signature());
    return out;
  }

  // Runs the procedure registered under exactly `name`; ProcedureNotFound
  // carrying `name` when there is none.
  QueryResultOr<Records> call(std::string_view name, std::vector<Value> arguments, G& graph) const {
    const Procedure<G>* p = find(name);
    if (p == nullptr) return std::unexpected(QueryError::procedure_not_found(std::string(name)));
    return p->execute(std::move(arguments), graph);
  }

  std::size_t size() const { return procedures_.size(); }

 private:
  std::unordered_map<std::string, std::unique_ptr<Procedure<G>>, StringHash, std::equal_to<>> procedures_;
};

}  // namespace vyn
