// A raw TCP connection as a line (tcp:<host>:<port>, as serial servers and
// modem emulators offer): every byte both ways as it is, no telnet.
//
// The host is looked up once, when the line is first opened; getting a lost
// line back connects again to those addresses without waiting, and later
// calls see whether the connection has come about. Each connection is
// watched with keepalive and a user timeout (liveness.h).
#pragma once

#include <string>
#include <vector>

#include <sys/socket.h>

#include "platform/line/line_endpoint.h"

namespace tandem::platform {

class TcpLine : public LineEndpoint {
 public:
  TcpLine(std::string host, std::string port) : host_(std::move(host)), port_(std::move(port)) {}
  ~TcpLine() override;
  TcpLine(const TcpLine&) = delete;
  TcpLine& operator=(const TcpLine&) = delete;

  int Open(std::string& reason) override;
  Progress BeginReopen(int& fd) override;
  Progress ContinueReopen(int& fd) override;
  // Both traced.
  ssize_t Write(int fd, const void* bytes, std::size_t count) override;
  ssize_t Read(int fd, void* bytes, std::size_t count) override;
  void KeepWatch(const Liveness& liveness) override { liveness_ = liveness; }

 private:
  struct Address {
    sockaddr_storage address;
    socklen_t length;
    int family;
  };
  // Starts connecting to the next address still to try; gives kFailed when
  // none is left.
  Progress TryNextAddress(int& fd);
  void DropPending();
  // Readies a connection that has come about.
  void Connected(int fd) const;

  std::string host_, port_;
  std::vector<Address> addresses_;
  std::size_t next_ = 0;  // the address after the one being tried
  int pending_ = -1;      // a connection under way
  Liveness liveness_;
};

}  // namespace tandem::platform
