#include "conference/remote_commands.h"

#include <gtest/gtest.h>

#include "support/link_node.h"

namespace tandem {
namespace {

class RemoteCommandsTest : public ::testing::Test {
 protected:
  std::string Answer(const char* line) {
    node.machine.fossil.sent.clear();
    HandleRemoteCommands(node.view, line);
    return node.machine.fossil.sent;
  }
  testing::LinkNode node;
};

const char kHeader[] = "[Looking around Harbor BBS you see:]\r";
const char kVersion[] = "[ Tandem v2.00 - links GAB to another teleconference ]\r";

TEST_F(RemoteCommandsTest, WhoListsThePresentNodesButTheOwnAndVerNamesTheLink) {
  node.Conference();  // Alice on 1, Bob on 3, the link on 4
  struct {
    const char* line;
    std::string sent;
    std::vector<std::string> tags;
  } cases[] = {
      {"hello (gab:who)", std::string(kHeader) + "[Alice, Bob.]\r", {"-Who", "-Who"}},
      {"(GaB:WhO)", std::string(kHeader) + "[Alice, Bob.]\r", {"-Who", "-Who"}},
      {"(gab:ver) first, then (GAB:WHO)", std::string(kHeader) + "[Alice, Bob.]\r" + kVersion,
       {"-Who", "-Who", "-Ver"}},
      {"what is (gab:ver)?", kVersion, {"-Ver"}},
      {"(gab: who) (gabver)", "", {}},
  };
  for (const auto& c : cases) {
    node.TakeTags();
    EXPECT_EQ(Answer(c.line), c.sent) << c.line;
    EXPECT_EQ(node.TakeTags(), c.tags) << c.line;
  }
}

TEST_F(RemoteCommandsTest, WithNobodyElsePresentTheListIsADot) {
  node.Gab({"init", "DIR"});
  node.Gab({"join", "DIR", "4", "ZEDLink v2.00"});
  EXPECT_EQ(Answer("(gab:who)"), std::string(kHeader) + "[.]\r");
}

TEST_F(RemoteCommandsTest, ALineWithoutCommandsTouchesNoFile) {
  testing::SpyFiles spy;
  testing::UseFiles(node.machine, spy);
  EXPECT_EQ(Answer("nothing to see (gab:whom)"), "");
  EXPECT_EQ(spy.log, std::vector<std::string>{});
}

TEST_F(RemoteCommandsTest, ManyNodesComeInChunksEndingInACommaAndTheLastInADot) {
  LinkConfig.MaxNodes = 255;
  node.Gab({"init", "DIR", "--nodes", "255"});
  for (int n = 0; n < 255; ++n) {
    char handle[8];
    std::snprintf(handle, sizeof handle, "N%03d", n);
    node.Gab({"join", "DIR", std::to_string(n), n == 200 ? std::string(30, 'W') : handle});
  }
  std::string sent = Answer("(gab:who)");

  // Written out by hand: each "N000, " is 6 characters, so a chunk of 37
  // names (222 characters) passes 220; node 4 is the link and not listed.
  std::vector<std::string> names;
  for (int n = 0; n < 255; ++n) {
    char handle[8];
    std::snprintf(handle, sizeof handle, "N%03d", n);
    if (n != 4) names.push_back(n == 200 ? std::string(30, 'W') : handle);
  }
  std::string expected = kHeader;
  std::string chunk;
  for (const std::string& name : names) {
    chunk += name + ", ";
    if (chunk.size() > 220) {
      expected += "[" + chunk.substr(0, chunk.size() - 1) + "]\r";
      chunk.clear();
    }
  }
  expected += "[" + chunk.substr(0, chunk.size() - 2) + ".]\r";
  EXPECT_EQ(sent, expected);

  // The first chunk in full.
  std::string first;
  for (int i = 0; i < 37; ++i) first += names[i] + (i < 36 ? ", " : ",");
  EXPECT_EQ(sent.substr(std::string(kHeader).size(), first.size() + 3), "[" + first + "]\r");
  EXPECT_EQ(first.size(), 221u);
}

TEST_F(RemoteCommandsTest, TheWalkStopsAtMaxNodesAndAtTheEndOfThePresenceFile) {
  node.Conference();
  LinkConfig.MaxNodes = 2;
  EXPECT_EQ(Answer("(gab:who)"), std::string(kHeader) + "[Alice.]\r");
  LinkConfig.MaxNodes = 0;
  EXPECT_EQ(Answer("(gab:who)"), std::string(kHeader) + "[.]\r");
  LinkConfig.MaxNodes = 255;  // NODEIDX2.TCH holds 10 bytes
  EXPECT_EQ(Answer("(gab:who)"), std::string(kHeader) + "[Alice, Bob.]\r");
}

}  // namespace
}  // namespace tandem
