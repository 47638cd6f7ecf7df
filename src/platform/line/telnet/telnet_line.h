// A telnet connection as a line (telnet:HOST:PORT), or one to a serial
// server with the COM-PORT-OPTION (rfc2217:HOST:PORT[@BAUD[,FRAMING]]):
// connected as a TCP line is, with a fresh telnet session on every
// connection. Only text comes out of Read; Write takes text, and what the
// protocol must send waits in the session until the socket takes it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/line/line_endpoint.h"
#include "platform/line/tcp/tcp_line.h"
#include "platform/line/telnet/telnet_session.h"

namespace tandem::platform {

// The telnet session of one connected socket, read and written as the
// line's Read and Write are.
class TelnetStream {
 public:
  explicit TelnetStream(std::optional<ComPortSettings> comPort = std::nullopt) : comPort_(comPort) {}
  // A new session on a new connection, its opening negotiations sent.
  void Begin(int fd);
  void End() { session_.reset(); }
  ssize_t Read(int fd, void* bytes, std::size_t count);
  ssize_t Write(int fd, const void* bytes, std::size_t count);

 private:
  // Sends what the session has waiting; false on a broken connection.
  bool Flush(int fd);

  std::optional<ComPortSettings> comPort_;
  std::unique_ptr<TelnetSession> session_;
};

class TelnetLine : public LineEndpoint {
 public:
  TelnetLine(std::string host, std::string port, std::optional<ComPortSettings> comPort = std::nullopt)
      : tcp_(std::move(host), std::move(port)), stream_(comPort) {}

  int Open(std::string& reason) override;
  Progress BeginReopen(int& fd) override;
  Progress ContinueReopen(int& fd) override;
  ssize_t Write(int fd, const void* bytes, std::size_t count) override { return stream_.Write(fd, bytes, count); }
  ssize_t Read(int fd, void* bytes, std::size_t count) override { return stream_.Read(fd, bytes, count); }
  void Close(int fd) override;
  void KeepWatch(const Liveness& liveness) override { tcp_.KeepWatch(liveness); }

 private:
  Progress Began(Progress progress, int fd);

  TcpLine tcp_;
  TelnetStream stream_;
};

}  // namespace tandem::platform
