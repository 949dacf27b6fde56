// EngineChoices: the techniques the matcher, the evaluator and the
// operators may use anywhere in a statement (its clauses, and the EXISTS
// subqueries, pattern predicates and comprehensions in its expressions).
// The optimizer decides them (optimizer/optimizer.h): each field is set by
// the pass of the rule (optimizer/plan_rules.h) named beside it, which runs only
// while that rule is enabled, so under the plain plan every field is off.
// The plan holds them (ClausePlan::choices) and hands them to the function
// registry the statement runs with (FunctionRegistry::use_choices); the
// code that uses a technique reads its field, never the rule switches.
#pragma once

namespace vyn {

struct EngineChoices {
  // Matching patterns.
  bool index_seek = false;           // IndexSeek: start nodes from a property or type index
  bool computed_pins = false;        // ComputedPins: index pins by values computed outside the match
  bool chain_walk = false;           // ChainWalk: chains of single hops walked on store slots
  bool expand_into = false;          // ExpandInto: a hop to a bound node looks on the shorter list
  bool start_filters = false;        // StartFilters: leading WHERE comparisons drop start nodes
  bool start_verdicts = false;       // StartVerdicts: a lone node kept on the start filters' verdict
  bool operand_filters = false;      // OperandFilters: filters over arithmetic of stored values
  bool filtered_node_sets = false;   // FilteredNodeSets: a filtered node found by one pass over its label
  bool far_end_starts = false;       // FarEndStarts: only starts next to a few filtered far nodes walked
  bool bound_end_starts = false;     // BoundEndStarts: only starts that reach a bound later node walked
  bool slot_part_join = false;       // SlotPartJoin: comma parts joined as rows of store slots
  bool universal_labels = false;     // UniversalLabels: label tests every node passes are skipped
  bool hop_counts = false;           // HopCounts: one counted hop counts adjacency entries
  bool type_counts = false;          // TypeCounts: one counted hop read off the store's counts by type
  bool lone_node_scan = false;       // LoneNodeScan: a lone thin node scanned into the WHERE
  bool bound_chain_walk = false;     // BoundChainWalk: a chain from a bound start planned per clause
  bool hash_join = false;            // HashJoin: parts sharing variables join through a hash table
  bool equality_join = false;        // EqualityJoin: parts paired by a table of `a.x = b.y` keys
  bool part_filters = false;         // PartFilters: one part's conjuncts checked on its matches
  bool match_once = false;           // MatchOnce: an unrelated pattern matched once per clause
  bool match_hash_join = false;      // MatchHashJoin: MatchOnce pairs rows through a hash table
  bool working_bindings = false;     // WorkingBindings: working bindings only where readable
  // Store records standing for entities.
  bool thin_reads = false;           // EntityReads: a comprehension's variables stay records
  bool optional_thin = false;        // OptionalThin: an OPTIONAL MATCH's variables stay records
  bool thin_group_keys = false;      // ThinGroupKeys: grouping by a node's record
  bool top_k_records = false;        // TopKRecords (with TopK): top-k rows hold record ids
  bool entity_functions = false;     // EntityFunctions: id, type, labels from the record
  bool unshadowed_columns = false;   // UnshadowedColumns: a column named like a variable
  bool count_bound = false;          // CountBound: count(v) without building v
  bool count_distinct_records = false;  // CountDistinctRecords: count(DISTINCT v) on records
  bool item_reads = false;           // ItemReads: item and WHERE reads before the columns
  bool thin_predicate_ends = false;  // ThinPredicateEnds: a hop predicate's ends as records
  bool thin_exists_starts = false;   // ThinExistsStarts: an EXISTS walk from a record
  bool thin_comprehension_starts = false;  // ThinComprehensionStarts: a comprehension from a record
  bool delete_records = false;       // DeleteRecords: a DELETE takes labels from the store's record
  // Subqueries, predicates and comprehensions.
  bool exists_first_match = false;   // ExistsFirstMatch: EXISTS and predicates stop at a match
  bool bound_hop_probe = false;      // BoundHopProbe: a hop between bound nodes probed
  bool comprehension_walk = false;   // ComprehensionWalk: comprehensions walked on store slots
  bool comprehension_count = false;  // ComprehensionCount: size() counts the matches
  bool comprehension_sizes = false;  // ComprehensionSizes: size() weighs items unbuilt
  // Other clauses and expressions.
  bool unwind_range = false;         // UnwindRange: UNWIND range() counts through integers
  bool merge_lookup = false;         // MergeLookup: MERGE of a node through a table of values
  bool merge_bound_hop = false;      // MergeBoundHop: MERGE of a hop counted on adjacency lists
  bool compiled_expressions = false;  // CompiledExpressions: expressions compiled per row layout
  bool constant_calls = false;       // ConstantCalls: constant calls made once per statement
  bool constant_in_sets = false;     // ConstantInSets: IN over a constant list through a hash set
};

}  // namespace vyn
