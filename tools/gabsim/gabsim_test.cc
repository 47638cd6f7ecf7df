/*
 * Runs gabsim commands in process, through Run, and checks exit codes, both output streams and the
 * exact bytes of the work files. The fixture supplies a directory, and Conference fills it with
 * three nodes, of which node 0 stays absent; most tests then post, read or list on top of that
 * state. Expected records are spelled out by offset instead of coming from the record code, so a
 * writer and a reader that share a wrong layout still fail. The last test needs no directory and
 * calls the escaping directly.
 */
#include "gabsim/gabsim.h"

#include <gtest/gtest.h>

#include <ctime>
#include <sstream>

#include "conference/work_files.h"
#include "gabsim/records_text.h"
#include "support/conference_testing.h"

namespace tandem::gabsim {
namespace {

using tandem::testing::Chars;
using tandem::testing::Hex;
using tandem::testing::WorkDir;
using tandem::testing::Zeros;

struct Result {
  int code;
  std::string out;
  std::string err;
};

// Takes the command name and its operands without a program name, the same list that main hands to
// Run. The streams are kept apart so that a test can tell a message on the error stream from
// ordinary output.
Result Gabsim(std::vector<std::string> args) {
  std::ostringstream out, err;
  int code = Run(args, out, err);
  return {code, out.str(), err.str()};
}

// The node record `gabsim join DIR 2 Alice --female --channel 7` writes,
// from the table; the time stamp (112..115) is checked on its own.
std::string AliceRecord(std::string_view stamp) {
  // Numbers are stored low byte first, so 7C 00 is 124. The widths must add up to that size: 2 +
  // 31 + 41 + 2 + 31 + 2 + 1 + 2 + 4 + 4 + 1 + 2 + 1 = 124.
  return Hex("7C 00") +                    //   0 record size 124
         Chars("Alice", 31) +              //   2 handle
         Chars("Alice", 41) +              //  33 real name
         Hex("00 00") +                    //  74
         Zeros(31) +                       //  76
         Hex("01 00") +                    // 107 gender: female
         Hex("00") +                       // 109
         Hex("00 00") +                    // 110
         std::string(stamp) +              // 112 time stamp
         Hex("07 00 00 00") +              // 116 channel 7
         Hex("01") + Hex("FF FF") + Hex("01");  // 120, 121, 123
}

// `gabsim post DIR 2 1 "hello there" --to 1` from Alice on channel 7.
const std::string kHelloRecord = Hex("35 01") +               //   0 record size 309
                                 Hex("01 00") +               //   2 type 1
                                 Hex("02 00") +               //   4 sender node 2
                                 Hex("FF FF") +               //   6 target: everyone
                                 Hex("00 00") +               //   8
                                 Chars("Alice", 31) +         //  10 sender's name
                                 Chars("hello there", 256) +  //  41 text
                                 Hex("07 00 00 00") +         // 297 channel
                                 Hex("00 00") +               // 301 minimum security
                                 Hex("FF FF") +               // 303
                                 Hex("00 00") + Hex("00 00");  // 305, 307

// The same message as kHelloRecord, as `read --json` prints it from slot 0. Fields holding FF FF
// are signed, hence the -1 values. There is no newline at the end; the comparison adds it.
const char kHelloJson[] =
    R"({"slot":0,"recordSize":309,"type":1,"senderNode":2,"targetNode":-1,"word8":0,"senderName":"Alice",)"
    R"("text":"hello there","channel":7,"minSecurity":0,"word303":-1,"word305":0,"word307":0})";

// Members are built in the order declared and destroyed in reverse, so the machine exists before
// the directory and outlives it.
class GabsimTest : public ::testing::Test {
 protected:
  // Three nodes: Bob on 1, Alice on 2.
  void Conference() {
    // ASSERT_EQ leaves by a plain return, so this helper has to return void; a failure ends the
    // helper, not the test that called it.
    ASSERT_EQ(Gabsim({"init", dir.Path(), "--nodes", "3"}).code, 0);
    ASSERT_EQ(Gabsim({"join", dir.Path(), "1", "Bob"}).code, 0);
    ASSERT_EQ(Gabsim({"join", dir.Path(), "2", "Alice", "--female", "--channel", "7"}).code, 0);
  }
  platform::FakeMachine machine;
  WorkDir dir;
};

// Numbers sit just outside their ranges: 0 and 257 nodes (256 is accepted by the init test), node
// 256 where 255 is the highest, and type 40000, beyond the 32767 of a signed 16-bit field. "4a"
// shows that digits followed by other characters are refused, and `show --female` that an option
// must belong to its command. Exit code 2, not the 1 of a missing directory, shows that arguments
// are judged before the directory "d" is looked at.
TEST_F(GabsimTest, BadArgumentsGetTheUsageLineAndExit2) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"bogus", "x"},
      {"init"},
      {"init", "d", "extra"},
      {"init", "d", "--nodes", "0"},
      {"init", "d", "--nodes", "257"},
      {"init", "d", "--nodes", "ten"},
      {"join", "d", "256", "X"},
      {"join", "d", "1"},
      {"join", "d", "1", "X", "--channel"},
      {"leave", "d", "-1"},
      {"post", "d", "1", "x", "hi"},
      {"post", "d", "1", "1", "hi", "--to", "4a"},
      {"post", "d", "1", "40000", "hi"},
      {"read", "d", "1", "--bogus"},
      {"show", "d", "1", "--female"},
  };
  for (const auto& args : cases) {
    Result r = Gabsim(args);
    EXPECT_EQ(r.code, 2) << ::testing::PrintToString(args);
    // The usage line must come last, but the reason before it is left open, so its wording can
    // change without breaking this test.
    EXPECT_TRUE(r.err.ends_with(std::string(kUsage) + "\n")) << r.err;
    EXPECT_TRUE(r.err.starts_with("gabsim: ")) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(GabsimTest, AMissingDirectoryOrFileIsSaidClearlyAndExits1) {
  // With two nodes the valid numbers are 0 and 1, so joining node 2 is the first refusal. Nobody
  // has joined yet, which is why reading node 1, or posting to it, finds no queue file; for the
  // post it is the receiver's file that is named, not the sender's.
  ASSERT_EQ(Gabsim({"init", dir.Path(), "--nodes", "2"}).code, 0);
  WorkDir empty;
  struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"init", dir / "nowhere"}, "gabsim: " + (dir / "nowhere") + ": no such directory\n"},
      {{"who", empty.Path()}, "gabsim: " + (empty / "NODEIDX2.TCH") + ": no such file (run gabsim init first)\n"},
      {{"read", dir.Path(), "1"}, "gabsim: " + (dir / "MIX00001.TCH") + ": no such file (join the node first)\n"},
      {{"post", dir.Path(), "0", "1", "x", "--to", "1"},
       "gabsim: " + (dir / "MIX00001.TCH") + ": no such file (join the node first)\n"},
      {{"join", dir.Path(), "2", "X"}, "gabsim: node 2 is not in " + dir.Path() + " (it has 2 nodes)\n"},
      {{"show", dir.Path(), "5"}, "gabsim: node 5 has no record in " + (dir / "NODEIDX.TCH") + "\n"},
  };
  for (const auto& c : cases) {
    Result r = Gabsim(c.args);
    EXPECT_EQ(r.code, 1) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.err, c.err);
  }
}

// Without --nodes there are 10 nodes. The cases share one directory, so each later init must
// replace the files of the one before: going from 10 nodes to 3 cuts NODEIDX.TCH from 1240 to 372
// bytes.
TEST_F(GabsimTest, InitWritesEmptyIndexesForTheNodes) {
  struct {
    std::vector<std::string> options;
    std::size_t nodes;
  } cases[] = {{{}, 10}, {{"--nodes", "3"}, 3}, {{"--nodes", "256"}, 256}};
  for (const auto& c : cases) {
    std::vector<std::string> args = {"init", dir.Path()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ASSERT_EQ(Gabsim(args).code, 0);
    EXPECT_EQ(dir.Read("NODEIDX.TCH"), Zeros(124 * c.nodes));
    EXPECT_EQ(dir.Read("NODEIDX2.TCH"), Zeros(c.nodes));
    EXPECT_EQ(dir.Read("CHGIDX.TCH"), Zeros(c.nodes));
  }
}

TEST_F(GabsimTest, JoinWritesTheRecordPresenceAndAnEmptyQueue) {
  // The two readings of the clock bracket the joins, since the exact second written to the record
  // cannot be known in advance.
  std::int32_t before = static_cast<std::int32_t>(std::time(nullptr));
  Conference();
  std::int32_t after = static_cast<std::int32_t>(std::time(nullptr));
  std::string index = dir.Read("NODEIDX.TCH");
  ASSERT_EQ(index.size(), 3u * 124);
  std::string alice = index.substr(2 * 124, 124);
  // The stamp is cut from the record under test and put into the expected one, so the comparison
  // covers the other 120 bytes; the stamp itself is then checked against the bracket.
  std::string stamp = alice.substr(112, 4);
  EXPECT_EQ(alice, AliceRecord(stamp));
  std::int32_t seconds = GetNumber(testing::RecordOf<NodeRecord>(alice), NodeField::kTimeStamp);
  EXPECT_GE(seconds, before);
  EXPECT_LE(seconds, after);
  // Node 0 never joined, so its slot still holds the zeros from init.
  EXPECT_EQ(index.substr(0, 124), Zeros(124));
  EXPECT_EQ(dir.Read("NODEIDX2.TCH"), Hex("00 01 01"));
  EXPECT_EQ(dir.Read("MIX00002.TCH"), "");
  EXPECT_EQ(dir.Read("MSG00002.TCH"), "");

  // Leaving clears node 1's presence byte and must not touch node 2's.
  ASSERT_EQ(Gabsim({"leave", dir.Path(), "1"}).code, 0);
  EXPECT_EQ(dir.Read("NODEIDX2.TCH"), Hex("00 00 01"));
}

// A queued message shows in three places: one byte set in the receiver's MIX file, the 309-byte
// record in its MSG file, and the receiver's byte in CHGIDX.TCH. --to picks the queue only; the
// target field inside the record stays at everyone (FF FF), as kHelloRecord expects.
TEST_F(GabsimTest, PostQueuesTheRecordForOneNode) {
  Conference();
  ASSERT_EQ(Gabsim({"post", dir.Path(), "2", "1", "hello there", "--to", "1"}).code, 0);
  EXPECT_EQ(dir.Read("MIX00001.TCH"), Hex("01"));
  EXPECT_EQ(dir.Read("MSG00001.TCH"), kHelloRecord);
  EXPECT_EQ(dir.Read("CHGIDX.TCH"), Hex("00 01 00"));
  EXPECT_EQ(dir.Read("MIX00002.TCH"), "");
}

TEST_F(GabsimTest, PostWithoutToReachesEveryPresentNodeButTheSender) {
  Conference();
  // Carol joins and leaves so that node 0 has a queue file but no presence. Her queue staying
  // empty shows that presence decides who gets the message, not the existence of a file.
  ASSERT_EQ(Gabsim({"join", dir.Path(), "0", "Carol"}).code, 0);
  ASSERT_EQ(Gabsim({"leave", dir.Path(), "0"}).code, 0);
  ASSERT_EQ(Gabsim({"post", dir.Path(), "2", "1", "hello there"}).code, 0);
  EXPECT_EQ(dir.Read("MSG00001.TCH"), kHelloRecord);
  EXPECT_EQ(dir.Read("MIX00000.TCH"), "");
  EXPECT_EQ(dir.Read("MIX00002.TCH"), "");
  EXPECT_EQ(dir.Read("CHGIDX.TCH"), Hex("00 01 00"));
}

TEST_F(GabsimTest, PostOptionsSetNameAndTargetAndCutLongTexts) {
  Conference();
  ASSERT_EQ(Gabsim({"post", dir.Path(), "1", "-7", std::string(300, 't'), "--to", "2", "--name",
                    std::string(35, 'n'), "--target", "2"})
                .code,
            0);
  // Type -7 is 65536 - 7 = 65529, or FFF9, stored as F9 FF. The 35-character name is cut to 30 and
  // the 300-character text to 255, so that the last byte of each field remains a NUL.
  std::string msg = dir.Read("MSG00002.TCH");
  EXPECT_EQ(msg.substr(2, 2), Hex("F9 FF"));
  EXPECT_EQ(msg.substr(6, 2), Hex("02 00"));
  EXPECT_EQ(msg.substr(10, 31), std::string(30, 'n') + Zeros(1));
  EXPECT_EQ(msg.substr(41, 256), std::string(255, 't') + Zeros(1));
  EXPECT_EQ(msg.substr(297, 4), Zeros(4));  // Bob's channel
}

TEST_F(GabsimTest, ReadDrainsTheQueueAndPrintsEveryField) {
  Conference();
  ASSERT_EQ(Gabsim({"post", dir.Path(), "2", "1", "hello there", "--to", "1"}).code, 0);
  // An explicitly empty --name must give an empty sender, not fall back to the node's handle. The
  // quotes and the 01 byte exercise the escaping.
  ASSERT_EQ(Gabsim({"post", dir.Path(), "2", "7", "waves \"hi\"\x01", "--to", "1", "--name", ""}).code, 0);
  Result r = Gabsim({"read", dir.Path(), "1", "--json"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, std::string(kHelloJson) + "\n" +
                       R"({"slot":1,"recordSize":309,"type":7,"senderNode":2,"targetNode":-1,"word8":0,)"
                       R"("senderName":"","text":"waves \"hi\"\u0001","channel":7,"minSecurity":0,)"
                       R"("word303":-1,"word305":0,"word307":0})"
                       "\n");
  // Reading clears the two queue bytes but does not shorten the file, and it resets the node's
  // change byte. A second read therefore prints nothing.
  EXPECT_EQ(dir.Read("MIX00001.TCH"), Zeros(2));
  EXPECT_EQ(dir.Read("CHGIDX.TCH"), Hex("00 00 00"));
  EXPECT_EQ(Gabsim({"read", dir.Path(), "1", "--json"}).out, "");

  // After the drain the next message goes into slot 0 again, not slot 2, as the plain line below
  // shows.
  ASSERT_EQ(Gabsim({"post", dir.Path(), "2", "1", "hello there", "--to", "1"}).code, 0);
  EXPECT_EQ(Gabsim({"read", dir.Path(), "1"}).out,
            "slot=0 recordSize=309 type=1 senderNode=2 targetNode=-1 word8=0 senderName=\"Alice\" "
            "text=\"hello there\" channel=7 minSecurity=0 word303=-1 word305=0 word307=0\n");
}

TEST_F(GabsimTest, WhoListsThePresentNodesAndShowOneRecord) {
  Conference();
  EXPECT_EQ(Gabsim({"who", dir.Path()}).out, "1 Bob\n2 Alice\n");
  Result shown = Gabsim({"show", dir.Path(), "2", "--json"});
  // The stamp differs on each run, so it is taken from the file: node 2's record starts at 2 * 124
  // = 248.
  std::string stamp = std::to_string(
      GetNumber(testing::RecordOf<NodeRecord>(dir.Read("NODEIDX.TCH").substr(248, 124)), NodeField::kTimeStamp));
  EXPECT_EQ(shown.out, R"({"node":2,"recordSize":124,"handle":"Alice","realName":"Alice","word74":0,"text76":"",)"
                       R"("gender":1,"byte109":0,"word110":0,"timeStamp":)" +
                           stamp + R"(,"channel":7,"byte120":1,"word121":-1,"byte123":1})" + "\n");
  // A node that never joined is still shown, with zeros and empty texts, because its slot exists
  // in the index.
  EXPECT_EQ(Gabsim({"show", dir.Path(), "0"}).out,
            "node=0 recordSize=0 handle=\"\" realName=\"\" word74=0 text76=\"\" gender=0 byte109=0 word110=0 "
            "timeStamp=0 channel=0 byte120=0 word121=0 byte123=0\n");
}

// Handles are GAB's bytes: none reaches the sysop's terminal as a control.
TEST_F(GabsimTest, WhoShowsHandlesAsSafeText) {
  // Some literals are split after a hex escape because the escape takes in all hex digits that
  // follow: \x07Eve would be read as \x07E. Quotes stay as they are in this form, while a
  // backslash is doubled so that it cannot be taken for the start of an escape.
  struct {
    std::string handle;
    std::string shown;
  } cases[] = {
      {"\x1b]0;owned\x07" "Eve", "\\u001b]0;owned\\u0007Eve"},  // an OSC title sequence
      {"Ren\xe9 \"R\" \\o/", "Ren\\u00e9 \"R\" \\\\o/"},
      {"\x9b" "2J\x7f", "\\u009b2J\\u007f"},
  };
  for (const auto& c : cases) {
    // A directory per case keeps earlier handles out of the list; the default of 10 nodes makes
    // node 3 valid.
    WorkDir fresh;
    ASSERT_EQ(Gabsim({"init", fresh.Path()}).code, 0);
    ASSERT_EQ(Gabsim({"join", fresh.Path(), "3", c.handle}).code, 0);
    EXPECT_EQ(Gabsim({"who", fresh.Path()}).out, "3 " + c.shown + "\n");
  }
}

TEST(GabsimText, JsonStringsKeepEveryByte) {
  struct {
    std::string bytes;
    std::string json;
  } cases[] = {
      {"plain text", R"("plain text")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\r\n\x1b", R"("\u000d\u000a\u001b")"},
      {"\x7f\x80\xff", R"("\u007f\u0080\u00ff")"},
      {"", R"("")"},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonString(c.bytes), c.json);
}

}  // namespace
}  // namespace tandem::gabsim
