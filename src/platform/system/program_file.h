// The running program's own file, which carries the settings block: finding
// it, where bytes of the program's data lie in it, and replacing it with a
// copy that differs only in some of those bytes.
//
// Failures are run-time error numbers, 0 on success: errno values as
// RunTimeErrorOfErrno (files.h) maps them, except that a full disk, a full
// quota or the file size limit give 101, and a failure that table does not
// name gives the number of what failed: 100 looking at or reading the file,
// 5 checking that it may be written or creating or renaming the copy, 101
// writing or flushing the copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tandem::platform {

// The program file as found: the file itself (symbolic links followed), its
// identity, and what its replacement keeps of it.
struct FoundProgramFile {
  std::string path;
  std::uint64_t device = 0, inode = 0;
  std::uint64_t size = 0;
  std::uint32_t user = 0, group = 0;
  std::uint32_t mode = 0;  // permission bits with set-user-ID, set-group-ID, sticky
};

// Bytes a file must hold for a replacement to go ahead: `bytes` at `offset`.
struct ExpectedBytes {
  std::uint64_t offset = 0;
  std::string bytes;
};

// A file at the program's path that is not the file the program was loaded
// from, or no longer holds what it held then: nothing is written.
inline constexpr int kNotTheProgramFile = 2;

class ProgramFile {
 public:
  virtual ~ProgramFile() = default;
  // Finds the file at `path`, following symbolic links, and checks that the
  // user may write it. Fails with 2 or 3 when it is missing, 5 when it may
  // not be written, 100 when it cannot be looked at.
  virtual int TryFind(const std::string& path, FoundProgramFile& found) = 0;
  // The file offset of `size` bytes at `address` of the running program's
  // initialised data or code; absent when its file does not hold them.
  virtual std::optional<std::uint64_t> FileOffsetOf(const void* address, std::size_t size) = 0;
  // Whether the found file is the very file the running program was loaded
  // from (the same file system object, not merely the same path).
  virtual bool IsLoaded(const FoundProgramFile& file) = 0;
  // Replaces the found file, all at once, with a copy whose `size` bytes at
  // `offset` are `bytes`: the file stays as it was unless the whole copy,
  // with the original's owner and mode, took its place. 100 when the file
  // cannot be read whole or ends before those bytes do; 5 when the copy
  // cannot be given the owner or mode; kNotTheProgramFile when the file read
  // is not the one found or does not hold `expected`.
  //
  // Copies that a replacement killed half-way left beside the file (its own
  // name pattern, owned by this user, held by no replacement running now)
  // are removed first.
  virtual int TryReplace(const FoundProgramFile& file, std::uint64_t offset, const void* bytes, std::size_t size,
                         const ExpectedBytes& expected) = 0;
};

// The installed ProgramFile (services.h installs it).
ProgramFile& TheProgramFile();

}  // namespace tandem::platform
