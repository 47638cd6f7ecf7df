#include "platform/terminal/console_linux.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/system/signals.h"
#include "platform/terminal/cp437.h"

namespace tandem::platform {
namespace {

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

void HeldOutput::Put(std::string_view bytes) {
  Flush();
  if (dropping_) {
    if (!held_.empty()) {
      Drop(bytes);
      return;
    }
    // The reader takes again; the rest of a line begun while dropping goes
    // too, so that no line is shown in part.
    if (!droppedToLineEnd_) {
      const std::size_t end = bytes.find('\n');
      if (end == std::string_view::npos) {
        Drop(bytes);
        return;
      }
      Drop(bytes.substr(0, end + 1));
      bytes.remove_prefix(end + 1);
    }
    dropping_ = false;
    Send("tandem: " + std::to_string(lost_) + " console lines lost here (the output was not being read)\n");
    lost_ = 0;
  }
  if (!bytes.empty()) Send(bytes);
}

void HeldOutput::Flush() {
  if (held_.empty()) return;
  const OutputChannel::Written written = channel_.Write(held_.data(), held_.size());
  if (written.gone && endsWhenGone_) RequestTermination();
  held_.erase(0, written.bytes);
}

void HeldOutput::Send(std::string_view bytes) {
  if (held_.empty()) {
    const OutputChannel::Written written = channel_.Write(bytes.data(), bytes.size());
    // A console whose reader has gone (a closed pipe, a hung-up terminal)
    // ends the link as SIGHUP does; other failures lose only the line.
    if (written.gone && endsWhenGone_) RequestTermination();
    // The rest of one write is always held: no line goes out in part.
    held_.assign(bytes.substr(written.bytes));
    return;
  }
  if (held_.size() + bytes.size() > kHeldBytes) {
    dropping_ = true;
    Drop(bytes);
    return;
  }
  held_.append(bytes);
}

void HeldOutput::Drop(std::string_view bytes) {
  lost_ += static_cast<unsigned long>(std::count(bytes.begin(), bytes.end(), '\n'));
  if (!bytes.empty()) droppedToLineEnd_ = bytes.back() == '\n';
}

// Standard error is only for reasons: its loss ends nothing.
LinuxConsole::LinuxConsole(int out, int err)
    : out_(out, true),
      err_(err, false),
      terminal_(::isatty(out) == 1),
      outJournal_(IsJournalStream(out)),
      errJournal_(IsJournalStream(err)) {}

void LinuxConsole::Write(std::string_view bytes) {
  if (outJournal_) {
    WriteMarked(bytes, Priority::kInfo);
    return;
  }
  if (!terminal_) {
    out_.Put(bytes);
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
  out_.Put(shown);
}

void LinuxConsole::WriteUtf8Line(std::string_view text, Priority priority) {
  std::string line(text);
  line += '\n';
  if (outJournal_) {
    WriteMarked(line, priority);
    return;
  }
  out_.Put(line);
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
  out_.Put(marked);
}

void LinuxConsole::WriteErrorLine(std::string_view text) {
  std::string line = errJournal_ ? PriorityPrefix(Priority::kError) : std::string();
  line += text;
  line += '\n';
  err_.Put(line);
}

}  // namespace tandem::platform
