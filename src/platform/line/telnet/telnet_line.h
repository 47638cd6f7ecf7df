// A telnet connection as a line (telnet:HOST:PORT), or one to a serial
// server with the COM-PORT-OPTION (rfc2217:HOST:PORT[@BAUD[,FRAMING]]):
// connected as a TCP line is, with a fresh telnet session on every
// connection. Only text comes out of Read; Write takes text, and what the
// protocol must send waits in the session until the socket takes it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/line/byte_stream.h"
#include "platform/line/line_endpoint.h"
#include "platform/line/tcp/tcp_line.h"
#include "platform/line/telnet/telnet_session.h"

namespace tandem::platform {

// What the telnet session may hold unsent (its answers to the far side's
// negotiations); a far side that reads none of them while it goes on asking
// is hung up on.
inline constexpr std::size_t kMostTelnetUnsent = 256 * 1024;

// The telnet session of one connection as a layer over the connection's
// bytes: Read gives its text, Write takes text.
class TelnetStream : public ByteStream {
 public:
  // A new session on a new connection, its opening negotiations sent.
  explicit TelnetStream(std::unique_ptr<ByteStream> below, std::optional<ComPortSettings> comPort = std::nullopt);
  // -1 with ENOBUFS, and Failure() saying why, once more than
  // kMostTelnetUnsent waits for the far side.
  ssize_t Read(void* bytes, std::size_t count) override;
  ssize_t Write(const void* bytes, std::size_t count) override;
  std::string Failure() const override { return failure_; }
  std::string_view Name() const override { return "Telnet"; }

 private:
  // Sends what the session has waiting; false on a broken connection.
  bool Flush();

  std::unique_ptr<ByteStream> below_;
  TelnetSession session_;
  std::string failure_;
};

class TelnetLine : public LineEndpoint {
 public:
  TelnetLine(std::string host, std::string port, std::optional<ComPortSettings> comPort = std::nullopt)
      : tcp_(std::move(host), std::move(port)), comPort_(comPort) {}

  int Open(std::string& reason) override;
  Progress BeginReopen(int& fd) override;
  Progress ContinueReopen(int& fd) override;
  ssize_t Write(int, const void* bytes, std::size_t count) override { return stream_->Write(bytes, count); }
  // A read that ends the connection for a reason of the telnet layer's
  // (too much unsent) leaves that reason to be shown.
  ssize_t Read(int, void* bytes, std::size_t count) override;
  std::string OnTheWire(std::string_view text) const override { return OnTelnetWire(text); }
  void Close(int fd) override;
  void KeepWatch(const Liveness& liveness) override { tcp_.KeepWatch(liveness); }
  bool TakeShownLine(std::string& line) override;

 private:
  // A fresh telnet session on the connection `fd`.
  void Begin(int fd);
  Progress Began(Progress progress, int fd);

  TcpLine tcp_;
  std::optional<ComPortSettings> comPort_;
  std::unique_ptr<ByteStream> stream_;  // telnet on the connection's socket
  std::string shown_;                   // the reason the connection ended
};

}  // namespace tandem::platform
