#include "platform/line/telnet/telnet_line.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <unistd.h>

namespace tandem::platform {
namespace {

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

}  // namespace

void TelnetStream::Begin(int fd) {
  session_ = std::make_unique<TelnetSession>(comPort_);
  session_->Start();
  Flush(fd);
}

bool TelnetStream::Flush(int fd) {
  std::string& output = session_->Output();
  while (!output.empty()) {
    ssize_t sent = send(fd, output.data(), output.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      output.erase(0, static_cast<std::size_t>(sent));
      continue;
    }
    return sent < 0 && WouldBlock(errno);
  }
  return true;
}

ssize_t TelnetStream::Write(int fd, const void* bytes, std::size_t count) {
  if (!Flush(fd)) return -1;
  if (!session_->Output().empty()) {
    // The socket takes nothing now; the line waits until it does.
    errno = EAGAIN;
    return -1;
  }
  session_->Send(static_cast<const std::uint8_t*>(bytes), count);
  if (!Flush(fd)) return -1;
  return static_cast<ssize_t>(count);
}

ssize_t TelnetStream::Read(int fd, void* bytes, std::size_t count) {
  if (!Flush(fd)) return -1;
  std::uint8_t raw[4096];
  ssize_t got = read(fd, raw, std::min(count, sizeof raw));
  if (got <= 0) return got;
  std::string text;
  session_->Receive(raw, static_cast<std::size_t>(got), text);
  if (!Flush(fd)) return -1;
  // A carrier drop on the far port, or a broken protocol, ends the line.
  if (session_->HungUp()) return 0;
  if (text.empty()) {
    errno = EAGAIN;
    return -1;
  }
  std::memcpy(bytes, text.data(), text.size());
  return static_cast<ssize_t>(text.size());
}

int TelnetLine::Open(std::string& reason) {
  int fd = tcp_.Open(reason);
  if (fd >= 0) stream_.Begin(fd);
  return fd;
}

LineEndpoint::Progress TelnetLine::Began(Progress progress, int fd) {
  if (progress == Progress::kOpen) stream_.Begin(fd);
  return progress;
}

LineEndpoint::Progress TelnetLine::BeginReopen(int& fd) { return Began(tcp_.BeginReopen(fd), fd); }

LineEndpoint::Progress TelnetLine::ContinueReopen(int& fd) { return Began(tcp_.ContinueReopen(fd), fd); }

void TelnetLine::Close(int fd) {
  close(fd);
  stream_.End();
}

}  // namespace tandem::platform
