#include "platform/line/line_trace.h"

#include <cstdio>
#include <memory>
#include <optional>

#include "platform/system/log_file.h"
#include "platform/terminal/console.h"

namespace tandem::platform {

namespace trace_detail {
bool on = false;
}  // namespace trace_detail

namespace {

constexpr char kTraceVariable[] = "TANDEM_TRACE";
constexpr std::size_t kBytesPerRow = 16;
constexpr char kHexDigits[] = "0123456789abcdef";

std::unique_ptr<LogFile> traceFile;

bool Printable(std::uint8_t byte) { return byte >= 0x20 && byte < 0x7F; }

}  // namespace

void StartLineTrace(Environment& environment) {
  if (traceFile) return;
  std::optional<std::string> path = environment.Get(kTraceVariable);
  if (!path || path->empty()) return;
  std::string reason;
  traceFile = LogFile::Open(*path, reason);
  if (!traceFile) {
    TheConsole().WriteErrorLine(std::string(kTraceVariable) + " " + *path + ": " + reason);
    return;
  }
  trace_detail::on = true;
}

void StopLineTrace() {
  trace_detail::on = false;
  traceFile.reset();
}

std::string TraceRows(const DosDateTime& time, TraceDirection direction, const std::uint8_t* bytes,
                      std::size_t count) {
  char stamp[48];
  std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u.%02u %c ", unsigned{time.year},
                unsigned{time.month}, unsigned{time.day}, unsigned{time.hour}, unsigned{time.minute},
                unsigned{time.second}, unsigned{time.hundredths}, static_cast<char>(direction));
  std::string rows;
  for (std::size_t start = 0; start < count; start += kBytesPerRow) {
    char offset[24];
    std::snprintf(offset, sizeof offset, "%04zx ", start);
    rows += stamp;
    rows += offset;
    std::string text = "|";
    for (std::size_t i = start; i < start + kBytesPerRow; ++i) {
      if (i < count) {
        rows += ' ';
        rows += kHexDigits[bytes[i] >> 4];
        rows += kHexDigits[bytes[i] & 0x0F];
        text += Printable(bytes[i]) ? static_cast<char>(bytes[i]) : '.';
      } else {
        rows += "   ";
      }
    }
    rows += "  ";
    rows += text;
    rows += "|\n";
  }
  return rows;
}

namespace trace_detail {
void Append(TraceDirection direction, const std::uint8_t* bytes, std::size_t count) {
  if (traceFile) traceFile->Append(TraceRows(TheClock().Now(), direction, bytes, count));
}
}  // namespace trace_detail

}  // namespace tandem::platform
