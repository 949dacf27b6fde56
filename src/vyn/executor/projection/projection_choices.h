// ProjectionChoices: what the plan decided for the projection of one WITH or
// RETURN (projection.h): which of its faster ways it may take. Every choice
// off is the plain projection; the optimizer's passes (optimizer/) turn
// them on, each for the rule it is named after (optimizer/plan_rules.h), on the plan
// steps whose projection the rule may apply to. The projection only reads
// them: where a choice is on but the rows do not allow it, it still takes
// the plain way.
#pragma once

#include <memory>

namespace vyn {

struct ProjectionShape;

struct ProjectionChoices {
  // StreamRows: a DISTINCT without aggregates drops a repeated row as it
  // comes; a WITH whose row is its own output hands the row on as it is.
  bool stream_rows = false;
  // WorkingBindings: the rows of an ORDER BY bind their sort keys by name
  // only where the statement can name them.
  bool lean_sort_keys = false;
  // DistinctGroups: a DISTINCT whose caller reads no input positions finds
  // its repeats as groups.
  bool distinct_groups = false;
  // ReleaseGroups: the groups' index and state go as the output is made.
  bool release_groups = false;
  // RepeatedGroups: a row of the previous row's group (every row's, where
  // no item groups) skips the hash.
  bool repeated_groups = false;
  // GroupKeys: a group keeps its first row only where an item reads it.
  bool group_keys = false;
  // StoredGroupKeys: groups keyed by stored values are found by them.
  bool stored_group_keys = false;
  // ComputedGroupKeys: so are groups keyed by items computed from them.
  bool computed_group_keys = false;
  // MixedGroupKeys: so are groups keyed by stored values beside items
  // evaluated to Nulls, Booleans, Integers or Floats.
  bool mixed_group_keys = false;
  // StoredKeyTexts: a stored key holding a String is found by its texts' addresses.
  bool stored_key_texts = false;
  // TopK: ORDER BY ... LIMIT keeps only rows that can still be among the
  // first SKIP + LIMIT.
  bool top_k = false;
  // StoredSortKeys: top-k compares stored sort keys without building them.
  bool stored_sort_keys = false;

  // Not a choice: the projection's shape, made once with the plan (null:
  // the projection makes its own; projection_shape.h).
  std::shared_ptr<const ProjectionShape> shape;

  bool operator==(const ProjectionChoices&) const = default;
};

}  // namespace vyn
