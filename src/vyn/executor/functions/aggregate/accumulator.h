// Accumulator: the running state of one aggregate call (count, sum, avg,
// min, max, collect, stdev, stdevp, percentileCont, percentileDisc) over the
// rows of one group.
//
// Who: the aggregate-context evaluator of WITH and RETURN and the
// projection step of EXISTS subqueries. Protocol: make_accumulator once per
// call and group (the arguments after the first evaluated once, before any
// row), update once per row with the first argument's value (Integer 1 for a
// call without arguments), finish once.
//
// Rules every kind shares: a Null value is skipped; under DISTINCT a value
// whose debug-text key was already taken is skipped (Integer 1 and Float 1.0
// are different keys; keys are compared by their canonical encoding, no
// texts are built). sum adds integers exactly and turns to floating point at
// the first Float. Percentiles sort NaN after every number, and a
// percentile outside [0, 1] reads the nearest end of the sorted values.
//
// An accumulator belongs to one evaluation on one thread.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "vyn/result/error.h"
#include "vyn/result/value.h"
#include "vyn/result/value_key.h"

namespace vyn {

class Accumulator {
 public:
  enum class Kind : std::uint8_t {
    Count, Sum, Avg, Min, Max, Collect, Stdev, PercentileCont, PercentileDisc,
  };

  // The accumulator of the aggregate `name` (any letter case, dotted name as
  // written). Unknown names fail with UnknownFunction carrying `name`; the
  // percentiles read their percentile from extra[0] (Integer or Float, else
  // InvalidArgument "percentileCont requires a percentile argument").
  static QueryResultOr<Accumulator> make(std::string_view name, bool distinct, std::span<const Value> extra);

  // Takes one row's value. Fails with Type for a non-numeric value fed to
  // sum, avg, stdev, stdevp or a percentile.
  QueryResultOr<void> update(Value value);
  // The same for an Integer, without building its value where the kind
  // folds integers in place (count, sum, avg, min and max, not DISTINCT).
  QueryResultOr<void> update_int(std::int64_t value);
  // Folds an Integer in place as update_int would (count, sum and avg
  // without DISTINCT, and min or max once they hold an Integer) and says
  // whether it did; update_int takes it otherwise. Inline: a scan folds
  // every row through it.
  bool fold_int(std::int64_t value) {
    if (seen_) return false;
    switch (kind_) {
      case Kind::Count: ++std::get_if<Totals>(&state_)->count; return true;
      case Kind::Avg: {
        Totals& t = *std::get_if<Totals>(&state_);
        t.float_total += static_cast<double>(value);
        ++t.count;
        return true;
      }
      case Kind::Sum:
        // Exact while only Integers came, in floating point after.
        any_value_ = true;
        if (any_float_) {
          std::get_if<Totals>(&state_)->float_total += static_cast<double>(value);
        } else {
          set_int_total(int_total() + value);
        }
        return true;
      case Kind::Min:
      case Kind::Max: {
        std::optional<Value>& best = *std::get_if<std::optional<Value>>(&state_);
        if (!best || !best->is_int()) return false;
        // Integers order as total_cmp orders them; ties keep the first.
        if (kind_ == Kind::Min ? value < best->as_int() : value > best->as_int()) *best = Value::integer(value);
        return true;
      }
      default: return false;
    }
  }

  // Counts `n` rows at once. REQUIRES: count without DISTINCT.
  void count_rows(std::uint64_t n) { std::get_if<Totals>(&state_)->count += n; }

  // An accumulator of the same call that has taken no row yet.
  Accumulator fresh() const;

  // Takes one row of count(DISTINCT v) by the identity of v's store record
  // (a thin variable): the first row of each record counts. REQUIRES: a
  // DISTINCT count whose rows all come this way.
  void count_record(const void* record);

  // The aggregate's value; the accumulator is spent afterwards.
  Value finish() &&;

  Kind kind() const { return kind_; }

 private:
  using KeySet = std::unordered_set<Value, DebugKeyHash, DebugKeyEq>;

  explicit Accumulator(Kind kind) : kind_(kind) {}

  // The running state of each kind, in the least room: a grouped
  // projection holds one accumulator per call and group.
  struct Totals {                   // count, sum, avg
    std::uint64_t count = 0;        // count, avg
    std::uint64_t int_words[2] = {0, 0};  // sum's exact total while only Integers came
    double float_total = 0.0;       // sum after the first Float; avg
  };
  struct Collected {  // collect
    ValueList values;
    std::size_t units = 0;  // fn::size_units of values
  };
  struct Numbers {  // stdev, percentiles
    std::vector<double> values;
    double percentile = 0.0;
  };
  using State = std::variant<Totals, std::optional<Value>, Collected, Numbers>;  // by kind

  // The exact integer total of sum; its words keep the state 8-byte aligned.
  __int128 int_total() const {
    __int128 total;
    std::memcpy(&total, std::get_if<Totals>(&state_)->int_words, sizeof total);
    return total;
  }
  void set_int_total(__int128 total) { std::memcpy(std::get_if<Totals>(&state_)->int_words, &total, sizeof total); }

  Kind kind_;
  bool population_ = false;       // stdevp
  bool any_float_ = false;        // sum
  bool any_value_ = false;        // sum
  std::unique_ptr<KeySet> seen_;  // present under DISTINCT
  std::unique_ptr<std::unordered_set<const void*>> seen_records_;  // count_record's
  State state_;
};

// Shorthand for make_accumulator callers.
inline QueryResultOr<Accumulator> make_accumulator(std::string_view name, bool distinct, std::span<const Value> extra) {
  return Accumulator::make(name, distinct, extra);
}

}  // namespace vyn
