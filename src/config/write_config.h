// Saving the settings: the block in memory written into the program file.
#pragma once

namespace tandem {

// Writes the 50 bytes held in memory over the stored block of the running
// program's own file. Returns only on success; a failure raises run-time
// error 2, 3, 5, 100 or 101.
void WriteConfig();

}  // namespace tandem
