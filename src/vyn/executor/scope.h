// Scope: what an expression sees while it is evaluated: a stack of variable
// maps, searched from the innermost outwards, and the query's parameters.
//
// Copies are cheap and independent: the variable maps are shared
// copy-on-write and the parameters are one immutable map shared by every
// scope of a query. The per-row pattern of every executor is
//   Scope row_scope = loop_scope.for_row(row);
// which layers a new innermost map holding the row over the loop scope
// instead of copying the loop scope's bindings; lookups see exactly what a
// copy with the row bound on top would see. Loops over many rows use one
// RowScope instead, which refills one map rather than allocating a scope
// per row.
//
// A scope belongs to one query on one thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vyn/executor/record.h"
#include "vyn/result/shared.h"
#include "vyn/result/value.h"

namespace vyn {

struct EntityRow;
struct EntityReadPlan;
class ScopeName;

struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// Query parameters by exact, case-sensitive name (without "$").
using ParameterMap = std::unordered_map<std::string, Value, StringHash, std::equal_to<>>;

class Scope {
 public:
  // One empty variable map and no parameters (Scope::empty).
  Scope();
  static Scope empty() { return Scope(); }
  // One empty variable map and the given parameters.
  explicit Scope(ParameterMap parameters);
  explicit Scope(std::shared_ptr<const ParameterMap> parameters);
  Scope(const Scope&) = default;
  Scope& operator=(const Scope&) = default;
  // A moved-from scope keeps no shape (its maps are gone).
  Scope(Scope&& o) noexcept
      : frames_(std::move(o.frames_)), params_(std::move(o.params_)), entities_(o.entities_),
        entity_frames_(o.entity_frames_), shape_(std::exchange(o.shape_, 0)) {}
  Scope& operator=(Scope&& o) noexcept {
    frames_ = std::move(o.frames_);
    params_ = std::move(o.params_);
    entities_ = o.entities_;
    entity_frames_ = o.entity_frames_;
    shape_ = std::exchange(o.shape_, 0);
    return *this;
  }

  // The value bound to `name` in the innermost map that binds it; the
  // parameters are not searched. nullptr when unbound.
  const Value* lookup(std::string_view name) const;
  // The same for a name whose place is settled per shape of the scope.
  const Value* lookup(ScopeName& name) const;

  // Binds in the innermost map, replacing a binding of that name there;
  // outer bindings of the name are shadowed, not changed.
  void bind(std::string name, Value value);
  // Binds every column of `record` that has a value, in column order.
  void bind_record(const Record& record);
  // Empties the innermost map and binds `record` into it.
  void reset_top(const Record& record);

  // A scope that sees everything this one sees, with a new innermost map
  // holding the bindings of `record` (the per-row copy of executors).
  Scope for_row(const Record& record) const;
  // A scope with a new, empty innermost map over this one (private bindings
  // of comprehensions, quantifiers and reduce).
  Scope child() const;

  // The parameter of exactly `name`, or nullptr.
  const Value* parameter(std::string_view name) const;

  // Calls `fn(layout)` with the layout of every variable map that binds a
  // name, innermost first, until it returns false; false then. The names
  // lookup() finds are those of these layouts.
  template <class Fn>
  bool all_layouts(Fn&& fn) const {
    for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
      const VariableMap& map = it->get();
      if (!map.empty() && !fn(map.layout())) return false;
    }
    return true;
  }

  // The thin variables of the current row (entity_row.h), seen by this
  // scope and the scopes made from it; nullptr for none.
  // The innermost map at the time it is set is the row's own: lookup()
  // finds a thin variable of the row in no map below it.
  const EntityRow* entity_row() const { return entities_; }
  void set_entity_row(const EntityRow* row) {
    if (row != entities_ || entity_frames_ != frames_.size()) shape_ = 0;
    entities_ = row;
    entity_frames_ = frames_.size();
  }

 private:
  using VariableMap = Record;  // a row: names shared by layout, values by slot
  // The map and the slot where lookup() finds `name`, or npos.
  std::pair<std::size_t, std::size_t> locate(std::string_view name) const;
  const Value* at(std::pair<std::size_t, std::size_t> place) const {
    return place.first == RowLayout::npos ? nullptr : &frames_[place.first].get().slots()[place.second];
  }
  // Forgets the shape where the innermost map's layout is not `before`'s
  // (or it became empty or stopped being so).
  void top_changed(const RowLayout* before, bool was_empty) {
    const VariableMap& top = frames_.back().get();
    if (top.layout().get() != before || top.empty() != was_empty) shape_ = 0;
  }

  std::vector<Shared<VariableMap>> frames_;  // outermost first
  std::shared_ptr<const ParameterMap> params_;
  const EntityRow* entities_ = nullptr;
  std::size_t entity_frames_ = 0;  // frames_.size() when entities_ was set
  // A number that stands for the shape of this scope (the layouts of its
  // maps, which map is the row's own and the entity row) until it changes;
  // copies share it. 0: not numbered yet (lookup(ScopeName&) numbers it).
  mutable std::uint64_t shape_ = 0;
};

// Whether the rows bind a name: read from the plan's sorted list of the
// names bound before a clause (PlanStep::bound_before) where it has one,
// else (and for a hidden binding "__last_node__" ..., never listed) asked
// of `scope`, which alone converts to one.
class BoundNames {
 public:
  BoundNames(const Scope& scope, const std::vector<std::string>* known = nullptr) : scope_(&scope), known_(known) {}
  bool has(std::string_view name) const {
    if (known_ == nullptr || name.starts_with("__")) return scope_->lookup(name) != nullptr;
    return std::ranges::binary_search(*known_, name, {}, [](const std::string& s) { return std::string_view(s); });
  }
  const Scope& scope() const { return *scope_; }

 private:
  const Scope* scope_;
  const std::vector<std::string>* known_;
};

// A name as Scope::lookup finds it, read by slot: which map holds it, and
// where, is settled once per shape of the scope (the layouts of its maps and
// its thin row plan), which every row evaluated at one place shares.
class ScopeName {
 public:
  explicit ScopeName(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }

 private:
  friend class Scope;
  std::string name_;
  bool settled_ = false;
  std::uint64_t shape_ = 0;  // the scope shape place_ was last found for
  std::vector<RowLayoutPtr> layouts_;  // by map; held, so the pointers stay their own
  const EntityReadPlan* thin_ = nullptr;
  std::size_t thin_frames_ = 0;
  std::pair<std::size_t, std::size_t> place_{RowLayout::npos, 0};
};

// A variable as the rows reaching a clause bind it over their loop scope:
// what `loop.for_row(row)` (with the row's thin variables of `thin`) finds
// under the name, read by slot. Where the name is, the row's slot or the
// thin plan's record, is settled once per row layout and plan (the rows of
// a clause share a few); a name neither holds is the loop scope's, read
// there by slot too (ScopeName).
class RowName {
 public:
  explicit RowName(std::string name) : loop_(std::move(name)) {}
  // nullptr where unbound, and for a thin variable (its record serves).
  const Value* in(const Record& row, const Scope& loop, const EntityReadPlan* thin = nullptr) {
    settle(row, thin);
    if (slot_ != RowLayout::npos) return &row.slots()[slot_];
    return thin_slot_ >= 0 ? nullptr : loop.lookup(loop_);
  }
  // The slot of the name in `thin`'s records, or -1.
  int thin_slot(const Record& row, const EntityReadPlan* thin) {
    settle(row, thin);
    return thin_slot_;
  }

 private:
  void settle(const Record& row, const EntityReadPlan* thin) {
    if (!settled_ || row.layout().get() != layout_.get() || thin != thin_) settle_for(row.layout(), thin);
  }
  void settle_for(const RowLayoutPtr& layout, const EntityReadPlan* thin);

  ScopeName loop_;  // the name, as the loop scope binds it
  bool settled_ = false;
  RowLayoutPtr layout_;  // held, so the pointer stays its own
  const EntityReadPlan* thin_ = nullptr;
  std::size_t slot_ = RowLayout::npos;
  int thin_slot_ = -1;
};

// One row at a time over a loop scope: `loop` with the row's bindings on
// top, in a single scope whose innermost map is refilled for each row,
// where `loop.for_row(row)` would make (and allocate) a new scope per row.
// What the evaluation of one row sees is the same either way. The scope
// bind() returns is the same object for every row; a copy taken of it keeps
// what it saw.
class RowScope {
 public:
  explicit RowScope(const Scope& loop) : scope_(loop.child()) {}
  RowScope(const RowScope&) = delete;
  RowScope& operator=(const RowScope&) = delete;

  // The loop scope with `row` bound on top (and nothing of earlier rows).
  Scope& bind(const Record& row) {
    scope_.reset_top(row);
    return scope_;
  }
  // The same, with the row's thin entity variables (entity_row.h).
  Scope& bind(const Record& row, const EntityRow* entities) {
    scope_.reset_top(row);
    scope_.set_entity_row(entities);
    return scope_;
  }

 private:
  Scope scope_;
};

}  // namespace vyn
