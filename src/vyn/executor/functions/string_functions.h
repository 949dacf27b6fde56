// The text built-in functions: startsWith, endsWith, contains, left, right,
// substring, trim, ltrim, rtrim, toLower, toUpper, split, replace and
// toString.
//
// Who: the function registry calls register_string_functions once when it
// builds the table of built-ins. Positions and lengths count characters
// (Unicode scalar values); matching is byte-exact; white space is the
// Unicode White_Space set and case mapping is the full Unicode mapping
// (through ICU).
#pragma once

#include <string>
#include <string_view>

namespace vyn {

class Value;

// Writes to `out` the text toString gives for a Boolean, number, String or
// temporal value and returns true; false (nothing written) for Null, lists,
// maps and graph values.
bool scalar_text(const Value& v, std::string& out);

// Whether every byte of `s` is ASCII.
bool is_ascii(std::string_view s);

// Makes the Unicode library's table of locales, which case mapping reads
// and which the library builds on first use: it cannot fail cleanly when
// memory is out then (it crashes), so the module makes it as it loads.
void prepare_case_mapping();

}  // namespace vyn
