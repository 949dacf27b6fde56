#include "vyn/executor/scope.h"

#include <atomic>

#include "vyn/executor/entity_row.h"
#include "vyn/runtime/per_thread.h"

namespace vyn {

namespace {
const std::shared_ptr<const ParameterMap>& no_parameters() {
  static const auto* empty = new std::shared_ptr<const ParameterMap>(std::make_shared<const ParameterMap>());
  return *empty;
}
// Numbers for scope shapes, never 0 and never handed out twice: each
// thread takes a block of 2^32 at a time and counts through it, so that a
// number costs an increment, not an atomic operation.
VYN_THREAD_LOCAL std::uint64_t t_next_shape = 0;
VYN_THREAD_LOCAL std::uint64_t t_shapes_end = 0;
std::uint64_t next_shape() {
  if (t_next_shape == t_shapes_end) {
    static std::atomic<std::uint64_t> blocks{1};
    t_next_shape = blocks.fetch_add(1, std::memory_order_relaxed) << 32;
    t_shapes_end = t_next_shape + (std::uint64_t{1} << 32);
  }
  return t_next_shape++;
}
}  // namespace

Scope::Scope() : frames_(1), params_(no_parameters()) {}

Scope::Scope(ParameterMap parameters)
    : frames_(1), params_(std::make_shared<const ParameterMap>(std::move(parameters))) {}

Scope::Scope(std::shared_ptr<const ParameterMap> parameters)
    : frames_(1), params_(parameters ? std::move(parameters) : no_parameters()) {}

const Value* Scope::lookup(std::string_view name) const { return at(locate(name)); }

std::pair<std::size_t, std::size_t> Scope::locate(std::string_view name) const {
  // Below the row's own map, a name the row holds thin is the row's record,
  // not a binding of the scope around the row (the loop scope keeps the
  // first row whole, where an OPTIONAL MATCH bound the name to Null).
  const std::size_t row_frame = entities_ != nullptr && entity_frames_ > 0 ? entity_frames_ - 1 : 0;
  for (std::size_t i = frames_.size(); i-- > 0;) {
    if (i + 1 == row_frame && entities_->plan != nullptr && entities_->plan->slot_of(name) >= 0) break;
    const VariableMap& map = frames_[i].get();
    if (map.empty() || !map.layout()) continue;
    if (const std::size_t slot = map.layout()->find(name); slot != RowLayout::npos) return {i, slot};
  }
  return {RowLayout::npos, 0};
}

const Value* Scope::lookup(ScopeName& name) const {
  const EntityReadPlan* thin = entities_ != nullptr ? entities_->plan : nullptr;
  // Row after row of one shape: the place found for it.
  if (shape_ != 0 && name.shape_ == shape_ && name.thin_ == thin) return at(name.place_);
  auto same_layout = [](const Shared<VariableMap>& map, const RowLayoutPtr& layout) {
    return map.get().layout() == layout;
  };
  if (!name.settled_ || name.thin_ != thin || name.thin_frames_ != entity_frames_ ||
      !std::ranges::equal(frames_, name.layouts_, same_layout)) {
    name.settled_ = true;
    name.thin_ = thin;
    name.thin_frames_ = entity_frames_;
    name.layouts_.clear();
    for (const Shared<VariableMap>& map : frames_) name.layouts_.push_back(map.get().layout());
    name.place_ = locate(name.name_);
  }
  if (shape_ == 0) shape_ = next_shape();
  name.shape_ = shape_;
  return at(name.place_);
}

void Scope::bind(std::string name, Value value) {
  if (frames_.empty()) return;
  const VariableMap& top = frames_.back().get();
  const RowLayout* before = top.layout().get();
  const bool was_empty = top.empty();
  frames_.back().mut().insert(name, std::move(value));
  top_changed(before, was_empty);
}

void Scope::bind_record(const Record& record) {
  if (frames_.empty()) return;
  shape_ = 0;
  VariableMap& top = frames_.back().mut();
  if (top.empty() && (!record.layout() || record.layout()->in_slot_order())) {
    top = record;
    return;
  }
  for (const auto& name : record.columns()) {
    if (const Value* v = record.get(name)) top.insert(name, *v);
  }
}

void Scope::reset_top(const Record& record) {
  if (frames_.empty()) return;
  const RowLayout* before = frames_.back().get().layout().get();
  const bool was_empty = frames_.back().get().empty();
  // A map another scope still shares is left to it (not copied only to be cleared).
  if (!frames_.back().unique()) frames_.back() = Shared<VariableMap>();
  // The lookups read only names and values, so the row is taken as it is
  // (its storage reused).
  frames_.back().mut() = record;
  top_changed(before, was_empty);
}

Scope Scope::for_row(const Record& record) const {
  Scope out = child();
  out.frames_.back().mut() = record;
  return out;
}

Scope Scope::child() const {
  Scope out(params_);
  out.frames_.clear();
  out.frames_.reserve(frames_.size() + 1);  // one allocation for the copy and the new frame
  out.frames_.insert(out.frames_.end(), frames_.begin(), frames_.end());
  out.frames_.emplace_back();
  // The row's thin variables, and which map is the row's own: below it a
  // thin name stays unbound in the child too.
  out.entities_ = entities_;
  out.entity_frames_ = entity_frames_;
  return out;
}

void RowName::settle_for(const RowLayoutPtr& layout, const EntityReadPlan* thin) {
  settled_ = true;
  layout_ = layout;
  thin_ = thin;
  slot_ = layout ? layout->find(loop_.name()) : RowLayout::npos;
  thin_slot_ = thin != nullptr ? thin->slot_of(loop_.name()) : -1;
}

const Value* Scope::parameter(std::string_view name) const {
  auto it = params_->find(name);
  return it == params_->end() ? nullptr : &it->second;
}

}  // namespace vyn
