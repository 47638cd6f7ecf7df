/*
 * Implements Files with Linux system calls. The three Try... opens choose the flags and share
 * OpenWith, which gives either a LinuxFile owning the new descriptor or null with an error number.
 * Record reads and writes go through TransferFully at a position kept in the object, and locks go
 * through Range. Failed calls are turned into run-time error numbers, and most of them also note
 * the path and the system's reason for the fatal report.
 */
#include "platform/system/files_linux.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tandem::platform {
namespace {

// Owns its descriptor: the destructor closes it unless TryClose already did, which fd_ below 0
// marks.
class LinuxFile : public File {
 public:
  LinuxFile(int fd, std::uint32_t recordSize, std::string path)
      : File(recordSize), fd_(fd), path_(std::move(path)) {}
  ~LinuxFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  // The position is kept here and every transfer names its offset (pread,
  // pwrite): a record access is one system call, with no seek before it.
  int TrySeek(std::uint32_t record) override {
    // The cast comes before the multiplication so that the product is formed in off_t: record
    // 70000 of size 70000 starts at byte 4900000000, beyond 32 bits.
    position_ = static_cast<off_t>(record) * RecordSize();
    return 0;
  }

  int TryRead(void* record) override {
    ssize_t got = TransferFully(record, RecordSize(), false);
    if (got == static_cast<ssize_t>(RecordSize())) {
      position_ += got;
      return 0;
    }
    // A short transfer moves nothing: the next try starts at the same place.
    if (got < 0 && errno != 0 && errno != EINTR) return Failed(ErrorOrRead(errno), std::strerror(errno));
    // With 5 bytes and records of 2, record 2 yields one byte: the result is 100 and the position
    // stays at 2. A read exactly at the end gets 0 bytes and ends here too.
    return Failed(100, "the file ends inside the record");
  }

  int TryWrite(const void* record) override {
    // The const_cast is sound because TransferFully does not change the buffer when it writes.
    ssize_t done = TransferFully(const_cast<void*>(record), RecordSize(), true);
    if (done == static_cast<ssize_t>(RecordSize())) {
      position_ += done;
      return 0;
    }
    if (done < 0 && errno != ENOSPC) return Failed(WriteError(errno), std::strerror(errno));
    // Part of the record may already be in the file; since the position has not moved, a retry
    // writes the whole record over it.
    return Failed(101, done < 0 ? std::strerror(errno) : "a short write");
  }

  std::uint32_t Position() override { return static_cast<std::uint32_t>(position_ / RecordSize()); }

  std::uint32_t Size() override {
    struct stat info {};
    // A failed fstat gives size 0, which makes Eof true.
    if (::fstat(fd_, &info) != 0) return 0;
    return static_cast<std::uint32_t>(info.st_size);
  }

  int Lock(std::uint32_t offset, std::uint32_t length) override { return Range(F_WRLCK, offset, length); }
  int Unlock(std::uint32_t offset, std::uint32_t length) override { return Range(F_UNLCK, offset, length); }

  std::size_t ReadBytesAt(std::uint32_t offset, void* buffer, std::size_t n) override {
    std::size_t done = 0;
    while (done < n) {
      ssize_t got = ::pread(fd_, static_cast<char*>(buffer) + done, n - done, static_cast<off_t>(offset) + done);
      if (got < 0 && errno == EINTR) continue;
      // A failure after some bytes were read still returns those bytes, so the caller cannot tell
      // it from the end of the file.
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
    }
    return done;
  }

  Block ReadBlockAt(std::uint32_t offset, void* buffer, std::size_t n) override {
    for (;;) {
      ssize_t got = ::pread(fd_, buffer, n, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      // An error is not reported as the end, so a scan does not stop early as if the file were
      // finished.
      if (got < 0) return {0, false};
      return {static_cast<std::size_t>(got), static_cast<std::size_t>(got) < n};
    }
  }

  int TryClose() override {
    int fd = fd_;
    // Cleared before the close so that the destructor cannot close the number again, when it may
    // already belong to another file. A second TryClose closes -1 and gives 6 (EBADF).
    fd_ = -1;
    // Linux has released the descriptor even when close reports EINTR, so that counts as success
    // and is not retried.
    if (::close(fd) != 0 && errno != EINTR) return Failed(RunTimeErrorOfErrno(errno), std::strerror(errno));
    return 0;
  }

 private:
  // Reads or writes n bytes at the position; gives the bytes moved (fewer at
  // the end of the file), or -1 with errno when a call failed.
  ssize_t TransferFully(void* buffer, std::size_t n, bool write) {
    std::size_t done = 0;
    errno = 0;
    while (done < n) {
      char* at = static_cast<char*>(buffer) + done;
      const off_t offset = position_ + static_cast<off_t>(done);
      ssize_t moved = write ? ::pwrite(fd_, at, n - done, offset) : ::pread(fd_, at, n - done, offset);
      // An interrupted call moved nothing and is repeated; a partial one continues from the bytes
      // done so far.
      if (moved < 0 && errno == EINTR) continue;
      if (moved < 0) return -1;
      if (moved == 0) break;
      done += static_cast<std::size_t>(moved);
    }
    return static_cast<ssize_t>(done);
  }

  // Notes which file failed and why; gives the number.
  int Failed(int number, const char* reason) const {
    NoteFileFailure(path_, reason);
    return number;
  }

  // The catch-all 162 becomes the read number, so EIO gives 100, while a specific number such as 6
  // for EBADF stays. WriteError does the same with 101.
  static int ErrorOrRead(int errnoValue) {
    int number = RunTimeErrorOfErrno(errnoValue);
    return number == 162 ? 100 : number;
  }
  static int WriteError(int errnoValue) {
    int number = RunTimeErrorOfErrno(errnoValue);
    return number == 162 ? 101 : number;
  }

  int Range(short type, std::uint32_t offset, std::uint32_t length) {
    // Zeroed as a whole because open-file-description locks require l_pid to be 0. A length of 0
    // means up to the end of the file, however far it grows.
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(offset);
    range.l_len = static_cast<off_t>(length);
    while (::fcntl(fd_, F_OFD_SETLK, &range) != 0) {
      if (errno == EINTR) continue;
      // Tested ahead of the general table, which would give 5 for EACCES and 162 for EAGAIN and
      // hide that the range is merely busy. The call does not wait; retrying is up to the caller.
      if (errno == EACCES || errno == EAGAIN) return Failed(33, "a record locked by another process");  // DOS: lock violation
      // A file system without locks works lock-free.
      if (errno == ENOLCK || errno == EINVAL || errno == EOPNOTSUPP) return 0;
      return Failed(RunTimeErrorOfErrno(errno), std::strerror(errno));
    }
    return 0;
  }

  int fd_;
  // In bytes, and a multiple of the record size: seeks set whole records and only complete
  // transfers advance it.
  off_t position_ = 0;
  std::string path_;
};

constexpr int kAccessDenied = 5;

std::unique_ptr<File> OpenWith(const std::string& path, std::uint32_t recordSize, int flags, LastLink last,
                               int& error) {
  if (last == LastLink::kRefused) flags |= O_NOFOLLOW;
  int fd;
  do {
    // O_CLOEXEC keeps the descriptor out of programs started later. The mode matters only when the
    // file is created, and the umask narrows it.
    fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // O_NOFOLLOW meets a symbolic link with ELOOP: a refusal.
    const int reason = errno;
    // Works from the saved errno, since looking up the directory for ENOENT calls stat, which can
    // overwrite it. When links are followed, ELOOP means too many of them and gives 162.
    error = reason == ELOOP && last == LastLink::kRefused ? kAccessDenied : RunTimeErrorOfErrno(reason, path);
    NoteFileFailure(path, std::strerror(reason));
    return nullptr;
  }
  error = 0;
  // A record size of 0 becomes 1, because Position divides by it.
  return std::make_unique<LinuxFile>(fd, recordSize == 0 ? 1 : recordSize, path);
}

}  // namespace

std::unique_ptr<File> LinuxFiles::TryOpen(const std::string& path, std::uint32_t recordSize, int& error,
                                          LastLink last) {
  if (path.empty()) {
    error = 2;
    return nullptr;
  }
  // O_RDWR makes a file without write permission fail here with 5; TryOpenForReading is the way to
  // such a file.
  return OpenWith(path, recordSize, O_RDWR, last, error);
}

std::unique_ptr<File> LinuxFiles::TryOpenForReading(const std::string& path, std::uint32_t recordSize, int& error) {
  if (path.empty()) {
    error = 2;
    return nullptr;
  }
  return OpenWith(path, recordSize, O_RDONLY, LastLink::kFollowed, error);
}

std::unique_ptr<File> LinuxFiles::TryCreate(const std::string& path, std::uint32_t recordSize, int& error,
                                            LastLink last) {
  if (path.empty()) {
    // An empty path gives 3 here, whereas the two opens give 2.
    error = 3;
    return nullptr;
  }
  // O_TRUNC empties an existing file during the open itself, before a lock on it can be taken.
  return OpenWith(path, recordSize, O_RDWR | O_CREAT | O_TRUNC, last, error);
}

}  // namespace tandem::platform
