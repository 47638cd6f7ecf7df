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
#include "platform/line/tcp_line.h"
#include "platform/line/telnet_session.h"

namespace tandem::platform {

class TelnetLine : public LineEndpoint {
 public:
  TelnetLine(std::string host, std::string port, std::optional<ComPortSettings> comPort = std::nullopt)
      : tcp_(std::move(host), std::move(port)), comPort_(comPort) {}

  int Open(std::string& reason) override;
  Progress BeginReopen(int& fd) override;
  Progress ContinueReopen(int& fd) override;
  ssize_t Write(int fd, const void* bytes, std::size_t count) override;
  ssize_t Read(int fd, void* bytes, std::size_t count) override;
  void Close(int fd) override;

 private:
  // A new session on a new connection, its opening negotiations sent.
  void Begin(int fd);
  // Sends what the session has waiting; false on a broken connection.
  bool Flush(int fd);
  Progress Began(Progress progress, int fd);

  TcpLine tcp_;
  std::optional<ComPortSettings> comPort_;
  std::unique_ptr<TelnetSession> session_;
};

}  // namespace tandem::platform
