#include "platform/line/tls/tls_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/loopback.h"
#include "support/scratch_dir.h"
#include "support/test_ca.h"
#include "support/tls_server.h"

namespace tandem::platform {
namespace {

using Step = TlsStream::Step;
using Clock = std::chrono::steady_clock;

// A guard against a test that hangs, not a measure.
constexpr auto kGuard = std::chrono::seconds(30);

int PollMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// A connection to 127.0.0.1 at `port`, made non-blocking.
int ConnectNonBlocking(std::uint16_t port) {
  int fd = test::ConnectLoopback(port);
  if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
}

// Carries the handshake on, waiting by poll for what each step asks.
Step HandshakeByPoll(TlsStream& tls, int fd, std::string& reason) {
  auto deadline = Clock::now() + kGuard;
  for (;;) {
    Step step = tls.Handshake(reason);
    if (step == Step::kDone || step == Step::kFailed) return step;
    pollfd wait{fd, static_cast<short>(step == Step::kWantRead ? POLLIN : POLLOUT), 0};
    if (poll(&wait, 1, PollMs(deadline)) <= 0) {
      reason = "the handshake made no progress";
      return Step::kFailed;
    }
  }
}

// Each line of `text` reversed, as the server answers it.
std::string Reversed(const std::string& text) {
  std::string answer;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = text.substr(start, end - start);
    std::reverse(line.begin(), line.end());
    answer += line + '\n';
  }
  return answer;
}

// The bytes from `offset` of an endless repetition of one line.
const std::string kLine = "The quick brown fox jumps over the lazy dog 0123456789 <> ABCDEFGHIJKLMNOPQRSTUVWXYZ ~!@#$%^&*()_+\n";
std::string Pattern(std::size_t offset, std::size_t count) {
  std::string bytes;
  bytes.reserve(count);
  for (std::size_t i = 0; i < count; ++i) bytes += kLine[(offset + i) % kLine.size()];
  return bytes;
}

// Sends `out` as a queue of unsent bytes does (what waited is offered again
// at the front) while reading, until `expected` bytes came or the guard
// passed; gives what came.
std::string Exchange(TlsStream& tls, int fd, std::string out, std::size_t expected) {
  std::string in;
  auto deadline = Clock::now() + kGuard;
  char block[4096];
  while (in.size() < expected && Clock::now() < deadline) {
    bool writeWaits = false;
    while (!out.empty()) {
      ssize_t sent = tls.Write(out.data(), out.size());
      if (sent > 0) {
        out.erase(0, static_cast<std::size_t>(sent));
        continue;
      }
      if (sent < 0 && errno == EAGAIN) {
        writeWaits = tls.WantsWrite();
        break;
      }
      ADD_FAILURE() << "write: " << tls.Failure();
      return in;
    }
    bool readWaits = false;
    for (;;) {
      ssize_t got = tls.Read(block, sizeof block);
      if (got > 0) {
        in.append(block, static_cast<std::size_t>(got));
        if (in.size() >= expected) return in;
        continue;
      }
      if (got < 0 && errno == EAGAIN) {
        readWaits = tls.WantsWrite();
        break;
      }
      ADD_FAILURE() << "read gave " << got << ": " << tls.Failure();
      return in;
    }
    if (tls.Pending()) continue;
    // A write that waits to read is served by the read's POLLIN.
    short events = POLLIN;
    if ((!out.empty() && writeWaits) || readWaits) events |= POLLOUT;
    pollfd wait{fd, events, 0};
    poll(&wait, 1, PollMs(deadline));
  }
  return in;
}

class TlsStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::TestCa::Installed()) GTEST_SKIP() << "openssl is installed by scripts/ensure-deps";
    ca_ = std::make_unique<test::TestCa>(std::vector<std::string>{"irc.test", "127.0.0.1", "::1"});
    server_ = std::make_unique<test::TlsServer>(ca_->CertFile(), ca_->KeyFile());
    ASSERT_TRUE(server_->Ready()) << server_->Out();
  }
  void TearDown() override {
    if (fd_ >= 0) close(fd_);
  }

  // A connection to the server, non-blocking.
  std::unique_ptr<TlsStream> Begin(const std::string& host, const std::string& caFile) {
    fd_ = ConnectNonBlocking(server_->Port());
    EXPECT_GE(fd_, 0);
    return std::make_unique<TlsStream>(fd_, host, caFile);
  }

  std::unique_ptr<test::TestCa> ca_;
  std::unique_ptr<test::TlsServer> server_;
  int fd_ = -1;
};

TEST_F(TlsStreamTest, AVerifiedServerCarriesBytesBothWays) {
  // A DNS name (sent with SNI) and IP addresses, each in the certificate
  // (the name is checked, whatever address the connection went to).
  for (const char* host : {"irc.test", "127.0.0.1", "::1"}) {
    SCOPED_TRACE(host);
    std::unique_ptr<TlsStream> tls = Begin(host, ca_->CaFile());
    std::string reason;
    ASSERT_EQ(HandshakeByPoll(*tls, fd_, reason), Step::kDone) << reason;
    EXPECT_EQ(Exchange(*tls, fd_, "hello\nPRIVMSG #gab :Hi there\n", 29), "olleh\nereht iH: bag# GSMVIRP\n");
    tls->Shutdown();
    tls.reset();
    EXPECT_EQ(fcntl(fd_, F_GETFD), FD_CLOEXEC) << "the stream closed the socket";
    close(fd_);
    fd_ = -1;
  }
}

TEST_F(TlsStreamTest, ServersThatCannotBeVerifiedAreRefusedWithTheReason) {
  testing::ScratchDir dir;
  const std::string missing = dir / "missing.pem";
  const std::string noCertificate = dir.Write("notes.pem", "not a certificate\n");
  struct Refusal {
    std::string host, caFile, reason;
  } const refusals[] = {
      {"other.test", ca_->CaFile(), "certificate does not match host other.test"},
      {"test", ca_->CaFile(), "certificate does not match host test"},
      {"127.0.0.2", ca_->CaFile(), "certificate does not match host 127.0.0.2"},
      {"::2", ca_->CaFile(), "certificate does not match host ::2"},
      {"irc.test", ca_->OtherCaFile(), "certificate verify failed: unable to get local issuer certificate"},
      // The system's store does not know the test CA.
      {"irc.test", "", "certificate verify failed: unable to get local issuer certificate"},
      {"irc.test", missing, "cannot read CA file " + missing + ": No such file or directory"},
      {"irc.test", dir.Path(), "cannot read CA file " + dir.Path() + ": Is a directory"},
      {"irc.test", noCertificate, "cannot read CA file " + noCertificate + ": no certificate or crl found"},
      {"", ca_->CaFile(), "no host name to check the server's certificate against"},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.host + " " + refusal.caFile);
    std::unique_ptr<TlsStream> tls = Begin(refusal.host, refusal.caFile);
    std::string reason;
    EXPECT_EQ(HandshakeByPoll(*tls, fd_, reason), Step::kFailed);
    EXPECT_EQ(reason, refusal.reason);
    // Failed is for good: nothing goes either way.
    std::string again;
    EXPECT_EQ(tls->Handshake(again), Step::kFailed);
    EXPECT_EQ(again, refusal.reason);
    char byte = 'x';
    errno = 0;
    EXPECT_EQ(tls->Write(&byte, 1), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(tls->Read(&byte, 1), -1);
    EXPECT_EQ(errno, EIO);
    tls->Shutdown();
    tls.reset();
    close(fd_);
    fd_ = -1;
  }
}

TEST_F(TlsStreamTest, DecryptedBytesLeftUnreadArePending) {
  std::unique_ptr<TlsStream> tls = Begin("irc.test", ca_->CaFile());
  std::string reason;
  ASSERT_EQ(HandshakeByPoll(*tls, fd_, reason), Step::kDone) << reason;
  EXPECT_FALSE(tls->Pending());
  const std::string line = Pattern(0, kLine.size() * 8);  // eight lines in one write
  ASSERT_EQ(tls->Write(line.data(), line.size()), static_cast<ssize_t>(line.size()));

  // One byte taken of a record that holds many: the rest waits decrypted,
  // where a poll would not show it.
  char byte;
  ssize_t got = -1;
  auto deadline = Clock::now() + kGuard;
  while ((got = tls->Read(&byte, 1)) < 0 && errno == EAGAIN && Clock::now() < deadline) {
    pollfd wait{fd_, POLLIN, 0};
    poll(&wait, 1, PollMs(deadline));
  }
  ASSERT_EQ(got, 1) << tls->Failure();
  EXPECT_TRUE(tls->Pending());
  std::string rest;
  char block[64];
  while (tls->Pending() && (got = tls->Read(block, sizeof block)) > 0) rest.append(block, static_cast<std::size_t>(got));
  EXPECT_FALSE(tls->Pending());
  EXPECT_GE(rest.size(), kLine.size() - 2);
  EXPECT_EQ(byte + rest, Reversed(line).substr(0, rest.size() + 1));
}

TEST_F(TlsStreamTest, WritesThatWaitGoOnWithTheSameBytesAndRefuseOthers) {
  std::unique_ptr<TlsStream> tls = Begin("irc.test", ca_->CaFile());
  int small = 4096;
  setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  std::string reason;
  ASSERT_EQ(HandshakeByPoll(*tls, fd_, reason), Step::kDone) << reason;

  // Lines of a known pattern, written without reading: the server's answers
  // fill this side's buffer, it stops reading, and a write has to wait.
  std::size_t sent = 0;
  ssize_t result = 0;
  while (sent < (64u << 20)) {
    std::string queue = Pattern(sent, 16384);
    result = tls->Write(queue.data(), queue.size());
    if (result < 0) break;
    sent += static_cast<std::size_t>(result);
  }
  ASSERT_LT(result, 0) << "no write ever waited";
  ASSERT_EQ(errno, EAGAIN) << tls->Failure();

  // Other bytes than those sealed are refused, and the stream stays usable.
  std::string other(20000, 'z');
  EXPECT_EQ(tls->Write(other.data(), other.size()), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(tls->Write(other.data(), 10), -1);
  EXPECT_EQ(errno, EINVAL);

  // The queue's own bytes go on from where they are, more behind them, to
  // the end of a line; every line comes back in order.
  std::size_t total = (sent / kLine.size() + 400) * kLine.size();
  std::string answer = Exchange(*tls, fd_, Pattern(sent, total - sent), total);
  EXPECT_EQ(answer.size(), total);
  EXPECT_TRUE(answer == Reversed(Pattern(0, total))) << "the answers differ from the lines sent";
}

TEST_F(TlsStreamTest, AServerGoneEndsReadsAndWritesWithoutASignal) {
  // SIGPIPE as a program that never set it up has it: a write to the gone
  // server that raised it would end the test program.
  struct sigaction plain{}, old{};
  plain.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &plain, &old);

  std::unique_ptr<TlsStream> tls = Begin("irc.test", ca_->CaFile());
  std::string reason;
  ASSERT_EQ(HandshakeByPoll(*tls, fd_, reason), Step::kDone) << reason;
  ASSERT_EQ(Exchange(*tls, fd_, "ping\n", 5), "gnip\n");
  server_->Stop();

  // The server closed without close_notify: that is a close.
  char block[64];
  ssize_t got = -1;
  auto deadline = Clock::now() + kGuard;
  while ((got = tls->Read(block, sizeof block)) < 0 && errno == EAGAIN && Clock::now() < deadline) {
    pollfd wait{fd_, POLLIN, 0};
    poll(&wait, 1, PollMs(deadline));
  }
  EXPECT_EQ(got, 0) << tls->Failure();

  ssize_t sent = 1;
  int error = 0;
  std::string line = "still there?\n";
  while (sent > 0 && Clock::now() < deadline) {
    sent = tls->Write(line.data(), line.size());
    error = errno;
    if (sent < 0 && error == EAGAIN) sent = 1;
  }
  EXPECT_EQ(sent, -1);
  EXPECT_TRUE(error == EPIPE || error == ECONNRESET) << std::strerror(error);
  EXPECT_FALSE(tls->Failure().empty());
  sigaction(SIGPIPE, &old, nullptr);
}

TEST(TlsStream, AWildcardStandsForAWholeLabelOnly) {
  if (!test::TestCa::Installed()) GTEST_SKIP() << "openssl is installed by scripts/ensure-deps";
  test::TestCa ca({"irc*.example.test", "*.wild.example.test"});
  test::TlsServer server(ca.CertFile(), ca.KeyFile());
  ASSERT_TRUE(server.Ready()) << server.Out();
  struct Case {
    const char* host;
    bool verified;
  } cases[] = {{"a.wild.example.test", true},
               {"irc1.example.test", false},
               {"irc.example.test", false},
               {"b.a.wild.example.test", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    int fd = ConnectNonBlocking(server.Port());
    ASSERT_GE(fd, 0);
    std::string reason;
    {
      TlsStream tls(fd, c.host, ca.CaFile());
      EXPECT_EQ(HandshakeByPoll(tls, fd, reason), c.verified ? Step::kDone : Step::kFailed) << reason;
      if (!c.verified) {
        EXPECT_EQ(reason, std::string("certificate does not match host ") + c.host);
      }
      tls.Shutdown();
    }
    close(fd);
  }
}

TEST(TlsStream, AServerOfTls11OnlyIsRefused) {
  if (!test::TestCa::Installed()) GTEST_SKIP() << "openssl is installed by scripts/ensure-deps";
  test::TestCa ca({"irc.test"});
  // TLS 1.1 with the ciphers it had: the server would take them all.
  test::TlsServer server(ca.CertFile(), ca.KeyFile(), {"-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"});
  ASSERT_TRUE(server.Ready()) << server.Out();
  int fd = ConnectNonBlocking(server.Port());
  ASSERT_GE(fd, 0);
  TlsStream tls(fd, "irc.test", ca.CaFile());
  std::string reason;
  EXPECT_EQ(HandshakeByPoll(tls, fd, reason), Step::kFailed);
  EXPECT_TRUE(reason.starts_with("TLS handshake failed: ")) << reason;
  close(fd);
}

TEST(TlsStream, APeerThatIsNoTlsServerIsRefused) {
  if (!test::TestCa::Installed()) GTEST_SKIP() << "openssl is installed by scripts/ensure-deps";
  test::TestCa ca({"irc.test"});
  struct Peer {
    const char* what;
    std::string says;  // before it closes
    std::string reason;
  } const peers[] = {
      {"a plain IRC server", ":irc.test NOTICE * :*** Looking up your hostname...\r\n", "not a TLS server"},
      {"a peer whose header claims a record longer than TLS has", std::string("\x16\x03\x03\xff\xff", 5) + "text",
       "not a TLS server"},
      {"a server that hangs up", "", "the server closed the connection during the TLS handshake"},
  };
  for (const Peer& peer : peers) {
    SCOPED_TRACE(peer.what);
    test::TcpListener listener;
    int fd = ConnectNonBlocking(listener.Port());
    ASSERT_GE(fd, 0);
    TlsStream tls(fd, "irc.test", ca.CaFile());
    // The server has not even taken the connection: the handshake goes on
    // without waiting for it.
    std::string reason;
    ASSERT_EQ(tls.Handshake(reason), Step::kWantRead) << reason;
    // The server takes the client's hello (a record: five bytes of header,
    // its length in the last two), so that its close is no reset.
    test::TcpPeer server(listener.Accept());
    std::string header = server.Read(5);
    ASSERT_EQ(header.size(), 5u);
    std::size_t length = static_cast<unsigned char>(header[3]) * 256u + static_cast<unsigned char>(header[4]);
    ASSERT_EQ(server.Read(length).size(), length);
    server.Write(peer.says);
    server.Close();
    EXPECT_EQ(HandshakeByPoll(tls, fd, reason), Step::kFailed);
    EXPECT_EQ(reason, peer.reason);
    close(fd);
  }
}

}  // namespace
}  // namespace tandem::platform
