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
#pragma once

#include <unistd.h>

#include "platform/terminal/console.h"

namespace tandem::platform {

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

  int out_;
  int err_;
  bool terminal_;
  bool outJournal_;
  bool errJournal_;
  bool atLineStart_ = true;  // of standard output, for the journal's marks
};

}  // namespace tandem::platform
