// The graph, conversion and miscellaneous built-in functions: id, type,
// labels, keys, properties, startNode, endNode, toInteger, toFloat,
// toBoolean, coalesce, timestamp and between.
//
// Who: the function registry calls register_scalar_functions once when it
// builds the table of built-ins. The graph accessors read the node and
// relationship values they are given and never the store: startNode and
// endNode build a bare node from the relationship's end ids (the evaluator
// answers those two from the store itself). Unreadable text converts to
// Null, never to an error; conversions to integers saturate.
#pragma once

#include <optional>
#include <string_view>

namespace vyn {

// The value of decimal text: an optional sign, then inf, infinity or nan in
// any letter case, or digits with an optional point and an optional
// exponent; no spaces. Too large an exponent gives an infinity, too small
// zero. Nothing for any other text.
std::optional<double> parse_decimal_text(std::string_view text) noexcept;

}  // namespace vyn
