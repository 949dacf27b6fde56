#include "vyn/parser/parser_state.h"

namespace vyn {

// Placeholder until the generated grammar lands: every rule fails.
bool run_rule(ParserState& p, Rule start) { return false; }

}  // namespace vyn
