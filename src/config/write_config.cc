// WriteConfig on Linux. The kernel refuses to write a running executable,
// so the program file is replaced: a copy of the whole file, with only the
// 50 bytes of the block changed, is written next to it, flushed, given the
// original's mode and owner, and renamed over the original. Where the block
// lies in the file is read from the running program's ELF program headers.
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "base/link_config.h"
#include "platform/system/files.h"
#include "platform/system/run_time_error.h"
#include "platform/services.h"

namespace tandem {
namespace {

constexpr int kFileNotFound = 2;
constexpr int kAccessDenied = 5;
constexpr int kReadError = 100;
constexpr int kWriteError = 101;

// The file offset of `size` bytes at `address` in the main program, through
// the PT_LOAD segment whose file image holds them.
std::optional<std::uint64_t> FileOffsetOf(const void* address, std::size_t size) {
  struct Search {
    std::uintptr_t address;
    std::size_t size;
    std::optional<std::uint64_t> offset;
  } search{reinterpret_cast<std::uintptr_t>(address), size, std::nullopt};
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) -> int {
        auto& s = *static_cast<Search*>(data);
        // The first object is the program itself; its load bias is dlpi_addr.
        std::uintptr_t linked = s.address - info->dlpi_addr;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& segment = info->dlpi_phdr[i];
          if (segment.p_type != PT_LOAD) continue;
          if (linked >= segment.p_vaddr && linked + s.size <= segment.p_vaddr + segment.p_filesz) {
            s.offset = segment.p_offset + (linked - segment.p_vaddr);
          }
        }
        return 1;
      },
      &search);
  return search.offset;
}

// The run-time error of a failed call on the program's file or directory.
int ErrorOf(int errnoValue, int otherwise, const std::string& path = {}) {
  switch (errnoValue) {
    case ENOSPC: case EDQUOT: case EFBIG: return kWriteError;
    default: break;
  }
  int number = platform::RunTimeErrorOfErrno(errnoValue, path);
  return number == 162 ? otherwise : number;
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

// The copy next to the program file; removed unless it was renamed.
class Replacement {
 public:
  explicit Replacement(const std::string& target) {
    std::string::size_type slash = target.find_last_of('/');
    path_ = target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".XXXXXX";
    fd_ = ::mkostemp(path_.data(), O_CLOEXEC);
    if (fd_ < 0) RaiseRunTimeError(ErrorOf(errno, kAccessDenied, target));
  }
  ~Replacement() {
    if (fd_ >= 0) ::close(fd_);
    if (!renamed_) ::unlink(path_.c_str());
  }
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  void Write(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) RaiseRunTimeError(n < 0 ? ErrorOf(errno, kWriteError) : kWriteError);
      done += static_cast<std::size_t>(n);
    }
  }

  // Owner first: changing it clears set-user-ID bits, which the mode then
  // puts back.
  void TakeOwnerAndMode(const struct stat& original) {
    struct stat own {};
    if (::fstat(fd_, &own) != 0) RaiseRunTimeError(ErrorOf(errno, kWriteError));
    if ((own.st_uid != original.st_uid || own.st_gid != original.st_gid) &&
        ::fchown(fd_, original.st_uid, original.st_gid) != 0) {
      RaiseRunTimeError(kAccessDenied);
    }
    if (::fchmod(fd_, original.st_mode & 07777) != 0) RaiseRunTimeError(kAccessDenied);
  }

  void FlushAndClose() {
    if (::fsync(fd_) != 0) RaiseRunTimeError(ErrorOf(errno, kWriteError));
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) RaiseRunTimeError(ErrorOf(errno, kWriteError));
  }

  void RenameOver(const std::string& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) RaiseRunTimeError(ErrorOf(errno, kAccessDenied, target));
    renamed_ = true;
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool renamed_ = false;
};

std::string ReadWholeFile(const std::string& path, const struct stat& info) {
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.Get() < 0) RaiseRunTimeError(ErrorOf(errno, kReadError, path));
  std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::read(file.Get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) RaiseRunTimeError(kReadError);
    done += static_cast<std::size_t>(n);
  }
  return bytes;
}

// The directory of a file, for flushing the rename to disk.
void FlushDirectoryOf(const std::string& path) {
  std::string directory = path.substr(0, path.find_last_of('/') + 1);
  Descriptor fd(::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.Get() >= 0) ::fsync(fd.Get());  // best effort: the file itself is on disk
}

}  // namespace

void WriteConfig() {
  std::string path = platform::TheEnvironment().ProgramPath();
  platform::Console& console = platform::TheConsole();
  console.Write("Writing configuration to ");
  console.WriteLine(path);

  // A symbolic link is followed to its file, which is the one replaced.
  char resolved[PATH_MAX];
  if (path.empty()) RaiseRunTimeError(kFileNotFound);
  if (::realpath(path.c_str(), resolved) == nullptr) RaiseRunTimeError(ErrorOf(errno, kReadError, path));
  std::string target = resolved;
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0) RaiseRunTimeError(ErrorOf(errno, kReadError, target));
  // A program file the user may not write stays as it is.
  if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
    RaiseRunTimeError(ErrorOf(errno, kAccessDenied, target));
  }

  const LinkConfigRecord& block = TheStoredSettings().Config;
  // Where the block lies in the file; a program whose headers do not say
  // counts as a file that cannot be read.
  std::optional<std::uint64_t> offset = FileOffsetOf(&block, sizeof block);
  if (!offset) RaiseRunTimeError(kReadError);
  std::string bytes = ReadWholeFile(target, info);
  if (*offset + sizeof block > bytes.size()) RaiseRunTimeError(kReadError);
  std::memcpy(bytes.data() + *offset, &block, sizeof block);

  Replacement copy(target);
  copy.Write(bytes);
  copy.TakeOwnerAndMode(info);
  copy.FlushAndClose();
  copy.RenameOver(target);
  FlushDirectoryOf(target);
}

}  // namespace tandem
