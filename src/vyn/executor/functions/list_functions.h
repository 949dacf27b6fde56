// The list and path built-in functions: size, length, head, last, tail,
// range, reverse, nodes, relationships and extract (which only explains the
// list comprehension that replaced it).
//
// Who: the function registry calls register_list_functions once when it
// builds the table of built-ins. Strings are measured and reversed by
// characters (Unicode scalar values). List results share their elements
// with the argument (copy-on-write), so no element is copied deeply.
#pragma once

namespace vyn {

class FunctionTable;

// Adds the ten list and path functions to `table`.
void register_list_functions(FunctionTable& table);

}  // namespace vyn
