/*
 * Builds the process-wide table of built-in functions on first use and finds entries in it by
 * name, in whatever letter case the caller wrote. Names are lowered when a function is added, and
 * a registry lowers the name it is asked for before it searches, so the table itself compares
 * exact keys only. The family hooks fill the table first and the pure marks follow. A registry
 * also makes the evaluator's scratch caches when they are first asked for.
 */
#include "vyn/executor/functions/registry.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <format>
#include <new>
#include <string>
#include <utility>

#include "vyn/executor/evaluator/constant_folds.h"
#include "vyn/executor/evaluator/regex.h"
#include "vyn/executor/subquery_plans.h"
#include "vyn/executor/functions/function_support.h"
#include "vyn/executor/functions/string_functions.h"

namespace vyn {

namespace {

// Longest name in bytes that resolve lowers in a stack buffer; a longer one goes through a heap
// string.
constexpr std::size_t kShortName = 64;

bool has_ascii_upper(std::string_view s) {
  return std::ranges::any_of(s, [](char c) { return c >= 'A' && c <= 'Z'; });
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string unicode_lower(std::string_view s) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  // ICU tells of memory it could not get by a bogus or emptied string: a
  // name lowered to "" would be reported as an unknown function.
  if (u.isBogus() || (out.empty() && !s.empty())) throw std::bad_alloc();
  return out;
}

}  // namespace

std::string lower_case_function_name(std::string_view name) {
  if (!is_ascii(name)) return unicode_lower(name);
  std::string out(name);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool equals_ascii_lower(std::string_view text, std::string_view lower) {
  return std::ranges::equal(text, lower, [](char a, char b) { return ascii_lower(a) == b; });
}

void FunctionTable::add(std::string_view name, BuiltinFunction fn) {
  std::string lower = lower_case_function_name(name);
  // The entry copies the name before the next line moves it into the key. Its pure flag starts
  // false, so registering a name again drops an earlier mark.
  FunctionEntry entry{fn, lower};
  functions_.insert_or_assign(std::move(lower), std::move(entry));
}

BuiltinFunction FunctionTable::find(std::string_view lower_name) const {
  const FunctionEntry* entry = find_entry(lower_name);
  return entry == nullptr ? nullptr : entry->fn;
}

void FunctionTable::mark_pure(std::span<const std::string_view> lower_names) {
  for (std::string_view name : lower_names) {
    // A name without an entry is passed over and none is created, so marking works only after
    // registration.
    if (auto it = functions_.find(name); it != functions_.end()) it->second.pure = true;
  }
}

const FunctionEntry* FunctionTable::find_entry(std::string_view lower_name) const {
  auto it = functions_.find(lower_name);
  // An entry without a function counts as absent, so callers may use fn of a found entry without a
  // test.
  return it == functions_.end() || it->second.fn == nullptr ? nullptr : &it->second;
}

const FunctionTable& builtin_function_table() {
  static const FunctionTable table = [] {
    FunctionTable t;
    register_scalar_functions(t);
    register_string_functions(t);
    register_list_functions(t);
    register_math_functions(t);
    register_temporal_functions(t);
    // Functions of their arguments alone. Not rand, timestamp, the
    // temporal constructors (a call without arguments reads the clock) nor
    // the functions of nodes, relationships and paths.
    static constexpr std::string_view kPure[] = {
        "abs",       "ceil",      "floor",     "round",      "sign",     "sqrt",      "log",     "log10",
        "exp",       "sin",       "cos",       "tan",        "asin",     "acos",      "atan",    "atan2",
        "pi",        "e",         "startswith", "endswith",  "contains", "split",     "left",    "right",
        "substring", "trim",      "ltrim",     "rtrim",      "tolower",  "toupper",   "replace", "tostring",
        "reverse",   "size",      "head",      "tail",       "last",     "range",     "coalesce", "tointeger",
        "tofloat",   "toboolean",
    };
    t.mark_pure(kPure);
    return t;
  }();
  return table;
}

std::uint32_t FunctionBindings::add(const FunctionEntry* entry) {
  entries_.push_back(entry);
  // Unknown names take a number too: after two calls the next gets 2, whether or not those two
  // were found.
  return static_cast<std::uint32_t>(entries_.size() - 1);
}

FunctionRegistry::FunctionRegistry() : table_(&builtin_function_table()), builtin_(true) {}
// The address decides, not the contents: another table with equal entries still counts as foreign,
// and use_bindings then drops what it is given.
FunctionRegistry::FunctionRegistry(const FunctionTable& table)
    : table_(&table), builtin_(&table == &builtin_function_table()) {}
// Defined here, where the cache classes held by unique_ptr are complete types; the header only
// declares them.
FunctionRegistry::~FunctionRegistry() = default;
FunctionRegistry::FunctionRegistry(FunctionRegistry&&) noexcept = default;

const FunctionEntry* FunctionRegistry::resolve(std::string_view name) const {
  // Fast path: the evaluator passes names that are already lower-case ASCII.
  if (!has_ascii_upper(name) && is_ascii(name)) return table_->find_entry(name);
  // A mixed-case name such as toUpper is lowered to toupper on the stack, without allocating. The
  // result points into the table and not into buf, so it outlives the buffer.
  if (name.size() <= kShortName && is_ascii(name)) {
    std::array<char, kShortName> buf;
    for (std::size_t i = 0; i < name.size(); ++i) buf[i] = ascii_lower(name[i]);
    return table_->find_entry(std::string_view(buf.data(), name.size()));
  }
  return table_->find_entry(lower_case_function_name(name));
}

BuiltinFunction FunctionRegistry::lookup(std::string_view name) const {
  const FunctionEntry* entry = resolve(name);
  return entry == nullptr ? nullptr : entry->fn;
}

QueryResultOr<Value> FunctionRegistry::call(std::string_view name, FunctionArgs args) const {
  BuiltinFunction fn = lookup(name);
  if (fn == nullptr) return std::unexpected(QueryError::unknown_function(std::string(name)));
  return fn(std::move(args));
}

SubqueryPlans* FunctionRegistry::subquery_plans() const {
  if (bindings_ == nullptr) return nullptr;
  if (!subquery_plans_) subquery_plans_ = std::make_unique<SubqueryPlans>();
  return subquery_plans_.get();
}

ConstantFolds* FunctionRegistry::constant_folds() const {
  // Checked ahead of the cache, so folds made earlier are withheld once the choices turn constant
  // calls off.
  if (bindings_ == nullptr || !choices_.constant_calls) return nullptr;
  if (!constant_folds_) constant_folds_ = std::make_unique<ConstantFolds>();
  return constant_folds_.get();
}

RegexCache& FunctionRegistry::regex_cache() const {
  if (!regex_cache_) regex_cache_ = std::make_unique<RegexCache>();
  return *regex_cache_;
}

QueryError fn::arity_error(const Signature& s) {
  // A signature's own text wins over the generated ones, as with between, which names its three
  // arguments.
  if (!s.arity.empty()) return QueryError::invalid_argument(std::string(s.arity));
  if (s.max == 0) return QueryError::invalid_argument(std::format("{}() takes no arguments", s.name));
  if (s.min != s.max) {
    return QueryError::invalid_argument(std::format("{}() requires {} or {} arguments", s.name, s.min, s.max));
  }
  const std::string_view plural = s.min == 1 ? "" : "s";
  return QueryError::invalid_argument(std::format("{}() requires exactly {} argument{}", s.name, s.min, plural));
}

QueryError fn::refusal(const Signature& s, const Value& v) {
  std::string m(s.refuse);
  if (const std::size_t at = m.find("{}"); at != std::string::npos) m.replace(at, 2, v.type_name());
  return QueryError::type(std::move(m));
}

bool is_aggregate_function(std::string_view name) {
  static constexpr std::array<std::string_view, 10> kAggregates = {
      "count", "sum", "avg", "min", "max", "collect", "stdev", "stdevp", "percentilecont", "percentiledisc"};
  if (!is_ascii(name)) return std::ranges::contains(kAggregates, lower_case_function_name(name));
  // Only the given name is folded, so the list must stay in lower case.
  return std::ranges::any_of(kAggregates, [&](std::string_view a) { return equals_ascii_lower(name, a); });
}

}  // namespace vyn
