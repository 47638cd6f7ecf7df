// Runs the built gabusers in a gabsim directory beside a watching node: the
// messages its users post, in order and field for field, that their own
// queues stay drained, and how it ends.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/process_watch.h"
#include "support/scratch_dir.h"

namespace tandem {
namespace {

using namespace std::chrono_literals;

// Both programs are taken from the build directory set at compile time, so the tests run the
// binaries just built, not installed ones.
const std::string kGabusers = TANDEM_BUILD_DIR "/gabusers";
const std::string kGabsim = TANDEM_BUILD_DIR "/gabsim";

testing::ChildResult Gabsim(const std::vector<std::string>& args) { return testing::RunChild(kGabsim, args); }

// A field of one `gabsim read --json` line, as it stands there.
std::string Field(const std::string& line, const std::string& name) {
  // The quotes and the colon are part of the key, so a search for "type" cannot stop inside a
  // longer field name.
  std::string key = "\"" + name + "\":";
  std::size_t at = line.find(key);
  // A missing field gives "?", which shows up in the failed comparison instead of stopping the
  // test.
  if (at == std::string::npos) return "?";
  at += key.size();
  if (line[at] == '"') {
    // The value ends at the first quote without a backslash before it. Escapes stay as written, so
    // an escaped quote is compared with its backslash.
    std::size_t end = at + 1;
    while (end < line.size() && !(line[end] == '"' && line[end - 1] != '\\')) ++end;
    return line.substr(at + 1, end - at - 1);
  }
  // A number runs to the next comma or closing brace: from "type":9,"senderNode":1 the field
  // "type" gives 9.
  return line.substr(at, line.find_first_of(",}", at) - at);
}

// "type sender>target name: text" for each message of the line.
std::vector<std::string> Messages(const std::string& jsonLines) {
  std::vector<std::string> messages;
  std::istringstream lines(jsonLines);
  for (std::string line; std::getline(lines, line);) {
    messages.push_back(Field(line, "type") + " " + Field(line, "senderNode") + ">" + Field(line, "targetNode") + " " +
                       Field(line, "senderName") + ": " + Field(line, "text") + " ch" + Field(line, "channel"));
  }
  return messages;
}

// An empty text leaves two spaces before the channel.
const std::vector<std::string> kArrivals = {
    "2 1>-1 Alice:  ch1",
    "2 2>-1 Bob:  ch1",
    "2 3>-1 Carol:  ch1",
};
// Dave's type 2 and type 3 both lie inside the round, so the list can follow itself; the other
// three users have their type 2 only in kArrivals. The target 7 is the watcher's node.
const std::vector<std::string> kRound = {
    "1 1>-1 Alice: Hi everyone! Is the link to the far side up yet? ch1",
    "9 2>-1 Bob: Smiling, %m waves at %y. ch1",
    "1 3>-1 Carol: Evening all. ^BThe far side^A sounds busy tonight. ch1",
    "2 4>-1 Dave:  ch1",
    "9 1>7 Alice: Gently %m pats %y%s head. ch1",
    "1 4>-1 Dave: Hello from Dave. Anyone here from FarBBS? ch1",
    "9 3>-1 Carol: With a grin, %m laughs at %h own joke. ch1",
    "37 2>-1 Bob:  ch1",
    "6 3>-1 Carol: *Greetings to FarBBS, straight through the link! ch1",
    "36 2>-1 Bob:  ch1",
    "9 1>2 Alice: Happily, %m gives %y a cheerful nod. ch1",
    "9 4>-1 Dave: Yawning, %m stretches and says %e has to go. ch1",
    "3 4>-1 Dave:  ch1",
    "1 1>-1 Alice: Quiet again. Time for tea. ch1",
};

class Gabusers : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without --nodes, init makes 10 nodes, 0 to 9, so node 7 exists. It must come before join,
    // which refuses a directory without these files.
    ASSERT_EQ(Gabsim({"init", work_}).exitCode, 0);
    ASSERT_EQ(Gabsim({"join", work_, "7", "Watcher", "--channel", "1"}).exitCode, 0);
  }
  // This runs after a failed ASSERT too, so a program still going is ended here. A test sets pid_
  // to -1 once it has dealt with its child.
  void TearDown() override { support::EndChild(pid_); }
  // Reads the watcher's queue until `count` messages are in.
  std::vector<std::string> Watch(std::size_t count) {
    std::vector<std::string> seen;
    // The deadline turns a program that posts too little into a short list instead of a hang.
    auto until = std::chrono::steady_clock::now() + 20s;
    while (seen.size() < count && std::chrono::steady_clock::now() < until) {
      // A read empties the queue, so no message is collected twice. One read can bring several, so
      // the result may be longer than count.
      for (std::string& m : Messages(Gabsim({"read", work_, "7", "--json"}).out))
        seen.push_back(std::move(m));
    }
    return seen;
  }
  testing::ScratchDir dir_;
  // Declared after dir_ because its initializer reads dir_; members are initialized in the order
  // they are declared.
  std::string work_ = dir_.Path();
  pid_t pid_ = -1;
};

TEST_F(Gabusers, PostsItsRoundsAndKeepsItsOwnQueuesDrained) {
  pid_ = support::StartProgram({kGabusers, work_, "--link", "7", "--pause", "10"});
  std::vector<std::string> expected = kArrivals;
  expected.insert(expected.end(), kRound.begin(), kRound.end());
  // The second copy checks that the round repeats unchanged: 3 + 14 + 14 = 31 messages are
  // awaited.
  expected.insert(expected.end(), kRound.begin(), kRound.end());
  std::vector<std::string> seen = Watch(expected.size());
  // The last read may already hold messages of a third round, which are cut off. Taking the
  // minimum keeps a short list short, so it is not padded with empty strings.
  seen.resize(std::min(seen.size(), expected.size()));
  EXPECT_EQ(seen, expected);

  ASSERT_EQ(kill(pid_, SIGTERM), 0);
  std::optional<int> status = support::WaitForExit(pid_, 10s);
  ASSERT_TRUE(status);
  pid_ = -1;
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  // The users have left; each queue was drained after every step, so its
  // slots were reused and nothing waits in it.
  EXPECT_EQ(Gabsim({"who", work_}).out, "7 Watcher\n");
  for (const char* node : {"1", "2", "3", "4"}) {
    SCOPED_TRACE(node);
    // The index has one byte a slot, so a size of at most 2 means that no third slot was ever
    // needed.
    EXPECT_LE(std::filesystem::file_size(dir_ / ("MIX0000" + std::string(node) + ".TCH")), 2u);
    EXPECT_EQ(Gabsim({"read", work_, node}).out, "");
  }
}

TEST_F(Gabusers, EndsWhenItsParentDies) {
  // The shell starts gabusers in the background, writes its process id to the file and waits. That
  // makes the shell, not the test, the parent that dies.
  std::string script = "\"$0\" \"$1\" --pause 10 & echo $! > \"$2\"; wait";
  pid_ = support::StartProgram({"/bin/sh", "-c", script, kGabusers, work_, dir_ / "gabusers.pid"});
  std::optional<std::string> pidText = support::WaitForLine(dir_ / "gabusers.pid", 5s);
  ASSERT_TRUE(pidText);
  pid_t gabusers = std::stoi(*pidText);
  // A first message proves that gabusers is at work before its parent ends; otherwise a failed
  // start would pass for a proper end.
  ASSERT_FALSE(Watch(1).empty());
  support::EndChild(pid_);
  pid_ = -1;
  EXPECT_TRUE(support::WaitUntilGone(gabusers, 10s));
  // gabusers is no child of the test and TearDown does not know its id, so a survivor is killed
  // here.
  if (!support::ProcessGone(gabusers)) kill(gabusers, SIGKILL);
}

TEST_F(Gabusers, BadArgumentsAndAMissingDirectory) {
  struct {
    std::vector<std::string> args;
    int exitCode;
  } kCases[] = {
      {{}, 2},
      {{work_, "--link"}, 2},
      {{work_, "--link", "256"}, 2},
      {{work_, "--pause", "soon"}, 2},
      {{work_, "--bogus"}, 2},
      {{work_, work_}, 2},
      {{dir_ / "absent"}, 1},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> argv = {kGabusers};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(argv.back());
    pid_ = support::StartProgram(argv);
    std::optional<int> status = support::WaitForExit(pid_, 5s);
    // No status within the five seconds means the program accepted the arguments and kept running.
    ASSERT_TRUE(status);
    pid_ = -1;
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == c.exitCode) << *status;
  }
  // None of the refused starts left a user present in the directory.
  EXPECT_EQ(Gabsim({"who", work_}).out, "7 Watcher\n");
}

}  // namespace
}  // namespace tandem
