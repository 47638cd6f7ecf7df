/*
 * Makes a path refuse writes and puts it back when the object goes. The constructor tries the ways
 * in turn and keeps the first that a real write attempt proves. The unprivileged user and the
 * read-only mount bind only a process set up for them, so a forked child rehearses them, and
 * Apply() then asks for the same in the options of the case's own child.
 */
#include "support/unwritable.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace tandem::testing {
namespace {

bool SetImmutable(const std::string& path, bool on) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  // The present flags are read first so that setting or clearing this one leaves the file's others
  // as they were.
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

// True when a write into the path (the file, or a new file in the directory)
// is refused.
bool WriteIsRefused(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  if (S_ISDIR(info.st_mode)) {
    std::string probe = path + "/.write-probe";
    // With O_EXCL the probe never opens a file that was there before, so the unlink below removes
    // only what this call made.
    int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return true;
    ::close(fd);
    ::unlink(probe.c_str());
    return false;
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return true;
  ::close(fd);
  return false;
}

// Runs `check` in a child process; true when it returned true.
template <typename Check>
bool InChild(Check check) {
  // A change of user or mount namespace cannot be taken back easily, so it happens in a child and
  // the test process stays as it was.
  pid_t child = ::fork();
  if (child < 0) return false;
  // _exit skips the exit handlers and stream buffers copied from the parent, which would otherwise
  // run or be written twice.
  if (child == 0) ::_exit(check() ? 0 : 1);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

Unwritable::Unwritable(std::string path, const std::string& program) : path_(std::move(path)) {
  struct stat info {};
  if (::stat(path_.c_str(), &info) != 0) return;
  mode_ = info.st_mode & 07777;
  if (::geteuid() != 0) {
    ::chmod(path_.c_str(), mode_ & ~0222);
    way_ = WriteIsRefused(path_) ? Way::kReadOnlyMode : Way::kNone;
    return;
  }
  if (TryImmutable()) return;
  if (TryUnprivileged(program)) return;
  TryReadOnlyMount();
}

Unwritable::~Unwritable() {
  // The attribute goes first: while it is set, the chmod below would be refused.
  if (way_ == Way::kImmutable) SetImmutable(path_, false);
  ::chmod(path_.c_str(), mode_);
}

void Unwritable::Apply(ChildOptions& options) const {
  if (way_ == Way::kUnprivilegedUser) options.user = UnprivilegedUser();
  if (way_ == Way::kReadOnlyMount) options.readOnlyMounts.push_back(path_);
}

bool Unwritable::TryImmutable() {
  if (!SetImmutable(path_, true)) return false;
  if (WriteIsRefused(path_)) {
    way_ = Way::kImmutable;
    return true;
  }
  SetImmutable(path_, false);
  return false;
}

bool Unwritable::TryUnprivileged(const std::string& program) {
  ::chmod(path_.c_str(), mode_ & ~0222);
  uid_t user = UnprivilegedUser();
  std::string path = path_;
  bool works = InChild([&] {
    // The group changes before the user, because after setuid the process no longer has the right
    // to change its group.
    return ::setgid(user) == 0 && ::setuid(user) == 0 && ::access(program.c_str(), X_OK) == 0 &&
           ::access(path.c_str(), R_OK) == 0 && WriteIsRefused(path);
  });
  if (works) {
    way_ = Way::kUnprivilegedUser;
    return true;
  }
  ::chmod(path_.c_str(), mode_);
  return false;
}

bool Unwritable::TryReadOnlyMount() {
  std::string path = path_;
  bool works = InChild([&] {
    // Private propagation keeps the bind mount out of the parent's namespace. The read-only flag
    // needs the second, remounting call, as the first bind ignores it.
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           ::mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0 &&
           WriteIsRefused(path);
  });
  if (works) way_ = Way::kReadOnlyMount;
  return works;
}

}  // namespace tandem::testing
