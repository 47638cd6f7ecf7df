#include "platform/terminal/console_linux.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/system/signals.h"
#include "platform/terminal/cp437.h"

namespace tandem::platform {
namespace {

bool ActsAsControl(std::uint8_t byte) { return byte == 7 || byte == 8 || byte == 9 || byte == 10 || byte == 13; }

bool Printable(std::uint8_t byte) { return byte >= 0x20 && byte < 0x7F; }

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
LinuxConsole::LinuxConsole(int out, int err) : out_(out, true), err_(err, false), terminal_(::isatty(out) == 1) {}

void LinuxConsole::Write(std::string_view bytes) {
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

void LinuxConsole::WriteUtf8Line(std::string_view text) {
  std::string line(text);
  line += '\n';
  out_.Put(line);
}

void LinuxConsole::WriteErrorLine(std::string_view text) {
  std::string line(text);
  line += '\n';
  err_.Put(line);
}

}  // namespace tandem::platform
