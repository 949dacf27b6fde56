// The built-in procedures that every ExecutionContext registers:
// db.labels, db.relationshipTypes and db.propertyKeys (what the store holds
// now, sorted byte-wise, each once) and dbms.procedures (the registered
// procedures' signatures, sorted by name). None reads its arguments and none
// fails. The three store procedures walk only live elements, through the
// GraphBackend read operations.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "vyn/executor/procedure.h"
#include "vyn/graph/backend.h"
#include "vyn/graph/stores.h"
#include "vyn/runtime/interrupt.h"

namespace vyn {

namespace builtin_detail {

// The names of `ids`, sorted, as the rows of one column.
inline Records single_column_rows(std::string_view column, const Symbols& symbols,
                                  const std::unordered_set<SymbolId>& ids) {
  std::vector<std::string> texts;
  texts.reserve(ids.size());
  for (SymbolId id : ids) texts.emplace_back(symbols.name(id));
  std::sort(texts.begin(), texts.end());
  Records rows;
  rows.reserve(texts.size());
  for (auto& t : texts) {
    Record r;
    r.insert_str(column, Value::string(std::move(t)));
    rows.push_back(std::move(r));
  }
  return rows;
}

}  // namespace builtin_detail

template <GraphReads G>
class DbLabels final : public Procedure<G> {
 public:
  ProcedureSignature signature() const override {
    return {"db.labels", "List all node labels in use", {}, {{"label", "STRING"}}, ProcedureMode::Read};
  }
  QueryResultOr<Records> execute(std::vector<Value>, G& graph) const override {
    std::unordered_set<SymbolId> ids;
    for (const NodeRecord& n : graph.all_nodes()) {
      if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
      for (SymbolId l : n.labels) ids.insert(l);
    }
    return builtin_detail::single_column_rows("label", graph.symbols(), ids);
  }
};

template <GraphReads G>
class DbRelationshipTypes final : public Procedure<G> {
 public:
  ProcedureSignature signature() const override {
    return {"db.relationshipTypes",
            "List all relationship types in use",
            {},
            {{"relationshipType", "STRING"}},
            ProcedureMode::Read};
  }
  QueryResultOr<Records> execute(std::vector<Value>, G& graph) const override {
    std::unordered_set<SymbolId> ids;
    for (const RelationshipRecord& r : graph.all_relationships()) {
      if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
      ids.insert(r.rel_type);
    }
    return builtin_detail::single_column_rows("relationshipType", graph.symbols(), ids);
  }
};

template <GraphReads G>
class DbPropertyKeys final : public Procedure<G> {
 public:
  ProcedureSignature signature() const override {
    return {"db.propertyKeys", "List all property keys in use", {}, {{"propertyKey", "STRING"}}, ProcedureMode::Read};
  }
  QueryResultOr<Records> execute(std::vector<Value>, G& graph) const override {
    std::unordered_set<SymbolId> ids;
    for (const NodeRecord& n : graph.all_nodes()) {
      if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
      for (const auto& e : n.properties) ids.insert(e.key);
    }
    for (const RelationshipRecord& r : graph.all_relationships()) {
      if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
      for (const auto& e : r.properties) ids.insert(e.key);
    }
    return builtin_detail::single_column_rows("propertyKey", graph.symbols(), ids);
  }
};

template <GraphReads G>
class DbmsProcedures final : public Procedure<G> {
 public:
  explicit DbmsProcedures(std::vector<ProcedureSignature> signatures) : signatures_(std::move(signatures)) {}
  ProcedureSignature signature() const override {
    return {"dbms.procedures",
            "List all registered procedures",
            {},
            {{"name", "STRING"}, {"description", "STRING"}, {"mode", "STRING"}},
            ProcedureMode::Dbms};
  }
  QueryResultOr<Records> execute(std::vector<Value>, G&) const override {
    std::vector<const ProcedureSignature*> order;
    for (const auto& s : signatures_) order.push_back(&s);
    std::ranges::stable_sort(order, {}, &ProcedureSignature::name);
    Records rows;
    for (const ProcedureSignature* s : order) {
      Record r;
      r.insert_str("name", Value::string(s->name));
      r.insert_str("description", Value::string(s->description));
      r.insert_str("mode", Value::string(procedure_mode_name(s->mode)));
      rows.push_back(std::move(r));
    }
    return rows;
  }

 private:
  std::vector<ProcedureSignature> signatures_;
};

// Registers the four built-ins; dbms.procedures lists all four.
template <GraphReads G>
void register_builtin_procedures(ProcedureRegistry<G>& registry) {
  registry.register_procedure(std::make_unique<DbLabels<G>>());
  registry.register_procedure(std::make_unique<DbRelationshipTypes<G>>());
  registry.register_procedure(std::make_unique<DbPropertyKeys<G>>());
  registry.register_procedure(std::make_unique<DbmsProcedures<G>>(std::vector<ProcedureSignature>{}));
  registry.register_procedure(std::make_unique<DbmsProcedures<G>>(registry.signatures()));
}

// The registry of the built-ins for store type G, made at its first use and
// shared by every query after it: procedures hold no state a call changes.
template <GraphReads G>
const ProcedureRegistry<G>& builtin_procedures() {
  static const ProcedureRegistry<G> registry = [] {
    ProcedureRegistry<G> r;
    register_builtin_procedures(r);
    return r;
  }();
  return registry;
}

// Compiled once per store (graph/stores.h).
#define VYN_PROCEDURES_INSTANCES(KW, G)                                             \
  KW template void register_builtin_procedures<G>(ProcedureRegistry<G>&);           \
  KW template const ProcedureRegistry<G>& builtin_procedures<G>();
VYN_FOR_EACH_STORE(VYN_PROCEDURES_INSTANCES, extern)

}  // namespace vyn
