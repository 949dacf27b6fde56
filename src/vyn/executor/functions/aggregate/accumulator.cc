#include "vyn/executor/functions/aggregate/accumulator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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
  switch (*kind) {
    case Kind::Min:
    case Kind::Max: acc.state_.emplace<std::optional<Value>>(); break;
    case Kind::Collect: acc.state_.emplace<Collected>(); break;
    case Kind::Stdev: acc.state_.emplace<Numbers>(); break;
    case Kind::PercentileCont:
    case Kind::PercentileDisc:
      if (extra.empty() || !extra.front().is_number()) {
        return std::unexpected(QueryError::invalid_argument(
            *kind == Kind::PercentileCont ? "percentileCont requires a percentile argument"
                                          : "percentileDisc requires a percentile argument"));
      }
      acc.state_.emplace<Numbers>().percentile = extra.front().as_number();
      break;
    default: break;  // Totals
  }
  if (distinct) acc.seen_ = std::make_unique<KeySet>();
  return acc;
}

Accumulator Accumulator::fresh() const {
  Accumulator out(kind_);
  out.population_ = population_;
  switch (kind_) {
    case Kind::Min:
    case Kind::Max: out.state_.emplace<std::optional<Value>>(); break;
    case Kind::Collect: out.state_.emplace<Collected>(); break;
    case Kind::Stdev: out.state_.emplace<Numbers>(); break;
    case Kind::PercentileCont:
    case Kind::PercentileDisc: out.state_.emplace<Numbers>().percentile = std::get<Numbers>(state_).percentile; break;
    default: break;  // Totals
  }
  if (seen_) out.seen_ = std::make_unique<KeySet>();
  return out;
}

void Accumulator::count_record(const void* record) {
  if (!seen_records_) seen_records_ = std::make_unique<std::unordered_set<const void*>>();
  if (seen_records_->insert(record).second) ++std::get<Totals>(state_).count;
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
    case Kind::Count: ++std::get<Totals>(state_).count; break;
    case Kind::Sum: {
      Totals& t = std::get<Totals>(state_);
      any_value_ = true;
      if (value.is_float()) {
        if (!any_float_) {
          any_float_ = true;
          t.float_total = static_cast<double>(int_total());
        }
        t.float_total += value.as_float();
      } else if (any_float_) {
        t.float_total += static_cast<double>(value.as_int());
      } else {
        set_int_total(int_total() + value.as_int());
      }
      break;
    }
    case Kind::Avg: {
      Totals& t = std::get<Totals>(state_);
      t.float_total += value.as_number();
      ++t.count;
      break;
    }
    case Kind::Min:
    case Kind::Max: {
      std::optional<Value>& best = std::get<std::optional<Value>>(state_);
      if (!best) {
        best = std::move(value);
        break;
      }
      const auto c = total_cmp(value, *best);
      if (kind_ == Kind::Min ? c < 0 : c > 0) best = std::move(value);
      break;
    }
    case Kind::Collect: {
      Collected& c = std::get<Collected>(state_);
      c.units += fn::size_units(value);
      if (c.units > fn::kMaxListResult) return std::unexpected(fn::result_too_large("collect()"));
      c.values.push_back(std::move(value));
      break;
    }
    case Kind::Stdev:
    case Kind::PercentileCont:
    case Kind::PercentileDisc: std::get<Numbers>(state_).values.push_back(value.as_number()); break;
  }
  return {};
}

QueryResultOr<void> Accumulator::update_int(std::int64_t value) {
  if (seen_) return update(Value::integer(value));
  switch (kind_) {
    case Kind::Count: ++std::get<Totals>(state_).count; return {};
    case Kind::Sum: {
      // As update(): exact while only Integers came, in floating point after.
      Totals& t = std::get<Totals>(state_);
      any_value_ = true;
      if (any_float_) {
        t.float_total += static_cast<double>(value);
      } else {
        set_int_total(int_total() + value);
      }
      return {};
    }
    case Kind::Avg: {
      Totals& t = std::get<Totals>(state_);
      t.float_total += static_cast<double>(value);
      ++t.count;
      return {};
    }
    case Kind::Min:
    case Kind::Max: {
      std::optional<Value>& best = std::get<std::optional<Value>>(state_);
      if (best && best->is_int()) {
        // Integers order as total_cmp orders them; ties keep the first.
        if (kind_ == Kind::Min ? value < best->as_int() : value > best->as_int()) *best = Value::integer(value);
        return {};
      }
      break;
    }
    default: break;
  }
  return update(Value::integer(value));
}

Value Accumulator::finish() && {
  switch (kind_) {
    case Kind::Count: return Value::integer(saturate(std::get<Totals>(state_).count));
    case Kind::Sum:
      if (!any_value_) return Value::integer(0);
      if (any_float_) return Value::floating(std::get<Totals>(state_).float_total);
      return Value::integer(saturate(int_total()));
    case Kind::Avg: {
      const Totals& t = std::get<Totals>(state_);
      if (t.count == 0) return Value();
      return Value::floating(t.float_total / static_cast<double>(t.count));
    }
    case Kind::Min:
    case Kind::Max: {
      std::optional<Value>& best = std::get<std::optional<Value>>(state_);
      return best ? std::move(*best) : Value();
    }
    case Kind::Collect: return Value::list(std::move(std::get<Collected>(state_).values));
    case Kind::Stdev: {
      std::vector<double>& numbers = std::get<Numbers>(state_).values;
      const std::size_t n = numbers.size();
      if (n == 0) return Value();
      double sum = 0.0;
      for (double d : numbers) sum += d;
      const double mean = sum / static_cast<double>(n);
      double squares = 0.0;
      for (double d : numbers) squares += (d - mean) * (d - mean);
      const std::size_t divisor = population_ ? n : n - 1;
      if (divisor == 0) return Value();
      return Value::floating(std::sqrt(squares / static_cast<double>(divisor)));
    }
    case Kind::PercentileCont: {
      std::vector<double>& numbers = std::get<Numbers>(state_).values;
      const double percentile = std::get<Numbers>(state_).percentile;
      const std::size_t n = numbers.size();
      if (n == 0) return Value();
      sort_numbers(numbers);
      const double pos = percentile * static_cast<double>(n - 1);
      const std::size_t lo = clamp_index(std::floor(pos), n);
      const std::size_t hi = clamp_index(std::ceil(pos), n);
      if (lo != hi) {
        const double f = pos - static_cast<double>(lo);
        return Value::floating((1.0 - f) * numbers[lo] + f * numbers[hi]);
      }
      return Value::floating(numbers[lo]);
    }
    case Kind::PercentileDisc: {
      std::vector<double>& numbers = std::get<Numbers>(state_).values;
      const double percentile = std::get<Numbers>(state_).percentile;
      const std::size_t n = numbers.size();
      if (n == 0) return Value();
      sort_numbers(numbers);
      return Value::floating(numbers[clamp_index(std::round(percentile * static_cast<double>(n - 1)), n)]);
    }
  }
  return Value();
}

}  // namespace vyn
