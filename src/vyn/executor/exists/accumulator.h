// ExistsAccumulator: the running state of one aggregate call over one group
// of an aggregating WITH inside an EXISTS subquery (count, sum, avg, min,
// max, collect, stdev, stdevp, percentileCont, percentileDisc). Null inputs
// are skipped; DISTINCT counts for count and collect only.
//
// The subquery keeps its own small accumulator so that it does not depend
// on the main projection's aggregation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "vyn/result/error.h"
#include "vyn/result/value.h"
#include "vyn/result/value_key.h"

namespace vyn {

class ExistsAccumulator {
 public:
  enum class Kind : std::uint8_t { Count, Sum, Avg, Min, Max, Collect, Stdev, PercentileCont, PercentileDisc };

  // UnknownFunction (the name as passed) for a name that is not an aggregate;
  // InvalidArgument for a percentile without a numeric first extra value.
  static QueryResultOr<ExistsAccumulator> create(std::string_view name, bool distinct,
                                                 const std::vector<Value>& extra);

  QueryResultOr<void> update(Value value);
  Value finish() &&;

 private:
  Kind kind_ = Kind::Count;
  bool distinct_ = false;
  bool population_ = false;  // stdevp
  std::int64_t count_ = 0;
  double total_ = 0;
  bool all_integers_ = true;
  bool seen_ = false;
  double percentile_ = 0;
  Value best_;
  bool has_best_ = false;
  std::vector<double> numbers_;
  ValueList values_;
  std::size_t collected_units_ = 0;  // fn::size_units of values_
  std::unordered_set<Value, DebugKeyHash, DebugKeyEq> seen_values_;  // DISTINCT
};

}  // namespace vyn
