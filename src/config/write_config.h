// Saving the settings: a record written into the program file in place of
// its stored block.
#pragma once

#include "base/link_config.h"

namespace tandem {

// Writes the 50 bytes of `settings` over the stored block of the running
// program's own file. Returns only on success; a failure raises run-time
// error 2, 3, 5, 100 or 101.
void WriteConfig(const LinkConfigRecord& settings);

}  // namespace tandem
