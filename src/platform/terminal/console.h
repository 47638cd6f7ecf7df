// Console lines: banner, start-up messages, notices, closing lines and fatal
// reports, on standard output.
//
// When standard output is not a terminal the bytes go out exactly as given;
// on a terminal, bytes that are not printable ASCII are shown as their code
// page 437 glyphs (04h as a diamond), in the terminal's normal screen.
#pragma once

#include <string_view>

namespace tandem::platform {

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
  virtual void WriteUtf8Line(std::string_view text) { WriteLine(text); }
  // One line on standard error (reasons for the sysop next to a message).
  virtual void WriteErrorLine(std::string_view text) = 0;
};

// The installed Console (services.h installs it).
Console& TheConsole();

}  // namespace tandem::platform
