#include "platform/line/open_wait.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/system/signals.h"

namespace tandem::platform {
namespace {

using Clock = std::chrono::steady_clock;

// A connected pair of sockets, the handlers installed and the end deferred
// with no request made, as while the link opens its line.
class OpenWaitTest : public ::testing::Test {
 protected:
  OpenWaitTest() {
    InstallSignalHandlers(nullptr);
    CatchLogReopenSignal();
    SetTerminationDeferred(false);
    SetTerminationDeferred(true);
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair_);
  }
  ~OpenWaitTest() override {
    if (signaller_.joinable()) signaller_.join();
    SetTerminationDeferred(false);
    close(pair_[0]);
    close(pair_[1]);
  }
  // Sends `signal` to the process every `everyMs`, `times` times, from
  // another thread.
  void SignalLater(int signal, int everyMs, int times) {
    signaller_ = std::thread([=] {
      for (int i = 0; i < times; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(everyMs));
        kill(getpid(), signal);
      }
    });
  }
  int pair_[2] = {-1, -1};
  std::thread signaller_;
};

TEST_F(OpenWaitTest, AReadyLineATimeOutAndAnEndAlreadyAsked) {
  struct Case {
    const char* what;
    std::function<void(int far)> before;
    int timeoutMs;
    OpenWait expected;
  } cases[] = {
      {"bytes wait", [](int far) { ASSERT_EQ(write(far, "x", 1), 1); }, 5000, OpenWait::kReady},
      {"nothing comes", [](int) {}, 50, OpenWait::kTimedOut},
      {"the end was asked before", [](int) { RequestTermination(); }, 5000, OpenWait::kEndRequested},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetTerminationDeferred(false);
    SetTerminationDeferred(true);
    char drain[16];
    while (recv(pair_[0], drain, sizeof drain, MSG_DONTWAIT) > 0) {
    }
    c.before(pair_[1]);
    short revents = 0;
    EXPECT_EQ(WaitWhileOpening(pair_[0], POLLIN, c.timeoutMs, &revents), c.expected);
    if (c.expected == OpenWait::kReady) {
      EXPECT_TRUE(revents & POLLIN);
    }
  }
}

TEST_F(OpenWaitTest, ATerminationSignalEndsTheWaitBeforeItsTime) {
  SignalLater(SIGTERM, 100, 1);
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(WaitWhileOpening(pair_[0], POLLIN, 20000), OpenWait::kEndRequested);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
}

TEST_F(OpenWaitTest, ASignalThatOnlyInterruptsDoesNotStartTheTimeOver) {
  // SIGUSR1 every 100 ms for 3 s; the wait is of 500 ms. Started over at
  // each signal, it would last until the signals stop.
  SignalLater(SIGUSR1, 100, 30);
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(WaitWhileOpening(pair_[0], POLLIN, 500), OpenWait::kTimedOut);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2500));
}

TEST_F(OpenWaitTest, AWakeLeftByAnEarlierEndDoesNotEndALaterWait) {
  RequestTermination();
  EXPECT_EQ(WaitWhileOpening(pair_[0], POLLIN, 0), OpenWait::kEndRequested);
  // A new run of the link in this process: the wake pipe stays readable.
  SetTerminationDeferred(false);
  SetTerminationDeferred(true);
  EXPECT_EQ(WaitWhileOpening(pair_[0], POLLIN, 100), OpenWait::kTimedOut);
  ASSERT_EQ(write(pair_[1], "x", 1), 1);
  EXPECT_EQ(WaitWhileOpening(pair_[0], POLLIN, 5000), OpenWait::kReady);
}

}  // namespace
}  // namespace tandem::platform
