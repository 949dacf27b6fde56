// Debug text of the syntax tree: a one-line text that spells out a whole
// value (type, field and variant names included). It serves as a key: the
// projection matches ORDER BY expressions to items by it, and EXISTS
// subqueries name unaliased columns by it. Equal trees give equal texts,
// different trees different texts.
//
// Forms: a record is `Name { field: text, ... }`; a variant with payload is
// `Variant(text, ...)`, one without is `Variant`; optionals are `None` or
// `Some(text)`; lists `[a, b]`; ordered maps `{"k": v}`; pairs `(a, b)`;
// strings in double quotes with \" \\ \t \n \r \0 and \u{hex} escapes;
// floats in shortest round-trip form (1.0, 0.5, 1e16, 1e-5, NaN, inf).
// Examples: `BinaryOp(Literal(Integer(1)), Add, Literal(Float(2.5)))`,
// `PropertyAccess(Variable("n"), "name")`, `CountAll`.
//
// Rendering an Expression is iterative: any depth renders without
// recursion. Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "vyn/ast/syntax_tree.h"

namespace vyn::ast {

std::string debug_string(const Expression& e);
std::string debug_string(const Literal& l);
std::string debug_string(const FunctionCall& f);
std::string debug_string(const CaseExpression& c);
std::string debug_string(const ListComprehension& c);
std::string debug_string(const PatternComprehension& c);
std::string debug_string(const QuantifierExpression& q);
std::string debug_string(const ReduceExpression& r);

std::string debug_string(const Pattern& p);
std::string debug_string(const PatternPart& p);
std::string debug_string(const PatternElement& e);
std::string debug_string(const PatternChain& c);
std::string debug_string(const NodePattern& n);
std::string debug_string(const RelationshipPattern& r);
std::string debug_string(const RelationshipLength& l);
std::string debug_string(const PatternProperties& p);

std::string debug_string(const Query& q);
std::string debug_string(const SingleQuery& q);
std::string debug_string(const Clause& c);
std::string debug_string(const MatchClause& m);
std::string debug_string(const MatchHint& h);
std::string debug_string(const CreateClause& c);
std::string debug_string(const MergeClause& m);
std::string debug_string(const DeleteClause& d);
std::string debug_string(const SetClause& s);
std::string debug_string(const SetItem& s);
std::string debug_string(const RemoveClause& r);
std::string debug_string(const RemoveItem& r);
std::string debug_string(const WithClause& w);
std::string debug_string(const ReturnClause& r);
std::string debug_string(const Projection& p);
std::string debug_string(const ProjectionItems& p);
std::string debug_string(const ProjectionItem& p);
std::string debug_string(const OrderItem& o);
std::string debug_string(const UnwindClause& u);
std::string debug_string(const ForeachClause& f);
std::string debug_string(const UpdateClause& u);
std::string debug_string(const CallClause& c);
std::string debug_string(const ProcedureCall& p);
std::string debug_string(const YieldClause& y);
std::string debug_string(const YieldItems& y);
std::string debug_string(const YieldItem& y);

// Statements have no key role; this rendering (`CreateIndex { label: "L",
// property: "p" }`, `Query(Query { ... })`) is for tests and logs.
std::string debug_string(const Statement& s);

// The pieces, appended to `out`, for renderers of other types.
void write_debug_string(std::string& out, std::string_view s);  // quoted and escaped
void write_debug_float(std::string& out, double d);

}  // namespace vyn::ast
