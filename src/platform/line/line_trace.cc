/*
 * Writes the bytes of a line to a log file as dated hex rows, with secrets masked. Append passes
 * each chunk through the mask of its direction, and Write turns what comes out into rows; bytes a
 * mask keeps back come later through ReleaseHeld. The file, the masks and the secrets are shared
 * by these functions, and Append, FlushLineTrace and MaskInTrace act only while the file is open.
 * MaskInTrace therefore has to come after StartLineTrace, or its secrets are dropped.
 */
#include "platform/line/line_trace.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/line/chat/secret_mask.h"
#include "platform/system/log_file.h"
#include "platform/terminal/console.h"

namespace tandem::platform {

namespace trace_detail {
// True only while the file is open; Append tests the file itself and does not rely on this.
bool on = false;
}  // namespace trace_detail

namespace {

constexpr char kTraceVariable[] = "TANDEM_TRACE";
constexpr std::size_t kBytesPerRow = 16;
constexpr char kHexDigits[] = "0123456789abcdef";

std::unique_ptr<LogFile> traceFile;
std::vector<std::string> secrets;
// The secrets' masks, one each way: in, out.
std::unique_ptr<SecretMask> masks[2];

SecretMask& MaskOf(TraceDirection direction) {
  // Made on first use from the secrets known then, so a change to the list must drop both masks.
  std::unique_ptr<SecretMask>& mask = masks[direction == TraceDirection::kIn ? 0 : 1];
  if (!mask) mask = std::make_unique<SecretMask>(secrets);
  return *mask;
}

void Write(TraceDirection direction, const std::string& bytes) {
  if (traceFile && !bytes.empty())
    traceFile->Append(TraceRows(TheClock().Now(), direction, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                bytes.size()));
}

// Writes what each way's mask has held long enough, or all it holds.
void ReleaseHeld(bool all) {
  for (TraceDirection direction : {TraceDirection::kIn, TraceDirection::kOut}) {
    std::string held;
    MaskOf(direction).Release(TheClock().Milliseconds(), held, all);
    Write(direction, held);
  }
}

bool Printable(std::uint8_t byte) { return byte >= 0x20 && byte < 0x7F; }

}  // namespace

void StartLineTrace(Environment& environment) {
  // A second start while a trace is open changes nothing.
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
  // Held bytes go out first, while the file is still open. ReleaseHeld may make new masks from the
  // secrets, so both are cleared after it.
  if (traceFile) ReleaseHeld(true);
  trace_detail::on = false;
  traceFile.reset();
  for (std::unique_ptr<SecretMask>& mask : masks) mask.reset();
  for (std::string& secret : secrets) explicit_bzero(secret.data(), secret.size());
  secrets.clear();
}

void FlushLineTrace() {
  if (traceFile) ReleaseHeld(true);
}

void MaskInTrace(const std::vector<std::string>& more) {
  // Untraced, no copy is kept.
  if (!traceFile) return;
  // What the old masks held goes first, masked as it was.
  ReleaseHeld(true);
  for (std::unique_ptr<SecretMask>& mask : masks) mask.reset();
  // Built whole, so no copy of a secret is left in memory given back.
  std::vector<std::string> all;
  all.reserve(secrets.size() + more.size());
  all.insert(all.end(), secrets.begin(), secrets.end());
  all.insert(all.end(), more.begin(), more.end());
  for (std::string& secret : secrets) explicit_bzero(secret.data(), secret.size());
  secrets.swap(all);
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
    // A short last row is padded by three spaces a byte, which keeps the text column aligned: 18
    // bytes give a row 0000 of 16 and a row 0010 of 2 with 14 pads.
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
  if (!traceFile) return;
  std::string shown;
  MaskOf(direction).Pass(std::string_view(reinterpret_cast<const char*>(bytes), count), TheClock().Milliseconds(), shown);
  Write(direction, shown);
  // Lets out what either direction has held long enough, so bytes held for one way can be written
  // on traffic of the other.
  ReleaseHeld(false);
}
}  // namespace trace_detail

}  // namespace tandem::platform
