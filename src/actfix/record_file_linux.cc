#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "record_file.h"

namespace tandem::actfix {
namespace {

class LinuxRecordFile final : public RecordFile {
 public:
  explicit LinuxRecordFile(int fd) : fd_(fd) {}
  ~LinuxRecordFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  IoResult Length() override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return {0, errno};
    return {static_cast<std::int64_t>(st.st_size), 0};
  }

  IoResult ReadAt(std::int64_t offset, std::span<unsigned char> into) override {
    std::size_t done = 0;
    while (done < into.size()) {
      ssize_t n = ::pread(fd_, into.data() + done, into.size() - done,
                          static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return {static_cast<std::int64_t>(done), errno};
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    return {static_cast<std::int64_t>(done), 0};
  }

  IoResult WriteAt(std::int64_t offset, std::span<const unsigned char> bytes) override {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done,
                           static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return {static_cast<std::int64_t>(done), errno};
      if (n == 0) return {static_cast<std::int64_t>(done), EIO};
      done += static_cast<std::size_t>(n);
    }
    return {static_cast<std::int64_t>(done), 0};
  }

  int Close() override {
    int fd = fd_;
    fd_ = -1;
    // Linux releases the descriptor even when close is interrupted.
    if (::close(fd) == 0 || errno == EINTR) return 0;
    return errno;
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<RecordFile> OpenRecordFile(const char* path, int& error) {
  int fd;
  do {
    fd = ::open(path, O_RDWR | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  // The whole file, however long it grows, for the whole run: a second
  // ACTFIX or a GAB node locking a record cannot interleave with the pass.
  struct flock whole = {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  int locked;
  do {
    locked = ::fcntl(fd, F_OFD_SETLK, &whole);
  } while (locked != 0 && errno == EINTR);
  // A file system that keeps no locks is used as before.
  const bool noLocks = locked != 0 && (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL);
  if (locked != 0 && !noLocks) {
    error = errno == EAGAIN || errno == EACCES ? kHeldElsewhere : errno;
    ::close(fd);
    return nullptr;
  }
  error = 0;
  return std::make_unique<LinuxRecordFile>(fd);
}

}  // namespace tandem::actfix
