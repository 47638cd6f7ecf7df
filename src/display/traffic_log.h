// The TANDEM_LOG file: opened once at start-up when the variable names one
// (a file that cannot be opened is said on standard error, and the link goes
// on without it); every output-window line is appended to it in the log's
// form while it is open, full screen or not. The output window owns it.
#pragma once

#include <memory>
#include <string>

#include "platform/system/log_file.h"

namespace tandem {

class TrafficLog {
 public:
  void Open();
  void Close();
  // Whether the log file is open, so a line is worth putting in the log's form.
  bool IsOpen() const { return file_ != nullptr; }
  // Appends one log line (LogLine's form) and its line end.
  void Append(const std::string& line);

 private:
  std::unique_ptr<platform::LogFile> file_;
};

}  // namespace tandem
