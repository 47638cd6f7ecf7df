// The gabsim command as scripts run it: each step its own process.
#include <gtest/gtest.h>

#include <fcntl.h>

#include "support/child_process.h"
#include "support/gabsim_processes.h"

namespace tandem::gabsim {
namespace {

ProcessResult RunGabsim(const testing::WorkDir& scratch, std::vector<std::string> args) {
  return RunGabsimProcess(scratch, std::move(args));
}

TEST(GabsimProcess, ReadPrintsExactlyWhatAnotherProcessQueued) {
  testing::WorkDir dir, scratch;
  std::string d = dir.Path();
  // Four nodes are 0 to 3, so node 3 is the last one that can join.
  ASSERT_EQ(RunGabsim(scratch, {"init", d, "--nodes", "4"}).code, 0);
  ASSERT_EQ(RunGabsim(scratch, {"join", d, "3", "Dora", "--female"}).code, 0);
  ASSERT_EQ(RunGabsim(scratch, {"join", d, "1", "Ed", "--channel", "2"}).code, 0);
  // Without --to this goes to the present nodes, node 3 among them; --target only sets the
  // targetNode seen in the output.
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
  // The list follows node numbers, not the order of joining: Dora joined first but stands second.
  EXPECT_EQ(RunGabsim(scratch, {"who", d}).out, "1 Ed\n3 Dora\n");
}

TEST(GabsimProcess, ExitCodesOfTheCommand) {
  testing::WorkDir scratch;
  // The command is known but has none of its four arguments, so the usage line must follow the
  // message.
  ProcessResult usage = RunGabsim(scratch, {"post"});
  EXPECT_EQ(usage.code, 2);
  EXPECT_NE(usage.err.find("usage: gabsim init DIR"), std::string::npos);
  EXPECT_EQ(RunGabsim(scratch, {"who", scratch / "absent"}).code, 1);
  EXPECT_EQ(RunGabsim(scratch, {"--help"}).code, 0);
}

// A user record as GAB's user file holds it, laid out by hand: 2048 bytes,
// texts 1, 2, 3 of personal action k at 146, 207, 268 plus 196·k (61 bytes,
// NUL-ended), the handle in the first 31 bytes, all else zero.
std::string UserBytes(const std::string& handle, const std::vector<std::pair<std::size_t, std::string>>& texts) {
  std::string record(2048, '\0');
  record.replace(0, handle.size(), handle);
  // Each replacement is as long as what it overwrites, so the record stays at 2048 bytes and the
  // zeros after a text end it.
  for (const auto& [at, text] : texts) record.replace(at, text.size(), text);
  return record;
}

TEST(GabsimProcess, UsersAddWritesGabsUserRecordsThatActfixPatches) {
  testing::WorkDir dir, scratch;
  const std::string d = dir.Path();
  // The empty first text holds its place, so "waves" lands in text 2 at 207 and the bytes at 146
  // stay zero.
  ASSERT_EQ(RunGabsim(scratch, {"users", "add", d, "Alice", "", "waves", "waves at %y"}).out, "user 1\n");
  const std::string sixty(60, 's');
  std::vector<std::string> twelve = {"users", "add", d, "Bob"};
  for (int n = 1; n <= 11; ++n) twelve.push_back("t" + std::to_string(n));
  // The twelfth text has 63 characters. Its field holds 60 and the ending NUL, so "cut" must be
  // dropped.
  twelve.push_back(sixty + "cut");
  ASSERT_EQ(RunGabsim(scratch, twelve).out, "user 2\n");
  const std::string alice = UserBytes("Alice", {{207, "waves"}, {268, "waves at %y"}});
  // k counts from 0 here: t5 is text 2 of the second action, at 207 + 196 = 403, and the twelfth
  // text is at 268 + 3 * 196 = 856.
  const std::string bob = UserBytes("Bob", {{146, "t1"}, {207, "t2"}, {268, "t3"}, {342, "t4"}, {403, "t5"},
                                             {464, "t6"}, {538, "t7"}, {599, "t8"}, {660, "t9"}, {734, "t10"},
                                             {795, "t11"}, {856, sixty}});
  // Comparing the whole file also shows that Bob's record was appended right after Alice's and
  // left hers unchanged.
  EXPECT_EQ(dir.Read("USERS.GAB"), alice + bob);
  EXPECT_EQ(RunGabsim(scratch, {"users", "list", d}).out,
            "user=1 handle=\"Alice\" action1.text2=\"waves\" action1.text3=\"waves at %y\"\n"
            "user=2 handle=\"Bob\" action1.text1=\"t1\" action1.text2=\"t2\" action1.text3=\"t3\" "
            "action2.text1=\"t4\" action2.text2=\"t5\" action2.text3=\"t6\" action3.text1=\"t7\" "
            "action3.text2=\"t8\" action3.text3=\"t9\" action4.text1=\"t10\" action4.text2=\"t11\" "
            "action4.text3=\"" + sixty + "\"\n");

  // ACTFIX in that directory gives Alice's texts the token.
  testing::ChildResult fixed = testing::RunChild("/bin/sh", {"-c", "cd \"$0\" && exec \"$1\"", d, TANDEM_BUILD_DIR "/actfix"});
  EXPECT_EQ(fixed.exitCode, 0);
  const std::string listed = RunGabsim(scratch, {"users", "list", d}).out;
  // Compares only Alice's line, with its line end. Her first text was empty and now holds the
  // note; the other two have %m put in front.
  EXPECT_EQ(listed.substr(0, listed.find('\n') + 1),
            "user=1 handle=\"Alice\" action1.text1=\"^p^INOTE:^A^n  This action has had the %m token added to it!\" "
            "action1.text2=\"%mwaves\" action1.text3=\"%mwaves at %y\"\n");
}

TEST(GabsimProcess, UsersRefusesBadArgumentsMissingAndLockedFiles) {
  testing::WorkDir dir, scratch;
  const std::string d = dir.Path();
  std::vector<std::string> thirteen = {"users", "add", d, "Carol"};
  // Thirteen texts with DIR and HANDLE make 15 arguments, one more than allowed.
  for (int n = 1; n <= 13; ++n) thirteen.push_back("t");
  ProcessResult tooMany = RunGabsim(scratch, thirteen);
  EXPECT_EQ(tooMany.code, 2);
  EXPECT_TRUE(tooMany.err.starts_with("gabsim: users add takes 2 to 14 argument(s)\n")) << tooMany.err;
  // An unknown verb and a missing one are both bad arguments, not missing files.
  EXPECT_EQ(RunGabsim(scratch, {"users", "remove", d}).code, 2);
  EXPECT_EQ(RunGabsim(scratch, {"users"}).code, 2);
  ProcessResult missing = RunGabsim(scratch, {"users", "list", d});
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.err, "gabsim: " + d + "USERS.GAB: cannot be opened (run-time error 2)\n");
  // Listing must not create the file it failed to find.
  EXPECT_FALSE(dir.Exists("USERS.GAB"));

  // While ACTFIX holds the file, no user is added.
  ASSERT_EQ(RunGabsim(scratch, {"users", "add", d, "Dave"}).code, 0);
  const std::string before = dir.Read("USERS.GAB");
  int fd = ::open((dir / "USERS.GAB").c_str(), O_RDWR);
  struct flock whole = {};
  // l_start and l_len stay zero, which locks from the first byte to the end of the file, however
  // long it grows.
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  // This kind of lock belongs to the open descriptor, so it holds until fd is closed; the add must
  // therefore run before that.
  ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &whole), 0);
  ProcessResult locked = RunGabsim(scratch, {"users", "add", d, "Eve"});
  ::close(fd);
  EXPECT_EQ(locked.code, 1);
  EXPECT_EQ(locked.err, "gabsim: " + d + "USERS.GAB: locked by another program (actfix or a GAB node)\n");
  // The refused add must leave the file byte for byte as it was, with no partial record at its
  // end.
  EXPECT_EQ(dir.Read("USERS.GAB"), before);
}

}  // namespace
}  // namespace tandem::gabsim
