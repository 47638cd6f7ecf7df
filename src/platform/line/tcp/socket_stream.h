// A connected socket as the bottom layer of a line: its bytes as they are.
#pragma once

#include <sys/socket.h>

#include "platform/line/byte_stream.h"

namespace tandem::platform {

class SocketStream : public ByteStream {
 public:
  // Reads and writes `fd`; never closes it.
  explicit SocketStream(int fd) : fd_(fd) {}
  ssize_t Read(void* bytes, std::size_t count) override { return recv(fd_, bytes, count, 0); }
  ssize_t Write(const void* bytes, std::size_t count) override { return send(fd_, bytes, count, MSG_NOSIGNAL); }

 private:
  int fd_;
};

}  // namespace tandem::platform
