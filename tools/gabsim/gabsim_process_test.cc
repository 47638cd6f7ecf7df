// The gabsim command as scripts run it: each step its own process.
#include <gtest/gtest.h>

#include "support/gabsim_processes.h"

namespace tandem::gabsim {
namespace {

ProcessResult RunGabsim(const testing::WorkDir& scratch, std::vector<std::string> args) {
  return RunGabsimProcess(scratch, std::move(args));
}

TEST(GabsimProcess, ReadPrintsExactlyWhatAnotherProcessQueued) {
  testing::WorkDir dir, scratch;
  std::string d = dir.Path();
  ASSERT_EQ(RunGabsim(scratch, {"init", d, "--nodes", "4"}).code, 0);
  ASSERT_EQ(RunGabsim(scratch, {"join", d, "3", "Dora", "--female"}).code, 0);
  ASSERT_EQ(RunGabsim(scratch, {"join", d, "1", "Ed", "--channel", "2"}).code, 0);
  ASSERT_EQ(RunGabsim(scratch, {"post", d, "1", "9", "%m waves at %y", "--target", "3"}).code, 0);
  ASSERT_EQ(RunGabsim(scratch, {"post", d, "1", "1", "caf\xe9", "--to", "3", "--name", "E."}).code, 0);
  ProcessResult read = RunGabsim(scratch, {"read", d, "3", "--json"});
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
  ProcessResult usage = RunGabsim(scratch, {"post"});
  EXPECT_EQ(usage.code, 2);
  EXPECT_NE(usage.err.find("usage: gabsim init DIR"), std::string::npos);
  EXPECT_EQ(RunGabsim(scratch, {"who", scratch / "absent"}).code, 1);
  EXPECT_EQ(RunGabsim(scratch, {"--help"}).code, 0);
}

}  // namespace
}  // namespace tandem::gabsim
