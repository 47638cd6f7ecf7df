// Tandem as a node of a directory that gabsim processes play GAB's side in:
// what Tandem posts is what gabsim reads, field for field; what gabsim
// queues for Tandem becomes the framed sentences on the line.
#include <gtest/gtest.h>

#include "conference/join.h"
#include "conference/post.h"
#include "conference/read_queue.h"
#include "link/command_line.h"
#include "support/gabsim_processes.h"
#include "support/link_node.h"

namespace tandem {
namespace {

// Puts Alice, Bob and Kestrel on nodes 1, 3 and 5 through gabsim processes, and Tandem on node 4
// of the same directory.
class TandemNode : public ::testing::Test {
 protected:
  void SetUp() override {
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {"init", "DIR"}, {"join", "DIR", "1", "Alice", "--female"}, {"join", "DIR", "3", "Bob"},
             {"join", "DIR", "5", "Kestrel"}}) {
      ASSERT_EQ(Gab(args).code, 0);
    }
    node.values.nodeNumber = ValidateNode({"1", "Harbor BBS", node.dir.Path(), "4"});
    JoinConference(node.view, node.link.departureOwed);
    BecomeLink(node.view);
    // Empties whatever the setup has queued for the other nodes, so that the first message a test
    // reads is its own, in slot 0.
    for (const char* other : {"1", "3", "5"}) Gab({"read", "DIR", other});
    // Drops anything sent on the line during setup, because the tests compare the whole of what
    // was sent.
    node.machine.fossil.sent.clear();
  }
  // Takes the arguments by value because it replaces them: an argument that is exactly "DIR"
  // becomes the conference directory, which keeps the command lists short.
  gabsim::ProcessResult Gab(std::vector<std::string> args) {
    for (std::string& arg : args) {
      if (arg == "DIR") arg = node.dir.Path();
    }
    return gabsim::RunGabsimProcess(scratch, args);
  }
  testing::LinkNode node;
  testing::WorkDir scratch;
};

TEST_F(TandemNode, ALinePostedByTandemIsInEveryOtherPresentNodesQueue) {
  // Kestrel leaves before the post, so node 5 must get nothing, just as the sender's own node 4
  // does.
  ASSERT_EQ(Gab({"leave", "DIR", "5"}).code, 0);
  PostToAll(node.view, MessageType::kLinkedLine, node.values.linkedBbsName, "hello from afar");
  const std::string expected =
      R"({"slot":0,"recordSize":309,"type":23,"senderNode":4,"targetNode":-1,"word8":0,)"
      R"("senderName":"Harbor BBS","text":"hello from afar","channel":1,"minSecurity":20,)"
      R"("word303":-1,"word305":0,"word307":0})"
      "\n";
  EXPECT_EQ(Gab({"read", "DIR", "1", "--json"}).out, expected);
  EXPECT_EQ(Gab({"read", "DIR", "3", "--json"}).out, expected);
  EXPECT_EQ(Gab({"read", "DIR", "5", "--json"}).out, "");
  EXPECT_EQ(Gab({"read", "DIR", "4", "--json"}).out, "");
  EXPECT_EQ(Gab({"who", "DIR"}).out, "1 Alice\n3 Bob\n4 Harbor BBS\n");
}

TEST_F(TandemNode, WhatGabsimQueuesBecomesTheFramedSentencesOnTheLine) {
  ASSERT_EQ(Gab({"post", "DIR", "1", "2", "", "--to", "4"}).code, 0);
  // Here %m becomes the sender's name and %y "you", since the target is Tandem's own node; %y%s
  // joins up to "your".
  ASSERT_EQ(Gab({"post", "DIR", "1", "9", "Smiling, %m waves at %y and pats %y%s head", "--to", "4", "--target", "4"}).code, 0);
  ASSERT_EQ(Gab({"post", "DIR", "3", "1", "hi ^Bthere", "--to", "4"}).code, 0);
  // Without --to this line goes to the other present nodes as well, which is why Bob finds it in
  // slot 0 below.
  ASSERT_EQ(Gab({"post", "DIR", "5", "23", "from Kestrel"}).code, 0);
  // Type 48 puts no sentence on the line; its effect is the type 49 record in Bob's queue.
  ASSERT_EQ(Gab({"post", "DIR", "3", "48", "", "--to", "4"}).code, 0);
  // Must be set before ReadQueue runs: it is what turns "hi ^Bthere" into "hi there".
  node.config.StripGabCodes = 1;

  ASSERT_TRUE(HasNewMessages(node.view));
  ReadQueue(node.view);
  EXPECT_EQ(node.machine.fossil.sent,
            "[Alice just entered the teleconference.]\r"
            "[Smiling, Alice waves at you and pats your head]\r"
            "[From Bob: hi there]\r"
            "[(Kestrel): from Kestrel]\r");
  // Five messages gave four sentences, so this also shows that the silent one was taken from the
  // queue.
  EXPECT_FALSE(HasNewMessages(node.view));
  // Bob got Kestrel's line too, then the answer to his type 48.
  EXPECT_EQ(Gab({"read", "DIR", "3", "--json"}).out,
            R"({"slot":0,"recordSize":309,"type":23,"senderNode":5,"targetNode":-1,"word8":0,)"
            R"("senderName":"Kestrel","text":"from Kestrel","channel":0,"minSecurity":0,)"
            R"("word303":-1,"word305":0,"word307":0})"
            "\n"
            R"({"slot":1,"recordSize":309,"type":49,"senderNode":4,"targetNode":-1,"word8":0,)"
            R"("senderName":"Harbor BBS","text":"","channel":1,"minSecurity":0,)"
            R"("word303":-1,"word305":0,"word307":0})"
            "\n");
}

}  // namespace
}  // namespace tandem
