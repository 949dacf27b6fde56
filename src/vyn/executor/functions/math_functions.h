// The mathematical built-in functions: abs, ceil, floor, round, sign, sqrt,
// log, log10, exp, sin, cos, tan, asin, acos, atan, atan2, pi, e and rand.
//
// Who: the function registry calls register_math_functions once when it
// builds the table of built-ins. The functions are pure computations on
// their argument values (rand reads the wall clock); arithmetic never fails:
// domain and pole cases give NaN or infinities, abs wraps at the integer
// minimum.
#pragma once

namespace vyn {

class FunctionTable;

// Adds the nineteen mathematical functions to `table`.
void register_math_functions(FunctionTable& table);

}  // namespace vyn
