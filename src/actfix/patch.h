// One pass of ACTFIX over an opened user file: the progress line, every whole
// record patched in order, the closing lines.
#pragma once

#include <string_view>

#include "record_file.h"

namespace tandem::actfix {

// Where ACTFIX's texts go: `Out` is standard output, `Err` standard error.
class Console {
 public:
  virtual ~Console() = default;
  virtual void Out(std::string_view text) = 0;
  virtual void Err(std::string_view text) = 0;
};

// The banner and "Opening USERS.GAB..." come before the file is opened.
void ShowBanner(Console& console);

// The message when USERS.GAB cannot be opened for reading and writing;
// `error` is the system's reason, shown on standard error.
void ShowOpenFailure(Console& console, int error);

// Steps through every whole record of the file, patching and writing back
// those that change, then closes the file. Returns the exit code: 0 when
// done, 1 when a length, read, write or close failed. A failure stops the
// pass at that record: the records before it stay done, the record itself is
// never written from a short read, and the closing lines, which would report
// success, are replaced by one line on standard error.
int PatchUserFile(RecordFile& file, Console& console);

}  // namespace tandem::actfix
