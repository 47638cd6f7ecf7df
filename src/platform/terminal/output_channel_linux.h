// Output that never waits: writes to the sysop's terminal, or to whatever
// standard output or error is (a pipe, journald's socket, a file), take
// what the other end can take now and say how much that was. A console
// nobody reads (a stalled ssh session, Scroll Lock) must not hold the link.
//
// The descriptor itself is left as it was: other programs share it (the
// sysop's shell, the keyboard's reads on the same terminal). A socket is
// written with MSG_DONTWAIT; a terminal or other device through a
// descriptor of its own, opened again without waiting (/proc/self/fd); a
// regular file as it is (it never holds a writer). A pipe (whose reader
// would not see its end while a second descriptor of Tandem's stayed open),
// or a device whose reopening is refused, is made non-blocking for each
// write alone.
#pragma once

#include <cstddef>

namespace tandem::platform {

class OutputChannel {
 public:
  explicit OutputChannel(int fd);
  ~OutputChannel();
  OutputChannel(const OutputChannel&) = delete;
  OutputChannel& operator=(const OutputChannel&) = delete;

  struct Written {
    std::size_t bytes = 0;  // taken, from the start
    bool full = false;      // the other end takes nothing more now
    bool gone = false;      // its reader has gone (EPIPE, EIO)
  };
  // Writes what the other end takes now. Any other failure counts the bytes
  // as written: output that cannot go anywhere is not kept. Uses write(2),
  // send(2) and fcntl(2) alone, so an exit action may call it.
  Written Write(const char* bytes, std::size_t length) const;

  // Polled for POLLOUT: writable again when the other end takes more.
  int Descriptor() const { return own_ >= 0 ? own_ : fd_; }

 private:
  enum class Way { kSocket, kOwn, kAsItIs, kNonBlockingEachWrite };
  int fd_;
  int own_ = -1;
  Way way_ = Way::kAsItIs;
};

}  // namespace tandem::platform
