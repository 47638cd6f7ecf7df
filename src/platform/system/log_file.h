// A log file that lines are appended to: opened with O_APPEND (created 0640
// when missing), so each line lands whole at the end even beside another
// writer; opened again by name at the first append after SIGUSR1, so a log
// rotated away is let go of.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace tandem::platform {

class LogFile {
 public:
  // Opens `path` for appending and catches SIGUSR1; null with the system's
  // reason in `reason` when it cannot be opened.
  static std::unique_ptr<LogFile> Open(const std::string& path, std::string& reason);
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Appends the bytes in one write; after a SIGUSR1 the file is opened again
  // first (while that fails, the old one is kept).
  void Append(std::string_view bytes);

 private:
  LogFile(std::string path, int fd, unsigned reopenCount) : path_(std::move(path)), fd_(fd), reopenCount_(reopenCount) {}
  std::string path_;
  int fd_;
  unsigned reopenCount_;  // the SIGUSR1 count when last opened
};

}  // namespace tandem::platform
