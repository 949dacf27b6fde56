/*
 * Holds the process-wide switches that decide which optimizer rules apply, and translates rules to
 * names and back. A rule's enumeration value is both its index in the name table and its bit in
 * the disabled set, so the enumeration and the table must keep the same order. The plain-plan flag
 * overrides the disabled set without altering it. Both setters raise one generation number, by
 * which a plan made under earlier settings can be recognised.
 */
#include "vyn/executor/optimizer/plan_rules.h"

#include <array>
#include <atomic>

namespace vyn {

namespace {

// The names, in enumeration order.
constexpr std::array<std::string_view, kPlanRuleCount> kRuleNames = {
    "StreamRows", "CountOnly", "EntityReads", "IndexSeek", "ChainWalk", "StartFilters", "HashJoin",
    "TopK", "StoredGroupKeys", "UnwindRange", "MergeLookup", "WorkingBindings",
    "ExistsFirstMatch", "ComprehensionWalk", "EqualityJoin", "CountBound", "BoundChainWalk",
    "GroupKeys", "CompiledExpressions", "ThinThroughWith", "ThinGroupKeys",
    "ReleaseGroups", "RepeatedGroups",
    "OperandFilters", "CountDistinctRecords", "OptionalThin", "DeleteRecords", "LoneNodeScan",
    "UnshadowedColumns", "DistinctGroups", "CountPatternVariables", "TopKRecords", "StoredSortKeys",
    "ItemReads", "ThinStarts", "WhereIntoMatch", "InlineProjections",
    "DistinctBeforeOrder", "LimitStops", "UnreadUpdateRows", "StartVerdicts", "MergeBoundHop",
    "ComputedGroupKeys", "TestBeforeHandOn", "ComputedPins", "BoundHopProbe", "ComprehensionCount",
    "ThinPredicateEnds", "ThinExistsStarts", "ConstantCalls", "ConstantInSets", "EntityFunctions",
    "PartFilters", "ThinWindows", "UniversalLabels", "UnwindCounts", "ThinComprehensionStarts",
    "ComprehensionSizes", "HopCounts", "ScanFolds", "StoredKeyTexts",
    "ExpandInto", "MatchOnce", "MatchHashJoin", "FilteredNodeSets", "ThinComputingWith",
    "FarEndStarts", "SlotPartJoin", "MergeProjections", "SetRecords",
    "MixedGroupKeys", "IndexOrder", "NodeIntoMatch", "CountsPerNode", "TypeCounts",
    "BoundEndStarts", "CountFromBoundEnd", "ExistsFromBoundEnd",
};

// Rounds up to whole words: 78 rules give (78 + 63) / 64 = 2.
constexpr std::size_t kWords = (kPlanRuleCount + 63) / 64;

// Kept apart from the disabled bits, so turning the plain plan off again brings back the switches
// set by name.
std::atomic<bool> g_plain{false};
std::atomic<std::uint64_t> g_generation{0};
// One bit a rule switched off by name.
std::array<std::atomic<std::uint64_t>, kWords> g_disabled{};

}  // namespace

std::string_view rule_name(PlanRule rule) noexcept {
  const auto i = static_cast<std::size_t>(rule);
  // A value cast from outside the enumeration gets an empty name instead of a read past the table.
  return i < kPlanRuleCount ? kRuleNames[i] : std::string_view{};
}

std::optional<PlanRule> rule_from_name(std::string_view name) noexcept {
  for (std::size_t i = 0; i < kPlanRuleCount; ++i) {
    // The match is exact, including case: "TopK" is found at index 7, while "topk" runs through
    // the table and gives nullopt.
    if (kRuleNames[i] == name) return static_cast<PlanRule>(i);
  }
  return std::nullopt;
}

bool rule_enabled(PlanRule rule) noexcept {
  if (g_plain.load(std::memory_order_relaxed)) return false;
  const auto i = static_cast<std::size_t>(rule);
  // Word i / 64, bit i % 64: MatchHashJoin (63) is the top bit of word 0 and FilteredNodeSets (64)
  // the lowest bit of word 1. A set bit means switched off, so with all words zero every rule is
  // on.
  return (g_disabled[i / 64].load(std::memory_order_relaxed) & (std::uint64_t{1} << (i % 64))) == 0;
}

std::vector<PlanRule> disabled_rules() {
  std::vector<PlanRule> out;
  for (std::size_t i = 0; i < kPlanRuleCount; ++i) {
    if (g_disabled[i / 64].load(std::memory_order_relaxed) & (std::uint64_t{1} << (i % 64))) {
      out.push_back(static_cast<PlanRule>(i));
    }
  }
  return out;
}

std::vector<PlanRule> set_disabled_rules(std::span<const PlanRule> rules) {
  std::vector<PlanRule> previous = disabled_rules();
  // Starts from zero, not from the present bits, so the given list replaces the old one; an empty
  // list switches every rule back on, and duplicates merely set the same bit again.
  std::array<std::uint64_t, kWords> bits{};
  for (PlanRule rule : rules) {
    const auto i = static_cast<std::size_t>(rule);
    // Values outside the enumeration are skipped, which keeps the word index in range.
    if (i < kPlanRuleCount) bits[i / 64] |= std::uint64_t{1} << (i % 64);
  }
  for (std::size_t w = 0; w < kWords; ++w) g_disabled[w].store(bits[w], std::memory_order_relaxed);
  // Raised after the stores: a thread that reads the new number through rule_switches_generation's
  // acquire load also sees the new bits.
  g_generation.fetch_add(1, std::memory_order_acq_rel);
  return previous;
}

bool plain_plan() noexcept { return g_plain.load(std::memory_order_relaxed); }

bool set_plain_plan(bool on) noexcept {
  // The exchange reads the old setting and writes the new one in a single atomic step.
  const bool was = g_plain.exchange(on, std::memory_order_relaxed);
  g_generation.fetch_add(1, std::memory_order_acq_rel);
  return was;
}

std::uint64_t rule_switches_generation() noexcept { return g_generation.load(std::memory_order_acquire); }

}  // namespace vyn
