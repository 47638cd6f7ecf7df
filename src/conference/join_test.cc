/*
 * Runs the joining, renaming and leaving steps on a scratch conference and compares the bytes left
 * in GAB's files, the posts the other nodes read and the console output. The fixture has nodes 1
 * and 3 present and gives node 7 leftover queue files, so that a join has something to empty. Its
 * Join helper keeps the start-up's order: the node number is validated from the arguments first
 * and only then used by JoinConference.
 */
#include "conference/join.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "conference/post.h"
#include "conference/unix_time.h"
#include "link/command_line.h"
#include "platform/system/run_time_error.h"
#include "support/link_node.h"

namespace tandem {
namespace {

using testing::Chars;
using testing::Hex;
using testing::Zeros;

// The link's NodeRecord from the table: handle and real name as given,
// channel 1 (the node's settings), the time stamp as its four bytes.
std::string LinkRecord(std::string_view handle, std::string_view realName, std::int32_t stamp) {
  std::string stampBytes;
  // Lowest byte first, as the record stores it: 0x01020304 becomes 04 03 02 01.
  for (int i = 0; i < 4; ++i) stampBytes += static_cast<char>((static_cast<std::uint32_t>(stamp) >> (8 * i)) & 0xFF);
  // The widths add up to the record size: 2 + 31 + 41 + 2 + 31 + 2 + 1 + 2 + 4 + 4 + 4 = 124,
  // which is 7C 00 with the low byte first. A text field of 31 holds 30 characters and a NUL.
  return Hex("7C 00") +                          //   0 record size 124
         Chars(handle, 31) +                     //   2 handle
         Chars(realName, 41) +                   //  33 real name
         Hex("00 00") +                          //  74
         Chars("Tandem v2.00 link", 31) +        //  76 our text
         Hex("00 00") +                          // 107 gender 0
         Hex("00") +                             // 109
         Hex("00 00") +                          // 110
         stampBytes +                            // 112 time stamp
         Hex("01 00 00 00") +                    // 116 channel
         Hex("01") + Hex("FF FF") + Hex("01");   // 120, 121, 123
}

// A post of the link's own (name "Tandem v2.00") as gabsim shows it.
std::string OwnPostJson(int slot, int type, std::string_view text) {
  // Sender node 7, channel 1 and minimum security 20 are fixed here, so the helper fits only posts
  // made under this fixture's settings. The slot is the message's place in the reader's queue,
  // counted from 0.
  return R"({"slot":)" + std::to_string(slot) + R"(,"recordSize":309,"type":)" + std::to_string(type) +
         R"(,"senderNode":7,"targetNode":-1,"word8":0,"senderName":"Tandem v2.00","text":")" + std::string(text) +
         R"(","channel":1,"minSecurity":20,"word303":-1,"word305":0,"word307":0})" + "\n";
}

class JoinTest : public ::testing::Test {
 protected:
  JoinTest() : node(7) {
    node.machine.clock.now = {2024, 3, 5, 14, 30, 15, 0};
    node.Conference();  // Alice 1, Bob 3
    node.Gab({"leave", "DIR", "7"});
    // Two index entries and 618 bytes, which is two message records of 309, stand for an earlier
    // user's unread messages.
    node.dir.Write("MIX00007.TCH", Hex("01 01"));
    node.dir.Write("MSG00007.TCH", std::string(618, 'm'));
    node.values.nodeNumber = 0;  // the start-up sets it from the command line
  }
  // The start-up's steps: the node validated, then handed to the joining.
  void Join() {
    node.values.nodeNumber = ValidateNode(arguments);
    JoinConference(node.view, node.link.departureOwed);
  }
  // Must stay declared before the arguments, whose initialiser reads the scratch directory's path
  // from it.
  testing::LinkNode node;
  // The command line, naming node 7.
  Arguments arguments{"1", "Harbor BBS", node.dir.Path(), "7"};
};

TEST_F(JoinTest, JoiningEmptiesTheQueueMarksPresenceWritesTheRecordAndAnnounces) {
  Join();
  EXPECT_EQ(node.values.nodeNumber, 7);
  EXPECT_EQ(node.machine.console.out, "Logging onto GAB as node 7\n");
  EXPECT_EQ(node.dir.Read("MIX00007.TCH"), "");
  EXPECT_EQ(node.dir.Read("MSG00007.TCH"), "");
  EXPECT_EQ(node.dir.Read("NODEIDX2.TCH")[7], 1);
  // Each node's record sits at its number times the record size, so node 7's begins at 7 * 124 =
  // 868.
  EXPECT_EQ(node.dir.Read("NODEIDX.TCH").substr(7 * 124, 124), LinkRecord("ZEDLink v2.00", "ZEDLink", UnixTimeNow()));
  EXPECT_EQ(node.Gab({"read", "DIR", "1", "--json"}), OwnPostJson(0, 2, ""));
  EXPECT_EQ(node.Gab({"read", "DIR", "3", "--json"}), OwnPostJson(0, 2, ""));
  EXPECT_TRUE(node.machine.fossil.initialised);
  EXPECT_EQ(node.machine.fossil.ports, std::vector<std::uint16_t>{0});
  // An ASSERT rather than an EXPECT, because back() on an empty list is undefined and the test has
  // to stop here.
  ASSERT_FALSE(node.machine.clock.pauses.empty());
  EXPECT_EQ(node.machine.clock.pauses.back(), 900u);
}

TEST_F(JoinTest, TheStepsComeInTheirOrder) {
  // The spy has to be in place before Join, or the first creates would be missing from the log.
  testing::SpyFiles spy;
  node.UseFiles(spy);
  Join();
  std::vector<std::string> opens;
  for (const std::string& entry : spy.log) {
    if (entry.find(" open ") != std::string::npos || entry.find(" create ") != std::string::npos) opens.push_back(entry);
  }
  // The second open of NODEIDX2.TCH belongs to the arrival post, which looks up who is present.
  // Nodes 1 and 3 then follow in ascending order, each with its index, its messages and last the
  // change flags.
  EXPECT_EQ(opens, (std::vector<std::string>{
                       "MSG00007.TCH create 309", "MIX00007.TCH create 1", "NODEIDX2.TCH open 1",
                       "NODEIDX.TCH open 124", "NODEIDX2.TCH open 1", "MIX00001.TCH open 1", "MSG00001.TCH open 309",
                       "CHGIDX.TCH open 1", "MIX00003.TCH open 1", "MSG00003.TCH open 309", "CHGIDX.TCH open 1"}));
  // The lock covers just node 7's record, 124 bytes from 868, and is held across the seek and the
  // write.
  EXPECT_EQ(spy.Of("NODEIDX.TCH"),
            (std::vector<std::string>{"NODEIDX.TCH open 124", "NODEIDX.TCH lock 868+124", "NODEIDX.TCH seek 7",
                                      "NODEIDX.TCH write", "NODEIDX.TCH unlock 868+124", "NODEIDX.TCH close"}));
}

// The link hands the conference its way to standard error: a file of GAB's
// refused as a symbolic link is named there, and the joining ends with error 5.
TEST_F(JoinTest, ARefusedFileIsNamedOnStandardErrorThroughTheLink) {
  testing::ScratchDir elsewhere;
  // Ten zero bytes, as long as the presence index of this conference, so a presence byte written
  // through the symbolic link at offset 7 would show.
  const std::string victim = elsewhere.Write("victim", Zeros(10));
  // The name has to be free first, as create_symlink fails on an existing one.
  std::filesystem::remove(node.dir / "NODEIDX2.TCH");
  std::filesystem::create_symlink(victim, node.dir / "NODEIDX2.TCH");
  EXPECT_EQ(testing::ErrorOf([&] { Join(); }), 5);
  EXPECT_EQ(node.machine.console.err, "tandem: " + (node.dir / "NODEIDX2.TCH") +
                                          " is a symbolic link; GAB's files are used only as themselves\n");
  EXPECT_EQ(testing::ReadFileBytes(victim), Zeros(10));
}

TEST_F(JoinTest, AnInvalidNodeEndsTheProgramBeforeAnyFileIsTouched) {
  // One above the highest node number, 255.
  arguments = {"1", "Harbor BBS", node.dir.Path(), "256"};
  std::string presence = node.dir.Read("NODEIDX2.TCH");
  EXPECT_THROW(Join(), ProgramEnd);
  EXPECT_EQ(node.dir.Read("NODEIDX2.TCH"), presence);
  // Emptying the queue is the first step that touches files, so the two old entries prove that the
  // joining never began.
  EXPECT_EQ(node.dir.Read("MIX00007.TCH"), Hex("01 01"));
}

TEST_F(JoinTest, BecomingTheLinkRewritesTheRecordAndPostsType22) {
  Join();
  // Reading takes the arrival out of node 1's queue, so the next post is found in slot 0 below.
  node.Gab({"read", "DIR", "1"});
  // Thirty characters fill the handle field up to its closing NUL.
  node.values.linkedBbsName = Text(std::string(30, 'K'));
  node.machine.clock.now.second = 45;
  BecomeLink(node.view);
  EXPECT_EQ(node.dir.Read("NODEIDX.TCH").substr(7 * 124, 124), LinkRecord(std::string(30, 'K'), "Tandem", UnixTimeNow()));
  EXPECT_EQ(node.Gab({"read", "DIR", "1", "--json"}), OwnPostJson(0, 22, std::string(30, 'K')));
}

TEST_F(JoinTest, LeavingClearsOnlyThePresenceByte) {
  Join();
  BecomeLink(node.view);
  PostToAll(node.view, MessageType::kLinkGone, kTandemSenderName, "");
  // Taken before the release, to show that the record itself outlives it.
  std::string record = node.dir.Read("NODEIDX.TCH").substr(7 * 124, 124);
  ReleaseNode(node.view);
  // Nodes 1 and 3 stay present; just the byte at offset 7 has gone back to 00.
  EXPECT_EQ(node.dir.Read("NODEIDX2.TCH"), Hex("00 01 00 01 00 00 00 00 00 00"));
  EXPECT_EQ(node.dir.Read("NODEIDX.TCH").substr(7 * 124, 124), record);
  // Node 3 has read nothing so far, so all three posts are still queued in the order they were
  // made.
  EXPECT_EQ(node.Gab({"read", "DIR", "3", "--json"}),
            OwnPostJson(0, 2, "") + OwnPostJson(1, 22, "Harbor BBS") + OwnPostJson(2, 24, ""));
}

}  // namespace
}  // namespace tandem
