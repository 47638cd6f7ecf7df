/*
 * Feeds hand-built message records to the renderer on a simulated node and compares what comes
 * out: the bytes on the line, the tags, and the files written to other nodes' queues. The fixture
 * sets up a conference once for each test, and its Sent helper runs one record through
 * RenderMessage, leaving the tags of that call for the test to collect. Later tests call the token
 * expander and the node lookups directly, or swap in a recording file service to prove that no
 * file was touched. The last test builds its own nodes, because each of its cases needs a
 * differently damaged conference.
 */
#include "conference/render.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "platform/system/run_time_error.h"
#include "support/link_node.h"

namespace tandem {
namespace {

using testing::Chars;
using testing::Hex;
using testing::Zeros;

// Builds a record as a node would post it. Names are cut to 30 characters and texts to 255 by
// PutText, and the default target of -1 addresses everyone.
MessageRecord Record(std::int16_t type, std::int16_t sender, std::string_view name, std::string_view text,
                     std::int16_t target = -1) {
  // Zero-filling matters: channel, minimum security and the unnamed words are not set below and
  // must read as 0.
  MessageRecord record{};
  PutNumber(record, MessageField::kRecordSize, kMessageRecordSize);
  PutNumber(record, MessageField::kType, type);
  PutNumber(record, MessageField::kSenderNode, sender);
  PutNumber(record, MessageField::kTargetNode, target);
  PutText(record, MessageField::kSenderName, name);
  PutText(record, MessageField::kText, text);
  return record;
}

// The framework makes a new fixture for each test, so nodes joined, files altered or settings
// changed in one test do not reach the next.
class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    node.Conference();
    // Node 5 is the sender in the type 23 row, which expects this name in parentheses although the
    // record itself carries "Alice".
    node.Gab({"join", "DIR", "5", "Harbor BBS"});
  }
  // What RenderMessage hands to the line.
  std::string Sent(const MessageRecord& record) {
    // Clears the line and discards older tags first, so that both hold only what this one
    // RenderMessage call produced. Call TakeTags after Sent, not before it.
    node.machine.fossil.sent.clear();
    node.TakeTags();
    RenderMessage(node.view, record);
    return node.machine.fossil.sent;
  }
  using Tags = std::vector<std::string>;
  testing::LinkNode node;
};

// Each row gives a record and the exact sentence it must produce, CR included. An empty
// expectation means the type is silent or unknown: nothing goes out and no tag is left. In the
// type 55 row the two names have different sources: "Alice" is the record's sender name, while
// "Bob" is looked up from target node 3.
TEST_F(RenderTest, EveryRowOfTheSentenceTable) {
  struct {
    std::int16_t type;
    std::int16_t sender, target;
    const char* text;
    std::string sent;
  } cases[] = {
      {1, 1, -1, "hi there", "[From Alice: hi there]\r"},
      {2, 1, -1, "", "[Alice just entered the teleconference.]\r"},
      {3, 1, -1, "", "[Alice just left the teleconference.]\r"},
      {4, 1, -1, "", "[Alice has entered the Profile Editor.]\r"},
      {5, 1, -1, "", "[Alice has returned from the Profile Editor.]\r"},
      {6, 1, -1, "hi there", ""},
      {7, 1, -1, "smiles", "[Alice smiles]\r"},
      {8, 1, -1, "cat purrs", "[Alice's cat purrs]\r"},
      {9, 1, -1, "Hello", "[Hello]\r"},
      {10, 1, -1, "Hello", "[Hello]\r"},
      {11, 1, -1, "Hello", "[Hello]\r"},
      {12, 1, -1, "Hello", "[Hello]\r"},
      {16, 1, -1, "female", "[Alice has changed genders and is now female.]\r"},
      {19, 1, -1, "", "[Alice has just vanished from the teleconference.]\r"},
      {22, 1, -1, "Kestrel", "[Alice has just transformed into a link to Kestrel.]\r"},
      {23, 5, -1, "hi", "[(Harbor BBS): hi]\r"},
      {24, 1, -1, "Kestrel", "[The link to Kestrel has just disintegrated.]\r"},
      {26, 1, -1, "", "[Alice has just been tossed out of the teleconference.]\r"},
      {27, 1, -1, "", "[Alice has just been zapped off of the system.]\r"},
      {35, 1, -1, "plain words", "[plain words]\r"},
      {35, 1, -1, "", ""},
      {36, 1, -1, "", "[Alice has just entered this channel.]\r"},
      {37, 1, -1, "", "[Alice has just changed to a different channel.]\r"},
      {39, 3, -1, "psst", "[From Bob, to everyone: psst]\r"},
      {39, 3, 1, "psst", "[From Bob, to Alice: psst]\r"},
      {46, 1, -1, "", "[Alice has just entered a private chat.]\r"},
      {47, 1, -1, "", "[Alice has just returned from a private chat.]\r"},
      {50, 1, -1, "news", "[Alice has just changed the channel topic to \"news\".]\r"},
      {55, 1, 3, "", "[Alice has just appointed Bob as a channel moderator.]\r"},
      // types not in the table
      {0, 1, -1, "x", ""},
      {13, 1, -1, "x", ""},
      {49, 1, -1, "x", ""},
      {-1, 1, -1, "x", ""},
      {32767, 1, -1, "x", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sent(Record(c.type, c.sender, "Alice", c.text, c.target)), c.sent) << c.type;
    // Sent has just run for this row, so exactly one "Sent" tag is expected for a sentence and
    // none for silence.
    EXPECT_EQ(node.TakeTags(), c.sent.empty() ? Tags{} : Tags{"Sent"}) << c.type;
  }
  // Type 1 keeps its frame even with nothing to put in it, unlike type 35, where an empty text
  // sends nothing.
  EXPECT_EQ(Sent(Record(1, 1, "", "")), "[From : ]\r");
  // The name shown is the record's own, not the index's.
  EXPECT_EQ(Sent(Record(2, 3, "Robert", "")), "[Robert just entered the teleconference.]\r");
}

// The filter looks at the unexpanded text. "Apples" and "APPLES" are both dropped, so the second
// character is compared without regard to case. "H" has no second character and passes, and "a%m"
// passes because its percent sign is not first.
TEST_F(RenderTest, ActionTextsStartingWithPercentOrWithPAsSecondCharacterAreNotRelayed) {
  struct {
    const char* text;
    std::string sent;
  } cases[] = {
      {"%m waves", ""}, {"Apples", ""}, {"APPLES", ""}, {"Hello", "[Hello]\r"},
      {"H", "[H]\r"},   {"", ""},       {"a%m", "[aAlice]\r"},
  };
  for (const auto& c : cases) EXPECT_EQ(Sent(Record(9, 1, "Alice", c.text)), c.sent) << c.text;
}

// Covers the replacement of %m, %y, %s, %h, %e and %f. For target 4, the own node, "%y%s" becomes
// "your"; for target 3 it becomes "Bob's". The row with "%e-one" shows that the %m pass runs
// before the %e pass. In the last row 253 characters plus "Alice" would make 258, so only "Al"
// fits within 255.
TEST_F(RenderTest, ActionTokens) {
  // A handle that contains a token itself. Inserting "X%yZ" for %y must neither loop nor expand
  // the inner %y.
  node.Gab({"join", "DIR", "6", "X%yZ"});
  struct {
    std::int16_t sender, target;
    const char* name;
    std::string text;
    std::string expanded;
  } cases[] = {
      {1, -1, "Alice", "Smiling, %m waves at %y.", "Smiling, Alice waves at everyone."},
      {1, 4, "Alice", "Gently %m pats %y%s head.", "Gently Alice pats your head."},
      {1, 3, "Alice", "Gently %m pats %y%s head.", "Gently Alice pats Bob's head."},
      {1, -1, "Alice", "%m shakes %h head; %e laughs at %f.", "Alice shakes her head; she laughs at herself."},
      {3, -1, "Bob", "%m shakes %h head; %e laughs at %f.", "Bob shakes his head; he laughs at himself."},
      // the gender is the sender node's in NODEIDX.TCH, not the name's
      {1, -1, "Bob", "%h %f %e", "her herself she"},
      // a later pass's token inside an earlier replacement is replaced
      {1, -1, "%e-one", "%m", "she-one"},
      // a replacement holding its own token is not replaced again
      {1, -1, "%m%m", "%m!", "%m%m!"},
      {1, 6, "Alice", "%y and %y", "X%yZ and X%yZ"},
      // tokens are case-sensitive
      {1, -1, "Alice", "%M %Y", "%M %Y"},
      // no record past the index's end or beyond node 255
      {1, 9, "Alice", "[%y]", "[]"},
      {1, 300, "Alice", "[%y]", "[]"},
      {300, -1, "Alice", "%e", "he"},
      // each join keeps 255 characters
      {1, -1, "Alice", std::string(253, 'x') + "%m", std::string(253, 'x') + "Al"},
  };
  for (const auto& c : cases) {
    // Calls the expander directly rather than through Sent, since RenderMessage would drop the
    // texts that begin with a percent sign. The record supplies the name, sender and target; the
    // text is passed separately.
    MessageRecord record = Record(9, c.sender, c.name, c.text, c.target);
    EXPECT_EQ(ExpandActionTokens(node.view, Text(c.text), record), c.expanded) << c.text;
  }
}

// Negative numbers all read as "everyone", while a node without a usable index record gives an
// empty handle. Neither kind counts as female.
TEST_F(RenderTest, NodeHandleAndGender) {
  struct {
    std::int16_t node;
    const char* handle;
    bool female;
  } cases[] = {
      {-1, "everyone", false}, {-300, "everyone", false}, {1, "Alice", true},    {3, "Bob", false},
      {0, "", false},          {9, "", false},            {10, "", false},       {255, "", false},
      {256, "", false},        {32767, "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NodeHandle(node.view, c.node), c.handle) << c.node;
    EXPECT_EQ(NodeIsFemale(node.view, c.node), c.female) << c.node;
  }
  // Only a gender of 1 is female.
  std::string index = node.dir.Read("NODEIDX.TCH");
  // Record 1 starts at byte 124 and its gender field lies 107 bytes in, so this is byte 231, the
  // low byte of a two-byte number. The value goes from 1 to 2.
  index[1 * 124 + 107] = 2;
  node.dir.Write("NODEIDX.TCH", index);
  EXPECT_FALSE(NodeIsFemale(node.view, 1));
}

// Numbers outside 0 to 255 must be settled before the file service is used, since a lookup would
// otherwise cost an open and a lock.
TEST_F(RenderTest, NodeBeyond255OpensNoFile) {
  testing::SpyFiles spy;
  node.UseFiles(spy);
  NodeHandle(node.view, 256);
  NodeIsFemale(node.view, -1);
  NodeIsFemale(node.view, 400);
  EXPECT_EQ(spy.log, std::vector<std::string>{});
  // A valid node shows that the spy does record, and fixes the order of the access: the lock comes
  // before the seek and the release before the close. Record 3 of 124 bytes starts at 372.
  NodeHandle(node.view, 3);
  EXPECT_EQ(spy.log, (std::vector<std::string>{"NODEIDX.TCH open 124", "NODEIDX.TCH lock 372+124",
                                               "NODEIDX.TCH seek 3", "NODEIDX.TCH read",
                                               "NODEIDX.TCH unlock 372+124", "NODEIDX.TCH close"}));
}

// The frame takes three characters, "[", "]" and CR, which leaves 252 of 255 for the text.
// Stripping comes before the cut: "^B" and 253 letters lose the code first and then one letter,
// giving 252, where cutting first would leave 250. Trailing blanks go only when stripping is on,
// as "abc ^" and "hi  " show.
TEST_F(RenderTest, FramingStrippingAndTheFrameKeptWholeAt255) {
  struct {
    bool strip;
    std::string text;
    std::string sent;
  } cases[] = {
      // A trailing caret would take the close marker: the frame stays whole.
      {true, "abc^", "[abc]\r"},
      {true, "abc ^", "[abc]\r"},
      {true, "^Bhi ^^0Fthere", "[hi 0Fthere]\r"},
      {true, "^B" + std::string(253, 'x'), "[" + std::string(252, 'x') + "]\r"},
      {false, "^Bhi", "[^Bhi]\r"},
      {false, "hi  ", "[hi  ]\r"},
      // Long texts are cut so that "[", "]" and CR always go out.
      {false, std::string(252, 'x'), "[" + std::string(252, 'x') + "]\r"},
      {false, std::string(253, 'x'), "[" + std::string(252, 'x') + "]\r"},
      {false, std::string(254, 'x'), "[" + std::string(252, 'x') + "]\r"},
      {false, std::string(255, 'x'), "[" + std::string(252, 'x') + "]\r"},
  };
  for (const auto& c : cases) {
    node.config.StripGabCodes = c.strip;
    EXPECT_EQ(Sent(Record(35, 1, "Alice", c.text)), c.sent) << c.text;
  }
}

// The answer record for node 1, as the table writes it: own node 4,
// linkedBbsName "Harbor BBS", channel 1.
std::string Answer(std::string_view type, std::string_view text, std::string_view minSecurity) {
  // Spelled out byte by byte rather than built with PutNumber, so an error in the field table
  // cannot hide in both sides of a comparison. Numbers are little-endian: 35 01 is 0x0135, or 309.
  // The last word starts at 307 and ends the record at 309 bytes.
  return Hex("35 01") +                 //   0 record size 309
         Hex(type) +                    //   2 type
         Hex("04 00") +                 //   4 own node
         Hex("FF FF") +                 //   6 everyone
         Hex("00 00") +                 //   8
         Chars("Harbor BBS", 31) +      //  10 linkedBbsName
         Chars(text, 256) +             //  41 text
         Hex("01 00 00 00") +           // 297 channel
         Hex(minSecurity) +             // 301 minimum security
         Hex("FF FF") +                 // 303
         Hex("00 00") + Hex("00 00");   // 305, 307
}

// A type 6 text with a leading asterisk goes out without that asterisk, unframed, with only a CR
// added; a lone asterisk therefore sends a bare CR. With direct text off nothing is sent, yet the
// sender still gets an answer saying so. An asterisk elsewhere has no effect.
TEST_F(RenderTest, DirectTextIsSentUnchangedAndAnswered) {
  struct {
    bool directText;
    std::string text;
    std::string sent;
    std::string answer;
  } cases[] = {
      {true, "*", "\r", Answer("23 00", "-- Direct Text Sent --", "14 00")},
      {true, "*^Bhello [x]", "^Bhello [x]\r", Answer("23 00", "-- Direct Text Sent --", "14 00")},
      {false, "*hello", "", Answer("23 00", "-- Direct Text is ^^0FOFF^^0C --", "14 00")},
      {true, "hello*", "", ""},
  };
  for (const auto& c : cases) {
    // Node 1 joins again for each row so that its queue starts empty. The last row relies on this:
    // it expects both files empty although earlier rows left an answer in them.
    node.Gab({"join", "DIR", "1", "Alice", "--female"});
    node.config.DirectText = c.directText;
    // Stripping is switched on to prove that direct text bypasses it: "^B" must survive in the
    // second row.
    node.config.StripGabCodes = 1;
    EXPECT_EQ(Sent(Record(6, 1, "Alice", c.text)), c.sent) << c.text;
    EXPECT_EQ(node.TakeTags(), c.sent.empty() ? Tags{} : Tags{"DTxt"}) << c.text;
    EXPECT_EQ(node.dir.Read("MSG00001.TCH"), c.answer) << c.text;
    // A waiting answer is one index byte of 01. Without an answer the index stays empty, with not
    // even a free slot added.
    EXPECT_EQ(node.dir.Read("MIX00001.TCH"), c.answer.empty() ? "" : Hex("01"));
  }
}

// The reply goes to the sender's queue as type 49 (31 00) with an empty text, and the line stays
// silent.
TEST_F(RenderTest, Type48IsAnsweredWithType49AndSecurity0) {
  EXPECT_EQ(Sent(Record(48, 1, "Alice", "ping")), "");
  EXPECT_EQ(node.dir.Read("MSG00001.TCH"), Answer("31 00", "", "00 00"));
  EXPECT_EQ(node.dir.Read("MIX00001.TCH"), Hex("01"));
  // Byte 1 is the change flag of node 1, which has to be raised along with the queued record.
  EXPECT_EQ(node.dir.Read("CHGIDX.TCH")[1], 1);
}

// Node 4 is the node under test. Only the answer is suppressed for these senders: direct text
// still reaches the line, and the empty log shows that no queue was even looked for.
TEST_F(RenderTest, NoAnswerToTheOwnNodeOrToASenderOutside0To255) {
  testing::SpyFiles spy;
  node.UseFiles(spy);
  for (std::int16_t sender : {4, -1, -300, 256, 32767}) {
    spy.log.clear();
    EXPECT_EQ(Sent(Record(48, sender, "x", "")), "");
    EXPECT_EQ(Sent(Record(6, sender, "x", "*direct")), "direct\r");
    EXPECT_EQ(spy.log, std::vector<std::string>{}) << sender;
  }
  EXPECT_EQ(node.dir.Read("MIX00004.TCH"), "");
}

// An answer or a direct reply to a node that is not there to take it is
// dropped with one notice line: a stray record does not end the link.
TEST_F(RenderTest, AnAnswerToANodeNotPresentOrWithoutAQueueIsDroppedWithANotice) {
  // Each setUp damages a fresh conference in one way, and the notice tells two causes apart: the
  // node is absent, or it is present but its queue cannot be used.
  struct {
    const char* label;
    std::function<void(testing::LinkNode&)> setUp;
    std::string notice;
    std::string slotAdded = "";  // a free slot the scan added before the MSG file was found missing
  } cases[] = {
      {"never joined", [](testing::LinkNode&) {}, "No answer to node 7: it is not in the conference."},
      {"left, queue kept",
       [](testing::LinkNode& n) {
         n.Gab({"join", "DIR", "7", "Ghost"});
         // Leaving keeps the queue files, so finding them is not enough to treat the node as
         // present.
         n.Gab({"leave", "DIR", "7"});
       },
       "No answer to node 7: it is not in the conference."},
      {"present, no queue",
       [](testing::LinkNode& n) {
         n.Gab({"join", "DIR", "7", "Ghost"});
         std::filesystem::remove(n.dir / "MIX00007.TCH");
         std::filesystem::remove(n.dir / "MSG00007.TCH");
       },
       "No answer to node 7: it has no queue."},
      {"present, no MSG file",
       [](testing::LinkNode& n) {
         n.Gab({"join", "DIR", "7", "Ghost"});
         std::filesystem::remove(n.dir / "MSG00007.TCH");
       },
       "No answer to node 7: it has no queue.", Hex("00")},
      {"beyond NODEIDX2.TCH", [](testing::LinkNode& n) { n.dir.Write("NODEIDX2.TCH", Hex("00 01 00 01 01")); },
       "No answer to node 7: it is not in the conference."},
  };
  for (const auto& c : cases) {
    // Both routes to an answer are tried, the type 48 reply and the reply to direct text, each on
    // its own node so that the first cannot alter the files the second sees.
    for (const MessageRecord& record : {Record(48, 7, "Ghost", ""), Record(6, 7, "Ghost", "*direct")}) {
      testing::LinkNode fresh;
      fresh.Conference();
      c.setUp(fresh);
      // Taken after setUp and before rendering, to show below that a dropped answer changes
      // nothing but the one slot a case may add.
      const std::string mix = fresh.dir.Read("MIX00007.TCH");
      const std::string change = fresh.dir.Read("CHGIDX.TCH");
      fresh.TakeTags();
      // A result of 0 means that no run-time error was raised, which would have ended the link.
      EXPECT_EQ(testing::ErrorOf([&] { RenderMessage(fresh.view, record); }), 0) << c.label;
      EXPECT_NE(fresh.machine.console.out.find(" Note " + c.notice + "\n"), std::string::npos)
          << c.label << ": " << fresh.machine.console.out;
      EXPECT_EQ(fresh.dir.Read("MIX00007.TCH"), mix + c.slotAdded) << c.label;
      EXPECT_EQ(fresh.dir.Read("CHGIDX.TCH"), change) << c.label;
    }
  }
}

}  // namespace
}  // namespace tandem
