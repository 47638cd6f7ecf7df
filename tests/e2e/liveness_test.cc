// A far side that went silent is a hang-up within the stated bound
// (TANDEM_LIVENESS, here 5 s): an IRC server that hangs (SIGSTOP) and
// comes back (SIGCONT), and TCP paths that die without a reset in a network
// namespace of the test's own. Lost lines are tried again on the retry
// schedule (TANDEM_RETRY, here scaled down): a server that closes every
// connection is called again after growing waits up to the cap, one that
// bans the link (465) only after the cap.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/irc_client.h"
#include "support/irc_link.h"
#include "support/loopback.h"
#include "support/network_namespace.h"

namespace tandem {
namespace {

using Clock = std::chrono::steady_clock;

constexpr double kBoundSeconds = 5;
// What the test adds to the bound: the link's output reaching its file, a
// loaded machine.
constexpr double kSlackSeconds = 1.5;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(Liveness, AStoppedIrcServerIsAHangUpWithinTheBoundAndComesBackWhenItGoesOn) {
  if (!test::Ngircd::Installed()) GTEST_SKIP() << "ngircd is installed by scripts/ensure-deps";
  test::Ngircd server;
  ASSERT_TRUE(server.Ready());
  test::LinkSetup link;
  test::GabQueue alice{link.gab, 1, {}};
  test::IrcClient carol(server.Port(), "carol");
  ASSERT_TRUE(carol.Join("#gab"));
  auto tandem = test::StartTandem(link, test::IrcLineName(server, "harbor"),
                                  {{"TANDEM_LIVENESS", "5"}, {"TANDEM_RETRY", "0.5/2"}});
  ASSERT_TRUE(carol.WaitForMessage("harbor [ Tandem v2.00 Activated ]")) << tandem->Out() << tandem->Err();
  // A server that is only quiet answers the PING: the line stays up past the bound.
  std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(kBoundSeconds * 1000 * 1.5)));
  ASSERT_EQ(tandem->Out().find("The line is down"), std::string::npos) << tandem->Out();

  // A server left stopped would not end with the test.
  struct GoOn {
    const test::Ngircd& server;
    ~GoOn() { server.Signal(SIGCONT); }
  } goOn{server};
  const Clock::time_point stopped = Clock::now();
  server.Signal(SIGSTOP);
  ASSERT_TRUE(tandem->WaitForOut("Line The line is down")) << tandem->Out();
  EXPECT_LE(SecondsSince(stopped), kBoundSeconds + kSlackSeconds) << tandem->Out();
  EXPECT_NE(tandem->Out().find("IRC: the server said nothing for 5 s"), std::string::npos) << tandem->Out();
  // Tries meet the stopped server (its system still takes the connection)
  // until it goes on.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  server.Signal(SIGCONT);
  ASSERT_TRUE(tandem->WaitForOut("Line The line is back.")) << tandem->Out();
  ASSERT_TRUE(carol.WaitForLine(":harbor")) << tandem->Out();
  carol.Say("#gab", "after the pause");
  EXPECT_TRUE(alice.WaitForPost("<carol> after the pause")) << tandem->Out();
  tandem->Signal(SIGTERM);
  EXPECT_EQ(tandem->WaitForExit(), 0);
}

// Waits for a connection on `listener`; -1 when none came for a long while.
int AcceptWithin(int listener, int timeoutMs = 10000) {
  pollfd wait{listener, POLLIN, 0};
  if (poll(&wait, 1, timeoutMs) <= 0) return -1;
  return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

TEST(Liveness, ATcpPathThatDiesWithoutAResetIsAHangUpWithinTheBound) {
  struct Case {
    const char* what;
    bool listen;   // the far side called a listen: line, else a tcp: line called it
    bool sending;  // the link sends into the dead path
  } cases[] = {
      {"a tcp: line with nothing to send", false, false},
      {"a tcp: line sending into the dead path", false, true},
      {"a caller of a listen: line", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::NetworkNamespace far;
    if (!far.Made()) GTEST_SKIP() << far.Why();
    test::LinkSetup link;
    std::unique_ptr<test::ServiceProcess> tandem;
    test::TcpPeer peer;
    if (!c.listen) {
      std::uint16_t port = 0;
      const int listening = far.ListenInside(port);
      ASSERT_GE(listening, 0);
      tandem = test::StartTandem(link, "tcp:" + far.FarAddress() + ":" + std::to_string(port),
                                 {{"TANDEM_LIVENESS", "5"}});
      peer.Take(AcceptWithin(listening));
      close(listening);
      ASSERT_EQ(peer.Read(test::kActivated.size()), test::kActivated) << tandem->Out() << tandem->Err();
    } else {
      const std::uint16_t port = test::FreeLoopbackPort();
      tandem = test::StartTandem(link, "listen:" + far.HostAddress() + ":" + std::to_string(port) + ",allow=" + far.FarAddress(),
                                 {{"TANDEM_LIVENESS", "5"}});
      int caller = -1;
      ASSERT_TRUE(test::Eventually([&] { return (caller = far.ConnectFromInside(port)) >= 0; })) << tandem->Out();
      peer.Take(caller);
      ASSERT_TRUE(tandem->WaitForOut("Line The line is back.")) << tandem->Out() << tandem->Err();
    }
    peer.Write("alive\r");
    ASSERT_TRUE(tandem->WaitForOut("alive")) << tandem->Out();
    if (!c.sending && !c.listen) {
      // A far side that only says nothing answers the probes: still up past the bound.
      std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(kBoundSeconds * 1000 * 1.5)));
      ASSERT_EQ(tandem->Out().find("The line is down"), std::string::npos) << tandem->Out();
    }

    const Clock::time_point dropped = Clock::now();
    ASSERT_TRUE(far.DropTraffic()) << "nftables is installed by scripts/ensure-deps";
    if (c.sending) link.gab.Gab({"post", "DIR", "1", "1", "into the void", "--to", "4"});
    ASSERT_TRUE(tandem->WaitForOut("Line The line is down")) << tandem->Out();
    EXPECT_LE(SecondsSince(dropped), kBoundSeconds + kSlackSeconds) << tandem->Out();
    if (c.sending) {
      EXPECT_NE(tandem->Out().find("into the void"), std::string::npos) << tandem->Out();
    }
    tandem->Signal(SIGTERM);
    EXPECT_EQ(tandem->WaitForExit(), 0);
  }
}

// An IRC server of the test's own: the first connection registers and
// joins, then is closed; every later one is refused as `refusal` says. It
// notes when each connection came.
class RefusingServer {
 public:
  enum class Refusal { kClose, kBan };
  explicit RefusingServer(Refusal refusal) : refusal_(refusal), thread_([this] { Serve(); }) {}
  ~RefusingServer() {
    done_ = true;
    close(test::ConnectLoopback(Port()));  // wakes the accept
    thread_.join();
  }
  std::uint16_t Port() const { return listener_.Port(); }
  // The seconds between one connection and the next, from the end of the
  // first.
  std::vector<double> Gaps() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<double> gaps;
    for (std::size_t i = 1; i < connects_.size(); ++i)
      gaps.push_back(std::chrono::duration<double>(connects_[i] - connects_[i - 1]).count());
    return gaps;
  }

 private:
  // Reads lines until one starts with `command`; false when the client went.
  static bool ReadUntil(int fd, std::string& received, const std::string& command) {
    for (;;) {
      for (std::size_t end; (end = received.find("\r\n")) != std::string::npos;) {
        std::string line = received.substr(0, end);
        received.erase(0, end + 2);
        if (line.rfind(command, 0) == 0) return true;
      }
      pollfd wait{fd, POLLIN, 0};
      if (poll(&wait, 1, 10000) <= 0) return false;
      char bytes[512];
      ssize_t got = recv(fd, bytes, sizeof bytes, 0);
      if (got <= 0) return false;
      received.append(bytes, static_cast<std::size_t>(got));
    }
  }
  static void Say(int fd, const std::string& line) { send(fd, (line + "\r\n").data(), line.size() + 2, MSG_NOSIGNAL); }

  void Serve() {
    bool first = true;
    while (!done_) {
      int fd = listener_.Accept();
      if (fd < 0 || done_) {
        if (fd >= 0) close(fd);
        continue;
      }
      std::string received;
      if (first) {
        first = false;
        if (ReadUntil(fd, received, "USER")) Say(fd, ":irc.test 001 harbor :Welcome");
        if (ReadUntil(fd, received, "JOIN")) Say(fd, ":harbor!tandem@127.0.0.1 JOIN #gab");
        ReadUntil(fd, received, "PRIVMSG");  // the activation
      } else if (refusal_ == Refusal::kBan) {
        Say(fd, ":irc.test 465 harbor :You are banned from this server");
      }
      close(fd);
      std::lock_guard<std::mutex> lock(mutex_);
      connects_.push_back(Clock::now());
    }
  }

  Refusal refusal_;
  test::TcpListener listener_;
  std::atomic<bool> done_{false};
  std::mutex mutex_;
  std::vector<Clock::time_point> connects_;
  std::thread thread_;
};

TEST(Backoff, ARefusedIrcLineIsCalledAgainAfterGrowingWaitsUpToTheCap) {
  struct Case {
    const char* what;
    RefusingServer::Refusal refusal;
    std::vector<double> waits;  // unshortened, in seconds: the first after the loss
  } cases[] = {
      {"closed without a word", RefusingServer::Refusal::kClose, {0.25, 0.5, 1, 2, 2}},
      {"banned (465)", RefusingServer::Refusal::kBan, {0.25, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RefusingServer server(c.refusal);
    test::LinkSetup link;
    auto tandem = test::StartTandem(link, "irc://harbor@127.0.0.1:" + std::to_string(server.Port()) + "/#gab",
                                    {{"TANDEM_RETRY", "0.25/2"}});
    ASSERT_TRUE(tandem->WaitForOut("Line The line is down")) << tandem->Out() << tandem->Err();
    ASSERT_TRUE(test::EventuallyWithin(std::chrono::seconds(30), [&] { return server.Gaps().size() >= c.waits.size(); }))
        << tandem->Out();
    std::vector<double> gaps = server.Gaps();
    for (std::size_t i = 0; i < c.waits.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_GE(gaps[i], c.waits[i] * 0.8 - 0.02);
      EXPECT_LE(gaps[i], c.waits[i] + 0.4);
    }
    const std::string out = tandem->Out();
    if (c.refusal == RefusingServer::Refusal::kBan) {
      EXPECT_NE(out.find("Line IRC: the server ended the session: the link is banned from the server (You are banned "
                         "from this server); waiting the longest, next try at "),
                std::string::npos)
          << out;
      EXPECT_EQ(out.find("No line yet"), std::string::npos) << out;
    } else {
      EXPECT_NE(out.find("Line No line yet; next try at "), std::string::npos) << out;
      EXPECT_EQ(out.find("waiting the longest"), std::string::npos) << out;
    }
    tandem->Signal(SIGTERM);
    EXPECT_EQ(tandem->WaitForExit(), 0);
  }
}

}  // namespace
}  // namespace tandem
