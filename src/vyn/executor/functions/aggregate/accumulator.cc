#include "vyn/executor/functions/aggregate/accumulator.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "vyn/executor/functions/function_support.h"
#include "vyn/executor/functions/registry.h"

namespace vyn {

namespace {

// `subject` is "sum() requires" or "percentile functions require".
QueryError numeric_error(std::string_view subject, const Value& v) {
  return QueryError::type(std::string(subject) + " numeric values, got " + std::string(v.type_name()));
}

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
  if (!(pos > 0.0)) return 0;
  const double last = static_cast<double>(n - 1);
  if (pos >= last) return n - 1;
  return static_cast<std::size_t>(pos);
}

}  // namespace

QueryResultOr<Accumulator> Accumulator::make(std::string_view name, bool distinct, std::span<const Value> extra) {
  const std::string lower = lower_case_function_name(name);
  std::optional<Kind> kind;
  bool population = false;
  if (lower == "count") kind = Kind::Count;
  else if (lower == "sum") kind = Kind::Sum;
  else if (lower == "avg") kind = Kind::Avg;
  else if (lower == "min") kind = Kind::Min;
  else if (lower == "max") kind = Kind::Max;
  else if (lower == "collect") kind = Kind::Collect;
  else if (lower == "stdev") kind = Kind::Stdev;
  else if (lower == "stdevp") kind = Kind::Stdev, population = true;
  else if (lower == "percentilecont") kind = Kind::PercentileCont;
  else if (lower == "percentiledisc") kind = Kind::PercentileDisc;
  if (!kind) return std::unexpected(QueryError::unknown_function(std::string(name)));

  Accumulator acc(*kind);
  acc.population_ = population;
  if (*kind == Kind::PercentileCont || *kind == Kind::PercentileDisc) {
    if (extra.empty() || !extra.front().is_number()) {
      return std::unexpected(QueryError::invalid_argument(
          *kind == Kind::PercentileCont ? "percentileCont requires a percentile argument"
                                        : "percentileDisc requires a percentile argument"));
    }
    acc.percentile_ = extra.front().as_number();
  }
  if (distinct) acc.seen_ = std::make_unique<KeySet>();
  return acc;
}

QueryResultOr<void> Accumulator::update(Value value) {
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
  if (seen_ && !seen_->insert(value).second) return {};
  switch (kind_) {
    case Kind::Count: ++count_; break;
    case Kind::Sum:
      any_value_ = true;
      if (value.is_float()) {
        if (!any_float_) {
          any_float_ = true;
          float_total_ = static_cast<double>(int_total_);
        }
        float_total_ += value.as_float();
      } else if (any_float_) {
        float_total_ += static_cast<double>(value.as_int());
      } else {
        int_total_ += value.as_int();
      }
      break;
    case Kind::Avg:
      float_total_ += value.as_number();
      ++count_;
      break;
    case Kind::Min:
      if (!best_ || total_cmp(value, *best_) < 0) best_ = std::move(value);
      break;
    case Kind::Max:
      if (!best_ || total_cmp(value, *best_) > 0) best_ = std::move(value);
      break;
    case Kind::Collect:
      collected_units_ += fn::size_units(value);
      if (collected_units_ > fn::kMaxListResult) return std::unexpected(fn::result_too_large("collect()"));
      values_.push_back(std::move(value));
      break;
    case Kind::Stdev:
    case Kind::PercentileCont:
    case Kind::PercentileDisc: numbers_.push_back(value.as_number()); break;
  }
  return {};
}

Value Accumulator::finish() && {
  switch (kind_) {
    case Kind::Count: return Value::integer(saturate(count_));
    case Kind::Sum:
      if (!any_value_) return Value::integer(0);
      if (any_float_) return Value::floating(float_total_);
      return Value::integer(saturate(int_total_));
    case Kind::Avg:
      if (count_ == 0) return Value();
      return Value::floating(float_total_ / static_cast<double>(count_));
    case Kind::Min:
    case Kind::Max: return best_ ? std::move(*best_) : Value();
    case Kind::Collect: return Value::list(std::move(values_));
    case Kind::Stdev: {
      const std::size_t n = numbers_.size();
      if (n == 0) return Value();
      double sum = 0.0;
      for (double d : numbers_) sum += d;
      const double mean = sum / static_cast<double>(n);
      double squares = 0.0;
      for (double d : numbers_) squares += (d - mean) * (d - mean);
      const std::size_t divisor = population_ ? n : n - 1;
      if (divisor == 0) return Value();
      return Value::floating(std::sqrt(squares / static_cast<double>(divisor)));
    }
    case Kind::PercentileCont: {
      const std::size_t n = numbers_.size();
      if (n == 0) return Value();
      sort_numbers(numbers_);
      const double pos = percentile_ * static_cast<double>(n - 1);
      const std::size_t lo = clamp_index(std::floor(pos), n);
      const std::size_t hi = clamp_index(std::ceil(pos), n);
      if (lo != hi) {
        const double f = pos - static_cast<double>(lo);
        return Value::floating((1.0 - f) * numbers_[lo] + f * numbers_[hi]);
      }
      return Value::floating(numbers_[lo]);
    }
    case Kind::PercentileDisc: {
      const std::size_t n = numbers_.size();
      if (n == 0) return Value();
      sort_numbers(numbers_);
      return Value::floating(numbers_[clamp_index(std::round(percentile_ * static_cast<double>(n - 1)), n)]);
    }
  }
  return Value();
}

}  // namespace vyn
