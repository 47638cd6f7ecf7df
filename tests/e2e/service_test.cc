// Tandem as a service, watched from outside: systemd's notify socket (a
// datagram socket the test binds, as systemd would), the metrics and health
// over HTTP checked by promtool, and the callers of a listen: line as lines
// of the window and of TANDEM_LOG, never over the full screen.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/byte_stream.h"
#include "support/http_get.h"
#include "support/link_setup.h"
#include "support/loopback.h"
#include "support/promtool.h"
#include "support/pty_process.h"
#include "support/scratch_dir.h"
#include "support/vterm_screen.h"
#include "platform/system/supervisor_linux.h"

namespace tandem {
namespace {

// The socket NOTIFY_SOCKET names: each datagram one notification.
class NotifySocket {
 public:
  NotifySocket() : path_(dir_ / "notify") {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path_.copy(address.sun_path, sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  ~NotifySocket() { ::close(fd_); }
  const std::string& Path() const { return path_; }
  // The notifications that come within `ms`.
  std::vector<std::string> Take(int ms) {
    std::vector<std::string> got;
    pollfd ready{fd_, POLLIN, 0};
    for (int wait = ms; ::poll(&ready, 1, wait) > 0; wait = 0) {
      char bytes[4096];
      ssize_t n = ::recv(fd_, bytes, sizeof bytes, 0);
      if (n <= 0) break;
      got.emplace_back(bytes, static_cast<std::size_t>(n));
    }
    return got;
  }
  // Takes notifications until one is `wanted` (within a long while).
  bool WaitFor(const std::string& wanted, std::vector<std::string>* seen = nullptr) {
    for (int round = 0; round < 100; ++round) {
      for (const std::string& told : Take(100)) {
        if (seen != nullptr) seen->push_back(told);
        if (told == wanted) return true;
      }
    }
    return false;
  }

 private:
  testing::ScratchDir dir_;
  std::string path_;
  int fd_ = -1;
};

// A connection to 127.0.0.1:`port` from the loopback address `from`.
int ConnectFrom(const char* from, std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in source{}, target{};
  source.sin_family = target.sin_family = AF_INET;
  ::inet_pton(AF_INET, from, &source.sin_addr);
  ::inet_pton(AF_INET, "127.0.0.1", &target.sin_addr);
  target.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::unique_ptr<test::ServiceProcess> Start(const test::LinkSetup& link, const std::string& line,
                                            test::Environment more) {
  test::Environment environment = link.Env();
  environment[0].second = line;
  environment.insert(environment.end(), more.begin(), more.end());
  return std::make_unique<test::ServiceProcess>(link.Argv(), environment);
}

TEST(Service, TheSupervisorHearsReadyTheLinesStateAndKeepAlivesButNoneWhileStopped) {
  if (!platform::SupervisorNotifies()) GTEST_SKIP() << "built without libsystemd: nothing is sent to systemd";
  NotifySocket notify;
  test::LinkSetup link;
  const std::uint16_t port = test::FreeLoopbackPort();
  // A keep-alive wanted within 400 ms: one comes about every 200 ms.
  auto tandem = Start(link, "listen:127.0.0.1:" + std::to_string(port),
                      {{"NOTIFY_SOCKET", notify.Path()}, {"WATCHDOG_USEC", "400000"}});
  std::vector<std::string> seen;
  ASSERT_TRUE(notify.WaitFor("READY=1", &seen)) << tandem->Out() << tandem->Err();
  EXPECT_NE(tandem->Out().find("Waiting for a caller."), std::string::npos) << "ready once joined and running";
  EXPECT_NE(std::find(seen.begin(), seen.end(), "STATUS=waiting for a caller"), seen.end());
  EXPECT_EQ(std::find(seen.begin(), seen.end(), "WATCHDOG=1"), seen.end()) << "no keep-alive before the loop runs";
  ASSERT_TRUE(notify.WaitFor("WATCHDOG=1"));

  int caller = test::ConnectLoopback(port);
  ASSERT_GE(caller, 0);
  EXPECT_TRUE(notify.WaitFor("STATUS=line up")) << tandem->Out();
  ::close(caller);
  EXPECT_TRUE(notify.WaitFor("STATUS=waiting for a caller")) << tandem->Out();

  // A stopped loop sends nothing: systemd's watchdog would end it.
  tandem->Signal(SIGSTOP);
  notify.Take(300);  // what was on its way
  EXPECT_EQ(notify.Take(1500), std::vector<std::string>{});
  tandem->Signal(SIGCONT);
  EXPECT_TRUE(notify.WaitFor("WATCHDOG=1"));
  tandem->Signal(SIGTERM);
  EXPECT_TRUE(notify.WaitFor("STATUS=leaving"));
  EXPECT_EQ(tandem->WaitForExit(), 0);
}

// Under the journal (JOURNAL_STREAM naming standard output) each line has
// its priority: a caller a notice, the line lost a warning, the report of a
// crash an error, line by line.
TEST(Service, UnderTheJournalEachLineHasItsPriority) {
  test::LinkSetup link;
  testing::ScratchDir dir;
  const std::string outFile = dir / "journal";
  const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(out, 0);
  struct stat status {};
  ASSERT_EQ(::fstat(out, &status), 0);
  const std::uint16_t port = test::FreeLoopbackPort();
  test::Environment environment = link.Env();
  environment[0].second = "listen:127.0.0.1:" + std::to_string(port);
  environment.emplace_back("JOURNAL_STREAM", std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino));
  test::ServiceProcess tandem(link.Argv(), environment, out);
  ::close(out);
  auto journal = [&] { return testing::ReadFileBytes(outFile); };
  auto has = [&](const std::string& line) {
    return test::Eventually([&] { return journal().find(line) != std::string::npos; });
  };
  ASSERT_TRUE(has(" Line Waiting for a caller.\n")) << journal();
  int caller = test::ConnectLoopback(port);
  ASSERT_GE(caller, 0);
  ASSERT_TRUE(has(" Line The line is back.\n")) << journal();
  ::close(caller);
  ASSERT_TRUE(has(" Line The line is down; waiting for a caller.\n")) << journal();
  tandem.Signal(SIGSEGV);
  EXPECT_EQ(tandem.WaitForExit(), 3);
  const std::string lines = journal();
  std::istringstream each(lines);
  for (std::string line; std::getline(each, line);) {
    SCOPED_TRACE(line);
    ASSERT_TRUE(std::regex_match(line, std::regex("<[3-6]>.*"))) << "every line has its priority";
    const char priority = line[1];
    if (line.find("Caller 127.0.0.1 linked") != std::string::npos) { EXPECT_EQ(priority, '5'); }
    if (line.find("The line is back.") != std::string::npos) { EXPECT_EQ(priority, '5'); }
    if (line.find("The line is down") != std::string::npos) { EXPECT_EQ(priority, '4'); }
    if (line.find(" Sent ") != std::string::npos || line.find(" Drop ") != std::string::npos) { EXPECT_EQ(priority, '6'); }
    if (line.find("Fatal Run-Time Error #216") != std::string::npos) { EXPECT_EQ(priority, '3'); }
    if (line.find("Address = ") != std::string::npos) { EXPECT_EQ(priority, '3'); }
  }
  EXPECT_NE(lines.find("<3>Tandem Fatal Run-Time Error #216\n"), std::string::npos) << lines;
}

// /metrics as promtool reads it and /healthz following the line: 503 while
// waiting, 200 with a caller linked, 503 again once the silent caller has
// been hung up after the listen line's idle time.
TEST(Service, MetricsAndHealthFollowTheLineAndASilentCallerIsHungUp) {
  test::LinkSetup link;
  const std::uint16_t port = test::FreeLoopbackPort(), metricsPort = test::FreeLoopbackPort();
  auto tandem = Start(link, "listen:127.0.0.1:" + std::to_string(port) + ",idle=10,allow=127.0.0.1",
                      {{"TANDEM_METRICS", std::to_string(metricsPort)}});
  ASSERT_TRUE(tandem->WaitForOut("Waiting for a caller.")) << tandem->Out() << tandem->Err();
  EXPECT_TRUE(test::Eventually([&] { return test::HttpGet(metricsPort, "/healthz").status == 503; }));

  int refused = ConnectFrom("127.0.0.9", port);
  ASSERT_GE(refused, 0);
  EXPECT_TRUE(tandem->WaitForOut("Line Caller 127.0.0.9 refused")) << tandem->Out();
  ::close(refused);
  int caller = test::ConnectLoopback(port);
  ASSERT_GE(caller, 0);
  ASSERT_TRUE(tandem->WaitForOut("Line Caller 127.0.0.1 linked")) << tandem->Out();
  EXPECT_TRUE(test::Eventually([&] { return test::HttpGet(metricsPort, "/healthz").status == 200; }));
  int busy = test::ConnectLoopback(port);
  EXPECT_EQ(test::ReadToEnd(busy), "The link is busy. Please call again later.\r\n");
  ::close(busy);
  EXPECT_TRUE(tandem->WaitForOut("Line Caller 127.0.0.1 turned away: the link is busy.")) << tandem->Out();

  test::HttpAnswer figures = test::HttpGet(metricsPort, "/metrics");
  ASSERT_EQ(figures.status, 200);
  for (const char* line : {"tandem_line_up 1", "tandem_joined 1", "tandem_callers_refused_total 1",
                           "tandem_reconnects_total 1", "tandem_gab_nodes_present 3"})
    EXPECT_NE(figures.body.find(std::string("\n") + line + "\n"), std::string::npos) << line << "\n" << figures.body;
  test::PromtoolVerdict verdict = test::PromtoolCheckMetrics(figures.body);
  EXPECT_TRUE(verdict.accepted) << verdict.said << figures.body;

  // The caller says nothing: hung up after 10 s, and the line waits again.
  EXPECT_TRUE(tandem->WaitForOut("Line Caller 127.0.0.1 hung up: nothing said for 10 s.")) << tandem->Out();
  EXPECT_TRUE(tandem->WaitForOut("Line The line is down; waiting for a caller.")) << tandem->Out();
  EXPECT_EQ(test::ReadToEnd(caller).find("The link is busy"), std::string::npos);
  ::close(caller);
  EXPECT_TRUE(test::Eventually([&] { return test::HttpGet(metricsPort, "/healthz").status == 503; }));
  tandem->Signal(SIGTERM);
  EXPECT_EQ(tandem->WaitForExit(), 0);
  EXPECT_EQ(tandem->Err(), "");
}

// A refused caller on the full screen: the screen stays as the program drew
// it but for the refusal's own line in the output window, and TANDEM_LOG has
// the refusal in a form a log watcher (fail2ban) matches.
TEST(Service, ARefusedCallerIsALineOfTheWindowAndTheLogAndNothingElseOnTheScreen) {
  test::LinkSetup link;
  testing::ScratchDir logs;
  const std::string logFile = logs / "tandem.log";
  const std::uint16_t port = test::FreeLoopbackPort();
  test::PtyProcess::Options options;
  options.argv = link.Argv();
  options.environment = {{"TANDEM_COM1", "listen:127.0.0.1:" + std::to_string(port) + ",allow=127.0.0.2"},
                         {"TANDEM_LOG", logFile},
                         {"LANG", "C.UTF-8"}};
  test::PtyProcess tandem(options);
  test::VtermScreen screen;
  auto rows = [&] {
    std::vector<std::string> all;
    for (int row = 1; row <= 25; ++row) all.push_back(screen.Row(row));
    return all;
  };
  auto windowHas = [&](const std::string& text) {
    for (const std::string& row : rows())
      if (row.find(text) != std::string::npos) return true;
    return false;
  };
  ASSERT_TRUE(tandem.ReadUntil([&](std::string_view bytes) {
    screen.Feed(bytes);
    return windowHas("Waiting for a caller.");
  })) << tandem.Output();
  tandem.ReadUntil([&](std::string_view bytes) {
    screen.Feed(bytes);
    return false;
  }, 500);
  const std::vector<std::string> before = rows();

  int refused = test::ConnectLoopback(port);
  ASSERT_GE(refused, 0);
  EXPECT_EQ(test::ReadToEnd(refused), "") << "closed at once";
  ::close(refused);
  ASSERT_TRUE(tandem.ReadUntil([&](std::string_view bytes) {
    screen.Feed(bytes);
    return windowHas("Caller 127.0.0.1 refused");
  })) << tandem.Output();
  tandem.ReadUntil([&](std::string_view bytes) {
    screen.Feed(bytes);
    return false;
  }, 500);
  const std::vector<std::string> after = rows();
  int changed = 0;
  for (std::size_t row = 0; row < after.size(); ++row) {
    if (after[row] == before[row]) continue;
    ++changed;
    // The one new row of the window: the refusal and its tag.
    EXPECT_NE(after[row].find("Caller 127.0.0.1 refused: not allowed on port " + std::to_string(port) + "."),
              std::string::npos)
        << after[row];
    EXPECT_EQ(after[row].substr(72, 4), "Line") << after[row];
  }
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(tandem.Output().find("not allowed\n"), std::string::npos);

  // The log's line, as a fail2ban filter would match it.
  EXPECT_TRUE(test::Eventually([&] {
    const std::string log = testing::ReadFileBytes(logFile);
    return std::regex_search(log, std::regex(R"((^|\n)\d{4}-\d\d-\d\d \d\d:\d\d:\d\d Line Caller (\S+) refused: )"));
  })) << testing::ReadFileBytes(logFile);
  tandem.Write("\x1b");
  EXPECT_EQ(tandem.WaitForExit(), 0);
}

}  // namespace
}  // namespace tandem
