#include "platform/system/program_file_linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <link.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/system/files.h"

namespace tandem::platform {
namespace {

constexpr int kAccessDenied = 5;
constexpr int kReadError = 100;
constexpr int kWriteError = 101;

// The run-time error of a failed call on the program's file or directory.
int ErrorOf(int errnoValue, int otherwise, const std::string& path = {}) {
  switch (errnoValue) {
    case ENOSPC: case EDQUOT: case EFBIG: return kWriteError;
    default: break;
  }
  int number = RunTimeErrorOfErrno(errnoValue, path);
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

// The copy next to the program file; removed unless it was renamed. Each
// step gives 0 or the run-time error that ends the replacement.
constexpr int kCreateAttempts = 8;
constexpr std::size_t kUniqueLength = 6;  // mkostemp's XXXXXX

// The name of a copy of `target` without its unique part: ".NAME." beside it.
std::string CopyPrefix(const std::string& target) {
  std::string::size_type slash = target.find_last_of('/');
  return target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".";
}

// Whether `name` is ".NAME." and six letters or digits, as mkostemp makes it.
bool IsCopyName(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + kUniqueLength || !name.starts_with(prefix)) return false;
  for (char c : name.substr(prefix.size())) {
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) return false;
  }
  return true;
}

// Removes the copies of `target` that saves killed half-way left: regular
// files of this user with the copy's name, which no living save holds.
// Best effort: anything that does not fit is left alone.
void RemoveLeftoverCopies(const std::string& target) {
  const std::string prefixPath = CopyPrefix(target);
  const std::string::size_type slash = prefixPath.find_last_of('/');
  const std::string directory = slash == std::string::npos ? "." : prefixPath.substr(0, slash + 1);
  const std::string prefix = prefixPath.substr(slash + 1);
  DIR* entries = ::opendir(directory.c_str());
  if (entries == nullptr) return;
  const int dirFd = ::dirfd(entries);
  while (const dirent* entry = ::readdir(entries)) {
    if (!IsCopyName(entry->d_name, prefix)) continue;
    Descriptor copy(::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (copy.Get() < 0) continue;
    struct stat held {}, named {};
    if (::fstat(copy.Get(), &held) != 0 || !S_ISREG(held.st_mode) || held.st_uid != ::geteuid()) continue;
    if (::flock(copy.Get(), LOCK_EX | LOCK_NB) != 0) continue;  // a save is writing it now
    if (::fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_dev != held.st_dev ||
        named.st_ino != held.st_ino) {
      continue;
    }
    ::unlinkat(dirFd, entry->d_name, 0);
  }
  ::closedir(entries);
}

class Replacement {
 public:
  Replacement() = default;
  ~Replacement() {
    if (fd_ >= 0) ::close(fd_);
    if (!renamed_ && !path_.empty()) ::unlink(path_.c_str());
  }
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  // The copy is held with flock while it lives, so that a later save can
  // tell a copy that a killed save left from one being written now. A copy
  // removed as a leftover between its creation and its lock is made anew.
  int Create(const std::string& target) {
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
      path_ = CopyPrefix(target) + "XXXXXX";
      fd_ = ::mkostemp(path_.data(), O_CLOEXEC);
      if (fd_ < 0) return ErrorOf(errno, kAccessDenied, target);
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
      struct stat named {}, held {};
      if (::stat(path_.c_str(), &named) == 0 && ::fstat(fd_, &held) == 0 && named.st_dev == held.st_dev &&
          named.st_ino == held.st_ino) {
        return 0;
      }
      ::close(fd_);
      fd_ = -1;
    }
    path_.clear();
    return kAccessDenied;
  }

  int Write(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return n < 0 ? ErrorOf(errno, kWriteError) : kWriteError;
      done += static_cast<std::size_t>(n);
    }
    return 0;
  }

  // Owner first: changing it clears set-user-ID bits, which the mode then
  // puts back.
  int TakeOwnerAndMode(const FoundProgramFile& original) {
    struct stat own {};
    if (::fstat(fd_, &own) != 0) return ErrorOf(errno, kWriteError);
    if ((own.st_uid != original.user || own.st_gid != original.group) &&
        ::fchown(fd_, original.user, original.group) != 0) {
      return kAccessDenied;
    }
    if (::fchmod(fd_, original.mode & 07777) != 0) return kAccessDenied;
    return 0;
  }

  int FlushAndClose() {
    if (::fsync(fd_) != 0) return ErrorOf(errno, kWriteError);
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) return ErrorOf(errno, kWriteError);
    return 0;
  }

  int RenameOver(const std::string& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) return ErrorOf(errno, kAccessDenied, target);
    renamed_ = true;
    return 0;
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool renamed_ = false;
};

// Reads the found file whole; kNotTheProgramFile when the path now names
// another file.
int ReadWholeFile(const FoundProgramFile& file, std::string& bytes) {
  Descriptor fd(::open(file.path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) return ErrorOf(errno, kReadError, file.path);
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0) return ErrorOf(errno, kReadError, file.path);
  if (info.st_dev != file.device || info.st_ino != file.inode) return kNotTheProgramFile;
  bytes.assign(static_cast<std::size_t>(file.size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::read(fd.Get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return kReadError;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// The directory of a file, for flushing the rename to disk.
void FlushDirectoryOf(const std::string& path) {
  std::string directory = path.substr(0, path.find_last_of('/') + 1);
  Descriptor fd(::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.Get() >= 0) ::fsync(fd.Get());  // best effort: the file itself is on disk
}

}  // namespace

int LinuxProgramFile::TryFind(const std::string& path, FoundProgramFile& found) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return ErrorOf(errno, kReadError, path);
  std::string target = resolved;
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0) return ErrorOf(errno, kReadError, target);
  // A program file the user may not write stays as it is.
  if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return ErrorOf(errno, kAccessDenied, target);
  found.path = target;
  found.device = static_cast<std::uint64_t>(info.st_dev);
  found.inode = static_cast<std::uint64_t>(info.st_ino);
  found.size = static_cast<std::uint64_t>(info.st_size);
  found.user = info.st_uid;
  found.group = info.st_gid;
  found.mode = info.st_mode & 07777;
  return 0;
}

// Through the PT_LOAD segment of the main program whose file image holds the
// bytes.
std::optional<std::uint64_t> LinuxProgramFile::FileOffsetOf(const void* address, std::size_t size) {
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

// The kernel's link to the file the program was loaded from names that
// file even after it was replaced or removed.
bool LinuxProgramFile::IsLoaded(const FoundProgramFile& file) {
  struct stat loaded {};
  if (::stat("/proc/self/exe", &loaded) != 0) return false;
  return static_cast<std::uint64_t>(loaded.st_dev) == file.device &&
         static_cast<std::uint64_t>(loaded.st_ino) == file.inode;
}

int LinuxProgramFile::TryReplace(const FoundProgramFile& file, std::uint64_t offset, const void* bytes,
                                 std::size_t size, const ExpectedBytes& expected) {
  std::string image;
  if (int error = ReadWholeFile(file, image)) return error;
  if (offset + size > image.size()) return kReadError;
  if (expected.offset > image.size() || image.compare(expected.offset, expected.bytes.size(), expected.bytes) != 0) {
    return kNotTheProgramFile;
  }
  std::memcpy(image.data() + offset, bytes, size);

  RemoveLeftoverCopies(file.path);
  Replacement copy;
  if (int error = copy.Create(file.path)) return error;
  if (int error = copy.Write(image)) return error;
  if (int error = copy.TakeOwnerAndMode(file)) return error;
  if (int error = copy.FlushAndClose()) return error;
  if (int error = copy.RenameOver(file.path)) return error;
  FlushDirectoryOf(file.path);
  return 0;
}

}  // namespace tandem::platform
