// The program file on Linux. The kernel refuses to write a running
// executable, so the file is replaced: a copy of the whole file, with only
// the given bytes changed, is written next to it, flushed, given the
// original's mode and owner, and renamed over the original. Where data lies
// in the file is read from the running program's ELF program headers.
#pragma once

#include "platform/system/program_file.h"

namespace tandem::platform {

class LinuxProgramFile : public ProgramFile {
 public:
  int TryFind(const std::string& path, FoundProgramFile& found) override;
  std::optional<std::uint64_t> FileOffsetOf(const void* address, std::size_t size) override;
  bool IsLoaded(const FoundProgramFile& file) override;
  int TryReplace(const FoundProgramFile& file, std::uint64_t offset, const void* bytes, std::size_t size,
                 const ExpectedBytes& expected) override;
};

}  // namespace tandem::platform
