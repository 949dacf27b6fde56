// Files of the persistence layer: an atomic whole-file writer, a chunked
// file reader for JsonReader, the descriptor-level write, flush and cut of
// the write-ahead log, and the failure points through which tests make a
// write, a flush, a rename or a cut fail, or kill the process right before
// or after one.
//
// write_file_atomically never leaves a half-written target: the content
// goes into a new temporary file in the target's directory, which is
// flushed to stable storage, renamed over the target, and the directory is
// flushed after the rename. Until the rename the old file is untouched; on
// any failure before it the temporary file is removed again. A target that
// is a symbolic link is replaced at the file it points to, also one that
// does not exist yet (the link stays); a replaced file keeps its permission
// bits. For speed with large files the disk is asked to start writing every
// few megabytes as the content comes (the flush then has little left to
// wait for), and a replaced file of 16 MB or more is let go on a thread of
// its own after the rename: its space comes back just after the call
// returns instead of during it.
//
// Who: the dump writer and reader (graph_dump.h) and the graph directory.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vyn/persistence/json_reader.h"
#include "vyn/persistence/json_writer.h"

namespace vyn {

// ---- failure points (for tests) ---------------------------------------------------

enum class FailurePoint : std::uint8_t {
  Write,   // a write of file content
  Sync,    // the flush of a file to stable storage
  Rename,    // just before a temporary file is renamed over its target
  Truncate,  // the cut of a file to a shorter length
};

#ifdef VYN_TESTING_HOOKS
// Compiled into test builds only (the CMake option VYN_TESTING_HOOKS).

// Makes the next pass through `point` fail once, as an I/O error would.
void inject_failure(FailurePoint point);
// Makes every write fail with "No space left on device" until cleared.
void inject_disk_full();
// Disarms every point and the full disk.
void clear_injected_failures();
// Whether `point` was armed (and disarms it). Called by the code that owns
// the point.
bool take_injected_failure(FailurePoint point);
// "injected failure at write" and the like.
std::string injected_failure_text(FailurePoint point);

// Crash tests: every write, flush, rename and cut passes a probe before and
// after it. After arm_crash_countdown(n) the n-th probe from now kills the
// process with SIGKILL; when `tear_writes` is set and that probe is the one
// before a write, the first half of the write's bytes reach the file first
// (a torn write). n = 0 disarms.
void arm_crash_countdown(std::uint64_t n, bool tear_writes);
// Called by the code that owns a point; `bytes` is the write's content.
void crash_probe(FailurePoint point, bool after, int fd = -1, std::string_view bytes = {});
#else
inline bool take_injected_failure(FailurePoint) { return false; }
inline std::string injected_failure_text(FailurePoint) { return {}; }
inline void crash_probe(FailurePoint, bool, int = -1, std::string_view = {}) {}
#endif

// ---- descriptors ----------------------------------------------------------------------

// Removes the temporary files that write_file_atomically left beside
// `target` when a crash stopped it ("." name ".tmp-*"). Only for a caller
// that owns the directory (the durable graph, under its lock).
void remove_stale_temp_files(std::string_view target);

// Writes all of `bytes` (partial writes continued, interruptions repeated).
std::expected<void, std::string> write_all_fd(int fd, std::string_view bytes);
// Flushes `fd` to stable storage.
std::expected<void, std::string> sync_fd(int fd);
// Cuts the file of `fd` to `length` bytes.
std::expected<void, std::string> truncate_fd(int fd, std::uint64_t length);

// ---- writing ------------------------------------------------------------------------

// "{strerror} (os error {errno})".
std::string os_error_text(int error_number);

// Opens `path` (following symbolic links) with `flags` (O_CLOEXEC added)
// without blocking on a FIFO, and keeps the descriptor only when it names
// a regular file; the descriptor then blocks as usual. Anything else is
// refused: "not a regular file but a FIFO" (a directory, a device, a
// socket), or the open error's os_error_text.
std::expected<int, std::string> open_regular_file(const std::string& path, int flags, unsigned mode = 0);

struct FileWriteError {
  enum class Stage : std::uint8_t {
    Create,  // the file could not be created; nothing was written
    Write,   // writing, flushing or renaming failed
  };
  Stage stage;
  std::string message;
};

// Fills `path` with what `fill` writes to the sink it is given (see above).
// A failure of `fill` is a Write failure with its text. A path that names
// something other than a regular file (after following symbolic links: a
// FIFO, a device, a socket, a directory) is refused, never replaced.
std::expected<void, FileWriteError> write_file_atomically(
    std::string_view path, const std::function<std::expected<void, std::string>(JsonSink&)>& fill);

// ---- reading ------------------------------------------------------------------------

// A file read in chunks; owns its descriptor.
class FileSource : public JsonSource {
 public:
  // A regular file only (open_regular_file).
  static std::expected<FileSource, std::string> open(std::string_view path);
  FileSource(FileSource&& other) noexcept;
  FileSource& operator=(FileSource&&) = delete;
  ~FileSource() override;

  std::expected<std::size_t, std::string> read(char* buf, std::size_t cap) override;
  // The size of a regular file now (it may still change), for a reader
  // that takes the file whole; nullopt for anything else.
  std::optional<std::uint64_t> size() const;

 private:
  explicit FileSource(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace vyn
