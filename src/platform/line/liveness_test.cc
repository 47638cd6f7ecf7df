// The two timings of network lines read from the environment, and the
// keepalive they give kept within the stated silence bound.
#include "platform/line/liveness.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/line/line_name.h"
#include "platform/system/environment_fake.h"

namespace tandem::platform {
namespace {

TEST(Liveness, TheVariablesAreReadAndAMalformedOneIsRefusedBeforeJoining) {
  struct Case {
    const char* variable;
    const char* value;  // nullptr: not set
    bool wellFormed;
    std::uint64_t silenceMs, firstMs, capMs;  // what is taken when well formed
  } cases[] = {
      {"TANDEM_LIVENESS", nullptr, true, 180000, 5000, 600000},
      {"TANDEM_LIVENESS", "60", true, 60000, 5000, 600000},
      {"TANDEM_LIVENESS", "5", true, 5000, 5000, 600000},
      {"TANDEM_LIVENESS", "7.25", true, 7250, 5000, 600000},
      {"TANDEM_LIVENESS", "4.999", false, 0, 0, 0},
      {"TANDEM_LIVENESS", "0", false, 0, 0, 0},
      {"TANDEM_LIVENESS", "3m", false, 0, 0, 0},
      {"TANDEM_LIVENESS", "", false, 0, 0, 0},
      {"TANDEM_LIVENESS", "1.", false, 0, 0, 0},
      {"TANDEM_LIVENESS", "5.0001", false, 0, 0, 0},
      {"TANDEM_LIVENESS", "99999999999999999999", false, 0, 0, 0},
      {"TANDEM_RETRY", "0.25/2", true, 180000, 250, 2000},
      {"TANDEM_RETRY", "30/30", true, 180000, 30000, 30000},
      {"TANDEM_RETRY", "0.01/600", true, 180000, 10, 600000},
      {"TANDEM_RETRY", "0.009/600", false, 0, 0, 0},
      {"TANDEM_RETRY", "60/30", false, 0, 0, 0},
      {"TANDEM_RETRY", "5", false, 0, 0, 0},
      {"TANDEM_RETRY", "5/", false, 0, 0, 0},
      {"TANDEM_RETRY", "/600", false, 0, 0, 0},
      {"TANDEM_RETRY", "5/600/1", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + "=" + (c.value ? c.value : "(unset)"));
    FakeEnvironment environment;
    environment.variables["TANDEM_COM1"] = "tcp:127.0.0.1:2323";
    if (c.value != nullptr) environment.variables[c.variable] = c.value;
    std::string reason;
    std::optional<Liveness> liveness = LivenessOf(environment, reason);
    std::optional<RetryDelays> delays = RetryDelaysOf(environment, reason);
    EXPECT_EQ(liveness && delays, c.wellFormed);
    if (c.wellFormed) {
      EXPECT_EQ(liveness->silenceMs, c.silenceMs);
      EXPECT_EQ(delays->firstMs, c.firstMs);
      EXPECT_EQ(delays->capMs, c.capMs);
    } else {
      EXPECT_EQ(reason.substr(0, std::string(c.variable).size() + 2), std::string(c.variable) + ": ");
    }
    std::string checked;
    EXPECT_EQ(LineNameOfPortIsWellFormed(0, environment, checked), c.wellFormed) << checked;
  }
}

// Whatever the bound, the keepalive and the user timeout find a dead path
// within it: idle, the connection is dropped at the first probe at or after
// the user timeout; a send made just before that probe is dropped a user
// timeout later, with the retransmission timer's lateness (under half a
// second).
TEST(Liveness, KeepaliveAndTheUserTimeoutStayWithinTheBound) {
  for (std::uint64_t seconds : {5, 6, 9, 10, 17, 60, 180, 181, 3600}) {
    SCOPED_TRACE(seconds);
    Liveness liveness{seconds * 1000};
    const std::uint64_t idle = liveness.KeepIdleSeconds() * 1000, interval = liveness.KeepIntervalSeconds() * 1000;
    const std::uint64_t timeout = liveness.UserTimeoutMs();
    std::uint64_t abortAt = idle + interval;
    while (abortAt < timeout) abortAt += interval;
    EXPECT_LE(abortAt + timeout + 500, liveness.silenceMs);
    EXPECT_LT(liveness.QuietMs(), liveness.silenceMs) << "an IRC server is asked before the bound";
  }
}

TEST(Liveness, AWatchedSocketCarriesItsKeepaliveAndUserTimeout) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  Liveness liveness{180000};
  WatchSocket(fd, liveness);
  auto option = [&](int level, int name) {
    int value = -1;
    socklen_t length = sizeof value;
    getsockopt(fd, level, name, &value, &length);
    return value;
  };
  EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
  EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPIDLE), static_cast<int>(liveness.KeepIdleSeconds()));
  EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPINTVL), static_cast<int>(liveness.KeepIntervalSeconds()));
  EXPECT_EQ(option(IPPROTO_TCP, TCP_USER_TIMEOUT), static_cast<int>(liveness.UserTimeoutMs()));
  close(fd);
}

}  // namespace
}  // namespace tandem::platform
