// TCP on the loopback interface for line tests: a listener standing in for
// a serial server, and the connection it accepts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tandem::test {

// A port of 127.0.0.1 held by a socket that is bound but does not listen:
// a connection to it is refused, and no other test is given the port while
// the hold lasts. A TcpListener may listen on the held port meanwhile.
class TcpPortHold {
 public:
  // Holds `port` (0: any free port).
  explicit TcpPortHold(std::uint16_t port = 0);
  ~TcpPortHold();
  TcpPortHold(const TcpPortHold&) = delete;
  TcpPortHold& operator=(const TcpPortHold&) = delete;

  std::uint16_t Port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

class TcpListener {
 public:
  // Listens on 127.0.0.1 at `port` (0: any free port), also one held by a
  // TcpPortHold.
  explicit TcpListener(std::uint16_t port = 0);
  ~TcpListener() { Close(); }
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  std::uint16_t Port() const { return port_; }
  // Waits for a connection; gives its descriptor, or -1.
  int Accept();
  void Close();

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// A port of 127.0.0.1 free when asked, for a peer program to listen on.
std::uint16_t FreeLoopbackPort();

// Whether something accepts connections on 127.0.0.1 at `port` (a peer
// program that has come up).
bool AcceptsOnLoopback(std::uint16_t port);

// Connects to 127.0.0.1 at `port`; gives the descriptor, or -1. Reads on it
// give up after a long while instead of hanging a test.
int ConnectLoopback(std::uint16_t port);
// The same to ::1.
int ConnectLoopback6(std::uint16_t port);
// After shutdown(fd, SHUT_WR): waits until the far end's kernel has taken
// the hang-up (our FIN acknowledged), so that a connection made next cannot
// overtake it on another processor's queue. The far program may not have
// read it yet.
void WaitUntilTheHangUpArrived(int fd);

// Everything the peer sends until it closes (or a long while passes).
std::string ReadToEnd(int fd);

class TcpPeer {
 public:
  explicit TcpPeer(int fd = -1) : fd_(fd) {}
  ~TcpPeer() { Close(); }
  TcpPeer(const TcpPeer&) = delete;
  TcpPeer& operator=(const TcpPeer&) = delete;

  void Take(int fd);
  void Write(std::string_view bytes);
  std::string Read(std::size_t count);
  // An orderly close.
  void Close();
  // A close that resets the connection (SO_LINGER 0).
  void Reset();

 private:
  int fd_;
};

}  // namespace tandem::test
