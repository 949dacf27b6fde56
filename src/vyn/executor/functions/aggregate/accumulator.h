// Accumulator: the running state of one aggregate call (count, sum, avg,
// min, max, collect, stdev, stdevp, percentileCont, percentileDisc) over the
// rows of one group.
//
// Who: the aggregate-context evaluator of WITH and RETURN and the
// projection step of EXISTS subqueries. Protocol: Accumulator::make once per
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
#include <span>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "vyn/result/error.h"
#include "vyn/result/value.h"
#include "vyn/result/value_key.h"

namespace vyn {

// The record addresses count_record has taken, kept flat: one table of the
// addresses themselves (open addressing, linear probing, at most half
// full), so that a row costs a probe or two and no allocation of its own.
class RecordAddressSet {
 public:
  // Adds `record`; true when it was not there yet. REQUIRES: not nullptr.
  bool insert(const void* record);

 private:
  std::size_t home(const void* record) const {
    return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(record) * 0x9E3779B97F4A7C15ull) >> shift_);
  }
  void grow();

  std::vector<const void*> slots_;  // nullptr: free; a power of two long
  std::size_t size_ = 0;
  int shift_ = 60;  // 64 - log2 of the table's length (set by grow)
};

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
  // Folds an Integer in place as update_int would (count, sum, avg, min
  // and max without DISTINCT) and says whether it did; update_int takes it
  // otherwise. Inline: a scan folds every row through it.
  [[gnu::always_inline]] bool fold_int(std::int64_t value) {
    // Count, sum, avg, min and max hold rare state only under DISTINCT.
    if (rare_) return false;
    switch (kind_) {
      case Kind::Count: ++inline_.words[0]; return true;
      case Kind::Avg:
        ++inline_.words[0];
        add_float(1, static_cast<double>(value));
        return true;
      case Kind::Sum:
        // Exact while only Integers came, in floating point after.
        any_value_ = true;
        if (any_float_) {
          add_float(0, static_cast<double>(value));
        } else {
          set_int_total(int_total() + value);
        }
        return true;
      case Kind::Min:
      case Kind::Max: return fold_best_int(value);
      default: return false;
    }
  }

  // Counts `n` rows at once. REQUIRES: count without DISTINCT.
  void count_rows(std::uint64_t n) { inline_.words[0] += n; }

  // Takes one row of count(DISTINCT v) by the identity of v's store record
  // (a thin variable): the first row of each record counts. REQUIRES: a
  // DISTINCT count whose rows all come this way.
  void count_record(const void* record);

  // The aggregate's value; the accumulator is spent afterwards.
  Value finish() &&;

  Accumulator(Accumulator&& other) noexcept;
  Accumulator& operator=(Accumulator&& other) noexcept;
  Accumulator(const Accumulator&) = delete;
  Accumulator& operator=(const Accumulator&) = delete;
  ~Accumulator();

 private:
  using KeySet = std::unordered_set<Value, DebugKeyHash, DebugKeyEq>;

  explicit Accumulator(Kind kind);

  // A grouped projection holds one accumulator per call and group, so the
  // common kinds keep their running state in 16 bytes in place: count its
  // count (words[0]); avg its count and its total (a double in words[1]);
  // sum its exact total while only Integers came (words as an __int128),
  // its total as a double in words[0] after; min and max their best so
  // far, a plain Integer in words[0] (int_best_) while only Integers came,
  // the value `best` after (best_value_; none of either: no value yet).
  union Inline {
    std::uint64_t words[2];
    Value best;
    Inline() noexcept : words{0, 0} {}
    ~Inline() {}
  };
  // What the other kinds and DISTINCT need, behind one pointer.
  struct Rare {
    std::unique_ptr<KeySet> seen;                                  // present under DISTINCT
    std::unique_ptr<RecordAddressSet> seen_records;                // count_record's
    ValueList values;                                              // collect
    std::size_t units = 0;                                         // fn::size_units of values
    std::vector<double> numbers;                                   // stdev, percentiles
    double percentile = 0.0;
  };

  // min or max: folds an Integer into the best kept as a plain number;
  // false once the best is a value (total_cmp orders it with the rest).
  // Integers order as total_cmp orders them; ties keep the first.
  bool fold_best_int(std::int64_t value) {
    if (best_value_) return false;
    if (!int_best_ || (kind_ == Kind::Min ? value < best_int() : value > best_int())) {
      std::memcpy(inline_.words, &value, sizeof value);
      int_best_ = true;
    }
    return true;
  }
  std::int64_t best_int() const {
    std::int64_t best;
    std::memcpy(&best, inline_.words, sizeof best);
    return best;
  }
  // min or max: the best as a value from here on (Null: none yet).
  Value& best_value();
  bool distinct() const { return rare_ && rare_->seen; }

  __int128 int_total() const {
    __int128 total;
    std::memcpy(&total, inline_.words, sizeof total);
    return total;
  }
  void set_int_total(__int128 total) { std::memcpy(inline_.words, &total, sizeof total); }
  // avg's total in words[1]; sum's, once it is in floating point, in words[0].
  double float_total() const {
    double d;
    std::memcpy(&d, &inline_.words[kind_ == Kind::Avg ? 1 : 0], sizeof d);
    return d;
  }
  void add_float(std::size_t word, double x) {
    double d;
    std::memcpy(&d, &inline_.words[word], sizeof d);
    d += x;
    std::memcpy(&inline_.words[word], &d, sizeof d);
  }

  Kind kind_;
  bool population_ = false;  // stdevp
  bool any_float_ = false;   // sum
  bool any_value_ = false;   // sum
  bool int_best_ = false;    // min, max: see Inline
  bool best_value_ = false;  // min, max: see Inline
  Inline inline_;
  std::unique_ptr<Rare> rare_;
};

}  // namespace vyn
