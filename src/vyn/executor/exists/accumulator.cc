/*
 * Folds one aggregate call over the rows of a group, in three steps: create picks the aggregate
 * from its lower-cased name, update takes in one value at a time, and finish turns the state into
 * the result. Counts, sums, averages and extremes are kept as running state, while deviations and
 * percentiles hold back their numbers until finish, which needs them together. A failed update
 * returns a Type or size error in place of a result. finish runs on an rvalue and moves state out,
 * so it comes last and once.
 */
#include "vyn/executor/exists/accumulator.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "vyn/executor/functions/function_support.h"
#include "vyn/executor/functions/registry.h"

namespace vyn {

namespace {

QueryError not_numeric(std::string_view what, const Value& v) {
  return QueryError::type(std::string(what) + " requires numeric values, got " + std::string(v.type_name()));
}

// The constant rounds to 2^63 as a double, one past the largest Integer, so the test must be >=:
// casting 2^63 itself to int64 would be undefined behaviour.
Value saturated_integer(double total) {
  constexpr double kMax = 9223372036854775807.0;
  if (total >= kMax) return Value::integer(std::numeric_limits<std::int64_t>::max());
  if (total <= -kMax) return Value::integer(std::numeric_limits<std::int64_t>::min());
  return Value::integer(static_cast<std::int64_t>(total));
}

}  // namespace

QueryResultOr<ExistsAccumulator> ExistsAccumulator::create(std::string_view name, bool distinct,
                                                           const std::vector<Value>& extra) {
  const std::string lower = lower_case_function_name(name);
  ExistsAccumulator a;
  a.distinct_ = distinct;
  if (lower == "count") {
    a.kind_ = Kind::Count;
  } else if (lower == "sum") {
    a.kind_ = Kind::Sum;
  } else if (lower == "avg") {
    a.kind_ = Kind::Avg;
  } else if (lower == "min") {
    a.kind_ = Kind::Min;
  } else if (lower == "max") {
    a.kind_ = Kind::Max;
  } else if (lower == "collect") {
    a.kind_ = Kind::Collect;
  } else if (lower == "stdev" || lower == "stdevp") {
    a.kind_ = Kind::Stdev;
    a.population_ = lower == "stdevp";
  } else if (lower == "percentilecont" || lower == "percentiledisc") {
    const bool cont = lower == "percentilecont";
    a.kind_ = cont ? Kind::PercentileCont : Kind::PercentileDisc;
    // Only the type is checked here. A percentile outside 0 to 1 is accepted and clamped to the
    // first or last number in finish.
    if (extra.empty() || !extra[0].is_number()) {
      return std::unexpected(QueryError::invalid_argument(cont ? "percentileCont requires a percentile argument"
                                                               : "percentileDisc requires a percentile argument"));
    }
    a.percentile_ = extra[0].as_number();
  } else {
    return std::unexpected(QueryError::unknown_function(std::string(name)));
  }
  return a;
}

QueryResultOr<void> ExistsAccumulator::update(Value value) {
  if (value.is_null()) return {};
  switch (kind_) {
    case Kind::Count:
      // Without DISTINCT the set is never touched; with it, the count rises only when the insert
      // finds a new value.
      if (!distinct_ || seen_values_.insert(value).second) ++count_;
      return {};
    case Kind::Sum:
      if (!value.is_number()) return std::unexpected(not_numeric("sum()", value));
      total_ += value.as_number();
      // A single float makes the whole sum a Float, even when the total is a whole number.
      if (value.is_float()) all_integers_ = false;
      seen_ = true;
      return {};
    case Kind::Avg:
      if (!value.is_number()) return std::unexpected(not_numeric("avg()", value));
      total_ += value.as_number();
      ++count_;
      return {};
    case Kind::Min:
    case Kind::Max: {
      if (!has_best_) {
        best_ = std::move(value);
        has_best_ = true;
        return {};
      }
      // On a tie the earlier value stays.
      auto order = total_cmp(value, best_);
      if (kind_ == Kind::Min ? order < 0 : order > 0) best_ = std::move(value);
      return {};
    }
    case Kind::Collect:
      // Duplicates leave before the size is charged, so they don't count towards the limit. The
      // insert copies the value, which is still needed below.
      if (distinct_ && !seen_values_.insert(value).second) return {};
      collected_units_ += fn::size_units(value);
      if (collected_units_ > fn::kMaxListResult) return std::unexpected(fn::result_too_large("collect()"));
      values_.push_back(std::move(value));
      return {};
    case Kind::Stdev:
      if (!value.is_number()) return std::unexpected(not_numeric("stdev()", value));
      numbers_.push_back(value.as_number());
      return {};
    case Kind::PercentileCont:
    case Kind::PercentileDisc:
      if (!value.is_number()) return std::unexpected(not_numeric("percentile functions", value));
      numbers_.push_back(value.as_number());
      return {};
  }
  return {};
}

Value ExistsAccumulator::finish() && {
  switch (kind_) {
    case Kind::Count: return Value::integer(count_);
    case Kind::Sum:
      // A sum over no values is Integer 0, whereas avg, min, max, stdev and the percentiles give
      // Null.
      if (!seen_) return Value::integer(0);
      if (all_integers_ && std::trunc(total_) == total_) return saturated_integer(total_);
      return Value::floating(total_);
    case Kind::Avg: return count_ == 0 ? Value() : Value::floating(total_ / static_cast<double>(count_));
    case Kind::Min:
    case Kind::Max: return has_best_ ? std::move(best_) : Value();
    case Kind::Collect: return Value::list(std::move(values_));
    case Kind::Stdev: {
      const std::size_t n = numbers_.size();
      if (n == 0) return Value();
      double sum = 0;
      for (double x : numbers_) sum += x;
      const double mean = sum / static_cast<double>(n);
      double squares = 0;
      for (double x : numbers_) squares += (x - mean) * (x - mean);
      // For 2 and 4 the mean is 3 and the squares add up to 2: stdevp divides by 2 and gives 1,
      // stdev divides by 1 and gives about 1.414. A single value leaves stdev a divisor of 0,
      // hence Null, but gives stdevp 0.
      const double divisor = population_ ? static_cast<double>(n) : static_cast<double>(n) - 1;
      if (!(divisor > 0)) return Value();
      return Value::floating(std::sqrt(squares / divisor));
    }
    case Kind::PercentileCont:
    case Kind::PercentileDisc: {
      const std::size_t n = numbers_.size();
      // Must precede the n - 1 below, which would wrap around for an unsigned zero.
      if (n == 0) return Value();
      // NaN last: a strict weak order even with NaN present.
      std::ranges::sort(numbers_, [](double a, double b) { return std::isnan(b) ? !std::isnan(a) : a < b; });
      // The fractional rank: for 10, 20, 30, 40 and percentile 0.5, t is 1.5. The discrete form
      // rounds it to 2 and returns 30; the continuous form goes halfway between ranks 1 and 2 and
      // returns 25.
      const double t = percentile_ * static_cast<double>(n - 1);
      auto index = [&](double x) -> std::size_t {
        // Written as a negation so that NaN also lands on 0, as negative ranks do; neither may
        // reach the cast.
        if (!(x > 0)) return 0;
        if (x >= static_cast<double>(n - 1)) return n - 1;
        return static_cast<std::size_t>(x);
      };
      if (kind_ == Kind::PercentileDisc) return Value::floating(numbers_[index(std::round(t))]);
      const std::size_t lo = index(std::floor(t));
      const std::size_t hi = index(std::ceil(t));
      if (lo != hi) {
        const double f = t - static_cast<double>(lo);
        return Value::floating((1 - f) * numbers_[lo] + f * numbers_[hi]);
      }
      return Value::floating(numbers_[lo]);
    }
  }
  return Value();
}

}  // namespace vyn
