// The fast reader of dump texts: one pass over a whole dump held in memory,
// for the files the writer produces. It takes the records in object form
// with every member known, in any order, and reads the common property
// values (Null, Bool, Integer, Float, String) itself; any other value is
// read by the value reader of value_codec.h where it stands. Whatever else
// it meets (an array record, an unknown or repeated member, a number or
// string the exact reader would refuse or read another way, any fault of
// the text) makes it give up, and the caller reads the text again with the
// exact reader (read_graph_dump), which gives the result or the error with
// its line and column. So when it returns a dump, that dump is the one
// the exact reader returns for the same text.
//
// Who: load_graph_dump (graph_dump.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "vyn/persistence/graph_dump.h"

namespace vyn {

// The dump of `text`, or nullopt: read it with read_graph_dump.
std::optional<GraphDump> scan_graph_dump(std::string_view text);
// The same from a source read in windows of a megabyte (a longer record
// widens the window, up to 64 MB); a read failure gives nullopt too. The caller reads the
// input again from its start after nullopt. `size`, the source's length
// when known, sizes the edge list ahead.
std::optional<GraphDump> scan_graph_dump(JsonSource& source, std::optional<std::uint64_t> size = std::nullopt);

}  // namespace vyn
