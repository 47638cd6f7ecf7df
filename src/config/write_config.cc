// WriteConfig: the running program's file is found, then where the block
// lies in it, and the file is replaced by a copy holding the block as it is
// handed in. The first failure ends the save with its run-time error; the
// file stays as it was unless the whole copy took its place.
//
// Only the file the program was loaded from is written, and only while it
// holds the markers and the block as they were at start where they were
// loaded from: a program installed over it meanwhile is another program.
#include "config/write_config.h"

#include <cstddef>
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

[[noreturn]] void RefuseAnotherFile(const std::string& path) {
  platform::TheConsole().WriteErrorLine("tandem: " + path +
                                        " is not the program file this Tandem was started from; nothing written");
  RaiseRunTimeError(platform::kNotTheProgramFile);
}

}  // namespace

void WriteConfig(const LinkConfigRecord& settings) {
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
  // Another file at the path (an upgrade installed meanwhile) is refused
  // before anything of it is read.
  if (!programFile.IsLoaded(found)) RefuseAnotherFile(found.path);

  // The block as loaded says where it lies in the file.
  const LinkConfigRecord& block = TheStoredSettings().Config;
  // Where the block lies in the file; a program whose headers do not say
  // counts as a file that cannot be read.
  std::optional<std::uint64_t> offset = programFile.FileOffsetOf(&block, sizeof block);
  if (!offset) RaiseRunTimeError(kReadError);
  constexpr std::uint64_t kMarkers = offsetof(StoredSettings, Config);
  if (*offset < kMarkers || *offset + sizeof block > found.size) RaiseRunTimeError(kReadError);

  const StoredSettings& loaded = LoadedSettings();
  const platform::ExpectedBytes expected{*offset - kMarkers,
                                         std::string(reinterpret_cast<const char*>(&loaded), sizeof loaded)};
  int error = programFile.TryReplace(found, *offset, &settings, sizeof settings, expected);
  if (error == platform::kNotTheProgramFile) RefuseAnotherFile(found.path);
  if (error != 0) RaiseRunTimeError(error);
}

}  // namespace tandem
