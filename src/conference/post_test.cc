/*
 * Checks the link's message record byte for byte, then which nodes' queue files a post reaches.
 * Posting to all goes by presence and MaxNodes; posting to one node ignores presence.
 */
#include "conference/post.h"

#include <gtest/gtest.h>

#include "support/link_node.h"

namespace tandem {
namespace {

using testing::Chars;
using testing::Hex;

TEST(Post, TheRecordOfTheLink) {
  testing::LinkNode node;
  struct {
    std::int16_t type;
    std::string name, text;
    // The whole record in file order, numbers low byte first: 35 01 is the size 309 and 14 00 the
    // minimum security 20. The widths are five words, 31 for the name, 256 for the text, 4 for the
    // channel and four more words: 10 + 31 + 256 + 4 + 8 = 309.
    std::string bytes;
  } cases[] = {
      {23, "Harbor BBS", "hello",
       Hex("35 01") + Hex("17 00") + Hex("04 00") + Hex("FF FF") + Hex("00 00") + Chars("Harbor BBS", 31) +
           Chars("hello", 256) + Hex("01 00 00 00") + Hex("14 00") + Hex("FF FF") + Hex("00 00") + Hex("00 00")},
      // a 35-character name keeps 30; a 255-character text ends in its NUL at 296
      {9, std::string(35, 'n'), std::string(255, 't'),
       Hex("35 01") + Hex("09 00") + Hex("04 00") + Hex("FF FF") + Hex("00 00") + std::string(30, 'n') +
           Hex("00") + std::string(255, 't') + Hex("00") + Hex("01 00 00 00") + Hex("14 00") + Hex("FF FF") +
           Hex("00 00") + Hex("00 00")},
      {2, "Tandem v2.00", "",
       Hex("35 01") + Hex("02 00") + Hex("04 00") + Hex("FF FF") + Hex("00 00") + Chars("Tandem v2.00", 31) +
           Chars("", 256) + Hex("01 00 00 00") + Hex("14 00") + Hex("FF FF") + Hex("00 00") + Hex("00 00")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(testing::BytesOf(OwnMessage(node.view, static_cast<MessageType>(c.type), Text(c.name), Text(c.text),
                                          node.config.MinSecurity)),
              c.bytes)
        << c.type;
  }
}

TEST(Post, ToAllReachesThePresentNodesUpToMaxNodes) {
  testing::LinkNode node(2);
  // Two nodes more than MaxNodes, so that node 11 can be present and still out of reach.
  node.Gab({"init", "DIR", "--nodes", "12"});
  for (int n : {0, 2, 3, 11}) node.Gab({"join", "DIR", std::to_string(n), "N" + std::to_string(n)});
  PostToAll(node.view, MessageType::kLinkedLine, "Harbor BBS", "hi");
  for (int n = 0; n < 12; ++n) {
    bool reached = n == 0 || n == 3;  // 2 is the link, 11 lies beyond MaxNodes 10
    EXPECT_EQ(node.dir.Read(QueueIndexName("", n)), reached ? Hex("01") : "") << n;
  }
  // The flags are raised at offsets 0 and 3, the same nodes that got a message.
  EXPECT_EQ(node.dir.Read("CHGIDX.TCH"), Hex("01 00 00 01 00 00 00 00 00 00 00 00"));
}

TEST(Post, ToNodeQueuesForAnAbsentNodeToo) {
  testing::LinkNode node;
  node.Conference();
  // Without its presence byte, node 3 would be passed over by PostToAll.
  node.Gab({"leave", "DIR", "3"});
  PostToNode(node.view, 3, OwnMessage(node.view, MessageType::kPlainText, "Harbor BBS", "x", node.config.MinSecurity));
  EXPECT_EQ(node.dir.Read("MIX00003.TCH"), Hex("01"));
  // The file holds exactly one record, matching the single index entry.
  EXPECT_EQ(node.dir.Read("MSG00003.TCH"), testing::BytesOf(OwnMessage(node.view, MessageType::kPlainText, "Harbor BBS",
                                                                       "x", node.config.MinSecurity)));
}

}  // namespace
}  // namespace tandem
