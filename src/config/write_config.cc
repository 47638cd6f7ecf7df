// WriteConfig: the running program's file is found, then where the block
// lies in it, and the file is replaced by a copy holding the block as it is
// in memory. The first failure ends the save with its run-time error; the
// file stays as it was unless the whole copy took its place.
#include "config/write_config.h"

#include <cstdint>
#include <optional>
#include <string>

#include "base/link_config.h"
#include "platform/services.h"
#include "platform/system/run_time_error.h"

namespace tandem {
namespace {

constexpr int kFileNotFound = 2;
constexpr int kReadError = 100;

}  // namespace

void WriteConfig() {
  std::string path = platform::TheEnvironment().ProgramPath();
  platform::Console& console = platform::TheConsole();
  console.Write("Writing configuration to ");
  console.WriteLine(path);

  if (path.empty()) RaiseRunTimeError(kFileNotFound);
  // A symbolic link is followed to its file, which is the one replaced; a
  // program file the user may not write stays as it is.
  platform::ProgramFile& programFile = platform::TheProgramFile();
  platform::FoundProgramFile found;
  if (int error = programFile.TryFind(path, found)) RaiseRunTimeError(error);

  const LinkConfigRecord& block = TheStoredSettings().Config;
  // Where the block lies in the file; a program whose headers do not say
  // counts as a file that cannot be read.
  std::optional<std::uint64_t> offset = programFile.FileOffsetOf(&block, sizeof block);
  if (!offset) RaiseRunTimeError(kReadError);
  if (int error = programFile.TryReplace(found, *offset, &block, sizeof block)) RaiseRunTimeError(error);
}

}  // namespace tandem
