// A connected socket as the bottom layer of a line: its bytes as they are,
// traced.
#pragma once

#include <cstdint>

#include <sys/socket.h>

#include "platform/line/byte_stream.h"
#include "platform/line/line_trace.h"

namespace tandem::platform {

class SocketStream : public ByteStream {
 public:
  // Reads and writes `fd`; never closes it.
  explicit SocketStream(int fd) : fd_(fd) {}
  ssize_t Read(void* bytes, std::size_t count) override {
    ssize_t got = recv(fd_, bytes, count, 0);
    TraceLine(TraceDirection::kIn, static_cast<const std::uint8_t*>(bytes), got);
    return got;
  }
  ssize_t Write(const void* bytes, std::size_t count) override {
    ssize_t sent = send(fd_, bytes, count, MSG_NOSIGNAL);
    TraceLine(TraceDirection::kOut, static_cast<const std::uint8_t*>(bytes), sent);
    return sent;
  }

 private:
  int fd_;
};

}  // namespace tandem::platform
