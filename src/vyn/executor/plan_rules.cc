/*
 * One process-wide flag, off at start, disables all plan rules together.
 */
#include "vyn/executor/plan_rules.h"

#include <atomic>

namespace vyn {

namespace {
std::atomic<bool> g_plain{false};
}  // namespace

bool rule_enabled(PlanRule) noexcept { return !g_plain.load(std::memory_order_relaxed); }

bool plain_plan() noexcept { return g_plain.load(std::memory_order_relaxed); }

// Returns the previous setting, so callers can restore it.
bool set_plain_plan(bool on) noexcept { return g_plain.exchange(on, std::memory_order_relaxed); }

}  // namespace vyn
