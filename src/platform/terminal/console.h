// Console lines: banner, start-up messages, notices, closing lines and fatal
// reports, on standard output.
//
// When standard output is not a terminal the bytes go out exactly as given;
// on a terminal, bytes that are not printable ASCII are shown as their code
// page 437 glyphs (04h as a diamond), in the terminal's normal screen.
#pragma once

#include <string_view>

namespace tandem::platform {

// How much a line matters, as the journal ranks it (syslog's levels): where
// standard output or error is the journal's stream, each line carries it.
enum class Priority { kError = 3, kWarning = 4, kNotice = 5, kInfo = 6 };

class Console {
 public:
  virtual ~Console() = default;
  // Writes the bytes without a line end.
  virtual void Write(std::string_view bytes) = 0;
  // Writes the bytes and a line end.
  void WriteLine(std::string_view bytes = {}) {
    Write(bytes);
    Write("\n");
  }
  // Writes a line that is already UTF-8 without control codes, and a line
  // end, as it is (on a terminal too).
  virtual void WriteUtf8Line(std::string_view text, Priority priority = Priority::kInfo) {
    (void)priority;
    WriteLine(text);
  }
  // Writes lines (each ended by its line end) that all have `priority`, such
  // as a fatal report.
  virtual void WriteLines(std::string_view lines, Priority priority) {
    (void)priority;
    Write(lines);
  }
  // Whether standard output is the journal's stream, whose lines begin
  // with their priority.
  virtual bool OutputIsJournal() const { return false; }
  // One line on standard error (reasons for the sysop next to a message),
  // an error in the journal.
  virtual void WriteErrorLine(std::string_view text) = 0;
};

// The installed Console (services.h installs it).
Console& TheConsole();

}  // namespace tandem::platform
