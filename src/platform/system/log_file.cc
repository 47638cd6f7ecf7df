/*
 * Appends log bytes through one descriptor held open between calls, swapping it when the reopen
 * signal count differs from the one remembered. Failures while appending are not reported; only
 * the first opening gives a reason.
 */
#include "platform/system/log_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/system/signals.h"

namespace tandem::platform {
namespace {

constexpr int kFlags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY;
constexpr mode_t kMode = 0640;

int OpenForAppending(const std::string& path) {
  int fd;
  do fd = ::open(path.c_str(), kFlags, kMode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

std::unique_ptr<LogFile> LogFile::Open(const std::string& path, std::string& reason) {
  int fd = OpenForAppending(path);
  if (fd < 0) {
    reason = std::strerror(errno);
    return nullptr;
  }
  CatchLogReopenSignal();
  return std::unique_ptr<LogFile>(new LogFile(path, fd, LogReopenCount()));
}

LogFile::~LogFile() { ::close(fd_); }

void LogFile::Append(std::string_view bytes) {
  if (const unsigned count = LogReopenCount(); count != reopenCount_) {
    // The count is remembered before opening, so a failed open is not tried again until another
    // signal; the old descriptor is closed only once the new one is there.
    reopenCount_ = count;
    int fd = OpenForAppending(path_);
    if (fd >= 0) {
      ::close(fd_);
      fd_ = fd;
    }
  }
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a full disk costs log lines, never the link
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace tandem::platform
