// Faults around a running link, on the real tandem run as a service with a
// gabsim directory and a pseudo-terminal (or TCP) line: Tandem ends only
// where a run-time error ends it, with the report and exit code 3, and
// otherwise keeps serving, using under 5 % of a core while the fault lasts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>

#include "platform/line/modem_line.h"
#include "support/byte_stream.h"
#include "support/link_setup.h"
#include "support/loopback.h"
#include "support/pty_process.h"
#include "support/unwritable.h"

namespace tandem {
namespace {

using test::kActivated;
using testing::ReadFileBytes;

constexpr double kFaultCoreShare = 0.05;
// How long a fault is watched once the event that shows it took hold was
// seen (the slot cleared, the notice shown, the line down).
constexpr std::chrono::milliseconds kQuietMargin{2000};
// A line that went down is watched past the first try to get it back.
constexpr std::chrono::milliseconds kPastTheFirstRetry{static_cast<long>(platform::RetryDelays{}.firstMs) + kQuietMargin.count()};
constexpr const char* kEnded = "Tandem v2.00 ended.\n";
constexpr const char* kLineDown = " Line The line is down; trying to get it back.\n";

// Tandem as a service on node 4 of the usual link.
struct InService {
  explicit InService(const test::Environment& extra = {}) : tandem(link.Argv(), Env(link, extra)) {}
  static test::Environment Env(const test::LinkSetup& link, const test::Environment& extra) {
    test::Environment environment = link.Env();
    environment.insert(environment.end(), extra.begin(), extra.end());
    return environment;
  }
  // Linked, and the other nodes' queues drained.
  bool Linked() {
    if (!link.line.ReceiveUntil(kActivated)) return false;
    link.gab.Read(1);
    link.gab.Read(3);
    return true;
  }
  void WriteWorkFile(const std::string& name, const std::string& bytes) const {
    std::FILE* file = std::fopen((link.gab / name).c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
  void Truncate(const std::string& name, off_t length) const {
    ASSERT_EQ(::truncate((link.gab / name).c_str(), length), 0);
  }
  // Raises the own change flag as a GAB node does after queueing.
  void RaiseOwnChangeFlag() const {
    int fd = ::open((link.gab / "CHGIDX.TCH").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "\1", 1, 4), 1);
    ::close(fd);
  }
  std::string OwnQueueFlags() const { return ReadFileBytes(link.gab / "MIX00004.TCH"); }

  test::LinkSetup link;
  test::ServiceProcess tandem;
  std::unique_ptr<testing::Unwritable> locked;
};

std::string Report(int number, const std::string& description) {
  return "Tandem Fatal Run-Time Error #" + std::to_string(number) + "\nDescription: " + description + "\n";
}

// Bytes from a fixed seed: the same in every run.
std::string RandomBytes(std::size_t count, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::string bytes(count, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
  return bytes;
}

// The own queue's flags of the random records: most slots waiting (1), the
// others random bytes.
constexpr std::size_t kRandomRecords = 100;
std::string RandomFlags() {
  std::string flags = RandomBytes(kRandomRecords, 1954);
  for (std::size_t i = 0; i < flags.size(); i += 3) flags[i] = 1;
  for (std::size_t i = 1; i < flags.size(); i += 3) flags[i] = 1;
  return flags;
}

// The CPU time used while the fault lasts, over `window`; and still running
// after it (an ended program's /proc entry lasts until it is reaped).
void ExpectQuietFor(test::ServiceProcess& tandem, std::chrono::milliseconds window) {
  const double share = test::CoreShareOver(tandem.Pid(), window);
  EXPECT_TRUE(tandem.Running()) << "it ended while the fault lasted";
  if (!test::kCpuFiguresChecked) return;
  EXPECT_GE(share, 0);
  EXPECT_LT(share, kFaultCoreShare);
}

// A fault that lasts, watched over `window`: Tandem goes on, then ends on
// SIGTERM with the leaving steps, exit code 0 and its presence byte cleared.
void ExpectItLastsAndEndsOnRequest(InService& run, std::chrono::milliseconds window) {
  ExpectQuietFor(run.tandem, window);
  EXPECT_TRUE(run.tandem.Running());
  run.tandem.Signal(SIGTERM);
  EXPECT_EQ(run.tandem.WaitForExit(), 0) << run.tandem.Out();
  EXPECT_EQ(run.link.gab.Presence(4), 0);
  const std::string out = run.tandem.Out();
  EXPECT_EQ(out.substr(out.size() - std::string(kEnded).size()), kEnded) << out;
}

struct FaultCase {
  const char* id;  // the test's name
  const char* name;
  // False when the fault cannot be made on this machine.
  std::function<bool(InService&)> inflict;
  std::function<void(InService&)> check;  // while it lasts, or before it ends
  std::string report;                     // empty: the fault lasts
  std::size_t lineNotices = 0;  // the line going and coming back (failed tries say more)
};

const FaultCase kLinkFaults[] = {
    {"MixFileOfAPresentNodeMissing", "a present node whose MIX file is missing",
     [](InService& run) {
       std::filesystem::remove(run.link.gab / "MIX00003.TCH");
       run.link.line.Send("to everyone\r");
       return true;
     },
     nullptr, Report(2, "File not found.")},
    {"ReadOnlyChangeFlags", "a read-only CHGIDX.TCH",
     [](InService& run) {
       run.locked = std::make_unique<testing::Unwritable>(run.link.gab / "CHGIDX.TCH", run.link.program.Path());
       // Only these ways reach a program that is already running.
       return run.locked->How() == testing::Unwritable::Way::kImmutable ||
              run.locked->How() == testing::Unwritable::Way::kReadOnlyMode;
     },
     nullptr, Report(5, "File access denied.")},
    {"TruncatedPresenceFlags", "a truncated NODEIDX2.TCH",
     [](InService& run) {
       run.Truncate("NODEIDX2.TCH", 2);  // nodes 0 and 1 (Alice) only
       run.link.line.Send("after the cut\r");
       return true;
     },
     [](InService& run) {
       std::vector<std::string> alice;
       ASSERT_TRUE(test::Eventually([&] {
         for (const std::string& message : run.link.gab.Read(1)) alice.push_back(message);
         return !alice.empty();
       }));
       EXPECT_NE(alice[0].find("\"text\":\"after the cut\""), std::string::npos) << alice[0];
       EXPECT_EQ(run.link.gab.Read(3), std::vector<std::string>{}) << "Bob lies past the end";
     },
     ""},
    {"NodeIndexShorterThanANodeNamed", "a NODEIDX.TCH shorter than a node named in a record",
     [](InService& run) {
       run.Truncate("NODEIDX.TCH", 2 * 124);  // records of nodes 0 and 1 (Alice) only
       run.link.gab.Gab({"post", "DIR", "3", "23", "hello", "--to", "4"});
       run.link.gab.Gab({"post", "DIR", "1", "39", "psst", "--to", "4", "--target", "9"});
       run.link.gab.Gab({"post", "DIR", "8", "9", "Smiling, %m waves at %y", "--to", "4", "--target", "7",
                         "--name", "Ghost"});
       return true;
     },
     [](InService& run) {
       const std::size_t before = run.link.line.Received().size();
       ASSERT_TRUE(run.link.line.ReceiveUntil("[Smiling, Ghost waves at ]\r"));
       EXPECT_EQ(run.link.line.Received().substr(before),
                 "[(): hello]\r[From Alice, to : psst]\r[Smiling, Ghost waves at ]\r");
     },
     ""},
    {"RandomRecordsInTheOwnQueue", "records of random bytes in the own queue",
     [](InService& run) {
       const std::string records = RandomBytes(kRandomRecords * 309, 20261220);
       for (std::size_t i = 0; i < kRandomRecords; ++i) {
         const auto* record = reinterpret_cast<const unsigned char*>(records.data() + i * 309);
         const int type = static_cast<std::int16_t>(record[2] | record[3] << 8);
         const int sender = static_cast<std::int16_t>(record[4] | record[5] << 8);
         // No record of this seed asks for an answer to a node of 0 to 255
         // (type 48, or 6 with '*'), which would be posted to that node.
         EXPECT_FALSE((type == 48 || (type == 6 && record[41] == '*')) && sender >= 0 && sender <= 255) << i;
       }
       run.WriteWorkFile("MSG00004.TCH", records);
       run.WriteWorkFile("MIX00004.TCH", RandomFlags());
       run.RaiseOwnChangeFlag();
       return true;
     },
     [](InService& run) {
       // Each waiting slot (flag 1) is taken once; other flags stay as they are.
       std::string expected = RandomFlags();
       for (char& flag : expected)
         if (flag == 1) flag = 0;
       EXPECT_TRUE(test::Eventually([&] {
         run.link.line.ReceiveFor(10);
         return run.OwnQueueFlags() == expected;
       })) << "every waiting slot taken once";
     },
     ""},
    {"OwnQueueNamesASlotItsMsgFileLacks", "an own queue naming a slot its MSG file lacks",
     [](InService& run) {
       run.WriteWorkFile("MSG00004.TCH", std::string(2 * 309, '\0'));
       run.WriteWorkFile("MIX00004.TCH", "\1\1\1");
       run.RaiseOwnChangeFlag();
       return true;
     },
     [](InService& run) {
       // Damage, not a post in progress: the slot is cleared at once, named.
       EXPECT_TRUE(run.tandem.WaitForOut(" Note MSG00004.TCH slot 2 held no whole message; the slot is cleared.\n"))
           << run.tandem.Out();
       EXPECT_EQ(run.OwnQueueFlags(), std::string(3, '\0'));
     },
     ""},
    {"StrayAnswerRequest", "an answer request from a node without a queue",
     [](InService& run) {
       std::string record(309, '\0');
       record[0] = '\x35';
       record[1] = '\x01';
       record[2] = 48;  // type 48, answered with type 49
       record[4] = 7;   // from node 7, which never joined
       run.WriteWorkFile("MSG00004.TCH", record);
       run.WriteWorkFile("MIX00004.TCH", "\1");
       run.RaiseOwnChangeFlag();
       return true;
     },
     [](InService& run) {
       EXPECT_TRUE(run.tandem.WaitForOut(" Note No answer to node 7: it is not in the conference.\n"))
           << run.tandem.Out();
       EXPECT_FALSE(std::filesystem::exists(run.link.gab / "MIX00007.TCH"));
     },
     ""},
    {"LineHangsUp", "a line that hangs up",
     [](InService& run) {
       run.link.line.HangUp();
       run.link.gab.Gab({"post", "DIR", "1", "1", "while the line is down", "--to", "4"});
       return true;
     },
     [](InService& run) {
       EXPECT_TRUE(test::Eventually([&] { return run.OwnQueueFlags() == std::string(1, '\0'); }))
           << "GAB is served while the line is down";
       EXPECT_TRUE(run.tandem.WaitForOut(kLineDown));
       // The sentence for the line did not go out, and the log says so.
       EXPECT_TRUE(run.tandem.WaitForOut("while the line is down]\n")) << run.tandem.Out();
       const std::string out = run.tandem.Out();
       const std::size_t row = out.rfind('\n', out.find("while the line is down]\n")) + 1;
       EXPECT_EQ(out.substr(row + 19, 6), " Drop ") << out.substr(row);
     },
     "", 1},
};
void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class LinkFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(LinkFault, EndsOnlyWithTheReportOrLastsQuietly) {
  const FaultCase& c = GetParam();
  SCOPED_TRACE(c.name);
  InService run;
  ASSERT_TRUE(run.Linked()) << run.tandem.Out() << run.tandem.Err();
  if (!c.inflict(run)) GTEST_SKIP() << "this machine cannot make " << c.name;
  if (c.check) c.check(run);
  if (c.report.empty()) {
    ExpectItLastsAndEndsOnRequest(run, c.lineNotices > 0 ? kPastTheFirstRetry : kQuietMargin);
  } else {
    EXPECT_EQ(run.tandem.WaitForExit(), 3) << run.tandem.Out();
    EXPECT_NE(run.tandem.Out().find(c.report), std::string::npos) << run.tandem.Out();
    EXPECT_EQ(run.link.gab.Presence(4), 0);
  }
  EXPECT_EQ(test::Occurrences(run.tandem.Out(), " Line The line "), c.lineNotices) << run.tandem.Out();
  EXPECT_TRUE(run.link.program.Unchanged()) << "the program file is as it was";
}

INSTANTIATE_TEST_SUITE_P(Faults, LinkFault, ::testing::ValuesIn(kLinkFaults),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.id); });

TEST(Faults, ATcpLineThatResetsIsDownQuietlyWhileGabIsServed) {
  // The port stays held once the listener has gone: nothing else answers there.
  test::TcpPortHold hold;
  test::TcpListener listener(hold.Port());
  InService run({{"TANDEM_COM1", "tcp:127.0.0.1:" + std::to_string(hold.Port())}});
  test::TcpPeer peer(listener.Accept());
  ASSERT_EQ(peer.Read(kActivated.size()), kActivated) << run.tandem.Out() << run.tandem.Err();
  run.link.gab.Read(1);
  // Reset, and no server to come back to.
  peer.Reset();
  listener.Close();
  run.link.gab.Gab({"post", "DIR", "1", "1", "while the line is down", "--to", "4"});
  EXPECT_TRUE(test::Eventually([&] { return run.OwnQueueFlags() == std::string(1, '\0'); }));
  EXPECT_TRUE(run.tandem.WaitForOut(kLineDown)) << run.tandem.Out();
  ExpectItLastsAndEndsOnRequest(run, kPastTheFirstRetry);
  EXPECT_EQ(test::Occurrences(run.tandem.Out(), " Line The line "), 1u) << run.tandem.Out();
  // Each failed try says only when the next is due.
  EXPECT_EQ(test::Occurrences(run.tandem.Out(), " Line "),
            1 + test::Occurrences(run.tandem.Out(), " Line No line yet; next try at "))
      << run.tandem.Out();
  EXPECT_TRUE(run.link.program.Unchanged());
}

// Far more sentences for the link than its line holds, waiting in its queue
// with its change flag raised.
void QueueMoreThanTheLineHolds(const test::LinkSetup& link) {
  constexpr std::size_t kWaiting = 1000;
  std::string record(309, '\0');
  record[0] = '\x35';
  record[1] = '\x01';
  record[2] = 1;  // type 1: "From Alice: ..."
  record[4] = 1;  // from node 1
  record.replace(10, 5, "Alice");
  record.replace(41, 250, std::string(250, 'x'));
  std::string records;
  for (std::size_t i = 0; i < kWaiting; ++i) records += record;
  auto write = [&](const std::string& name, const std::string& bytes, off_t at, bool whole) {
    int fd = ::open((link.gab / name).c_str(), O_WRONLY | (whole ? O_TRUNC | O_CREAT : 0), 0644);
    ASSERT_GE(fd, 0) << name;
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size())) << name;
    ::close(fd);
  };
  write("MSG00004.TCH", records, 0, true);
  write("MIX00004.TCH", std::string(kWaiting, '\1'), 0, true);
  write("CHGIDX.TCH", "\1", 4, false);  // as a GAB node does after queueing
}

bool DeparturePosted(const test::LinkSetup& link) {
  bool departure = false;
  for (const std::string& message : link.gab.Read(1)) departure = departure || message.find("\"type\":24,") != std::string::npos;
  return departure;
}

TEST(Faults, AFarSideThatTakesNothingMoreDoesNotKeepSigtermFromEndingTheLink) {
  InService run;
  ASSERT_TRUE(run.Linked()) << run.tandem.Out() << run.tandem.Err();
  QueueMoreThanTheLineHolds(run.link);
  ASSERT_TRUE(run.tandem.WaitForOut(" Sent [From Alice: xxx"));
  ExpectQuietFor(run.tandem, kQuietMargin);
  ASSERT_NE(run.OwnQueueFlags().find('\1'), std::string::npos) << "the line took everything";
  // The end is asked for while a sentence waits for the line.
  run.tandem.Signal(SIGTERM);
  EXPECT_EQ(run.tandem.WaitForExit(), 0) << run.tandem.Out().substr(0, 500);
  EXPECT_EQ(run.link.gab.Presence(4), 0);
  EXPECT_TRUE(DeparturePosted(run.link)) << "the link's departure is posted into GAB";
  EXPECT_TRUE(run.link.program.Unchanged());
}

TEST(Faults, AFarSideThatTakesNothingMoreGivesWayToTheSysopsEsc) {
  test::LinkSetup link;
  test::PtyProcess::Options options;
  options.argv = link.Argv();
  options.environment = link.Env();
  test::PtyProcess tandem(options);
  ASSERT_TRUE(link.line.ReceiveUntil(kActivated)) << tandem.Output();
  link.gab.Read(1);
  QueueMoreThanTheLineHolds(link);
  // The far side reads the first sentence, then nothing more.
  ASSERT_TRUE(link.line.ReceiveUntil("[From Alice: xxx"));
  tandem.Write("\x1b");
  EXPECT_EQ(tandem.WaitForExit(20000), 0);
  EXPECT_EQ(link.gab.Presence(4), 0);
  EXPECT_TRUE(DeparturePosted(link));
  // What was still to be sent when ESC came was dropped.
  link.line.ReceiveFor(200);
  EXPECT_LT(test::Occurrences(link.line.Received(), "[From Alice: xxx"), 1000u) << "the line was never stuck";
}

TEST(Faults, AMegabyteOfRandomBytesWithNulsOnTheLineIsTakenAsLines) {
  InService run;
  ASSERT_TRUE(run.Linked()) << run.tandem.Out() << run.tandem.Err();
  std::string noise = RandomBytes(1 << 20, 1955);
  ASSERT_GT(test::Occurrences(noise, std::string(1, '\0')), 1000u);
  const std::string last = "the last line after the noise";
  noise += "\r" + last + "\r";
  ASSERT_TRUE(run.link.line.SendWhileReceiving(noise, [](const std::string&) { return true; }));
  // Taken up once the last line is in Alice's queue; the queues are drained
  // meanwhile, as GAB's nodes would.
  bool arrived = false;
  for (auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
       !arrived && std::chrono::steady_clock::now() < giveUp && run.tandem.Running();) {
    for (const std::string& message : run.link.gab.Read(1))
      arrived = arrived || message.find("\"text\":\"" + last + "\"") != std::string::npos;
    run.link.gab.Read(3);
    run.link.line.ReceiveFor(10);
  }
  ASSERT_TRUE(arrived) << run.tandem.Out().substr(0, 2000);
  ExpectItLastsAndEndsOnRequest(run, kQuietMargin);
  EXPECT_TRUE(run.link.program.Unchanged());
}

}  // namespace
}  // namespace tandem
