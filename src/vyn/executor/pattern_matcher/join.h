// join_records: combines the matches found so far (left) with the matches
// of one further comma-separated pattern part (right).
//
// Left-major nested loop: for each left record, each right record in order
// that agrees with it on every name both bind (by Value::eq; names
// beginning with "__" are never compared) gives one record: the left
// record with the right record's bindings merged in (a shared name takes
// the right value and keeps its column). Either list empty: no records.
// When the shared names hold nodes and relationships in every record, the
// pairs are found through a hash table on their ids instead, in the same
// order.
#pragma once

#include "vyn/executor/record.h"

namespace vyn {

Records join_records(Records left, Records right);

}  // namespace vyn
