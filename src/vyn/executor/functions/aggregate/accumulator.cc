/*
 * Folds the values of one aggregate call into a running state and turns that into the result. make
 * picks the kind by name and sets up the state, update or update_int takes the values, and finish
 * consumes the state at the end. Counts, sums and best values live in a small inline store whose
 * meaning depends on the kind and flags. What needs more room, such as collected values, number
 * lists and DISTINCT sets, sits behind rare_, allocated only when wanted. count_record is a
 * separate way in that counts distinct record addresses.
 */
#include "vyn/executor/functions/aggregate/accumulator.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "vyn/executor/functions/function_support.h"
#include "vyn/executor/functions/registry.h"

namespace vyn {

namespace {

// `subject` is "sum() requires" or "percentile functions require".
QueryError numeric_error(std::string_view subject, const Value& v) {
  // The value's type name is added at the end, for example "sum() requires numeric values, got
  // ..." followed by that name.
  return QueryError::type(std::string(subject) + " numeric values, got " + std::string(v.type_name()));
}

// Clamps a wide total to the 64-bit range instead of letting the cast wrap: 2^63 comes back as
// 2^63 - 1. finish applies it once to the end total, so the clamping doesn't disturb the steps
// before it.
std::int64_t saturate(__int128 total) {
  constexpr __int128 kMax = std::numeric_limits<std::int64_t>::max();
  constexpr __int128 kMin = std::numeric_limits<std::int64_t>::min();
  if (total > kMax) return std::numeric_limits<std::int64_t>::max();
  if (total < kMin) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(total);
}

// Sorts ascending with every NaN after the numbers (a strict weak order, so
// the sort is well defined whatever the input).
void sort_numbers(std::vector<double>& v) {
  auto nan_begin = std::partition(v.begin(), v.end(), [](double d) { return !std::isnan(d); });
  std::sort(v.begin(), nan_begin);
}

// floor/round of a position into [0, n - 1]; NaN and negatives give 0.
std::size_t clamp_index(double pos, std::size_t n) {
  // Written as a negated comparison because NaN fails every comparison and so lands here too. Both
  // range checks come before the cast, since converting a double that size_t can't hold is
  // undefined. n must be at least 1, or n - 1 wraps around.
  if (!(pos > 0.0)) return 0;
  const double last = static_cast<double>(n - 1);
  if (pos >= last) return n - 1;
  return static_cast<std::size_t>(pos);
}

}  // namespace

// A grouped projection holds one per call and group.
static_assert(sizeof(Accumulator) <= 32);

Accumulator::Accumulator(Kind kind) : kind_(kind) {}

// The inline store holds either a live Value or plain words, and best_value_ tells which. A Value
// has to be move-constructed, while the words are copied as bytes whatever they stand for. The
// source keeps its best_value_ flag, so its destructor still ends the moved-from Value.
Accumulator::Accumulator(Accumulator&& other) noexcept
    : kind_(other.kind_),
      population_(other.population_),
      any_float_(other.any_float_),
      any_value_(other.any_value_),
      int_best_(other.int_best_),
      best_value_(other.best_value_),
      rare_(std::move(other.rare_)) {
  if (best_value_) {
    std::construct_at(&inline_.best, std::move(other.inline_.best));
  } else {
    std::memcpy(inline_.words, other.inline_.words, sizeof inline_.words);
  }
}

// Destroys and rebuilds in place, which reuses the move constructor's choice between Value and
// words. The self check is needed because the object would otherwise be destroyed before being
// read. Nothing may throw between the two steps, or a dead object would be left behind.
Accumulator& Accumulator::operator=(Accumulator&& other) noexcept {
  if (this == &other) return *this;
  std::destroy_at(this);
  std::construct_at(this, std::move(other));
  return *this;
}

Accumulator::~Accumulator() {
  // The store isn't destroyed by itself, so a Value in it must be ended by hand, and only when one
  // was constructed.
  if (best_value_) std::destroy_at(&inline_.best);
}

// Switches the store from a plain integer best, or nothing, to a Value, and returns it. A null
// Value means that nothing has been taken yet. After the switch int_best_ is off and best_value_
// stays on.
Value& Accumulator::best_value() {
  if (!best_value_) {
    // Read out first, because constructing the Value overwrites the storage that may hold the
    // integer.
    const Value held = int_best_ ? Value::integer(best_int()) : Value();
    std::construct_at(&inline_.best, held);
    best_value_ = true;
    int_best_ = false;
  }
  return inline_.best;
}

// Looks the lower-cased name up in a fixed table; an unknown name is reported in the caller's
// spelling. stdev and stdevp share one kind and differ only in population_. `extra` is read only
// for the percentile kinds, which need a number as its first entry.
QueryResultOr<Accumulator> Accumulator::make(std::string_view name, bool distinct, std::span<const Value> extra) {
  static constexpr std::pair<std::string_view, Kind> kKinds[] = {
      {"count", Kind::Count}, {"sum", Kind::Sum}, {"avg", Kind::Avg}, {"min", Kind::Min}, {"max", Kind::Max},
      {"collect", Kind::Collect}, {"stdev", Kind::Stdev}, {"stdevp", Kind::Stdev},
      {"percentilecont", Kind::PercentileCont}, {"percentiledisc", Kind::PercentileDisc},
  };
  const std::string lower = lower_case_function_name(name);
  const auto* found = std::ranges::find(kKinds, lower, &std::pair<std::string_view, Kind>::first);
  if (found == std::ranges::end(kKinds)) return std::unexpected(QueryError::unknown_function(std::string(name)));
  const Kind kind = found->second;

  Accumulator acc(kind);
  acc.population_ = lower == "stdevp";
  double percentile = 0.0;
  if (kind == Kind::PercentileCont || kind == Kind::PercentileDisc) {
    if (extra.empty() || !extra.front().is_number()) {
      return std::unexpected(QueryError::invalid_argument(kind == Kind::PercentileCont
                                                              ? "percentileCont requires a percentile argument"
                                                              : "percentileDisc requires a percentile argument"));
    }
    percentile = extra.front().as_number();
  }
  const bool rare_kind = kind == Kind::Collect || kind == Kind::Stdev || kind == Kind::PercentileCont ||
                         kind == Kind::PercentileDisc;
  // These kinds use rare_ without checking it in update and finish, so it must exist from the
  // start. For the others it is made here only under DISTINCT, which keeps a plain count or sum
  // free of an allocation.
  if (rare_kind || distinct) {
    acc.rare_ = std::make_unique<Rare>();
    acc.rare_->percentile = percentile;
    if (distinct) acc.rare_->seen = std::make_unique<KeySet>();
  }
  return acc;
}

// Counts a record once per address, not per equal content, so a record must keep its address while
// counting goes on. The sets are made on first use, as make doesn't provide seen_records.
void Accumulator::count_record(const void* record) {
  if (!rare_) rare_ = std::make_unique<Rare>();
  Rare& rare = *rare_;
  if (!rare.seen_records) rare.seen_records = std::make_unique<RecordAddressSet>();
  if (rare.seen_records->insert(record)) ++inline_.words[0];
}

// Open addressing with linear probing; returns true if the address is new. Null marks a free slot,
// so a null record would be answered as already present.
bool RecordAddressSet::insert(const void* record) {
  // Grows before the table gets more than half full: 16 slots take 8 records and the ninth doubles
  // them. This also handles the empty table and guarantees a free slot, without which the probe
  // loop might not end.
  if ((size_ + 1) * 2 > slots_.size()) grow();
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = home(record);; i = (i + 1) & mask) {
    if (slots_[i] == record) return false;
    if (slots_[i] == nullptr) {
      slots_[i] = record;
      ++size_;
      return true;
    }
  }
}

// Sizes start at 16 and double, so they stay powers of two, which the index masks rely on.
void RecordAddressSet::grow() {
  std::vector<const void*> old(std::max<std::size_t>(16, slots_.size() * 2), nullptr);
  old.swap(slots_);
  // For 16 slots this is 60: shifting a 64-bit number right by it leaves 4 bits, just enough for
  // an index. home() gives the starting slot unmasked, so its result must lie below the table
  // size.
  shift_ = 64 - std::countr_zero(slots_.size());
  const std::size_t mask = slots_.size() - 1;
  for (const void* record : old) {
    if (record == nullptr) continue;
    // Addresses in the old table are distinct, so each only needs the next free slot and no
    // comparison.
    std::size_t i = home(record);
    while (slots_[i] != nullptr) i = (i + 1) & mask;
    slots_[i] = record;
  }
}

QueryResultOr<void> Accumulator::update(Value value) {
  // Nulls are skipped before anything else, so they neither count nor enter the DISTINCT set, and
  // a null best can stand for "none yet".
  if (value.is_null()) return {};
  // Kind checks come before the DISTINCT key, so a refused value is refused
  // whether or not an equal one was taken before.
  switch (kind_) {
    case Kind::Sum:
      if (!value.is_number()) return std::unexpected(numeric_error("sum() requires", value));
      break;
    case Kind::Avg:
      if (!value.is_number()) return std::unexpected(numeric_error("avg() requires", value));
      break;
    case Kind::Stdev:
      if (!value.is_number()) return std::unexpected(numeric_error("stdev() requires", value));
      break;
    case Kind::PercentileCont:
    case Kind::PercentileDisc:
      if (!value.is_number()) return std::unexpected(numeric_error("percentile functions require", value));
      break;
    default: break;
  }
  if (distinct()) {
    // A list or a map is hashed and compared whole, however long it is:
    // the clock is read at each.
    if ((value.is_list() || value.is_map()) && !runtime::keep_going_long()) {
      return std::unexpected(runtime::interrupted());
    }
    // The key is inserted from the value itself, before the steps below may move it away.
    if (!rare_->seen->insert(value).second) return {};
  }
  switch (kind_) {
    case Kind::Count: ++inline_.words[0]; break;
    case Kind::Sum: {
      any_value_ = true;
      if (value.is_float()) {
        // The first float turns the integer total into a double in the same storage, so the old
        // total is read out before the copy. From then on integers are added as doubles too: 1, 2,
        // 0.5 goes from integer 3 to 3.5.
        if (!any_float_) {
          any_float_ = true;
          const double total = static_cast<double>(int_total());
          std::memcpy(inline_.words, &total, sizeof total);
        }
        add_float(0, value.as_float());
      } else if (any_float_) {
        add_float(0, static_cast<double>(value.as_int()));
      } else {
        set_int_total(int_total() + value.as_int());
      }
      break;
    }
    case Kind::Avg:
      add_float(1, value.as_number());
      ++inline_.words[0];
      break;
    case Kind::Min:
    case Kind::Max: {
      // When fold_best_int takes the integer no Value is needed. Otherwise best_value() converts
      // an integer best kept so far, so the comparison below sees it.
      if (value.is_int() && fold_best_int(value.as_int())) break;
      Value& best = best_value();
      if (best.is_null()) {
        best = std::move(value);
        break;
      }
      const auto c = total_cmp(value, best);
      // Strict comparisons keep the earlier of two values that compare equal.
      if (kind_ == Kind::Min ? c < 0 : c > 0) best = std::move(value);
      break;
    }
    case Kind::Collect: {
      Rare& c = *rare_;
      // The size is added up and checked before the value is stored, so the value that crosses the
      // limit isn't kept.
      c.units += fn::size_units(value);
      if (c.units > fn::kMaxListResult) return std::unexpected(fn::result_too_large("collect()"));
      c.values.push_back(std::move(value));
      break;
    }
    case Kind::Stdev:
    case Kind::PercentileCont:
    case Kind::PercentileDisc: rare_->numbers.push_back(value.as_number()); break;
  }
  return {};
}

QueryResultOr<void> Accumulator::update_int(std::int64_t value) {
  // DISTINCT has to go through update, which consults the seen set; fold_int would bypass it. What
  // fold_int declines takes the general path as well.
  if (!distinct() && fold_int(value)) return {};
  return update(Value::integer(value));
}

// Callable only on an rvalue, as it moves out the best value or collected list and sorts the
// percentile numbers in place. With no values taken, count and sum give 0, collect an empty list
// and the rest null.
Value Accumulator::finish() && {
  switch (kind_) {
    case Kind::Count: return Value::integer(saturate(inline_.words[0]));
    case Kind::Sum:
      if (!any_value_) return Value::integer(0);
      if (any_float_) return Value::floating(float_total());
      return Value::integer(saturate(int_total()));
    case Kind::Avg: {
      const std::uint64_t count = inline_.words[0];
      if (count == 0) return Value();
      return Value::floating(float_total() / static_cast<double>(count));
    }
    case Kind::Min:
    case Kind::Max:
      if (best_value_) return std::move(inline_.best);
      return int_best_ ? Value::integer(best_int()) : Value();
    case Kind::Collect: return Value::list(std::move(rare_->values));
    case Kind::Stdev: {
      std::vector<double>& numbers = rare_->numbers;
      const std::size_t n = numbers.size();
      if (n == 0) return Value();
      double sum = 0.0;
      for (double d : numbers) sum += d;
      const double mean = sum / static_cast<double>(n);
      double squares = 0.0;
      for (double d : numbers) squares += (d - mean) * (d - mean);
      // For 2, 4, 4, 4, 5, 5, 7, 9 the mean is 5 and the squares add up to 32: stdevp divides by 8
      // and gives 2, stdev divides by 7 and gives about 2.14. A single value leaves stdev the
      // divisor 0, which yields null.
      const std::size_t divisor = population_ ? n : n - 1;
      if (divisor == 0) return Value();
      return Value::floating(std::sqrt(squares / static_cast<double>(divisor)));
    }
    case Kind::PercentileCont:
    case Kind::PercentileDisc: {
      std::vector<double>& numbers = rare_->numbers;
      const std::size_t n = numbers.size();
      if (n == 0) return Value();
      sort_numbers(numbers);
      // Position among the sorted numbers, from 0 to n - 1. For 10, 20, 30, 40 at 0.5 it is 1.5:
      // the discrete kind rounds to index 2 and gives 30, the continuous one blends indexes 1 and
      // 2 into 25. Percentiles below 0 or above 1 end at the first or last number through
      // clamp_index.
      const double pos = rare_->percentile * static_cast<double>(n - 1);
      if (kind_ == Kind::PercentileDisc) return Value::floating(numbers[clamp_index(std::round(pos), n)]);
      const std::size_t lo = clamp_index(std::floor(pos), n);
      const std::size_t hi = clamp_index(std::ceil(pos), n);
      // Equal indexes mean an exact hit or a clamped position. Skipping the blend there keeps f
      // within 0 to 1 and returns the stored number itself.
      if (lo != hi) {
        const double f = pos - static_cast<double>(lo);
        return Value::floating((1.0 - f) * numbers[lo] + f * numbers[hi]);
      }
      return Value::floating(numbers[lo]);
    }
  }
  return Value();
}

}  // namespace vyn
