// How much of the calling thread's stack is left. The recursive parts of
// the engine (parser, builders, evaluator, text rendering) check it besides
// their own depth counters, so that a thread with a small stack (a Python
// thread started after threading.stack_size(), an embedding's worker) fails
// a deeply nested query with a clear error instead of overflowing.
//
// Thread: any; the bounds are looked up once per thread and cached.
#pragma once

#include <cstddef>

namespace vyn::runtime {

// True when less than the reserve is left below the caller's frame. The
// reserve is a quarter of the thread's stack, at most 256 KiB (1 MiB in
// sanitizer builds, whose frames are larger).
bool stack_low() noexcept;

// Makes the calling thread ready to run queries: looks the stack bounds up
// (reads /proc on the main thread) and readies the C++ runtime's exception
// state (see per_thread.h for the engine's own). The query entry points
// call it before any work. Cheap after the first call on a thread.
void prepare_thread() noexcept;

}  // namespace vyn::runtime
