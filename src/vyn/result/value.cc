/*
 * Renders runtime values (Value) and stored values (PropertyValue) as debug text, converts trees
 * of one family into the other, and orders and compares them. Printing, converting and comparing
 * walk nested lists and maps with an explicit stack on the heap, so deep nesting does not use up
 * the native stack. Those loops share one pattern: a step handles one element, and a nested
 * container is pushed for the loop to pick up next. Total order, partial order, simple equality
 * and the two == operators treat null, NaN, mixed numbers and maps differently, so one cannot
 * stand in for another.
 */
#include "vyn/result/value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <format>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "vyn/result/sort.h"
#include "vyn/result/value_access.h"

namespace vyn {

// ---- type names ---------------------------------------------------------------

std::string_view type_name(ValueKind kind) noexcept {
  switch (kind) {
    case ValueKind::Null: return "NULL";
    case ValueKind::Boolean: return "BOOLEAN";
    case ValueKind::Integer: return "INTEGER";
    case ValueKind::Float: return "FLOAT";
    case ValueKind::String: return "STRING";
    case ValueKind::List: return "LIST";
    case ValueKind::Map: return "MAP";
    case ValueKind::Node: return "NODE";
    case ValueKind::Relationship: return "RELATIONSHIP";
    case ValueKind::Path: return "PATH";
    case ValueKind::Date: return "DATE";
    case ValueKind::Time: return "TIME";
    case ValueKind::LocalTime: return "LOCAL TIME";
    case ValueKind::DateTime: return "DATE TIME";
    case ValueKind::LocalDateTime: return "LOCAL DATE TIME";
    case ValueKind::Duration: return "DURATION";
    // The extended kinds give the same names as the ordinary ones, so a caller cannot tell from
    // the name alone which of the two a value holds.
    case ValueKind::ExtendedDate: return "DATE";
    case ValueKind::ExtendedLocalDateTime: return "LOCAL DATE TIME";
  }
  // Reached only when kind holds a number that is none of the enumerators. The switch has no
  // default, which lets a compiler warn when a new kind is added without a name.
  return "NULL";
}

std::string_view PropertyValue::type_name() const noexcept {
  switch (kind()) {
    case Kind::Null: return "NULL";
    case Kind::Bool: return "BOOLEAN";
    case Kind::Integer: return "INTEGER";
    case Kind::Float: return "FLOAT";
    case Kind::String: return "STRING";
    case Kind::List: return "LIST";
    case Kind::Map: return "MAP";
    case Kind::Date: return "DATE";
    case Kind::Time: return "TIME";
    case Kind::LocalTime: return "LOCAL TIME";
    case Kind::DateTime: return "DATE TIME";
    case Kind::LocalDateTime: return "LOCAL DATE TIME";
    case Kind::Duration: return "DURATION";
    case Kind::ExtendedDate: return "DATE";
    case Kind::ExtendedLocalDateTime: return "LOCAL DATE TIME";
  }
  return "NULL";
}

// ---- debug texts of the parts ----------------------------------------------------

namespace {

void append_hex_escape(std::string& out, std::uint32_t cp) {
  out += std::format("\\u{{{:x}}}", cp);
}

}  // namespace

// Appends s in double quotes. The loop alternates between copying a run of plain ASCII and dealing
// with the single character that stopped the run, so i always rests on a character boundary of
// well-formed text.
void append_debug_text(std::string& out, std::string_view s) {
  out.push_back('"');
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    // Copy a run of plain printable ASCII in one go.
    std::size_t run = i;
    while (run < n && p[run] >= 0x20 && p[run] < 0x7f && p[run] != '"' && p[run] != '\\') ++run;
    if (run != i) {
      out.append(reinterpret_cast<const char*>(p + i), run - i);
      i = run;
      if (i == n) break;
    }
    // The run above stopped here, so this byte is a quote, a backslash, a control character, or
    // the start of a multi-byte sequence (0x80 and up).
    unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      switch (c) {
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        case '\t': out += "\\t"; continue;
        case '\r': out += "\\r"; continue;
        case '\n': out += "\\n"; continue;
        case '\0': out += "\\0"; continue;
        default: break;
      }
      if (c < 0x20 || c == 0x7f) {
        append_hex_escape(out, c);
      } else {
        out.push_back(static_cast<char>(c));
      }
      continue;
    }
    // A multi-byte character: escape it when it is not printable on its own
    // (controls, format characters, separators other than the ASCII space,
    // unassigned, surrogates, private use) or extends the previous grapheme
    // (combining marks), so that it cannot vanish into its neighbour.
    std::int32_t cp = 0;
    // U8_NEXT moves i past the sequence it reads, so the start has to be kept to copy the original
    // bytes afterwards. It sets cp to a negative number when the bytes are ill-formed.
    std::size_t start = i;
    U8_NEXT(p, i, n, cp);
    if (cp < 0) {
      // Not UTF-8: keep the bytes as they are.
      out.append(reinterpret_cast<const char*>(p + start), i - start);
      continue;
    }
    auto cat = static_cast<UCharCategory>(u_charType(cp));
    bool printable = cat != U_CONTROL_CHAR && cat != U_FORMAT_CHAR && cat != U_SURROGATE &&
                     cat != U_PRIVATE_USE_CHAR && cat != U_UNASSIGNED && cat != U_LINE_SEPARATOR &&
                     cat != U_PARAGRAPH_SEPARATOR && cat != U_SPACE_SEPARATOR;
    if (!printable || u_hasBinaryProperty(cp, UCHAR_GRAPHEME_EXTEND)) {
      append_hex_escape(out, static_cast<std::uint32_t>(cp));
    } else {
      out.append(reinterpret_cast<const char*>(p + start), i - start);
    }
  }
  out.push_back('"');
}

// Writes the shortest digits that read back as the same double, and keeps the text recognisable as
// a float: there is a point or an exponent in every finite result, so 1 prints as 1.0. Magnitudes
// from 1e-4 up to but not including 1e16 are written out in full, others with an exponent.
void append_debug_float(std::string& out, double f) {
  if (std::isnan(f)) {
    out += "NaN";
    return;
  }
  if (std::isinf(f)) {
    out += f < 0 ? "-inf" : "inf";
    return;
  }
  // Zero must be taken out first: it is below 1e-4 and would otherwise print in exponent form. The
  // sign bit is asked because -0.0 < 0 is false.
  if (f == 0) {
    out += std::signbit(f) ? "-0.0" : "0.0";
    return;
  }
  // Shortest round-trip digits in scientific form: d[.ddd]e[-]x
  char buf[64];
  // The longest result has a sign, 17 digits, a point and an exponent such as e-308, 24 characters
  // in all, so the buffer cannot run out and the error code needs no check.
  auto r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  bool neg = sci.front() == '-';
  if (neg) sci.remove_prefix(1);
  std::size_t epos = sci.find('e');
  // Collects the mantissa without its point, so that the point can be placed anew from the
  // exponent. 1234.5 arrives as 1.2345e+03 and gives the digits 12345 with exp 3.
  std::string digits;
  for (char c : sci.substr(0, epos)) {
    if (c != '.') digits.push_back(c);
  }
  int exp = 0;
  std::string_view es = sci.substr(epos + 1);
  // std::from_chars does not accept a leading plus sign, so +03 has to lose it before it can be
  // read as 3; a minus sign is accepted.
  if (!es.empty() && es.front() == '+') es.remove_prefix(1);
  std::from_chars(es.data(), es.data() + es.size(), exp);
  double a = std::fabs(f);
  if (neg) out.push_back('-');
  // 1.5e20 gives the digits 15 and exp 20 and prints as 1.5e20; 1e16 has a single digit and prints
  // as 1e16, without a point.
  if (a >= 1e16 || a < 1e-4) {
    out.push_back(digits[0]);
    if (digits.size() > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out += std::format("e{}", exp);
    return;
  }
  if (exp >= 0) {
    // The number of digits before the point. 1500 has the digits 15 and exp 3, so int_len is 4 and
    // two zeros and ".0" are added: 1500.0. For 1234.5 the digits outnumber int_len and are split
    // after the fourth.
    auto int_len = static_cast<std::size_t>(exp) + 1;
    if (digits.size() <= int_len) {
      out += digits;
      out.append(int_len - digits.size(), '0');
      out += ".0";
    } else {
      out.append(digits, 0, int_len);
      out.push_back('.');
      out.append(digits, int_len);
    }
  } else {
    out += "0.";
    // An exponent of -1 needs no zero after the point, and each lower one needs one more. 0.00125
    // has the digits 125 and exp -3, so two zeros go in front of them.
    out.append(static_cast<std::size_t>(-exp - 1), '0');
    out += digits;
  }
}

namespace {

// The largest unsigned 64-bit number has 20 digits, and the lowest signed one 19 and a minus sign,
// so 24 bytes are enough here and in append_int and the conversion cannot fail.
void append_uint(std::string& out, std::uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}
void append_int(std::string& out, std::int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// First of a set of overloads, one for each temporal payload. DebugPrinter::value picks one by the
// payload's type, writes the kind name with the opening parenthesis before the call and the
// closing one after it, so an overload writes just the record itself.
void append_temporal(std::string& out, const DateValue& d) {
  out += "DateValue { date: ";
  out += d.date.to_string();
  out += " }";
}
void append_temporal(std::string& out, const TimeValue& t) {
  out += "TimeValue { time: ";
  out += time_debug_text(t.time);
  out += ", offset: ";
  out += offset_text(t.offset);
  out += " }";
}
void append_temporal(std::string& out, const LocalTimeValue& t) {
  out += "LocalTimeValue { time: ";
  out += time_debug_text(t.time);
  out += " }";
}
void append_temporal(std::string& out, const DateTimeValue& t) {
  out += "DateTimeValue { datetime: ";
  // Shows the local date-time with its offset, not the UTC form in which the instant is held.
  out += t.datetime.debug_text();
  out += ", timezone_name: ";
  if (t.timezone_name) {
    out += "Some(";
    append_debug_text(out, t.timezone_name->view());
    out += ")";
  } else {
    out += "None";
  }
  out += " }";
}
void append_temporal(std::string& out, const LocalDateTimeValue& t) {
  out += "LocalDateTimeValue { datetime: ";
  out += datetime_debug_text(t.datetime);
  out += " }";
}
void append_temporal(std::string& out, const DurationValue& d) {
  out += std::format("DurationValue {{ months: {}, days: {}, seconds: {}, nanos: {} }}", d.months, d.days, d.seconds,
                     d.nanos);
}
// The record name is a parameter because the runtime record and the stored payload have the same
// fields but print under different names.
void append_ext_date_fields(std::string& out, std::string_view name, std::int64_t y, unsigned m, unsigned d) {
  out += std::format("{} {{ year: {}, month: {}, day: {} }}", name, y, m, d);
}
void append_temporal(std::string& out, const ExtendedDateValue& d) {
  append_ext_date_fields(out, "ExtendedDateValue", d.year, d.month, d.day);
}
void append_temporal(std::string& out, const ExtendedLocalDateTimeValue& d) {
  out += "ExtendedLocalDateTimeValue { date: ";
  append_ext_date_fields(out, "ExtendedDateValue", d.date.year, d.date.month, d.date.day);
  out += std::format(", hour: {}, minute: {}, second: {}, nanosecond: {} }}", d.hour, d.minute, d.second,
                     d.nanosecond);
}
void append_temporal(std::string& out, const WideDate& d) {
  // Ask is_standard() before reading either side: standard() and extended() use std::get, which
  // throws when the variant holds the other alternative.
  if (d.is_standard()) {
    out += "Standard(";
    out += d.standard().to_string();
    out += ")";
  } else {
    out += "Extended(";
    append_ext_date_fields(out, "ExtendedDate", d.extended().year, d.extended().month, d.extended().day);
    out += ")";
  }
}
void append_temporal(std::string& out, const WideLocalDateTime& d) {
  if (d.is_standard()) {
    out += "Standard(";
    out += datetime_debug_text(d.standard());
    out += ")";
  } else {
    const auto& e = d.extended();
    out += "Extended(ExtendedLocalDateTime { date: ";
    append_ext_date_fields(out, "ExtendedDate", e.date.year, e.date.month, e.date.day);
    out += ", time: ";
    out += time_debug_text(e.time);
    out += " })";
  }
}

// The debug printer walks with an explicit stack of tasks, so nesting depth
// costs heap, never native stack.
template <class V>
struct DebugTask {
  // The tag is the only record of what p points to, and run() casts by it, so a wrong tag means
  // reading the wrong type. The pointer owns nothing: literals live for the whole program, and the
  // other targets are parts of the value being printed, which must stay unchanged until run()
  // returns.
  enum Kind : std::uint8_t { Lit, Key, Val, Node, Rel } kind;
  const void* p;  // const char* (Lit), const std::string* (Key), V*, NodeValue*, RelationshipValue*
};

// Prints one value tree, where V is Value or PropertyValue. Handlers write their opening text
// straight to out_ and push whatever has to follow, last piece first, because the stack hands
// tasks back in reverse. Text written directly therefore always comes before anything still
// waiting on the stack.
template <class V>
class DebugPrinter {
 public:
  explicit DebugPrinter(std::string& out) : out_(out) {}

  // For a list of 1 and 2, value() writes "List(" and pushes ")", "]", 2, ", ", 1 and "[" in that
  // order. Popping them gives List([Integer(1), Integer(2)]).
  void run(const V& root) {
    push_val(&root);
    while (!stack_.empty()) {
      // Taken as a copy and popped before it is handled, since the handlers push new tasks and may
      // move the stack's storage.
      DebugTask<V> t = stack_.back();
      stack_.pop_back();
      switch (t.kind) {
        case DebugTask<V>::Lit: out_ += static_cast<const char*>(t.p); break;
        case DebugTask<V>::Key:
          append_debug_text(out_, *static_cast<const std::string*>(t.p));
          out_ += ": ";
          break;
        case DebugTask<V>::Val: value(*static_cast<const V*>(t.p)); break;
        case DebugTask<V>::Node: node(*static_cast<const NodeValue*>(t.p)); break;
        case DebugTask<V>::Rel: rel(*static_cast<const RelationshipValue*>(t.p)); break;
      }
    }
  }

 private:
  // Keeps just the pointer, so s must be a string literal or otherwise outlive the printing; the
  // buffer of a temporary string would be gone when the task is popped.
  void push_lit(const char* s) { stack_.push_back({DebugTask<V>::Lit, s}); }
  void push_val(const V* v) { stack_.push_back({DebugTask<V>::Val, v}); }

  // Pushes "[e0, e1, ...]" (reversed onto the stack).
  template <class T>
  void push_seq(const std::vector<T>& items, typename DebugTask<V>::Kind kind) {
    // Closing bracket first, opening bracket last. The index counts down from the size and is
    // tested before it is lowered, which keeps the unsigned value from wrapping for an empty list;
    // that prints as [].
    push_lit("]");
    for (std::size_t i = items.size(); i-- > 0;) {
      stack_.push_back({kind, &items[i]});
      if (i != 0) push_lit(", ");
    }
    push_lit("[");
  }
  template <class M>
  void push_map(const M& m) {
    // Entries appear in the map's own index order, not sorted. The value is pushed before its key
    // so that the key is popped first, and the Key task adds the colon.
    push_lit("}");
    for (std::size_t i = m.size(); i-- > 0;) {
      const auto& e = m.entry_at(i);
      push_val(&e.value);
      stack_.push_back({DebugTask<V>::Key, &e.key});
      if (i != 0) push_lit(", ");
    }
    push_lit("{");
  }

  // The labels are flat strings and can be written at once, but properties may nest and go through
  // the stack. The closing " }" is pushed before them so that it comes out after them.
  void node(const NodeValue& n) {
    out_ += "NodeValue { id: ";
    append_uint(out_, n.id);
    out_ += ", labels: [";
    for (std::size_t i = 0; i < n.labels.size(); ++i) {
      if (i) out_ += ", ";
      append_debug_text(out_, n.labels[i]);
    }
    out_ += "], properties: ";
    push_lit(" }");
    // Node properties hold Value, so pushing them fits only the printer for Value. The test at
    // compile time lets the same class template be built for PropertyValue, whose value() pushes
    // no Node or Rel task.
    if constexpr (std::is_same_v<V, Value>) push_map(n.properties);
  }
  void rel(const RelationshipValue& r) {
    out_ += "RelationshipValue { id: ";
    append_uint(out_, r.id);
    out_ += ", rel_type: ";
    append_debug_text(out_, r.rel_type);
    out_ += ", start_node_id: ";
    append_uint(out_, r.start_node_id);
    out_ += ", end_node_id: ";
    append_uint(out_, r.end_node_id);
    out_ += ", properties: ";
    push_lit(" }");
    if constexpr (std::is_same_v<V, Value>) push_map(r.properties);
  }

  void value(const V& v) {
    constexpr bool kRuntime = std::is_same_v<V, Value>;
    // The first seven kinds are the same in both families.
    switch (static_cast<ValueKind>(v.kind())) {
      case ValueKind::Null: out_ += "Null"; return;
      case ValueKind::Boolean:
        // The two families differ in the name of this kind, so the same truth value prints as
        // Boolean(true) at run time and as Bool(true) when stored.
        out_ += kRuntime ? "Boolean(" : "Bool(";
        out_ += v.as_bool() ? "true)" : "false)";
        return;
      case ValueKind::Integer:
        out_ += "Integer(";
        append_int(out_, v.as_int());
        out_ += ")";
        return;
      case ValueKind::Float:
        out_ += "Float(";
        append_debug_float(out_, v.as_float());
        out_ += ")";
        return;
      case ValueKind::String:
        out_ += "String(";
        append_debug_text(out_, v.as_string());
        out_ += ")";
        return;
      case ValueKind::List:
        out_ += "List(";
        push_lit(")");
        push_seq(v.as_list(), DebugTask<V>::Val);
        return;
      case ValueKind::Map:
        out_ += "Map(";
        push_lit(")");
        push_map(v.as_map());
        return;
      default: break;
    }
    // The shared switch compared the kind by number, which holds only for the first seven. Later
    // kinds are looked at in their own enum here, and the temporal ones go on to the visitor
    // below, which chooses by type instead of number.
    if constexpr (kRuntime) {
      switch (v.kind()) {
        case ValueKind::Node:
          out_ += "Node(";
          push_lit(")");
          node(v.as_node());
          return;
        case ValueKind::Relationship:
          out_ += "Relationship(";
          push_lit(")");
          rel(v.as_relationship());
          return;
        case ValueKind::Path: {
          const PathValue& p = v.as_path();
          out_ += "Path(PathValue { nodes: ";
          push_lit(" })");
          // Relationships are pushed before nodes because the nodes have to be printed first.
          push_seq(p.relationships, DebugTask<V>::Rel);
          push_lit(", relationships: ");
          push_seq(p.nodes, DebugTask<V>::Node);
          return;
        }
        default: break;
      }
    }
    ValueAccess::visit(
        v, [&](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          // Writes the kind name. The stored wide payloads share a name with the runtime extended
          // records, and their overloads add Standard(...) or Extended(...) inside the
          // parentheses.
          if constexpr (std::is_same_v<T, DateValue>) out_ += "Date(";
          else if constexpr (std::is_same_v<T, TimeValue>) out_ += "Time(";
          else if constexpr (std::is_same_v<T, LocalTimeValue>) out_ += "LocalTime(";
          else if constexpr (std::is_same_v<T, DateTimeValue>) out_ += "DateTime(";
          else if constexpr (std::is_same_v<T, LocalDateTimeValue>) out_ += "LocalDateTime(";
          else if constexpr (std::is_same_v<T, DurationValue>) out_ += "Duration(";
          else if constexpr (std::is_same_v<T, ExtendedDateValue> || std::is_same_v<T, WideDate>) out_ += "ExtendedDate(";
          else if constexpr (std::is_same_v<T, ExtendedLocalDateTimeValue> || std::is_same_v<T, WideLocalDateTime>)
            out_ += "ExtendedLocalDateTime(";
          // The lambda is generic and may be instantiated for payloads without an append_temporal
          // overload, such as a list. The check drops the call for those, so the visitor still
          // compiles.
          if constexpr (requires { append_temporal(out_, x); }) {
            append_temporal(out_, x);
            out_ += ")";
          }
        });
  }

  std::string& out_;
  std::vector<DebugTask<V>> stack_;
};

}  // namespace

void Value::append_debug_string(std::string& out) const { DebugPrinter<Value>(out).run(*this); }
std::string Value::debug_string() const {
  std::string out;
  append_debug_string(out);
  return out;
}
void PropertyValue::append_debug_string(std::string& out) const { DebugPrinter<PropertyValue>(out).run(*this); }
std::string PropertyValue::debug_string() const {
  std::string out;
  append_debug_string(out);
  return out;
}

}  // namespace vyn

// ---- conversions between the families -------------------------------------------

namespace vyn {
namespace {

// Converts a value tree of one family into the other, consuming the source.
// Lists and maps (and, from Value, nodes, relationships and paths, which
// become maps) are walked with an explicit stack of frames.
template <class Src, class Dst, class Ops>
Dst convert_deep(Src&& root) {
  // A scalar root is converted at once, without setting up a stack.
  if (!Ops::container(root)) return Ops::leaf(std::move(root));
  // One container being converted: the source elements it has taken over, the index of the next
  // one, and the results so far. is_map decides which pair is in use, list and out_list or map and
  // out_map; the other pair stays empty.
  struct Frame {
    bool is_map = false;
    std::vector<Src> list;
    OrderedMap<Src> map;
    std::size_t i = 0;
    std::vector<Dst> out_list;
    OrderedMap<Dst> out_map;
    // The key under which the result of the nested container now being converted will be stored.
    // One slot is enough, because a frame waits for that child before it goes on to its next
    // element.
    std::string pending_key;
  };
  auto open = [](Src&& v) {
    Frame f;
    Ops::open(std::move(v), f.is_map, f.list, f.map);
    if (f.is_map) {
      f.out_map.reserve(f.map.size());
    } else {
      f.out_list.reserve(f.list.size());
    }
    return f;
  };
  auto add = [](Frame& f, std::string key, Dst v) {
    if (f.is_map) {
      // The keys come from another map and are already distinct, which is what appending without a
      // replacement needs. Entries are added in the order of the source.
      f.out_map.push_back_unique(std::move(key), std::move(v));
    } else {
      f.out_list.push_back(std::move(v));
    }
  };
  std::vector<Frame> st;
  st.push_back(open(std::move(root)));
  while (true) {
    // Valid for this round only: pushing a child can move the frames in memory, so the reference
    // is fetched again on each turn of the loop.
    Frame& f = st.back();
    std::size_t n = f.is_map ? f.map.size() : f.list.size();
    if (f.i < n) {
      std::size_t i = f.i++;
      Src& e = f.is_map ? f.map.value_at(i) : f.list[i];
      std::string key;
      // The key can be moved out because the source map is read by position from here on and no
      // longer searched by key. For a list the key stays empty and add() ignores it.
      if (f.is_map) key = std::move((f.map.begin() + static_cast<std::ptrdiff_t>(i))->key);
      if (Ops::container(e)) {
        f.pending_key = std::move(key);
        // The child takes its contents out of e before the push, and after the push neither f nor
        // e is used.
        Frame child = open(std::move(e));
        st.push_back(std::move(child));
      } else {
        add(f, std::move(key), Ops::leaf(std::move(e)));
      }
      continue;
    }
    // All elements are done. The result is built before the frame that holds its parts is popped,
    // then handed to the parent under its pending key, or returned if this was the root.
    Dst done = f.is_map ? Ops::make_map(std::move(f.out_map)) : Ops::make_list(std::move(f.out_list));
    st.pop_back();
    if (st.empty()) return done;
    Frame& parent = st.back();
    add(parent, std::move(parent.pending_key), std::move(done));
  }
}

// The rules convert_deep needs to turn stored values into runtime ones: which values are
// containers, how to take one apart, how to build the result, and how to convert a leaf.
// container() and open() must agree, since open() treats whatever is not a list as a map.
struct IntoValueOps {
  static bool container(const PropertyValue& v) {
    return v.kind() == PropertyKind::List || v.kind() == PropertyKind::Map;
  }
  static void open(PropertyValue&& v, bool& is_map, PropertyList& list, PropertyMap& map) {
    if (v.kind() == PropertyKind::List) {
      list = ValueAccess::take<PropertyKind::List>(v).take();
    } else {
      is_map = true;
      map = ValueAccess::take<PropertyKind::Map>(v).take();
    }
  }
  static Value make_list(ValueList l) { return Value::list(std::move(l)); }
  static Value make_map(ValueMap m) { return Value::map(std::move(m)); }
  static Value leaf(PropertyValue&& v) {
    switch (v.kind()) {
      case PropertyKind::Null: return Value();
      case PropertyKind::Bool: return Value::boolean(v.as_bool());
      case PropertyKind::Integer: return Value::integer(v.as_int());
      case PropertyKind::Float: return Value::floating(v.as_float());
      case PropertyKind::String: return Value::string(ValueAccess::take<PropertyKind::String>(v));
      case PropertyKind::Date: return Value(v.as_date());
      case PropertyKind::Time: return Value(v.as_time());
      case PropertyKind::LocalTime: return Value(v.as_local_time());
      // The boxed kinds hand their box over.
      case PropertyKind::DateTime:
        return ValueAccess::make<ValueKind::DateTime, Value>(ValueAccess::take<PropertyKind::DateTime>(v));
      case PropertyKind::LocalDateTime: return Value(v.as_local_datetime());
      case PropertyKind::Duration:
        return ValueAccess::make<ValueKind::Duration, Value>(ValueAccess::take<PropertyKind::Duration>(v));
      case PropertyKind::ExtendedDate: {
        // The kind may change here: a wide payload that holds an ordinary date becomes a plain
        // Date, and only a truly extended one becomes ExtendedDate. Date-times below follow the
        // same rule.
        const WideDate& w = v.as_wide_date();
        if (w.is_standard()) return Value(DateValue{w.standard()});
        return Value(ExtendedDateValue{w.extended().year, w.extended().month, w.extended().day});
      }
      case PropertyKind::ExtendedLocalDateTime: {
        const WideLocalDateTime& w = v.as_wide_local_datetime();
        if (w.is_standard()) return Value(LocalDateTimeValue{w.standard()});
        const ExtendedLocalDateTime& e = w.extended();
        // The runtime record keeps hour, minute and second apart. 45296 seconds give 45296 / 3600
        // = 12, 754 % 60 = 34 and 45296 % 60 = 56, so 12:34:56. The nanoseconds are passed on as
        // they are, and may reach 10^9 or more for a leap second.
        std::uint32_t secs = e.time.seconds_from_midnight();
        return Value(ExtendedLocalDateTimeValue{ExtendedDateValue{e.date.year, e.date.month, e.date.day},
                                                static_cast<std::uint8_t>(secs / 3600),
                                                static_cast<std::uint8_t>(secs / 60 % 60),
                                                static_cast<std::uint8_t>(secs % 60), e.time.nanosecond()});
      }
      // convert_deep opens lists and maps instead of passing them to leaf(), so these cases just
      // complete the switch.
      case PropertyKind::List:
      case PropertyKind::Map: break;
    }
    return Value();
  }
};

// Builds a map that is still in the Value family; convert_deep then converts its contents like
// those of an ordinary map. The properties are added last and by assignment, so a property named
// _id or _labels takes the place of the built-in entry.
Value node_as_map_source(const NodeValue& n) {
  ValueMap m;
  m.reserve(n.properties.size() + 2);
  m.push_back_unique("_id", Value::integer(id_to_integer(n.id)));
  ValueList labels;
  labels.reserve(n.labels.size());
  for (const auto& l : n.labels) labels.push_back(Value::string(l));
  m.push_back_unique("_labels", Value::list(std::move(labels)));
  for (const auto& e : n.properties) m.insert_or_assign(e.key, e.value);
  return Value::map(std::move(m));
}

// Same scheme as for nodes, with four built-in entries in front. The start and end nodes appear as
// their ids only, so the nodes themselves are not pulled into the result.
Value relationship_as_map_source(const RelationshipValue& r) {
  ValueMap m;
  m.reserve(r.properties.size() + 4);
  m.push_back_unique("_id", Value::integer(id_to_integer(r.id)));
  m.push_back_unique("_type", Value::string(r.rel_type));
  m.push_back_unique("_start", Value::integer(id_to_integer(r.start_node_id)));
  m.push_back_unique("_end", Value::integer(id_to_integer(r.end_node_id)));
  for (const auto& e : r.properties) m.insert_or_assign(e.key, e.value);
  return Value::map(std::move(m));
}

// The opposite direction of IntoValueOps. Graph values have no stored kind, so they count as
// containers here and are opened as maps.
struct ToPropertyOps {
  static bool container(const Value& v) {
    switch (v.kind()) {
      case ValueKind::List:
      case ValueKind::Map:
      case ValueKind::Node:
      case ValueKind::Relationship:
      case ValueKind::Path: return true;
      default: return false;
    }
  }
  static void open(Value&& v, bool& is_map, ValueList& list, ValueMap& map) {
    switch (v.kind()) {
      case ValueKind::List: list = std::move(v).take_list(); return;
      case ValueKind::Map: is_map = true; map = std::move(v).take_map(); return;
      case ValueKind::Node: is_map = true; map = node_as_map_source(v.as_node()).take_map(); return;
      case ValueKind::Relationship:
        is_map = true;
        map = relationship_as_map_source(v.as_relationship()).take_map();
        return;
      case ValueKind::Path: {
        // A path becomes a map with two lists of maps. Nothing is converted at this point: the
        // lists are themselves containers, and convert_deep opens them in later rounds.
        const PathValue& p = v.as_path();
        ValueList nodes, rels;
        nodes.reserve(p.nodes.size());
        rels.reserve(p.relationships.size());
        for (const auto& n : p.nodes) nodes.push_back(node_as_map_source(n));
        for (const auto& r : p.relationships) rels.push_back(relationship_as_map_source(r));
        is_map = true;
        map.push_back_unique("_nodes", Value::list(std::move(nodes)));
        map.push_back_unique("_relationships", Value::list(std::move(rels)));
        return;
      }
      default: return;
    }
  }
  static PropertyValue make_list(PropertyList l) { return PropertyValue::list(std::move(l)); }
  static PropertyValue make_map(PropertyMap m) { return PropertyValue::map(std::move(m)); }
  static PropertyValue leaf(Value&& v) {
    switch (v.kind()) {
      case ValueKind::Null: return PropertyValue();
      case ValueKind::Boolean: return PropertyValue::boolean(v.as_bool());
      case ValueKind::Integer: return PropertyValue::integer(v.as_int());
      case ValueKind::Float: return PropertyValue::floating(v.as_float());
      case ValueKind::String: return PropertyValue::string(ValueAccess::take<ValueKind::String>(v));
      case ValueKind::Date: return PropertyValue(v.as_date());
      case ValueKind::Time: return PropertyValue(v.as_time());
      case ValueKind::LocalTime: return PropertyValue(v.as_local_time());
      // The boxed kinds hand their box over.
      case ValueKind::DateTime:
        return ValueAccess::make<PropertyKind::DateTime, PropertyValue>(ValueAccess::take<ValueKind::DateTime>(v));
      case ValueKind::LocalDateTime: return PropertyValue(v.as_local_datetime());
      case ValueKind::Duration:
        return ValueAccess::make<PropertyKind::Duration, PropertyValue>(ValueAccess::take<ValueKind::Duration>(v));
      // Extended dates and date-times are stored as their text. Converting that result back gives
      // a String, so a round trip does not restore the original kind.
      case ValueKind::ExtendedDate: return PropertyValue::string(v.as_extended_date().to_string());
      case ValueKind::ExtendedLocalDateTime: return PropertyValue::string(v.as_extended_local_datetime().to_string());
      default: break;
    }
    return PropertyValue();
  }
};

}  // namespace

Value PropertyValue::into_value() && { return convert_deep<PropertyValue, Value, IntoValueOps>(std::move(*this)); }
// Converting consumes its source, so the const version works on a copy and leaves this value as it
// was. Prefer the && version where the source is no longer needed.
Value PropertyValue::to_value() const& { return PropertyValue(*this).into_value(); }
PropertyValue Value::to_property_value() && {
  return convert_deep<Value, PropertyValue, ToPropertyOps>(std::move(*this));
}
PropertyValue Value::to_property_value() const& { return Value(*this).to_property_value(); }

// Copies each property and leaves the source alone. The keys are distinct because they come from a
// map, so they can be appended without a search.
ValueMap to_value_map(const PropertyMap& properties) {
  ValueMap m;
  m.reserve(properties.size());
  for (const auto& e : properties) m.push_back_unique(e.key, e.value.to_value());
  return m;
}

RelationshipValue make_relationship_value(std::uint64_t id, std::string rel_type, std::uint64_t start_node_id,
                                          std::uint64_t end_node_id, const PropertyMap& properties) {
  RelationshipValue r;
  r.id = id;
  r.rel_type = std::move(rel_type);
  r.start_node_id = start_node_id;
  r.end_node_id = end_node_id;
  r.properties = to_value_map(properties);
  return r;
}

std::string debug_string(const NodeValue& n) {
  // Prints through the Value wrapper and cuts it off again: "Node(" is 5 characters and the
  // closing parenthesis 1, hence 5 and size - 6. The relationship and path versions do likewise
  // with 13 and 5, so these numbers must follow any change to the names DebugPrinter writes.
  std::string s = Value(n).debug_string();  // "Node(...)"
  return s.substr(5, s.size() - 6);
}
std::string debug_string(const RelationshipValue& r) {
  std::string s = Value(r).debug_string();  // "Relationship(...)"
  return s.substr(13, s.size() - 14);
}
std::string debug_string(const PathValue& p) {
  std::string s = Value(p).debug_string();  // "Path(...)"
  return s.substr(5, s.size() - 6);
}

// ---- ordering and equality ------------------------------------------------------------

namespace {

// Position of each kind in the total order; values of different rank are ordered by rank alone.
// Integers and floats share a rank so that they mix by size, NaN comes right after all other
// numbers, and null comes last.
int total_rank(const Value& v) noexcept {
  switch (v.kind()) {
    case ValueKind::Map: return 0;
    case ValueKind::Node: return 1;
    case ValueKind::Relationship: return 2;
    case ValueKind::List: return 3;
    case ValueKind::Path: return 4;
    case ValueKind::String: return 5;
    case ValueKind::Boolean: return 6;
    case ValueKind::Integer: return 7;
    case ValueKind::Float: return std::isnan(v.as_float()) ? 8 : 7;
    case ValueKind::Date:
    case ValueKind::ExtendedDate: return 9;
    case ValueKind::Time:
    case ValueKind::LocalTime: return 10;
    case ValueKind::DateTime:
    case ValueKind::LocalDateTime:
    case ValueKind::ExtendedLocalDateTime: return 11;
    case ValueKind::Duration: return 12;
    case ValueKind::Null: return 13;
  }
  return 13;
}

std::weak_ordering weak_of(std::strong_ordering o) noexcept { return o; }

// REQUIRES: neither argument is NaN. Both comparisons would be false and NaN would pass as
// equivalent to everything, so callers sort NaN out beforehand. -0.0 and 0.0 are equivalent.
std::weak_ordering cmp_doubles(double a, double b) noexcept {
  if (a < b) return std::weak_ordering::less;
  if (a > b) return std::weak_ordering::greater;
  return std::weak_ordering::equivalent;
}

// Compares bytes as unsigned values, which for UTF-8 text is the order of the code points; no
// locale is involved. A string sorts after its own prefixes.
std::weak_ordering cmp_bytes(std::string_view a, std::string_view b) noexcept { return a.compare(b) <=> 0; }

// Temporal pairs of one kind (both total and partial orders use it).
// REQUIRES: a.kind() == b.kind(), a temporal kind.
std::weak_ordering cmp_temporal_same(const Value& a, const Value& b) noexcept {
  switch (a.kind()) {
    case ValueKind::Date: return weak_of(a.as_date().date <=> b.as_date().date);
    case ValueKind::Time: {
      const auto& x = a.as_time();
      const auto& y = b.as_time();
      // Times are compared by their UTC second, so 10:00+01:00 and 09:00Z are equivalent: 36000 -
      // 3600 = 32400. There is no wrap at midnight, so 00:30+01:00 gives -1800 and sorts before
      // 00:00Z.
      if (auto c = x.utc_seconds() <=> y.utc_seconds(); c != 0) return c;
      return weak_of(x.time.nanosecond() <=> y.time.nanosecond());
    }
    case ValueKind::LocalTime: return weak_of(a.as_local_time().time <=> b.as_local_time().time);
    case ValueKind::DateTime: return weak_of(a.as_datetime().datetime <=> b.as_datetime().datetime);
    case ValueKind::LocalDateTime: return weak_of(a.as_local_datetime().datetime <=> b.as_local_datetime().datetime);
    case ValueKind::Duration: {
      const auto& x = a.as_duration();
      const auto& y = b.as_duration();
      // Months, days and the rest are compared in turn and never converted into each other, as
      // months vary in length: 1 month sorts after 40 days. Seconds and nanoseconds are joined in
      // 128 bits, so 1 s equals 0 s and 10^9 ns, and no large duration overflows.
      if (auto c = x.months <=> y.months; c != 0) return c;
      if (auto c = x.days <=> y.days; c != 0) return c;
      return weak_of(x.total_nanos() <=> y.total_nanos());
    }
    case ValueKind::ExtendedDate: return weak_of(a.as_extended_date() <=> b.as_extended_date());
    case ValueKind::ExtendedLocalDateTime:
      return weak_of(a.as_extended_local_datetime() <=> b.as_extended_local_datetime());
    default: return std::weak_ordering::equivalent;
  }
}

// Depends on the order of the enum: the temporal kinds must be its last ones, starting with Date.
// A new kind that is not temporal has to go before Date.
bool is_temporal(ValueKind k) noexcept { return k >= ValueKind::Date; }

// Ordered walk over nested lists and maps with an explicit stack.
struct CmpFrame {
  // Borrowed from the values being compared. The list pointers are set for lists only and the
  // sorted entries for maps only, while i and the sizes serve both.
  const ValueList* la = nullptr;
  const ValueList* lb = nullptr;
  std::vector<const ValueMap::Entry*> ka, kb;  // maps: entries sorted by key
  std::size_t i = 0;
  std::size_t size_a = 0, size_b = 0;
  bool is_map = false;
};

CmpFrame list_frame(const ValueList& a, const ValueList& b) {
  CmpFrame f;
  f.la = &a;
  f.lb = &b;
  f.size_a = a.size();
  f.size_b = b.size();
  return f;
}

CmpFrame map_frame(const ValueMap& a, const ValueMap& b) {
  CmpFrame f;
  f.is_map = true;
  // Sorting makes the result independent of the order in which entries were inserted. Pointers are
  // sorted, so no entry is copied.
  auto sorted = [](const ValueMap& m) {
    std::vector<const ValueMap::Entry*> v;
    v.reserve(m.size());
    for (const auto& e : m) v.push_back(&e);
    // Keys are unique, so this is a strict weak order.
    std::sort(v.begin(), v.end(), [](auto* x, auto* y) { return x->key < y->key; });
    return v;
  };
  f.ka = sorted(a);
  f.kb = sorted(b);
  f.size_a = a.size();
  f.size_b = b.size();
  return f;
}

// One step of the total order: a result, or nullopt after pushing a frame.
std::optional<std::weak_ordering> total_step(const Value& a, const Value& b, std::vector<CmpFrame>& st) {
  // Rank goes first, so below this point the two values belong together, though a number may still
  // be an integer on one side and a float on the other.
  int ra = total_rank(a), rb = total_rank(b);
  if (ra != rb) return ra <=> rb;
  switch (a.kind()) {
    case ValueKind::Null: return std::weak_ordering::equivalent;
    case ValueKind::Boolean: return weak_of(a.as_bool() <=> b.as_bool());
    case ValueKind::Integer:
      // Two integers are compared as integers because a double cannot tell 2^53 from 2^53 + 1.
      if (b.is_int()) return weak_of(a.as_int() <=> b.as_int());
      return cmp_doubles(a.as_number(), b.as_number());
    case ValueKind::Float:
      if (ra == 8) return std::weak_ordering::equivalent;  // NaN and NaN
      return cmp_doubles(a.as_number(), b.as_number());
    case ValueKind::String: return cmp_bytes(a.as_string(), b.as_string());
    case ValueKind::List: st.push_back(list_frame(a.as_list(), b.as_list())); return std::nullopt;
    case ValueKind::Map: st.push_back(map_frame(a.as_map(), b.as_map())); return std::nullopt;
    case ValueKind::Node: return weak_of(a.as_node().id <=> b.as_node().id);
    case ValueKind::Relationship: return weak_of(a.as_relationship().id <=> b.as_relationship().id);
    case ValueKind::Path: {
      const auto& x = a.as_path().nodes;
      const auto& y = b.as_path().nodes;
      // The number of nodes decides first, so a path with fewer nodes sorts before a longer one
      // whatever the ids. Relationships take no part in this order.
      if (auto c = x.size() <=> y.size(); c != 0) return c;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (auto c = x[i].id <=> y[i].id; c != 0) return c;
      }
      return std::weak_ordering::equivalent;
    }
    default:
      if (a.kind() != b.kind()) return std::weak_ordering::equivalent;  // same rank, different kinds
      return cmp_temporal_same(a, b);
  }
}

// total_cmp, adding to `visited` (kCounts) one per pair of elements or map
// entries it walks. One instance for each caller, so that each has the
// scalar fast paths in place.
template <bool kCounts>
std::weak_ordering total_cmp_walk(const Value& a, const Value& b, std::size_t* visited) {
  // Fast paths for the common scalar pairs.
  if (a.kind() == b.kind()) {
    switch (a.kind()) {
      case ValueKind::Integer: return weak_of(a.as_int() <=> b.as_int());
      case ValueKind::String: return cmp_bytes(a.as_string(), b.as_string());
      case ValueKind::Float:
        // With a NaN on either side the pair leaves the fast path, because only the ranks in
        // total_step put NaN in its place. The mixed integer and float case below does the same.
        if (!std::isnan(a.as_float()) && !std::isnan(b.as_float())) return cmp_doubles(a.as_float(), b.as_float());
        break;
      default: break;
    }
  } else if (a.is_number() && b.is_number()) {
    double x = a.as_number(), y = b.as_number();
    if (!std::isnan(x) && !std::isnan(y)) return cmp_doubles(x, y);
  }
  std::vector<CmpFrame> st;
  // A result means the pair was settled without a walk. Otherwise total_step has pushed a first
  // frame and the loop takes over.
  if (auto r = total_step(a, b, st)) return *r;
  while (!st.empty()) {
    CmpFrame& f = st.back();
    // A pair of maps was sorted by key when its frame was made.
    if (kCounts && f.is_map && f.i == 0) *visited += f.size_a + f.size_b;
    if (f.i < std::min(f.size_a, f.size_b)) {
      std::size_t i = f.i++;
      if (kCounts) ++*visited;
      const Value* x;
      const Value* y;
      if (f.is_map) {
        // At each position the keys are compared before the values: {a: 2} sorts before {b: 1}
        // because "a" < "b", and the values are not looked at.
        if (auto c = cmp_bytes(f.ka[i]->key, f.kb[i]->key); c != 0) return c;
        x = &f.ka[i]->value;
        y = &f.kb[i]->value;
      } else {
        x = &(*f.la)[i];
        y = &(*f.lb)[i];
      }
      auto r = total_step(*x, *y, st);  // may push (f is not used after this)
      // The first pair that differs settles the whole comparison, however deep it lies, since
      // everything before it was equal. When r is empty, the new frame on top is finished before
      // its parent continues.
      if (r && *r != 0) return *r;
      continue;
    }
    // The common part is equal, so the shorter container sorts first: [1, 2] before [1, 2, 0]. The
    // sizes are compared before the pop because f refers to the frame being removed.
    auto c = f.size_a <=> f.size_b;
    st.pop_back();
    if (c != 0) return c;
  }
  return std::weak_ordering::equivalent;
}

}  // namespace

// Passing a null counter is fine here: with kCounts false the walk never touches it.
std::weak_ordering total_cmp(const Value& a, const Value& b) { return total_cmp_walk<false>(a, b, nullptr); }

std::weak_ordering total_cmp(const Value& a, const Value& b, std::size_t& visited) {
  // The count is added to what the caller's variable already holds, so one variable can sum up
  // many comparisons. Pairs settled before the walk add nothing.
  return total_cmp_walk<true>(a, b, &visited);
}

namespace {

std::partial_ordering partial_doubles(double a, double b) noexcept {
  if (std::isnan(a) || std::isnan(b)) return std::partial_ordering::unordered;
  return a <=> b;
}

struct PListFrame {
  const ValueList* a;
  const ValueList* b;
  std::size_t i;
};

std::optional<std::partial_ordering> partial_step(const Value& a, const Value& b, std::vector<PListFrame>& st) {
  // Two nulls are equivalent, while a null against another value is unordered. This comes before
  // the test of kinds because it holds for all of them.
  if (a.is_null() || b.is_null()) {
    return a.is_null() && b.is_null() ? std::partial_ordering::equivalent : std::partial_ordering::unordered;
  }
  if (a.is_number() && b.is_number()) {
    if (a.is_int() && b.is_int()) return a.as_int() <=> b.as_int();
    return partial_doubles(a.as_number(), b.as_number());
  }
  // Apart from integers with floats, values of different kinds have no order here, not even a Date
  // and an ExtendedDate.
  if (a.kind() != b.kind()) return std::partial_ordering::unordered;
  switch (a.kind()) {
    case ValueKind::Boolean: return a.as_bool() <=> b.as_bool();
    case ValueKind::String: return cmp_bytes(a.as_string(), b.as_string());
    case ValueKind::List: st.push_back({&a.as_list(), &b.as_list(), 0}); return std::nullopt;
    default:
      if (is_temporal(a.kind())) return cmp_temporal_same(a, b);
      // Maps, nodes, relationships and paths are unordered, even when a value is compared with
      // itself.
      return std::partial_ordering::unordered;
  }
}

}  // namespace

// Compares lists element by element, and the first pair that is not equivalent decides, be it by
// order or by being unordered. So [1, null] is less than [2, 3], as 1 < 2 settles it, while [null,
// 1] against [1, 2] is unordered.
std::partial_ordering partial_cmp(const Value& a, const Value& b) {
  std::vector<PListFrame> st;
  if (auto r = partial_step(a, b, st)) return *r;
  while (!st.empty()) {
    PListFrame& f = st.back();
    if (f.i < std::min(f.a->size(), f.b->size())) {
      std::size_t i = f.i++;
      auto r = partial_step((*f.a)[i], (*f.b)[i], st);
      if (r && *r != std::partial_ordering::equivalent) return *r;
      continue;
    }
    auto c = f.a->size() <=> f.b->size();
    st.pop_back();
    if (c != 0) return c;
  }
  return std::partial_ordering::equivalent;
}

// A narrower equality than ==: nulls, booleans, numbers, strings and lists of these can be equal.
// Maps, graph values and temporal values give false, even against themselves.
bool values_equal_simple(const Value& a, const Value& b) {
  struct Frame {
    const ValueList* a;
    const ValueList* b;
    std::size_t i;
  };
  std::vector<Frame> st;
  // Returns false on a difference; true when equal or when a frame was pushed.
  auto step = [&](const Value& x, const Value& y) -> bool {
    if (x.is_number() && y.is_number()) {
      if (x.is_int() && y.is_int()) return x.as_int() == y.as_int();
      // The permitted gap is absolute and does not grow with the numbers. 0.1 + 0.2 and 0.3 differ
      // by about 5.6e-17 and count as equal here, though not under ==.
      return std::fabs(x.as_number() - y.as_number()) < 2.220446049250313e-16;
    }
    if (x.kind() != y.kind()) return false;
    switch (x.kind()) {
      case ValueKind::Null: return true;
      case ValueKind::Boolean: return x.as_bool() == y.as_bool();
      case ValueKind::String: return x.as_string() == y.as_string();
      case ValueKind::List:
        // Equal sizes are settled before the push, so the loop can go by the length of one list
        // and index both with it.
        if (x.as_list().size() != y.as_list().size()) return false;
        st.push_back({&x.as_list(), &y.as_list(), 0});
        return true;
      default: return false;
    }
  };
  if (!step(a, b)) return false;
  while (!st.empty()) {
    Frame& f = st.back();
    if (f.i < f.a->size()) {
      std::size_t i = f.i++;
      if (!step((*f.a)[i], (*f.b)[i])) return false;
      continue;
    }
    st.pop_back();
  }
  return true;
}

// Unlike total_cmp this asks for equality alone, so maps can be matched by key lookup without
// sorting. Unequal sizes end the comparison before the contents are read.
bool operator==(const Value& a, const Value& b) {
  struct Frame {
    const ValueList* la = nullptr;
    const ValueList* lb = nullptr;
    const ValueMap* ma = nullptr;
    const ValueMap* mb = nullptr;
    std::size_t i = 0;
  };
  std::vector<Frame> st;
  auto step = [&](const Value& x, const Value& y) -> bool {
    if (x.is_number() && y.is_number()) {
      if (x.is_int() && y.is_int()) return x.as_int() == y.as_int();
      // An integer and a float are equal when their numbers are: 1 == 1.0. There is no tolerance,
      // and NaN equals nothing, itself included.
      return x.as_number() == y.as_number();
    }
    if (x.kind() != y.kind()) return false;
    switch (x.kind()) {
      case ValueKind::Null: return true;
      case ValueKind::Boolean: return x.as_bool() == y.as_bool();
      case ValueKind::String: return x.string_handle() == y.string_handle();
      case ValueKind::List:
        if (x.as_list().size() != y.as_list().size()) return false;
        st.push_back(Frame{&x.as_list(), &y.as_list(), nullptr, nullptr, 0});
        return true;
      case ValueKind::Map:
        if (x.as_map().size() != y.as_map().size()) return false;
        st.push_back(Frame{nullptr, nullptr, &x.as_map(), &y.as_map(), 0});
        return true;
      // Identity is what counts for graph values: two copies of a node with the same id are equal
      // even if their labels or properties differ. Paths below compare the ids of nodes and
      // relationships in order.
      case ValueKind::Node: return x.as_node().id == y.as_node().id;
      case ValueKind::Relationship: return x.as_relationship().id == y.as_relationship().id;
      case ValueKind::Path: {
        const auto& p = x.as_path();
        const auto& q = y.as_path();
        if (p.nodes.size() != q.nodes.size() || p.relationships.size() != q.relationships.size()) return false;
        for (std::size_t i = 0; i < p.nodes.size(); ++i) {
          if (p.nodes[i].id != q.nodes[i].id) return false;
        }
        for (std::size_t i = 0; i < p.relationships.size(); ++i) {
          if (p.relationships[i].id != q.relationships[i].id) return false;
        }
        return true;
      }
      case ValueKind::Date: return x.as_date() == y.as_date();
      // The offset counts here, unlike in the total order: 10:00+01:00 and 09:00Z are equivalent
      // when sorted but not equal.
      case ValueKind::Time: return x.as_time() == y.as_time();
      case ValueKind::LocalTime: return x.as_local_time() == y.as_local_time();
      case ValueKind::DateTime: return x.as_datetime() == y.as_datetime();
      case ValueKind::LocalDateTime: return x.as_local_datetime() == y.as_local_datetime();
      case ValueKind::Duration: return x.as_duration() == y.as_duration();
      case ValueKind::ExtendedDate: return x.as_extended_date() == y.as_extended_date();
      case ValueKind::ExtendedLocalDateTime: return x.as_extended_local_datetime() == y.as_extended_local_datetime();
      default: return false;
    }
  };
  if (!step(a, b)) return false;
  while (!st.empty()) {
    Frame& f = st.back();
    if (f.la) {
      if (f.i < f.la->size()) {
        std::size_t i = f.i++;
        if (!step((*f.la)[i], (*f.lb)[i])) return false;
        continue;
      }
    } else if (f.i < f.ma->size()) {
      // Matches by key, so the order of entries does not matter. Both maps have the same size and
      // distinct keys, so finding every key of one in the other is enough. The index moves on
      // before step(), which may push a frame and leave f dangling.
      const auto& e = f.ma->entry_at(f.i++);
      const Value* other = f.mb->find(e.key);
      if (!other || !step(e.value, *other)) return false;
      continue;
    }
    st.pop_back();
  }
  return true;
}

// Stricter than equality of Value: the kinds must match exactly, so a stored integer 1 and a
// stored float 1.0 are different.
bool operator==(const PropertyValue& a, const PropertyValue& b) {
  struct Frame {
    const PropertyList* la = nullptr;
    const PropertyList* lb = nullptr;
    const PropertyMap* ma = nullptr;
    const PropertyMap* mb = nullptr;
    std::size_t i = 0;
  };
  std::vector<Frame> st;
  auto step = [&](const PropertyValue& x, const PropertyValue& y) -> bool {
    if (x.kind() != y.kind()) return false;
    switch (x.kind()) {
      case PropertyKind::List:
        if (x.as_list().size() != y.as_list().size()) return false;
        st.push_back(Frame{&x.as_list(), &y.as_list(), nullptr, nullptr, 0});
        return true;
      case PropertyKind::Map:
        if (x.as_map().size() != y.as_map().size()) return false;
        st.push_back(Frame{nullptr, nullptr, &x.as_map(), &y.as_map(), 0});
        return true;
      default:
        return ValueAccess::visit_same(x, y, [](const auto& p, const auto& q) -> bool {
          using T = std::decay_t<decltype(p)>;
          // Lists and maps were dealt with above by pushing frames. This branch keeps the visitor
          // from using their own == here, which could bring back recursion with the nesting depth.
          if constexpr (std::is_same_v<T, Shared<PropertyList>> || std::is_same_v<T, Shared<PropertyMap>>) {
            return false;
          } else {
            return p == q;
          }
        });
    }
  };
  if (!step(a, b)) return false;
  while (!st.empty()) {
    Frame& f = st.back();
    if (f.la) {
      if (f.i < f.la->size()) {
        std::size_t i = f.i++;
        if (!step((*f.la)[i], (*f.lb)[i])) return false;
        continue;
      }
    } else if (f.i < f.ma->size()) {
      // Same entries in the same order.
      const auto& e = f.ma->entry_at(f.i);
      const auto& o = f.mb->entry_at(f.i);
      // Advanced before step(), since a nested container pushes a frame and f may then be invalid.
      // The references e and o stay good, because they point into the maps and not into the stack.
      ++f.i;
      // Position matters for stored maps: {a: 1, b: 2} and {b: 2, a: 1} differ here, whereas the
      // same two maps as Value are equal.
      if (e.key != o.key || !step(e.value, o.value)) return false;
      continue;
    }
    st.pop_back();
  }
  return true;
}

}  // namespace vyn
