// Distinct: the DISTINCT of a WITH or RETURN over the rows (or groups) its
// projection makes. Two rows are equal when they bind the same names to
// values of the same identity (the grouping keys'), in column order; the
// hidden sort keys "__sort_{i}__" and the columns it is told to pass over
// do not count. The first of equal rows
// stays, order kept: streaming (rule StreamRows, rows without aggregates) a
// repeat is dropped as it comes, otherwise when the input ends.
//
// Who: the projection (projection/projection.h), which holds the rows; a
// streaming Distinct indexes them by position, so they must only grow while
// it is in use. A DISTINCT found as groups (rule DistinctGroups) is an
// Aggregate (aggregate.h) instead.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "vyn/executor/operators/sort.h"

namespace vyn::ops {

class Distinct {
 public:
  // `key_count`: the ORDER BY keys the rows may bind; `unseen`: which
  // other columns do not count (none where empty).
  Distinct(const std::vector<ProjectedRow>& rows, std::size_t key_count, bool streams,
           std::function<bool(std::string_view)> unseen = {});
  ~Distinct();
  Distinct(const Distinct&) = delete;
  Distinct& operator=(const Distinct&) = delete;

  bool streams() const { return streams_; }
  // True when rows[i] equals none of the rows kept before; it is kept then.
  bool keep(std::size_t i);
  // Not streaming: drops the rows equal to an earlier one, through keep().
  void finish(std::vector<ProjectedRow>& rows);

 private:
  struct Index;
  std::unique_ptr<Index> index_;
  bool streams_;
};

}  // namespace vyn::ops
