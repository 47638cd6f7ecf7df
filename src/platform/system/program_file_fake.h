// A program file in memory for tests: one file image at one path, the
// offset the program's data is placed at, and failures on demand. Every
// replacement that took place is recorded.
#pragma once

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/system/program_file.h"

namespace tandem::platform {

class FakeProgramFile : public ProgramFile {
 public:
  struct Replaced {
    std::string path;
    std::uint64_t offset = 0;
    std::string bytes;
  };

  // The file and its bytes; any other path is missing (error 2).
  std::string path = "/opt/tandem/tandem";
  std::string image = std::string(256, '\x90');
  // Paths that lead to the file (symbolic links).
  std::map<std::string, std::string> links;
  // Where any data of the program lies in the file; absent: the program's
  // headers do not say.
  std::optional<std::uint64_t> placement = 64;
  // A find or a replacement fails with this number.
  int findError = 0;
  int replaceError = 0;
  // Whether the file at the path is the one the program was loaded from.
  bool loaded = true;

  // What was asked: the data placed, and the replacements made.
  const void* placedAddress = nullptr;
  std::size_t placedSize = 0;
  std::vector<Replaced> replaced;

  int TryFind(const std::string& asked, FoundProgramFile& found) override {
    if (findError != 0) return findError;
    auto link = links.find(asked);
    std::string target = link == links.end() ? asked : link->second;
    if (target != path) return 2;
    found = {target, 1, 1, image.size(), 0, 0, 0755};
    return 0;
  }

  bool IsLoaded(const FoundProgramFile&) override { return loaded; }

  std::optional<std::uint64_t> FileOffsetOf(const void* address, std::size_t size) override {
    placedAddress = address;
    placedSize = size;
    return placement;
  }

  int TryReplace(const FoundProgramFile& file, std::uint64_t offset, const void* bytes, std::size_t size,
                 const ExpectedBytes& expected) override {
    if (replaceError != 0) return replaceError;
    if (file.path != path) return 2;
    if (offset + size > image.size()) return 100;
    if (expected.offset > image.size() || image.compare(expected.offset, expected.bytes.size(), expected.bytes) != 0) {
      return kNotTheProgramFile;
    }
    std::memcpy(image.data() + offset, bytes, size);
    replaced.push_back({file.path, offset, std::string(static_cast<const char*>(bytes), size)});
    return 0;
  }
};

}  // namespace tandem::platform
