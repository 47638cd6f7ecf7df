#include "display/traffic_log.h"

#include <memory>
#include <optional>

#include "platform/services.h"
#include "platform/system/log_file.h"

namespace tandem {
namespace {

constexpr char kLogVariable[] = "TANDEM_LOG";

std::unique_ptr<platform::LogFile> logFile;

}  // namespace

void OpenLogFile() {
  std::optional<std::string> path = platform::TheEnvironment().Get(kLogVariable);
  if (!path || path->empty()) return;
  std::string reason;
  logFile = platform::LogFile::Open(*path, reason);
  if (!logFile) platform::TheConsole().WriteErrorLine(std::string(kLogVariable) + " " + *path + ": " + reason);
}

void CloseLogFile() { logFile.reset(); }

bool LogFileOpen() { return logFile != nullptr; }

void AppendToLogFile(const std::string& line) {
  if (logFile) logFile->Append(line + "\n");
}

}  // namespace tandem
