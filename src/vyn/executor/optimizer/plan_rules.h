// The rules that turn the plain plan of a statement into a faster one, in
// the order they apply, the switch that turns all of them off and the one
// that turns single rules off by name.
//
// The plain plan runs every clause over the whole list of rows the clause
// before it left (a barrier after every clause), starts every pattern by
// scanning (all nodes, or a label's nodes), matches every pattern with the
// general expanders, joins pattern parts pairwise, groups and sorts by the
// evaluated values and sorts all rows before SKIP and LIMIT. Each rule below
// replaces one piece of that with a faster one that gives the same rows, the
// same change records and the same errors (when a query fails in more than
// one place, which failure is reported may differ); where a rule cannot show
// that for a statement, that statement keeps the plain piece.
//
// The plain plan is the oracle the test suites compare the rules against:
// `VYN_PLAIN_PLAN=1` in the environment when the Python module is imported,
// or the module's private `_set_plain_plan(True)`, selects it for every
// query that starts afterwards. It is a process-wide setting for tests, not
// a tuning knob.
//
// Each rule can also be switched off by itself, by its name as written in
// the enumeration below: `VYN_DISABLE_RULES=TopK,HashJoin` when the module
// is imported, or the private `_set_disabled_rules([...])`. When the two
// plans give different answers, switching the rules off one at a time
// names the rule that makes the difference (tests/python/plan_pairs.py).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vyn {

enum class PlanRule : std::uint8_t {
  // A MATCH or an UNWIND hands its rows straight to the RETURN or WITH
  // after it instead of gathering them.
  StreamRows,
  // RETURN count(*) over a MATCH counts the matches without building them.
  CountOnly,
  // Pattern variables the rest of the query reads only as `v.key` stay
  // store records; leading WHERE comparisons on them run on the record.
  EntityReads,
  // Start nodes come from a property index (pattern property maps, WHERE
  // equalities and `v.key IN list`) or the relationship-type index.
  IndexSeek,
  // Chains of single hops over new variables are walked on store slots.
  ChainWalk,
  // Leading WHERE comparisons on a new start variable drop a start node
  // before any match from it is made.
  StartFilters,
  // Pattern parts that share entity variables join through a hash table.
  HashJoin,
  // ORDER BY ... LIMIT keeps only the rows that can still be among the
  // first SKIP + LIMIT.
  TopK,
  // Groups keyed by stored property values are found by those values.
  StoredGroupKeys,
  // UNWIND range(...) counts through the integers instead of building the
  // list.
  UnwindRange,
  // MERGE of one labelled node finds its node through a table of the
  // property map's values, built once per clause, instead of a scan per row.
  MergeLookup,
  // The chain walker's rows carry the matcher's working bindings
  // ("__last_node__", "__path_relationships__") only when the statement
  // names a variable beginning with "__" or the part binds a path; the
  // rows of an ORDER BY bind their sort keys ("__sort_0__" ...) only when
  // the statement can name them.
  WorkingBindings,
  // EXISTS { MATCH chain WHERE leading comparisons } and a pattern
  // predicate of one chain walk the chain on store slots and stop at the
  // first match, where nothing after it could change the answer or raise an
  // error; planned once per statement.
  ExistsFirstMatch,
  // Pattern comprehensions over one chain walk it on store slots, drop
  // matches by the WHERE's leading comparisons during the walk and build
  // only the variables the WHERE and the projection read whole; planned
  // once per statement.
  ComprehensionWalk,
  // Independent pattern parts whose WHERE starts with `a.x = b.y` (a of
  // the parts before, b of the part) pair only the records whose keys can
  // be equal, through a table of the part's keys; every such equality on
  // the part before a conjunct that could fail is one more key.
  EqualityJoin,
  // count(v) of a variable that a MATCH streaming into the projection binds
  // counts rows without building v.
  CountBound,
  // A MATCH or OPTIONAL MATCH of one chain from a start node each row binds
  // plans its walk once for the clause, not once per row.
  BoundChainWalk,
  // A group keeps its first row only where an aggregate item reads the row
  // outside its aggregate calls; the grouping columns come from its key.
  GroupKeys,
  // Expressions of literals, parameters, variables, properties, operators,
  // CASE and plain function calls are compiled once per row layout and read
  // the row's values by slot, instead of a scope filled for every row.
  CompiledExpressions,
  // The thin variables of a MATCH stream on through WITHs that only pass
  // variables on, and into a WITH with a WHERE that does not gather.
  ThinThroughWith,
  // A node variable grouped as it is right after the MATCH that binds it
  // (`WITH a, count(b)`) stays a store record: the groups are found by the
  // node's id and the node is built once per group.
  ThinGroupKeys,
  // Aggregates without a grouping item fold every row into one group, with
  // no key built, hashed or looked up.
  SingleGroup,
  // Aggregate arguments that are direct reads of store records fold from
  // the record (an Integer without building a value), and a row's scope is
  // bound only for an argument that must be evaluated.
  StoredFolds,
  // ORDER BY sorts positions and then moves the rows along the order's
  // cycles, instead of into a second array of rows, and lets go of each
  // row's sort keys once the rows are sorted; a row reserves room for its
  // sort keys only where it binds them.
  SortInPlace,
  // A grouped projection lets go of its key index once every row is in,
  // and of each group's folded values, first row and key once the group's
  // output row is made.
  ReleaseGroups,
  // A new group's accumulators are copied empty from ones made once, where
  // the aggregate calls' further arguments are literals or parameters,
  // instead of being made from the calls' names for every group.
  GroupTemplates,
  // A grouped row whose key is the previous row's key folds into that
  // row's group without hashing the key.
  RepeatedGroups,
  // Leading WHERE comparisons whose operands read thin variables through
  // arithmetic, or read two of them (`a.age > b.age + 40`), are decided on
  // the store records during the walk, like those against constants.
  OperandFilters,
  // count(DISTINCT v) of a variable a MATCH streaming into the projection
  // binds thin counts distinct store records without building v.
  CountDistinctRecords,
  // The new variables of an OPTIONAL MATCH from a bound node, streaming
  // into a projection, stay store records as a MATCH's do (Null, bound in
  // the row, where no match was found).
  OptionalThin,
  // A MATCH whose rows only feed a DELETE of its variables that ends the
  // query hands the deleted variables on as store records: the DELETE
  // takes their ids from the records, and the labels of a deleted node
  // from the record the store hands back, without building any value.
  DeleteRecords,
  // A MATCH of one lone node that goes thin, from the empty row, walks the
  // label's (or the store's) nodes straight into the WHERE and the next
  // operator, the filters asked once per node.
  LoneNodeScan,
  // A projection item's column named like a pattern variable
  // (`RETURN count(DISTINCT c) AS c`) keeps the variable whole only where
  // a name is read over the projected columns (ORDER BY, a WITH's WHERE);
  // elsewhere the variable may stay a store record.
  UnshadowedColumns,
  // A DISTINCT projection without ORDER BY, in the pipeline, finds its
  // repeats as the groups of all its items (the same identity, the first of
  // equal rows kept, in first-seen order) instead of making every row and
  // looking it up.
  DistinctGroups,
  // RETURN count(v) right after a MATCH whose pattern binds v counts the
  // matches without building them, as count(*) does: a MATCH never binds
  // a variable of its pattern to Null.
  CountPatternVariables,
  // Node and relationship variables that a plain ORDER BY ... LIMIT returns
  // as they are (`RETURN a ORDER BY a.age LIMIT 10`) stay store records: each
  // row the projection holds keeps the record's id in the item's column,
  // and the value is built only for the rows that reach the result.
  TopKRecords,
  // Under top-k, a row whose sort keys are direct reads of store records is
  // compared with the last row kept on the stored Integers and Strings,
  // without building its keys as values.
  StoredSortKeys,
  // A `v.key` of a thin variable in the items or the MATCH's WHERE is read
  // straight from the record, and a WHERE comparison on it filters records,
  // even where an item's column is named "v.key" (`RETURN a.uid`): those
  // are evaluated before the columns exist.
  ItemReads,
  // The variables of a query's first MATCH that the MATCH and OPTIONAL
  // MATCH clauses after it read only as the bare start of their chain (or
  // as `v.key`) stay store records through those clauses to the projection:
  // each such clause walks from the record's id, and no value is built.
  ThinStarts,
  // A chain walk whose WHERE filters read only the last node of the chain
  // keeps each node's verdict by its slot once it has checked many
  // matches: a node met again is decided without reading its record.
  LeafVerdicts,
  // Before the pipeline is planned: a WITH that passes pattern variables
  // of the MATCH before it on as they are gives its WHERE to the MATCH
  // (joined to the MATCH's own with AND only where it cannot fail), so the
  // filter runs on the store records as the match is made.
  WhereIntoMatch,
  // Before the pipeline is planned: a WITH that renames entity reads
  // (`WITH a.city AS city`) for the WITH or RETURN after it passes the
  // entity variables on instead, and the later projection reads `a.city`
  // where it named `city`: the rows stay store records, and a WHERE on the
  // renamed values filters before anything is built. A WITH left passing
  // entity variables on, unfiltered, to a projection that reads nothing
  // else goes.
  InlineProjections,
  // Before the pipeline is planned: a DISTINCT WITH or RETURN whose ORDER
  // BY reads only its columns becomes a DISTINCT WITH (whose repeats are
  // dropped as they come) and the same clause ordering its columns: the
  // first of equal rows is kept and the sort is stable either way.
  DistinctBeforeOrder,
  // A WITH or RETURN with LIMIT (no ORDER BY, DISTINCT or aggregation)
  // stops the clauses before it once it holds SKIP + LIMIT rows, where
  // those clauses only match, unwind and pass rows on and nothing they or
  // the projection would do with the rest can fail.
  LimitStops,
  // An updating clause whose rows only reach a RETURN that counts them, or
  // the end of a query without RETURN, hands its input rows on unchanged,
  // one per row it would make: MERGE without ON MATCH counts the matches of
  // a row instead of building them and binds none of its pattern's
  // variables in a row that matched, and SET and REMOVE read no node or
  // relationship back from the store.
  UnreadUpdateRows,
  // A MATCH of one lone node whose WHERE is the AND of leading comparisons
  // on it keeps a node the start filters show passing, without evaluating
  // the WHERE again over the built row.
  StartVerdicts,
  // A MERGE of one relationship between two plain nodes the row binds,
  // whose matches are only counted (UnreadUpdateRows), counts them on the
  // start node's adjacency lists instead of running the matcher per row.
  MergeBoundHop,
  // Grouping items computed only from stored properties of store records
  // (`a.age % 10`, a CASE over `a.age`), through operators, literals and
  // parameters, find their group by the stored values they read, as
  // StoredGroupKeys finds plain reads: equal stored values give equal keys,
  // so only the first row of each combination evaluates the items. The
  // table of combinations stops growing well before it outgrows the groups.
  ComputedGroupKeys,
  // An UNWIND tests the WHERE of a WITH after it that hands its rows on as
  // they are before handing a row to it, so a row the WHERE drops costs no
  // call into the WITH.
  TestBeforeHandOn,
  // A WHERE equality `v.key = value` pins v's start nodes through a
  // property index where value is computed (`i * 2`, `$x + 1`, `row.id`)
  // from outside the match without function calls, as it does for a plain
  // variable or parameter.
  ComputedPins,
  // A pattern predicate or EXISTS of one hop between two nodes the row
  // binds, without WHERE, looks for the one end on the shorter adjacency
  // list of the other instead of walking the pattern.
  BoundHopProbe,
  // size() of a pattern comprehension whose items are entities of its chain
  // or non-string literals counts the walk's matches (the WHERE still
  // decides each) instead of building the list.
  ComprehensionCount,
  // The two ends of a pattern predicate that is one hop between node
  // variables (`WHERE NOT (b)-[:R]->(a)`), and the start of one whose other
  // variables are none of the rows' (`WHERE NOT (a)<-[:R]-(:L)`), may stay
  // store records in the rows it is evaluated over: the predicate reads
  // their ids from the entity row.
  ThinPredicateEnds,
  // The start of an EXISTS subquery answered by its first match that reads
  // no other variable of the rows (`EXISTS { MATCH (a)-[:R]->(b) WHERE
  // b.k > 1 }`) may stay a store record in the rows it is evaluated over:
  // the walk starts from the id in the entity row.
  ThinExistsStarts,
  // A call of a pure built-in function whose arguments are literals,
  // parameters and such calls is made once per statement, where a row
  // first reaches it; a call that fails fails the same way for every row
  // that reaches it (and never without one).
  ConstantCalls,
  // `x IN list` over a constant list (a literal, a parameter or a folded
  // call) looks scalars up in a hash set built once, with the three-valued
  // answer of the scan; other candidates still scan the list.
  ConstantInSets,
  // id(v), type(v) and labels(v) of a thin variable are answered from its
  // store record: v need not be built for them.
  EntityFunctions,
  // A MATCH of several parts checks the WHERE's leading conjuncts that
  // cannot fail and read the variables of one part only on that part's
  // matches, before the parts are joined: a match one of them is false
  // for pairs with nothing. Where matching no part can fail they are
  // checked on store records while the part is matched.
  PartFilters,
  // A WITH that passes variables on under SKIP and LIMIT only, whose LIMIT
  // stops the operators before it (LimitStops), hands the MATCH's thin
  // variables on as store records: the rows it keeps are counted, never
  // built.
  ThinWindows,
  // A label test on a node a walk reaches is skipped while every node of
  // the store has the label.
  UniversalLabels,
  // An UNWIND whose rows are only counted after it (a RETURN count(*) right
  // after it, or after a WITH whose WHERE the UNWIND tests, TestBeforeHandOn)
  // hands on the number of its rows, or of the rows passing the WHERE,
  // instead of the rows themselves.
  UnwindCounts,
  // The start of a pattern comprehension whose walk reads no other
  // variable of the rows (`size([(a)-[:R]->(b) | b])`) may stay a store
  // record in the rows it is evaluated over: the walk starts from the id in
  // the entity row.
  ThinComprehensionStarts,
  // size() of a pattern comprehension whose items may weigh more than one
  // unit or fail (`size([(a)-->(b) | b.uid])`) counts its items without
  // building the list: each is evaluated for its weight and its errors and
  // dropped, and a read `v.key` of a variable that stays a store record is
  // weighed on the stored value without being built. size() of a
  // comprehension that projects its own path variable without WHERE counts
  // the matches (a path weighs one unit).
  ComprehensionSizes,
  // A counting walk of one hop whose only tests are the relationship's
  // types and the far node's labels counts the adjacency entries of the
  // start that pass those tests instead of walking them.
  HopCounts,
  // The one group of aggregates without a grouping item (SingleGroup)
  // whose calls are all count, sum, avg, min or max without DISTINCT of
  // direct reads of store records folds each row reading every stored key
  // once for all the calls, min and max of Integers without building
  // values.
  ScanFolds,
  // Rows grouped by stored keys holding a String find their group by the
  // addresses of the texts (and the other items' bits), where the last row
  // with them found it (the key is still compared), not by its hash.
  StoredKeyTexts,
  // A one-hop step whose far node is already bound (a cycle closing, a
  // node of the row) looks for it on the shorter of the near node's list
  // and the far node's opposite list instead of walking the near node's;
  // a short far list is probed without reading the near node's at all.
  ExpandInto,
  // A MATCH whose pattern shares no variable with its input rows matches
  // its pattern once (with the WHERE's conjuncts on its own variables) and
  // pairs every input row with those matches.
  MatchOnce,
  // There, an equality of the WHERE between an expression of the row and
  // one of the new variables pairs them through a hash table on its key.
  MatchHashJoin,
  // A chain walk whose WHERE leads with comparisons that read one node of
  // the chain alone, once it has reached that node more often than an
  // eighth of the nodes the node's pattern could hold, finds the nodes
  // passing those comparisons in one pass over them and reaches only
  // those; where none passes, the walk makes no match from any start.
  FilteredNodeSets,
  // The thin variables of a MATCH stream on through a streaming WITH that
  // passes them on beside items it computes (`WITH a, b, b.age - a.age AS
  // gap`): their records go on as they are and its rows hold only the
  // computed items, so no node is built for the WITH.
  ThinComputingWith,
  // A chain walk whose WHERE leads with comparisons that read one node of
  // the chain alone, where those nodes are few beside the chain's starts,
  // first finds them (as FilteredNodeSets does) and walks back from them
  // to the starts that may reach them; the scan of the starts then passes
  // over every other start without walking from it, so the matches come
  // in the scan's order as before. The entries walked back over into the
  // nodes are kept, so that a walk reaching them takes those instead of
  // reading its node's lists.
  FarEndStarts,
  // Comma-separated parts whose chains walk on store slots are gathered as
  // rows of node and relationship slots, joined on the slots of the nodes
  // and relationships they share, and filtered by their own conjuncts on
  // the stored records; values are built for the joined rows only.
  SlotPartJoin,
  // Before the pipeline is planned: a streaming WITH followed by a WITH
  // that only passes some of its columns on (`WITH a, b, b.age - a.age AS
  // gap WITH a, gap WHERE gap > 10`) becomes one WITH of the items kept,
  // with the later WHERE, where the items dropped cannot fail and those
  // that may keep their order: each row is made once.
  MergeProjections,
  // A MATCH whose rows only feed a SET of its variables that ends the query
  // (or is only counted after) hands the targets on as store records: the
  // SET takes their ids from the records and reads its values' `v.key`
  // from them, without building any value.
  SetRecords,
  // Grouping keys of stored reads (or items ComputedGroupKeys takes) beside
  // other items (`a.city, gap % 5`, gap a column) find their group by the
  // stored values with the other items' values where those evaluate to
  // Nulls, Booleans, Integers or Floats, as StoredGroupKeys does: no value
  // is built for the reads, and a String is found by its text's address
  // (StoredKeyTexts). An item of another kind lets the table go.
  MixedGroupKeys,
};

inline constexpr std::size_t kPlanRuleCount = static_cast<std::size_t>(PlanRule::MixedGroupKeys) + 1;

// The rule's name as written above ("TopK"), and the rule of a name.
std::string_view rule_name(PlanRule rule) noexcept;
std::optional<PlanRule> rule_from_name(std::string_view name) noexcept;

// Whether `rule` applies to queries that start now (false for every rule
// under the plain plan, and for a rule switched off by name). Asked by the
// optimizer's passes only (optimizer/optimizer.h): what runs reads what
// they decided, on the plan's steps and in its EngineChoices.
bool rule_enabled(PlanRule rule) noexcept;

// The rules switched off by name, in enumeration order; set_disabled_rules
// replaces them and returns the previous ones.
std::vector<PlanRule> disabled_rules();
std::vector<PlanRule> set_disabled_rules(std::span<const PlanRule> rules);

// Whether the plain plan is selected; set_plain_plan returns the previous
// setting.
bool plain_plan() noexcept;

// A number that changes whenever the plain plan or the rules switched off
// by name are set (even to what they were): a plan made under one number
// is made again under another.
std::uint64_t rule_switches_generation() noexcept;
bool set_plain_plan(bool on) noexcept;

}  // namespace vyn
