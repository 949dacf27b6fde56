// ProjectionShape: what a projection's operators (Project, Aggregate, Sort;
// projection.h) work out from the items of one WITH or RETURN alone: the
// column names, the one layout of their rows, which items aggregate. It
// reads neither the parameters nor the store, so the plan makes it once
// (shape_projections, kept in ProjectionChoices::shape) and every run of a
// cached statement takes it as it is; a projection run without one makes
// its own.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "vyn/ast/syntax_tree.h"
#include "vyn/executor/projection/projection_choices.h"
#include "vyn/executor/projection/sort_rewrite.h"
#include "vyn/executor/record.h"

namespace vyn {

class ClausePlan;

struct ProjectionShape {
  explicit ProjectionShape(const ast::Projection& projection);
  ProjectionShape(const ProjectionShape&) = delete;  // sort_columns points into item_map
  ProjectionShape& operator=(const ProjectionShape&) = delete;

  std::vector<std::string> names;  // by item: its column name
  bool star = false;               // "*" (or no items): visible input columns first
  // Without "*": the layout of rows of the items in item order (Project);
  // none where two items share a name.
  RowLayoutPtr layout;
  bool identity_items = false;  // every item a variable under its own name, none internal
  std::vector<std::size_t> grouping, aggregates;  // item positions, by whether the item aggregates
  std::vector<std::string> sort_keys;             // by ORDER BY key: the name a row binds it under
  // With ORDER BY: the items' columns by the debug text of their
  // expressions (later items winning), and by key the column of the item
  // it names as a whole, if any (grouped rows are sorted by them).
  ItemMap item_map;
  std::vector<const std::string*> sort_columns;
  // An aggregating item reads the row outside its aggregate calls (a
  // variable, a pattern, a subquery or a scoped variable): the group's
  // first row must then be kept to evaluate it.
  bool aggregate_reads_row = false;
  // Every item a grouping key under a name of its own, without "*" or
  // ORDER BY: under rule DistinctGroups the repeats of a DISTINCT are found
  // as groups (the distinct rows, in first-seen order, by the same
  // identity).
  bool distinct_groups = false;

  // Whether the projection keeps rows it is handed: a grouping one keeps
  // each group's first row (under choices.group_keys only where an item
  // reads it at the end); every other one only reads its rows.
  bool keeps_rows(const ProjectionChoices& choices) const {
    return !aggregates.empty() && (star || !choices.group_keys || aggregate_reads_row);
  }
  // Whether `projection`, of this shape, is a DISTINCT found as groups
  // (see distinct_groups).
  bool distinct_as_groups(const ast::Projection& projection, const ProjectionChoices& choices) const {
    return projection.distinct && distinct_groups && choices.distinct_groups;
  }
};

// The plan's shape of `projection` (choices.shape), or one made into `own`.
inline const ProjectionShape& shape_of(const ProjectionChoices& choices, const ast::Projection& projection,
                                       std::optional<ProjectionShape>& own) {
  return choices.shape ? *choices.shape : own.emplace(projection);
}

// Gives each WITH and RETURN step of `plan` the shape of its projection.
void shape_projections(ClausePlan& plan);

}  // namespace vyn
