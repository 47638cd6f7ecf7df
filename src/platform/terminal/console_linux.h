// Console lines on standard output, reasons on standard error.
//
// When standard output is not a terminal the bytes go out exactly as given.
// On a terminal, every byte that is not printable ASCII is shown as its code
// page 437 glyph in UTF-8 (04h as a diamond), except the line controls BEL,
// BS, TAB, LF and CR, which act as on the PC's screen. So no text can send
// the terminal a control sequence.
//
// Where JOURNAL_STREAM names standard output's (or error's) stream, each of
// its lines begins with its priority as "<N>", as sd-daemon(3) has it;
// plain lines count as information, standard error's as errors.
//
// Writing never waits (output_channel_linux.h): what the reader does not
// take at once is held, up to 64 KiB for each of the two, and goes out
// before the next line written. Lines that find the hold full are dropped
// whole, up to a line end, and counted; when the reader takes again, one
// line says how many were lost before the next one is written.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/terminal/console.h"
#include "platform/terminal/output_channel_linux.h"

namespace tandem::platform {

// Bytes for one descriptor, in order, never waiting for its reader.
class HeldOutput {
 public:
  static constexpr std::size_t kHeldBytes = 64 * 1024;

  // `endsWhenGone`: a reader that has gone ends the link, as SIGHUP does.
  HeldOutput(int fd, bool endsWhenGone) : channel_(fd), endsWhenGone_(endsWhenGone) {}
  void Put(std::string_view bytes);
  // Writes what is held, as far as the reader takes it.
  void Flush();
  std::size_t Held() const { return held_.size(); }

 private:
  void Send(std::string_view bytes);
  void Drop(std::string_view bytes);

  OutputChannel channel_;
  bool endsWhenGone_;
  std::string held_;
  bool dropping_ = false;
  bool droppedToLineEnd_ = true;
  unsigned long lost_ = 0;
};

class LinuxConsole : public Console {
 public:
  explicit LinuxConsole(int out = STDOUT_FILENO, int err = STDERR_FILENO);
  void Write(std::string_view bytes) override;
  void WriteUtf8Line(std::string_view text, Priority priority = Priority::kInfo) override;
  void WriteLines(std::string_view lines, Priority priority) override;
  void WriteErrorLine(std::string_view text) override;
  bool OutputIsJournal() const override { return outJournal_; }

 private:
  // Writes bytes to the journal's stream, each line begun with `priority`.
  void WriteMarked(std::string_view bytes, Priority priority);

  HeldOutput out_;
  HeldOutput err_;
  bool terminal_;
  bool outJournal_;
  bool errJournal_;
  bool atLineStart_ = true;  // of standard output, for the journal's marks
};

}  // namespace tandem::platform
