#include "conference/read_queue.h"

#include <gtest/gtest.h>

#include "conference/work_files.h"
#include "support/link_node.h"

namespace tandem {
namespace {

using testing::Hex;

TEST(ReadQueue, HasNewMessagesOnlyWhenTheOwnFlagIsOne) {
  struct {
    std::string change;
    bool news;
  } cases[] = {
      {Hex("00 00 00 00 00"), false},
      {Hex("00 00 00 00 02"), false},
      {Hex("00 00 00 00 01"), true},
      {Hex("01 01 01 01 00 01"), false},
  };
  for (const auto& c : cases) {
    testing::LinkNode node;
    node.dir.Write("CHGIDX.TCH", c.change);
    EXPECT_EQ(HasNewMessages(node.view), c.news);
    EXPECT_EQ(node.dir.Read("CHGIDX.TCH"), c.change);
  }
}

TEST(ReadQueue, RendersEveryWaitingMessageInSlotOrderAndFreesItsSlot) {
  testing::LinkNode node;
  node.Conference();
  node.Queue(35, 1, "A");
  node.Queue(35, 1, "B");
  node.Queue(35, 3, "C");
  node.Queue(99, 3, "not rendered");
  // B is read by someone else's hand: slot 1 free, as GAB leaves a slot.
  std::string mix = node.dir.Read("MIX00004.TCH");
  mix[1] = 0;
  node.dir.Write("MIX00004.TCH", mix);
  std::string msg = node.dir.Read("MSG00004.TCH");

  ASSERT_TRUE(HasNewMessages(node.view));
  ReadQueue(node.view);
  EXPECT_EQ(node.machine.fossil.sent, "[A]\r[C]\r");
  EXPECT_EQ(node.dir.Read("MIX00004.TCH"), testing::Zeros(4));
  EXPECT_EQ(node.dir.Read("MSG00004.TCH"), msg);
  EXPECT_FALSE(HasNewMessages(node.view));

  // The freed slot near the start is taken again first.
  node.Queue(35, 1, "D");
  node.Queue(35, 1, "E");
  ReadQueue(node.view);
  EXPECT_EQ(node.machine.fossil.sent, "[A]\r[C]\r[D]\r[E]\r");
}

TEST(ReadQueue, AnEmptyQueueWithTheFlagRaisedRendersNothingAndClearsIt) {
  testing::LinkNode node;
  node.Conference();
  node.dir.Write("CHGIDX.TCH", Hex("00 00 00 00 01 00 00 00 00 00"));
  ReadQueue(node.view);
  EXPECT_EQ(node.machine.fossil.sent, "");
  EXPECT_EQ(node.dir.Read("MIX00004.TCH"), "");
  EXPECT_EQ(node.dir.Read("MSG00004.TCH"), "");
  EXPECT_EQ(node.dir.Read("CHGIDX.TCH"), testing::Zeros(10));
}

// A type 48 or direct text from the own node would be answered into the
// very queue being read, whose slot is locked by this pass.
TEST(ReadQueue, MessagesFromTheOwnNodeGetNoAnswerIntoTheQueueBeingRead) {
  testing::LinkNode node;
  node.Conference();
  node.Queue(48, 4, "");
  node.Queue(6, 4, "*direct");
  ReadQueue(node.view);
  EXPECT_EQ(node.machine.fossil.sent, "direct\r");
  EXPECT_EQ(node.dir.Read("MIX00004.TCH"), testing::Zeros(2));
  EXPECT_FALSE(HasNewMessages(node.view));
}

// A torn record in the own queue (a poster that failed half-way) is cleared
// with one notice line naming it; the messages around it are rendered.
TEST(ReadQueue, ATornRecordIsClearedWithANoticeAndTheLinkGoesOn) {
  testing::LinkNode node;
  node.Conference();
  node.Queue(35, 1, "A");
  node.Queue(35, 1, "torn");
  node.Queue(35, 3, "C");
  std::string msg = node.dir.Read("MSG00004.TCH");
  std::string torn = msg.substr(0, kMessageRecordSize) + msg.substr(2 * kMessageRecordSize) +
                     msg.substr(kMessageRecordSize, 79);
  node.dir.Write("MSG00004.TCH", torn);  // C moved to slot 1, slot 2 cut short
  node.TakeTags();

  ReadQueue(node.view);
  EXPECT_EQ(node.machine.fossil.sent, "[A]\r[C]\r");
  EXPECT_NE(node.machine.console.out.find(" Note MSG00004.TCH slot 2 held no whole message; the slot is cleared.\n"),
            std::string::npos)
      << node.machine.console.out;
  EXPECT_EQ(node.TakeTags(), (std::vector<std::string>{"Sent", "Sent", "Note"}));
  EXPECT_EQ(node.dir.Read("MIX00004.TCH"), testing::Zeros(3));
  EXPECT_TRUE(node.machine.clock.pauses.empty());
}

}  // namespace
}  // namespace tandem
