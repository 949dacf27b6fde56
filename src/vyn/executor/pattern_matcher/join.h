// join_records: combines the matches found so far (left) with the matches
// of one further comma-separated pattern part (right).
//
// Left-major nested loop: for each left record, each right record in order
// that agrees with it on every name both bind (by Value::eq; names
// beginning with "__" are never compared) gives one record: the left
// record with the right record's bindings merged in (a shared name takes
// the right value and keeps its column). Either list empty: no records.
//
// `left_keys` and `right_keys` (by position: left_keys[i] is compared with
// right_keys[i]) are keys of equalities `left.x = right.y` of the WHERE the
// pairs are filtered by next, for parts that share no name (EqualityJoin):
// `left.x` is the property `x` of the node or relationship a left record
// binds to `left` (likewise on the right). A pair whose two keys the =
// operator finds unequal has that equality false, so it is dropped; every
// other pair is kept (the WHERE decides it).
//
// The pairs are found through a hash table on the keys, and, when the
// shared names hold nodes and relationships and both sides are large
// (HashJoin), on those names' ids; a record without a hash there is tried
// with every record of the other side. The pairs come in the nested loop's
// order either way.
//
// The _each form hands each pair to `sink` as it is made instead of
// gathering them, so a join holds its two sides but never their product; a
// sink failure ends the join with that failure, and so does an interrupt.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "vyn/executor/engine_choices.h"
#include "vyn/executor/record.h"
#include "vyn/result/error.h"

namespace vyn {

namespace ast {
struct Expression;
}
class CompiledExpr;
struct EntityReadPlan;
struct EntityRow;
class Scope;
class Symbols;

using JoinSink = std::function<QueryResultOr<void>(Record&&)>;

// A property of an entity variable of the records: `variable.key`.
struct EntityKeyRead {
  std::string_view variable;
  std::string_view key;
};

// `choices`: whether large joins may go through a hash table (hash_join).
Records join_records(Records left, Records right, const EngineChoices& choices,
                     std::span<const EntityKeyRead> left_keys = {}, std::span<const EntityKeyRead> right_keys = {});
QueryResultOr<void> join_records_each(const Records& left, const Records& right, const JoinSink& sink,
                                      const EngineChoices& choices, std::span<const EntityKeyRead> left_keys = {},
                                      std::span<const EntityKeyRead> right_keys = {});

// A key of an equality between comma parts (`a.x = b.y`, any expression
// of one part's variables on each side): a stored scalar read straight
// from a record, or a value. `hash` is the same for every two keys the =
// operator finds equal (1 and 1.0, 0.0 and -0.0, lists of such, maps in
// any entry order, the same node); none for Null, NaN, a list or map
// holding one, nesting deeper than a few levels and kinds not hashed: a
// pair with such a key is left to the WHERE.
struct EqualityKey {
  const PropertyValue* stored = nullptr;
  Value value;
  std::optional<std::uint64_t> hash;
};
// `stored`: nullptr for a missing key (Null).
EqualityKey equality_key(const PropertyValue* stored);
EqualityKey equality_key(Value value);
// `a = b`: true or false, or none where it is Null. Keys with a hash are
// compared without a copy of their values where both are Integers or both
// Strings.
std::optional<bool> keys_equal(const EqualityKey& a, const EqualityKey& b);
// One hash of `keys` mixed into `seed`, the same for every two lists of
// keys the = operator finds equal pairwise; none where a key has no hash.
std::optional<std::uint64_t> keys_hash(std::span<const EqualityKey> keys, std::uint64_t seed = 1469598103934665603ull);

// A conjunct of a WHERE read across comma parts, compiled as a filter over
// the store records of the parts' entities (CompiledExpr::compile_filter,
// whose plan `records` names the entities); nullptr where it does not
// compile. check_records gives its answer for the records `row` holds:
// 1 true, 0 false, 2 neither, -1 failing (the WHERE reports it).
std::shared_ptr<const CompiledExpr> compile_record_check(const ast::Expression& conjunct,
                                                         const EntityReadPlan& records, const Scope& scope,
                                                         const Symbols& names, const EngineChoices& choices);
int check_records(const CompiledExpr& check, const EntityRow& row);

}  // namespace vyn
