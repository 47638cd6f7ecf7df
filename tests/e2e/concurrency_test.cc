// Many writers at once on one work directory: 16 node processes (gabsim,
// each in a process of its own) post to the real tandem while its far side
// sends lines and every node drains its own queue; then two tandems on two
// nodes of the directory, each linked to a line of its own. Every message
// arrives exactly once in each queue it was meant for, none lost or doubled.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "gabsim/gabsim.h"
#include "platform/services.h"
#include "platform/system/clock_linux.h"
#include "platform/system/files_linux.h"
#include "support/link_setup.h"
#include "support/tandem_program.h"

namespace tandem {
namespace {

using test::kActivated;

struct Shape {
  const char* name;
  int tandems;   // on nodes 17 and 18, each with its own line
  int nodes;     // gabsim nodes 1 .. nodes
  int messages;  // each node posts this many to every tandem
  int farLines;  // each far side sends this many
};

// The sizes are the full ones: a run takes seconds on a few cores.
const Shape kShapes[] = {
    {"OneTandem", 1, 16, 1000, 1000},
    {"TwoTandems", 2, 16, 1000, 1000},
};

constexpr int kFirstTandemNode = 17;
constexpr int kGiveUpSeconds = 240;

std::string NodeName(int node) { return (node < 10 ? "N0" : "N") + std::to_string(node); }
std::string FarName(int tandem) { return std::string("Far ") + static_cast<char>('A' + tandem); }
std::string NodeMessage(int node, int k) { return NodeName(node) + " m" + std::to_string(k); }
std::string FarLine(int tandem, int k) { return "far " + std::string(1, static_cast<char>('A' + tandem)) + " line " + std::to_string(k); }

// One GAB node in a process of its own: posts its messages to every tandem
// and drains its own queue now and then, until it has posted everything
// and received every far line; what it read goes to `received`.
[[noreturn]] void RunNode(const std::string& dir, int node, const Shape& shape, const std::string& received) {
  platform::LinuxFiles files;
  platform::LinuxClock clock;
  platform::Install({.files = &files, .clock = &clock});
  std::ofstream log(received, std::ios::binary);
  std::ostringstream ignored;
  const std::string self = std::to_string(node);
  int posted = 0, farLines = 0;
  auto drain = [&] {
    std::ostringstream out;
    if (gabsim::Run({"read", dir, self, "--json"}, out, ignored) != 0) ::_exit(1);
    log << out.str();
    farLines += static_cast<int>(test::Occurrences(out.str(), "\"type\":23,"));
  };
  auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(kGiveUpSeconds);
  while (posted < shape.messages || farLines < shape.farLines * shape.tandems) {
    if (std::chrono::steady_clock::now() > giveUp) ::_exit(2);
    if (posted < shape.messages) {
      ++posted;
      for (int t = 0; t < shape.tandems; ++t) {
        if (gabsim::Run({"post", dir, self, "1", NodeMessage(node, posted), "--to", std::to_string(kFirstTandemNode + t)},
                        ignored, ignored) != 0) {
          ::_exit(1);
        }
      }
      if (posted % 25 == 0) drain();
    } else {
      drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  drain();
  log.close();
  ::_exit(log ? 0 : 1);
}

// Counts the lines ('\r'-ended) a far end received, as they come.
struct Tally {
  void Take(const std::string& received) {
    for (std::size_t end; (end = received.find('\r', at)) != std::string::npos; at = end + 1)
      ++counts[received.substr(at, end - at)];
  }
  std::size_t at = 0;
  std::map<std::string, int> counts;
};

void PrintTo(const Shape& shape, std::ostream* out) { *out << shape.name; }

class Concurrency : public ::testing::TestWithParam<Shape> {};

TEST_P(Concurrency, EveryMessageArrivesExactlyOnceInEachQueue) {
  const Shape& shape = GetParam();
  test::GabDirectory gab(20);
  for (int node = 1; node <= shape.nodes; ++node) gab.Gab({"join", "DIR", std::to_string(node), NodeName(node)});

  struct Link {
    Link(const test::GabDirectory& gab, int t)
        : program([](LinkConfigRecord& c) { c.MaxNodes = 20; }),
          tandem({program.Path(), "1", FarName(t), gab.Path(), std::to_string(kFirstTandemNode + t)},
                 {{"TANDEM_COM1", line.LinePath()}}) {}
    test::FarEnd line;
    test::TandemProgram program;
    test::ServiceProcess tandem;
    Tally tally;
  };
  std::vector<std::unique_ptr<Link>> links;
  for (int t = 0; t < shape.tandems; ++t) {
    links.push_back(std::make_unique<Link>(gab, t));
    ASSERT_TRUE(links.back()->line.ReceiveUntil(kActivated)) << links.back()->tandem.Out();
  }
  for (int node = 1; node <= shape.nodes; ++node) gab.Read(node);

  testing::ScratchDir received;
  std::vector<pid_t> nodes;
  for (int node = 1; node <= shape.nodes; ++node) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) RunNode(gab.Path(), node, shape, received / std::to_string(node));
    nodes.push_back(pid);
  }

  // The far sides send their lines and read what comes, until every
  // node's messages (and the other tandem's far lines) are out on each line.
  std::vector<std::pair<test::FarEnd*, std::string>> sends;
  for (int t = 0; t < shape.tandems; ++t) {
    std::string lines;
    for (int k = 1; k <= shape.farLines; ++k) lines += FarLine(t, k) + "\r";
    sends.emplace_back(&links[t]->line, lines);
  }
  const std::size_t expectedPerLine =
      static_cast<std::size_t>(shape.nodes * shape.messages + (shape.tandems - 1) * shape.farLines);
  auto everythingOut = [&] {
    for (const auto& link : links) {
      link->tally.Take(link->line.Received());
      std::size_t relayed = 0;
      for (const auto& [line, count] : link->tally.counts)
        if (line.rfind("[From ", 0) == 0 || line.rfind("[(", 0) == 0) relayed += static_cast<std::size_t>(count);
      if (relayed < expectedPerLine) return false;
    }
    return true;
  };
  EXPECT_TRUE(test::Exchange(sends, everythingOut));

  for (pid_t pid : nodes) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "node process " << pid << " status " << status;
  }

  // Each line: every node's messages and the other tandem's far lines, once.
  for (int t = 0; t < shape.tandems; ++t) {
    SCOPED_TRACE(FarName(t));
    const std::map<std::string, int>& counts = links[t]->tally.counts;
    std::size_t missing = 0, doubled = 0, relayed = 0;
    auto expectOnce = [&](const std::string& line) {
      auto found = counts.find(line);
      int count = found == counts.end() ? 0 : found->second;
      missing += count == 0;
      doubled += count > 1;
    };
    for (int node = 1; node <= shape.nodes; ++node)
      for (int k = 1; k <= shape.messages; ++k) expectOnce("[From " + NodeName(node) + ": " + NodeMessage(node, k) + "]");
    for (int other = 0; other < shape.tandems; ++other) {
      if (other == t) continue;
      for (int k = 1; k <= shape.farLines; ++k) expectOnce("[(" + FarName(other) + "): " + FarLine(other, k) + "]");
    }
    for (const auto& [line, count] : counts)
      if (line.rfind("[From ", 0) == 0 || line.rfind("[(", 0) == 0) relayed += static_cast<std::size_t>(count);
    EXPECT_EQ(missing, 0u);
    EXPECT_EQ(doubled, 0u);
    EXPECT_EQ(relayed, expectedPerLine) << "nothing else relayed";
  }

  // Each node's queue: every tandem's far lines, once.
  static const std::regex kPosted(R"re("type":23,"senderNode":(\d+),.*"senderName":"([^"]*)","text":"([^"]*)")re");
  for (int node = 1; node <= shape.nodes; ++node) {
    SCOPED_TRACE(NodeName(node));
    std::map<std::string, int> counts;
    std::istringstream lines(testing::ReadFileBytes(received / std::to_string(node)));
    for (std::string line; std::getline(lines, line);) {
      std::smatch match;
      if (!std::regex_search(line, match, kPosted)) continue;
      const int tandem = std::stoi(match[1]) - kFirstTandemNode;
      EXPECT_EQ(match[2], FarName(tandem));
      ++counts[match[3]];
    }
    std::size_t missing = 0, doubled = 0;
    for (int t = 0; t < shape.tandems; ++t) {
      for (int k = 1; k <= shape.farLines; ++k) {
        int count = counts[FarLine(t, k)];
        missing += count == 0;
        doubled += count > 1;
      }
    }
    EXPECT_EQ(missing, 0u);
    EXPECT_EQ(doubled, 0u);
    EXPECT_EQ(counts.size(), static_cast<std::size_t>(shape.tandems * shape.farLines)) << "nothing else posted";
  }

  for (const auto& link : links) {
    link->tandem.Signal(SIGTERM);
    EXPECT_EQ(link->tandem.WaitForExit(), 0) << link->tandem.Out().substr(0, 2000);
  }
}

INSTANTIATE_TEST_SUITE_P(Links, Concurrency, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<Shape>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tandem
