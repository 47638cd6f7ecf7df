/*
 * Lays a telnet session over a TCP connection, so that callers read and write plain text.
 * TelnetStream moves bytes between the layer below and the session: what the session must send
 * gathers in its Output(), and Flush passes it down as far as the socket allows. TelnetLine leaves
 * connecting to its TcpLine and keeps one stream per connection, made by Begin and dropped by
 * Close. Read and Write need that stream, so they may be called only between the two.
 */
#include "platform/line/telnet/telnet_line.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "platform/line/tcp/socket_stream.h"

namespace tandem::platform {
namespace {

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

}  // namespace

TelnetStream::TelnetStream(std::unique_ptr<ByteStream> below, std::optional<ComPortSettings> comPort)
    : below_(std::move(below)), session_(comPort) {
  session_.Start();
  Flush();
}

bool TelnetStream::Flush() {
  std::string& output = session_.Output();
  while (!output.empty()) {
    ssize_t sent = below_->Write(output.data(), output.size());
    if (sent > 0) {
      // The socket may take only a part; the rest stays in front for the next round.
      output.erase(0, static_cast<std::size_t>(sent));
      continue;
    }
    // A full socket is no failure: what is left waits in Output() for the next Read or Write.
    return sent < 0 && WouldBlock(errno);
  }
  return true;
}

ssize_t TelnetStream::Write(const void* bytes, std::size_t count) {
  if (!Flush()) return -1;
  if (!session_.Output().empty()) {
    // The socket takes nothing now; the line waits until it does.
    errno = EAGAIN;
    return -1;
  }
  // From here the session owns the text, so the full count is reported even if some of it is still
  // unsent; the caller must not send it again.
  session_.Send(static_cast<const std::uint8_t*>(bytes), count);
  if (!Flush()) return -1;
  return static_cast<ssize_t>(count);
}

ssize_t TelnetStream::Read(void* bytes, std::size_t count) {
  if (!Flush()) return -1;
  std::uint8_t raw[4096];
  // Decoded text is never longer than the raw bytes, so reading at most `count` of them keeps the
  // memcpy below within the caller's buffer.
  ssize_t got = below_->Read(raw, std::min(count, sizeof raw));
  if (got <= 0) return got;
  std::string text;
  session_.Receive(raw, static_cast<std::size_t>(got), text);
  if (!Flush()) return -1;
  if (session_.Output().size() > kMostTelnetUnsent) {
    failure_ = "the far side reads none of the answers (" + std::to_string(kMostTelnetUnsent / 1024) +
               " KiB unsent); hung up";
    errno = ENOBUFS;
    return -1;
  }
  // A carrier drop on the far port, or a broken protocol, ends the line.
  if (session_.HungUp()) return 0;
  // Bytes that were all protocol give no text. Returning 0 would mean the end of the connection,
  // so this reports that nothing is there yet.
  if (text.empty()) {
    errno = EAGAIN;
    return -1;
  }
  std::memcpy(bytes, text.data(), text.size());
  return static_cast<ssize_t>(text.size());
}

void TelnetLine::Begin(int fd) { stream_ = std::make_unique<TelnetStream>(std::make_unique<SocketStream>(fd), comPort_); }

int TelnetLine::Open(std::string& reason) {
  int fd = tcp_.Open(reason);
  if (fd >= 0) Begin(fd);
  return fd;
}

LineEndpoint::Progress TelnetLine::Began(Progress progress, int fd) {
  if (progress == Progress::kOpen) Begin(fd);
  return progress;
}

LineEndpoint::Progress TelnetLine::BeginReopen(int& fd) { return Began(tcp_.BeginReopen(fd), fd); }

LineEndpoint::Progress TelnetLine::ContinueReopen(int& fd) { return Began(tcp_.ContinueReopen(fd), fd); }

ssize_t TelnetLine::Read(int, void* bytes, std::size_t count) {
  ssize_t got = stream_->Read(bytes, count);
  if (got < 0 && !WouldBlock(errno)) {
    // Building the message may change errno, which the caller still needs.
    const int error = errno;
    if (std::string why = stream_->Failure(); !why.empty()) shown_ = std::string(stream_->Name()) + ": " + why;
    errno = error;
  }
  return got;
}

bool TelnetLine::TakeShownLine(std::string& line) {
  if (shown_.empty()) return false;
  line = std::move(shown_);
  shown_.clear();
  return true;
}

void TelnetLine::Close(int fd) {
  close(fd);
  stream_.reset();
}

}  // namespace tandem::platform
