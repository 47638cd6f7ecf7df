// A far side of the test's own on a loopback port: every connection made to
// it is served, one after another on a thread of its own, by the behaviour
// the test gives (a server that floods, never reads, says nothing or
// trickles). Writes and reads give up once the peer is stopped, so a
// behaviour that never ends ends with the test.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace tandem::test {

class HostilePeer {
 public:
  // One accepted connection as the behaviour sees it.
  class Connection {
   public:
    Connection(int fd, const std::atomic<bool>& stop, std::atomic<std::uint64_t>& written)
        : fd_(fd), stop_(stop), written_(written) {}
    // Writes all of `bytes`, waiting while the far side takes nothing;
    // false once the peer is stopped or the connection broke.
    bool Write(std::string_view bytes);
    // The next line (without its CR LF) within `timeoutMs`; nothing when
    // none came, the peer was stopped or the connection ended.
    std::optional<std::string> ReadLine(int timeoutMs = 10000);
    // Reads lines until one begins with `prefix`; false when none came.
    bool ReadLineStartingWith(std::string_view prefix, int timeoutMs = 10000);
    // Reads and drops what comes until the far side closes the connection
    // or the peer is stopped.
    void DrainUntilClosed();
    // Waits `ms`, or less once the peer is stopped; false when stopped.
    bool Sleep(int ms) const;
    bool Stopped() const { return stop_; }
    int Descriptor() const { return fd_; }

   private:
    int fd_;
    const std::atomic<bool>& stop_;
    std::atomic<std::uint64_t>& written_;
    std::string buffer_;
  };
  using Behaviour = std::function<void(Connection&)>;

  // Listens on 127.0.0.1 at a free port. `receiveBuffer`, when not 0, is the
  // size of each connection's receive buffer (a far side that never reads
  // fills it soon).
  explicit HostilePeer(Behaviour behaviour, int receiveBuffer = 0);
  // Stops the behaviour and closes everything.
  ~HostilePeer();
  HostilePeer(const HostilePeer&) = delete;
  HostilePeer& operator=(const HostilePeer&) = delete;

  std::uint16_t Port() const { return port_; }
  // Connections accepted so far.
  unsigned Connections() const { return connections_; }
  // Bytes written to all connections so far.
  std::uint64_t Written() const { return written_; }

 private:
  void Serve();

  Behaviour behaviour_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<unsigned> connections_{0};
  std::atomic<std::uint64_t> written_{0};
  std::thread thread_;
};

// A caller of the test's own to a line that answers callers on a loopback
// port: it calls until the line answers, serves the connection by the
// behaviour, and calls again once it ends.
class HostileCaller {
 public:
  HostileCaller(std::uint16_t port, HostilePeer::Behaviour behaviour, int receiveBuffer = 0);
  ~HostileCaller();
  HostileCaller(const HostileCaller&) = delete;
  HostileCaller& operator=(const HostileCaller&) = delete;

  unsigned Connections() const { return connections_; }
  std::uint64_t Written() const { return written_; }

 private:
  void Call();

  std::uint16_t port_;
  HostilePeer::Behaviour behaviour_;
  int receiveBuffer_;
  std::atomic<bool> stop_{false};
  std::atomic<unsigned> connections_{0};
  std::atomic<std::uint64_t> written_{0};
  std::thread thread_;
};

// A minimal IRC server's welcome on `peer`: reads the registration, sends
// 001 to `nick`, and answers the JOIN of `channel` with the join; false
// when the link never asked.
bool WelcomeAndJoin(HostilePeer::Connection& peer, const std::string& nick, const std::string& channel);

}  // namespace tandem::test
