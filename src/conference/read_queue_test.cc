#include "conference/read_queue.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(HasNewMessages(node.values), c.news);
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

  ASSERT_TRUE(HasNewMessages(node.values));
  ReadQueue(node.view);
  EXPECT_EQ(node.machine.fossil.sent, "[A]\r[C]\r");
  EXPECT_EQ(node.dir.Read("MIX00004.TCH"), testing::Zeros(4));
  EXPECT_EQ(node.dir.Read("MSG00004.TCH"), msg);
  EXPECT_FALSE(HasNewMessages(node.values));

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
  EXPECT_FALSE(HasNewMessages(node.values));
}

}  // namespace
}  // namespace tandem
