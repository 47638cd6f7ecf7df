#include "display/log_line.h"

#include <cstdint>
#include <cstdio>
#include <memory>

#include "display/text_codes.h"
#include "platform/services.h"
#include "platform/system/log_file.h"
#include "platform/terminal/cp437.h"

namespace tandem {
namespace {

constexpr char kLogVariable[] = "TANDEM_LOG";
constexpr std::uint8_t kTab = 9;
constexpr std::uint8_t kDelete = 0x7F;

std::unique_ptr<platform::LogFile> logFile;

bool IsControl(std::uint8_t c) { return (c < 0x20 && c != kTab) || c == kDelete; }

}  // namespace

std::string LogLine(const platform::DosDateTime& time, std::string_view tag, const Text& text) {
  char stamp[48];
  std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u", unsigned{time.year}, unsigned{time.month},
                unsigned{time.day}, unsigned{time.hour}, unsigned{time.minute}, unsigned{time.second});
  std::string line = stamp;
  line += ' ';
  line += tag;
  line += ' ';
  Text plain = RemoveAnsiSequences(text);
  for (std::size_t i = 0; i < plain.Length(); ++i)
    if (plain[i] < 0x80 && !IsControl(plain[i])) {
      line += static_cast<char>(plain[i]);
    } else if (plain[i] >= 0x80) {
      platform::AppendUtf8(line, platform::Cp437Glyph(plain[i]));
    }
  return line;
}

void OpenLogFile() {
  std::optional<std::string> path = platform::TheEnvironment().Get(kLogVariable);
  if (!path || path->empty()) return;
  std::string reason;
  logFile = platform::LogFile::Open(*path, reason);
  if (!logFile) platform::TheConsole().WriteErrorLine(std::string(kLogVariable) + " " + *path + ": " + reason);
}

void CloseLogFile() { logFile.reset(); }

void AppendToLogFile(const std::string& line) {
  if (logFile) logFile->Append(line + "\n");
}

}  // namespace tandem
