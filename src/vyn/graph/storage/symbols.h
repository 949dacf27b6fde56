// Symbols: the name table of one store. Labels, relationship types and
// property keys are kept as small integer ids (SymbolId) inside the records
// and indexes; the table turns names into ids and back.
//
// - One table serves all three kinds: an id stands for a byte string, and
//   names compare exactly (case counts, nothing trimmed).
// - Ids are dense, start at 0 and are never reused or forgotten while the
//   store lives; a name's id never changes.
// - name() views stay valid for the life of the table.
//
// Owned by a store; not thread-safe.
#pragma once

#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vyn {

using SymbolId = std::uint32_t;

class Symbols {
 public:
  Symbols() = default;
  Symbols(const Symbols&) = delete;
  Symbols& operator=(const Symbols&) = delete;
  Symbols(Symbols&&) = default;
  Symbols& operator=(Symbols&&) = default;

  // The last id handed out: ids stay below 2^31 - 1, so that the records
  // may keep a flag beside one (LabelSet).
  static constexpr SymbolId kMaxId = 0x7FFFFFFEu;

  // The id of `name`, entering it when new. A name past kMaxId throws
  // std::length_error (reported by the engine as running out of memory)
  // instead of wrapping onto id 0.
  SymbolId intern(std::string_view name) {
    if (auto it = ids_.find(name); it != ids_.end()) return it->second;
    if (names_.size() > kMaxId) throw std::length_error("name table is full");
    const std::string& stored = names_.emplace_back(name);
    auto id = static_cast<SymbolId>(names_.size() - 1);
    ids_.emplace(std::string_view(stored), id);
    return id;
  }

  // The id of `name` when it was ever entered.
  std::optional<SymbolId> find(std::string_view name) const {
    if (auto it = ids_.find(name); it != ids_.end()) return it->second;
    return std::nullopt;
  }

  // REQUIRES: `id` was returned by intern().
  std::string_view name(SymbolId id) const { return names_[id]; }

  std::size_t size() const { return names_.size(); }

 private:
  std::deque<std::string> names_;  // deque: stored names never move
  std::unordered_map<std::string_view, SymbolId> ids_;
};

}  // namespace vyn
