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

// The rules, in the order their bits and names (plan_rules.cc) are kept.
// What a rule does heads the file of its pass in this folder (the lists in
// optimizer.cc name each rule's pass), and engine_choices.h names the choice
// each rule of the whole statement sets.
enum class PlanRule : std::uint8_t {
  StreamRows,
  CountOnly,
  EntityReads,
  IndexSeek,
  ChainWalk,
  StartFilters,
  HashJoin,
  TopK,
  StoredGroupKeys,
  UnwindRange,
  MergeLookup,
  WorkingBindings,
  ExistsFirstMatch,
  ComprehensionWalk,
  EqualityJoin,
  CountBound,
  BoundChainWalk,
  GroupKeys,
  CompiledExpressions,
  ThinThroughWith,
  ThinGroupKeys,
  ReleaseGroups,
  RepeatedGroups,
  OperandFilters,
  CountDistinctRecords,
  OptionalThin,
  DeleteRecords,
  LoneNodeScan,
  UnshadowedColumns,
  DistinctGroups,
  CountPatternVariables,
  TopKRecords,
  StoredSortKeys,
  ItemReads,
  ThinStarts,
  WhereIntoMatch,
  InlineProjections,
  DistinctBeforeOrder,
  LimitStops,
  UnreadUpdateRows,
  StartVerdicts,
  MergeBoundHop,
  ComputedGroupKeys,
  TestBeforeHandOn,
  ComputedPins,
  BoundHopProbe,
  ComprehensionCount,
  ThinPredicateEnds,
  ThinExistsStarts,
  ConstantCalls,
  ConstantInSets,
  EntityFunctions,
  PartFilters,
  ThinWindows,
  UniversalLabels,
  UnwindCounts,
  ThinComprehensionStarts,
  ComprehensionSizes,
  HopCounts,
  ScanFolds,
  StoredKeyTexts,
  ExpandInto,
  MatchOnce,
  MatchHashJoin,
  FilteredNodeSets,
  ThinComputingWith,
  FarEndStarts,
  SlotPartJoin,
  MergeProjections,
  SetRecords,
  MixedGroupKeys,
  IndexOrder,
  NodeIntoMatch,
  CountsPerNode,
  TypeCounts,
  BoundEndStarts,
  CountFromBoundEnd,
  ExistsFromBoundEnd,
};

inline constexpr std::size_t kPlanRuleCount = static_cast<std::size_t>(PlanRule::ExistsFromBoundEnd) + 1;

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
