// Whether a file can be had: the test the command line makes of the work
// directory's files and the suppression list of DONTSHOW.TXT.
#pragma once

#include <string>

#include "base/text.h"

namespace tandem {

// True when the name is not empty and the file opens read/write and closes.
bool FileExists(const std::string& name);
bool FileExists(const Text& name);

}  // namespace tandem
