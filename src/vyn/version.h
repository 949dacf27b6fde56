// The engine's version, reported as vyn.__version__ and written into dumps.
#pragma once

namespace vyn {
inline constexpr const char kVersion[] = "0.4.6";
}  // namespace vyn
