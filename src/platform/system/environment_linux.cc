#include "platform/system/environment_linux.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace tandem::platform {

std::optional<std::string> LinuxEnvironment::Get(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string LinuxEnvironment::ProgramPath() {
  std::string path(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0) return {};
  path.resize(static_cast<std::size_t>(n));
  // Once the file has been replaced (a saved configuration renames a new copy
  // over it) the kernel names the old one "<path> (deleted)"; the program's
  // file is then the new one at <path>.
  constexpr std::string_view kDeleted = " (deleted)";
  struct stat info {};
  if (path.size() > kDeleted.size() && path.ends_with(kDeleted) && ::stat(path.c_str(), &info) != 0) {
    path.resize(path.size() - kDeleted.size());
  }
  return path;
}

}  // namespace tandem::platform
