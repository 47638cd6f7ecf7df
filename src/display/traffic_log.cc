/*
 * Guards an optional log file with one owning pointer: Open fills it when the environment names a
 * path, and while it is null Append does nothing.
 */
#include "display/traffic_log.h"

#include <optional>

#include "platform/services.h"

namespace tandem {
namespace {

constexpr char kLogVariable[] = "TANDEM_LOG";

}  // namespace

void TrafficLog::Open() {
  std::optional<std::string> path = platform::TheEnvironment().Get(kLogVariable);
  // A variable set to nothing counts as unset, with no error line.
  if (!path || path->empty()) return;
  std::string reason;
  file_ = platform::LogFile::Open(*path, reason);
  if (!file_) platform::TheConsole().WriteErrorLine(std::string(kLogVariable) + " " + *path + ": " + reason);
}

void TrafficLog::Close() { file_.reset(); }

void TrafficLog::Append(const std::string& line) {
  if (file_) file_->Append(line + "\n");
}

}  // namespace tandem
