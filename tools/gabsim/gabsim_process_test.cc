// The gabsim command as scripts run it: each step its own process.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "conference/testing.h"

namespace tandem::gabsim {
namespace {

struct Result {
  int code;
  std::string out;
  std::string err;
};

// Runs the built gabsim with the arguments; stdout and stderr go to files
// of the work directory so neither pipe can fill up.
Result RunGabsim(const testing::WorkDir& scratch, std::vector<std::string> args) {
  std::string program = TANDEM_BUILD_DIR "/gabsim";
  std::vector<char*> argv{program.data()};
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::string out = scratch / "out", err = scratch / "err";
  pid_t pid = ::fork();
  if (pid == 0) {
    if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr)) ::_exit(126);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, scratch.Read("out"), scratch.Read("err")};
}

TEST(GabsimProcess, ReadPrintsExactlyWhatAnotherProcessQueued) {
  testing::WorkDir dir, scratch;
  std::string d = dir.Path();
  ASSERT_EQ(RunGabsim(scratch, {"init", d, "--nodes", "4"}).code, 0);
  ASSERT_EQ(RunGabsim(scratch, {"join", d, "3", "Dora", "--female"}).code, 0);
  ASSERT_EQ(RunGabsim(scratch, {"join", d, "1", "Ed", "--channel", "2"}).code, 0);
  ASSERT_EQ(RunGabsim(scratch, {"post", d, "1", "9", "%m waves at %y", "--target", "3"}).code, 0);
  ASSERT_EQ(RunGabsim(scratch, {"post", d, "1", "1", "caf\xe9", "--to", "3", "--name", "E."}).code, 0);
  Result read = RunGabsim(scratch, {"read", d, "3", "--json"});
  EXPECT_EQ(read.code, 0);
  EXPECT_EQ(read.err, "");
  EXPECT_EQ(read.out,
            R"({"slot":0,"recordSize":309,"type":9,"senderNode":1,"targetNode":3,"word8":0,"senderName":"Ed",)"
            R"("text":"%m waves at %y","channel":2,"minSecurity":0,"word303":-1,"word305":0,"word307":0})"
            "\n"
            R"({"slot":1,"recordSize":309,"type":1,"senderNode":1,"targetNode":-1,"word8":0,"senderName":"E.",)"
            R"("text":"caf\u00e9","channel":2,"minSecurity":0,"word303":-1,"word305":0,"word307":0})"
            "\n");
  EXPECT_EQ(RunGabsim(scratch, {"who", d}).out, "1 Ed\n3 Dora\n");
}

TEST(GabsimProcess, ExitCodesOfTheCommand) {
  testing::WorkDir scratch;
  Result usage = RunGabsim(scratch, {"post"});
  EXPECT_EQ(usage.code, 2);
  EXPECT_NE(usage.err.find("usage: gabsim init DIR"), std::string::npos);
  EXPECT_EQ(RunGabsim(scratch, {"who", scratch / "absent"}).code, 1);
  EXPECT_EQ(RunGabsim(scratch, {"--help"}).code, 0);
}

}  // namespace
}  // namespace tandem::gabsim
