#include "platform/terminal/console_linux.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/system/signals.h"
#include "platform/terminal/cp437.h"

namespace tandem::platform {
namespace {

// A console whose reader has gone (a closed pipe, a hung-up terminal) ends
// the link as SIGHUP does; other failures lose only the line. Standard
// error is only for reasons: its loss ends nothing.
bool Gone(int error) { return error == EPIPE || error == EIO; }

void WriteAll(int fd, std::string_view bytes, bool endsWhenGone = true) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && endsWhenGone && Gone(errno)) RequestTermination();
    if (n <= 0) return;  // nowhere to write to: a console line is not worth an error
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool ActsAsControl(std::uint8_t byte) { return byte == 7 || byte == 8 || byte == 9 || byte == 10 || byte == 13; }

bool Printable(std::uint8_t byte) { return byte >= 0x20 && byte < 0x7F; }

// Whether `fd` is the stream JOURNAL_STREAM ("DEVICE:INODE") names.
bool IsJournalStream(int fd) {
  const char* named = std::getenv("JOURNAL_STREAM");
  struct stat status {};
  if (named == nullptr || ::fstat(fd, &status) != 0) return false;
  unsigned long long device = 0, inode = 0;
  char end = 0;
  if (std::sscanf(named, "%llu:%llu%c", &device, &inode, &end) != 2) return false;
  return status.st_dev == device && status.st_ino == inode;
}

std::string PriorityPrefix(Priority priority) {
  return "<" + std::to_string(static_cast<int>(priority)) + ">";
}

}  // namespace

LinuxConsole::LinuxConsole(int out, int err)
    : out_(out), err_(err), terminal_(::isatty(out) == 1), outJournal_(IsJournalStream(out)),
      errJournal_(IsJournalStream(err)) {}

void LinuxConsole::Write(std::string_view bytes) {
  if (outJournal_) {
    WriteMarked(bytes, Priority::kInfo);
    return;
  }
  if (!terminal_) {
    WriteAll(out_, bytes);
    return;
  }
  std::string shown;
  shown.reserve(bytes.size());
  for (char c : bytes) {
    auto byte = static_cast<std::uint8_t>(c);
    if (Printable(byte) || ActsAsControl(byte)) {
      shown += c;
    } else {
      AppendUtf8(shown, Cp437Glyph(byte));
    }
  }
  WriteAll(out_, shown);
}

void LinuxConsole::WriteUtf8Line(std::string_view text, Priority priority) {
  std::string line(text);
  line += '\n';
  if (outJournal_) {
    WriteMarked(line, priority);
    return;
  }
  WriteAll(out_, line);
}

void LinuxConsole::WriteLines(std::string_view lines, Priority priority) {
  if (outJournal_) {
    WriteMarked(lines, priority);
    return;
  }
  Write(lines);
}

void LinuxConsole::WriteMarked(std::string_view bytes, Priority priority) {
  std::string marked;
  const std::string prefix = PriorityPrefix(priority);
  for (char c : bytes) {
    if (atLineStart_) marked += prefix;
    marked += c;
    atLineStart_ = c == '\n';
  }
  WriteAll(out_, marked);
}

void LinuxConsole::WriteErrorLine(std::string_view text) {
  std::string line = errJournal_ ? PriorityPrefix(Priority::kError) : std::string();
  line += text;
  line += '\n';
  WriteAll(err_, line, false);
}

}  // namespace tandem::platform
