/*
 * Chooses once, in the constructor, how a descriptor can be written without waiting, and Write()
 * keeps to that choice. Write() repeats short writes until everything is taken, the other end is
 * full or the write fails. Flags changed on the shared descriptor are put back before it returns.
 */
#include "platform/terminal/output_channel_linux.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace tandem::platform {

OutputChannel::OutputChannel(int fd) : fd_(fd) {
  struct stat info {};
  // Way::kAsItIs stays in force after this return and the one for a descriptor that is already
  // non-blocking.
  if (::fstat(fd, &info) != 0 || S_ISREG(info.st_mode)) return;
  if (S_ISSOCK(info.st_mode)) {
    way_ = Way::kSocket;
    return;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) != 0) return;
  way_ = Way::kNonBlockingEachWrite;
  // A pipe opened again would hold its reader's end of file back while
  // Tandem runs: it is written the other way.
  if (!S_ISCHR(info.st_mode)) return;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  // Opening the path gives a new open file description with flags of its own; dup() would share
  // O_NONBLOCK with the other users.
  own_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (own_ >= 0) way_ = Way::kOwn;
}

OutputChannel::~OutputChannel() {
  if (own_ >= 0) ::close(own_);
}

OutputChannel::Written OutputChannel::Write(const char* bytes, std::size_t length) const {
  Written written;
  int restore = -1;
  if (way_ == Way::kNonBlockingEachWrite) {
    restore = ::fcntl(fd_, F_GETFL);
    if (restore >= 0) ::fcntl(fd_, F_SETFL, restore | O_NONBLOCK);
  }
  while (written.bytes < length) {
    const char* next = bytes + written.bytes;
    const std::size_t left = length - written.bytes;
    const ssize_t n = way_ == Way::kSocket ? ::send(fd_, next, left, MSG_DONTWAIT | MSG_NOSIGNAL)
                                           : ::write(Descriptor(), next, left);
    if (n > 0) {
      written.bytes += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      written.full = true;
    } else {
      // A return of 0 also ends here, as written but not gone.
      written.gone = n < 0 && (errno == EPIPE || errno == EIO);
      written.bytes = length;
    }
    break;
  }
  if (restore >= 0) ::fcntl(fd_, F_SETFL, restore);
  return written;
}

}  // namespace tandem::platform
