#include "vyn/persistence/file_io.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <format>
#include <system_error>
#include <thread>
#include <utility>

namespace vyn {

namespace {

#ifdef VYN_TESTING_HOOKS
std::atomic<std::uint32_t> armed_points{0};
std::atomic<bool> disk_full{false};

std::uint32_t bit(FailurePoint p) { return std::uint32_t{1} << static_cast<unsigned>(p); }

std::atomic<std::uint64_t> crash_countdown{0};
std::atomic<bool> crash_tears_writes{false};
#endif

std::expected<void, std::string> write_bytes(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}


// Writes to a new file that is flushed to disk at the end. Every few
// megabytes the disk is asked to start on what has been written (a hint,
// its failures left to the final flush), so that flush has little left to
// wait for on a large file.
class FdSink : public JsonSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  std::expected<void, std::string> write(std::string_view bytes) override {
    auto written = write_all_fd(fd_, bytes);
    if (!written) return written;
    offset_ += bytes.size();
#ifdef __linux__
    if (offset_ - started_ >= kStartEvery) {
      static_cast<void>(::sync_file_range(fd_, static_cast<off_t>(started_), static_cast<off_t>(offset_ - started_),
                                          SYNC_FILE_RANGE_WRITE));
      started_ = offset_;
    }
#endif
    return written;
  }

 private:
  static constexpr std::uint64_t kStartEvery = std::uint64_t{8} << 20;
  int fd_;
  std::uint64_t offset_ = 0;
  std::uint64_t started_ = 0;  // written out from here on not asked for yet
};

// Replacing a large file frees its blocks and cached pages during the
// rename, tens of milliseconds for a hundred megabytes. A descriptor of the
// old file held across the rename moves that work to its close, which a
// thread of its own makes; its space is then given back just after the
// call returns. Small files are replaced as they are.
class OldFile {
 public:
  static constexpr std::uint64_t kReleaseLater = std::uint64_t{16} << 20;

  OldFile(const std::filesystem::path& target, const struct stat& st, bool exists) {
    // Non-blocking: a FIFO put there since the target was examined would
    // hold a blocking open.
    if (exists && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) >= kReleaseLater) {
      fd_ = ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
  }
  OldFile(const OldFile&) = delete;
  OldFile& operator=(const OldFile&) = delete;
  ~OldFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  // After the rename: closes the descriptor on a thread of its own.
  void release_later() {
    if (fd_ < 0) return;
    try {
      std::thread([fd = fd_] { ::close(fd); }).detach();
      fd_ = -1;
    } catch (const std::system_error&) {
      // No thread: closed here.
    }
  }

 private:
  int fd_ = -1;
};

// The temporary file beside the target: removed again unless released.
class TempFile {
 public:
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    static_cast<void>(close());
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  // Creates "{dir}/.{name}.tmp-{pid}-{n}" exclusively.
  std::expected<void, std::string> create(const std::filesystem::path& target) {
    static std::atomic<std::uint64_t> counter{0};
    const std::filesystem::path dir = target.parent_path();
    const std::string name = target.filename().string();
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::filesystem::path candidate =
          dir / std::format(".{}.tmp-{}-{}", name, static_cast<long>(::getpid()), counter.fetch_add(1));
      const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0) {
        fd_ = fd;
        path_ = candidate.string();
        return {};
      }
      if (errno != EEXIST) return std::unexpected(os_error_text(errno));
    }
    return std::unexpected(os_error_text(EEXIST));
  }

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

  std::expected<void, std::string> close() {
    if (fd_ < 0) return {};
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return std::unexpected(os_error_text(errno));
    return {};
  }
  // After the rename there is nothing to remove.
  void release() { path_.clear(); }

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace

#ifdef VYN_TESTING_HOOKS

void inject_failure(FailurePoint point) { armed_points.fetch_or(bit(point)); }
void inject_disk_full() { disk_full.store(true); }

void clear_injected_failures() {
  armed_points.store(0);
  disk_full.store(false);
}

bool take_injected_failure(FailurePoint point) {
  // Unarmed: one relaxed load, nothing else.
  if ((armed_points.load(std::memory_order_relaxed) & bit(point)) == 0) return false;
  return (armed_points.fetch_and(~bit(point)) & bit(point)) != 0;
}

std::string injected_failure_text(FailurePoint point) {
  switch (point) {
    case FailurePoint::Write: return "injected failure at write";
    case FailurePoint::Sync: return "injected failure at sync";
    case FailurePoint::Rename: return "injected failure at rename";
    case FailurePoint::Truncate: return "injected failure at truncate";
  }
  return "injected failure";
}

void arm_crash_countdown(std::uint64_t n, bool tear_writes) {
  crash_tears_writes.store(tear_writes);
  crash_countdown.store(n);
}

void crash_probe(FailurePoint point, bool after, int fd, std::string_view bytes) {
  if (crash_countdown.load(std::memory_order_relaxed) == 0) return;
  if (crash_countdown.fetch_sub(1) != 1) return;
  if (point == FailurePoint::Write && !after && fd >= 0 && crash_tears_writes.load() && bytes.size() > 1) {
    static_cast<void>(write_bytes(fd, bytes.substr(0, bytes.size() / 2)));
  }
  ::kill(::getpid(), SIGKILL);
  for (;;) ::pause();
}

#endif  // VYN_TESTING_HOOKS

std::expected<void, std::string> write_all_fd(int fd, std::string_view bytes) {
  crash_probe(FailurePoint::Write, false, fd, bytes);
  if (take_injected_failure(FailurePoint::Write)) return std::unexpected(injected_failure_text(FailurePoint::Write));
#ifdef VYN_TESTING_HOOKS
  if (disk_full.load(std::memory_order_relaxed) && !bytes.empty()) return std::unexpected(os_error_text(ENOSPC));
#endif
  auto written = write_bytes(fd, bytes);
  crash_probe(FailurePoint::Write, true);
  return written;
}

std::expected<void, std::string> sync_fd(int fd) {
  crash_probe(FailurePoint::Sync, false);
  if (take_injected_failure(FailurePoint::Sync)) return std::unexpected(injected_failure_text(FailurePoint::Sync));
  if (::fsync(fd) != 0) return std::unexpected(os_error_text(errno));
  crash_probe(FailurePoint::Sync, true);
  return {};
}

std::expected<void, std::string> truncate_fd(int fd, std::uint64_t length) {
  crash_probe(FailurePoint::Truncate, false);
  if (take_injected_failure(FailurePoint::Truncate)) {
    return std::unexpected(injected_failure_text(FailurePoint::Truncate));
  }
  for (;;) {
    if (::ftruncate(fd, static_cast<off_t>(length)) == 0) break;
    if (errno != EINTR) return std::unexpected(os_error_text(errno));
  }
  crash_probe(FailurePoint::Truncate, true);
  return {};
}

std::string os_error_text(int error_number) {
  return std::format("{} (os error {})", std::strerror(error_number), error_number);
}

namespace {

std::string not_regular_text(mode_t mode) {
  const char* kind = S_ISFIFO(mode)  ? "a FIFO"
                     : S_ISDIR(mode) ? "a directory"
                     : S_ISCHR(mode) ? "a character device"
                     : S_ISBLK(mode) ? "a block device"
                     : S_ISSOCK(mode) ? "a socket"
                                      : "of another kind";
  return std::format("not a regular file but {}", kind);
}

}  // namespace

std::expected<int, std::string> open_regular_file(const std::string& path, int flags, unsigned mode) {
  // O_NONBLOCK: opening a FIFO returns at once (or fails) instead of
  // waiting for its other end.
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, static_cast<mode_t>(mode));
  struct stat st {};
  if (fd < 0) {
    const int error = errno;
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return std::unexpected(not_regular_text(st.st_mode));
    return std::unexpected(os_error_text(error));
  }
  const bool known = ::fstat(fd, &st) == 0;
  if (!known || !S_ISREG(st.st_mode)) {
    std::string text = known ? not_regular_text(st.st_mode) : os_error_text(errno);
    ::close(fd);
    return std::unexpected(std::move(text));
  }
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(fd);
    return std::unexpected(os_error_text(error));
  }
  return fd;
}

std::expected<void, FileWriteError> write_file_atomically(
    std::string_view path, const std::function<std::expected<void, std::string>(JsonSink&)>& fill) {
  using Stage = FileWriteError::Stage;
  auto create_error = [](std::string m) { return std::unexpected(FileWriteError{Stage::Create, std::move(m)}); };
  auto write_error = [](std::string m) { return std::unexpected(FileWriteError{Stage::Write, std::move(m)}); };

  if (path.find('\0') != std::string_view::npos) return create_error("path contains a NUL byte");
  if (path.empty()) return create_error(os_error_text(ENOENT));
  std::filesystem::path target(path);
  // The file the links lead to, also when it does not exist yet (a
  // dangling link): the link stays, the file is written.
  std::error_code ec;
  for (int hops = 0; std::filesystem::is_symlink(target, ec); ++hops) {
    if (hops == 40) return create_error(os_error_text(ELOOP));
    std::filesystem::path next = std::filesystem::read_symlink(target, ec);
    if (ec) return create_error(os_error_text(ec.value()));
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) return create_error(os_error_text(EISDIR));
  if (exists && !S_ISREG(existing.st_mode)) {
    // Renaming over a FIFO, a device or a socket would put a file in its
    // place: refused.
    return create_error(std::format("{} is not a regular file (a FIFO, device or socket is never replaced)",
                                    target.string()));
  }

  TempFile temp;
  if (auto created = temp.create(target); !created) return create_error(std::move(created).error());
  if (exists && S_ISREG(existing.st_mode)) ::fchmod(temp.fd(), existing.st_mode & 07777);

  FdSink sink(temp.fd());
  if (auto filled = fill(sink); !filled) return write_error(std::move(filled).error());
  if (auto synced = sync_fd(temp.fd()); !synced) return write_error(std::move(synced).error());
  if (auto closed = temp.close(); !closed) return write_error(std::move(closed).error());
  OldFile old(target, existing, exists);
  crash_probe(FailurePoint::Rename, false);
  if (take_injected_failure(FailurePoint::Rename)) return write_error(injected_failure_text(FailurePoint::Rename));
  if (::rename(temp.path().c_str(), target.c_str()) != 0) return write_error(os_error_text(errno));
  temp.release();
  old.release_later();
  crash_probe(FailurePoint::Rename, true);

  // Make the rename itself durable.
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return write_error(std::format("the file was replaced but its directory could not be flushed: {}", os_error_text(errno)));
  auto dir_synced = sync_fd(dfd);
  ::close(dfd);
  if (!dir_synced) {
    return write_error(std::format("the file was replaced but its directory could not be flushed: {}", dir_synced.error()));
  }
  return {};
}

void remove_stale_temp_files(std::string_view target) {
  const std::filesystem::path path(target);
  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  const std::string prefix = "." + path.filename().string() + ".tmp-";
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code ignored;
    if (name.starts_with(prefix)) std::filesystem::remove(it->path(), ignored);
  }
}

std::expected<FileSource, std::string> FileSource::open(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return std::unexpected("path contains a NUL byte");
  auto fd = open_regular_file(std::string(path), O_RDONLY);
  if (!fd) return std::unexpected(std::move(fd).error());
  return FileSource(*fd);
}

FileSource::FileSource(FileSource&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileSource::~FileSource() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<std::size_t, std::string> FileSource::read(char* buf, std::size_t cap) {
  for (;;) {
    const ssize_t n = ::read(fd_, buf, cap);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(os_error_text(errno));
  }
}

std::optional<std::uint64_t> FileSource::size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace vyn
