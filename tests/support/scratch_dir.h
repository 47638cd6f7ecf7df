// A temporary directory for one test, removed with everything in it at the
// end (immutable attributes the test left behind are cleared first).
#pragma once

#include <string>
#include <string_view>

namespace tandem::testing {

class ScratchDir {
 public:
  ScratchDir() : ScratchDir("tandem-test") {}
  // Named "<prefix>-XXXXXX" in the temporary directory.
  explicit ScratchDir(std::string_view prefix);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // The directory, without a trailing '/'.
  const std::string& Path() const { return path_; }
  // Path() + "/", the form a work directory is given in.
  const std::string& PathWithSlash() const { return slashed_; }
  // Path() + "/" + name.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // Writes a file with the given bytes; gives its path.
  std::string Write(const std::string& name, const std::string& bytes = {}) const;

 private:
  std::string path_;
  std::string slashed_;
};

// The whole content of a file; empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);

}  // namespace tandem::testing
