// The link's delivery on a fake line: sentences whole or not at all, the
// activation on the first bring-up, lines held through an outage and sent
// in order once it is back, the bound of holding, and GAB told of an outage
// longer than holding covers.
#include "link/line_delivery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "support/link_node.h"

namespace tandem {
namespace {

using platform::LineChange;

// A line that goes down after `upFor` more transmitted characters; any
// character transmitted while it is down would bring it back, as a real
// line that comes back on the next write does.
class FailingFossil : public platform::FakeFossil {
 public:
  std::uint16_t Int14(std::uint8_t function, std::uint8_t character, std::uint16_t port) override {
    if (function == platform::kFossilTransmit) {
      if (!lineUp) {
        lineUp = true;
        changes.push_back(LineChange::kCameBack);
      }
      if (upFor == 0) {
        lineUp = false;
        changes.push_back(LineChange::kWentDown);
      } else if (upFor > 0) {
        --upFor;
      }
    }
    return FakeFossil::Int14(function, character, port);
  }
  int upFor = -1;  // -1: never goes down
};

class LineDeliveryTest : public ::testing::Test {
 protected:
  LineDeliveryTest() {
    node.Conference();
    platform::Install({&node.machine.files, &node.machine.environment, &node.machine.clock, &node.machine.console,
                       &fossil, &node.machine.keyboard, &node.machine.display, &node.machine.interrupts,
                       &node.machine.runner});
    node.config.ShowBbsName = 1;
  }

  // What the far side received, each carriage return as '|'.
  std::string Sent() {
    std::string sent = fossil.sent;
    for (char& c : sent)
      if (c == '\r') c = '|';
    fossil.sent.clear();
    return sent;
  }
  // The output window's lines since the last call, "TAG text" each.
  std::vector<std::string> Shown() {
    std::vector<std::string> shown;
    std::istringstream lines(node.machine.console.out);
    for (std::string line; std::getline(lines, line);) shown.push_back(line.substr(20));
    node.machine.console.out.clear();
    return shown;
  }
  // The texts of GAB posts Alice received since the last call.
  std::vector<std::string> Posts() {
    std::vector<std::string> posts;
    std::istringstream lines(node.Gab({"read", "DIR", "1"}));
    for (std::string line; std::getline(lines, line);) {
      std::size_t at = line.find("text=\"");
      std::size_t end = line.find("\" channel=");
      if (line.find("type=23 ") != std::string::npos && at != std::string::npos && end != std::string::npos)
        posts.push_back(line.substr(at + 6, end - at - 6));
    }
    return posts;
  }
  void Down() {
    fossil.lineUp = false;
    fossil.changes.push_back(LineChange::kWentDown);
  }
  void Up() {
    fossil.lineUp = true;
    fossil.changes.push_back(LineChange::kCameBack);
  }
  void Seconds(std::uint64_t s) { node.machine.clock.Advance(s * 1000); }

  testing::LinkNode node;
  FailingFossil fossil;
};

const Text kActivation("[ Tandem v2.00 Activated ]\r");
const Text kDeactivation("[ Tandem v2.00 Deactivated ]\r");
const std::string kDownInGab = "[The link to Harbor BBS is down; Tandem is trying to get it back.]";
const std::string kBackInGab = "[The link to Harbor BBS is back.]";

TEST_F(LineDeliveryTest, TheActivationGoesOutWhenTheLineFirstComesUpAndNeverIntoADownLine) {
  for (bool upAtStart : {true, false}) {
    SCOPED_TRACE(upAtStart ? "up at start" : "down at start");
    fossil.lineUp = upAtStart;
    LineDelivery delivery(*node.link.window, node.config, node.values, kDefaultHoldBound);
    delivery.Activate(kActivation);
    if (!upAtStart) {
      // A long wait for the first caller (or the connect script) is no outage.
      Seconds(600);
      delivery.Serve(node.view);
    }
    delivery.Send(Text("[From Alice: early]\r"), "Sent");
    if (!upAtStart) {
      EXPECT_EQ(Sent(), "") << "nothing goes into a line that is down";
      EXPECT_EQ(Shown(), (std::vector<std::string>{
                             "Line The line is not up yet; the link is announced when it comes up.",
                             "Hold [From Alice: early]"}));
      Up();
      delivery.Serve(node.view);
    }
    // The lone carriage return, 100 ms, the activation, then the rest.
    EXPECT_EQ(Sent(), "|[ Tandem v2.00 Activated ]|[From Alice: early]|");
    EXPECT_EQ(node.machine.clock.pauses, std::vector<std::uint32_t>{100});
    // A caller who comes later (the line back again) gets no second one.
    Down();
    delivery.Serve(node.view);
    Up();
    delivery.Serve(node.view);
    delivery.Send(Text("[From Alice: later]\r"), "Sent");
    EXPECT_EQ(Sent(), "[From Alice: later]|");
    EXPECT_EQ(Posts(), std::vector<std::string>{}) << "neither the first bring-up nor a short outage is told";
    node.machine.clock.pauses.clear();
    Shown();
  }
}

TEST_F(LineDeliveryTest, ASentenceGoesOutWholeOrIsHeldAndSentWholeWhenTheLineIsBack) {
  node.config.SendDelay = 2;  // a character at a time, paced
  LineDelivery delivery(*node.link.window, node.config, node.values, kDefaultHoldBound);
  delivery.Activate(kActivation);
  Sent();
  Shown();
  fossil.upFor = 5;  // down in the middle of the sentence
  delivery.Send(Text("[From Alice: a long line]\r"), "Sent");
  EXPECT_EQ(Sent(), "[From");
  EXPECT_EQ(Shown(), (std::vector<std::string>{"Hold [From Alice: a long line]"}));
  // The line is back (its next write would bring it back): the sentence
  // goes out again whole, never its tail.
  fossil.upFor = -1;
  Up();
  delivery.Serve(node.view);
  EXPECT_EQ(Sent(), "[From Alice: a long line]|");
  EXPECT_EQ(Shown(), (std::vector<std::string>{"Line The line is down; trying to get it back.", "Line The line is back.",
                                               "Line 1 line held while the line was down was sent."}));
}

TEST_F(LineDeliveryTest, WhatIsSaidWhileTheLineIsDownGoesOutOnceInOrderWithinItsBound) {
  struct Case {
    const char* name;
    HoldBound bound;
    std::vector<std::uint64_t> secondsBetween;  // before each of the lines
    std::string sent;                           // when the line is back
    std::vector<std::string> notices;           // then
    std::vector<std::string> tags;              // of the lines said
  } const cases[] = {
      {"all held", {100, 120}, {0, 10, 10}, "[1]|[2]|[3]|",
       {"Line 3 lines held while the line was down were sent."}, {"Hold", "Hold", "Hold"}},
      {"past the count the oldest go", {2, 120}, {0, 1, 1, 1}, "[3]|[4]|",
       {"Line 2 lines held while the line was down were sent.", "Line 2 lines dropped."},
       {"Hold", "Hold", "Hold", "Hold"}},
      {"past the age the oldest go", {100, 60}, {0, 30, 40}, "[2]|[3]|",
       {"Line 2 lines held while the line was down were sent.", "Line 1 line dropped."}, {"Hold", "Hold", "Hold"}},
      {"0 holds nothing", {0, 0}, {0, 1}, "", {}, {"Drop", "Drop"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineDelivery delivery(*node.link.window, node.config, node.values, c.bound);
    delivery.Activate(kActivation);
    Down();
    delivery.Serve(node.view);
    Sent();
    Shown();
    std::vector<std::string> tags;
    for (std::size_t i = 0; i < c.secondsBetween.size(); ++i) {
      Seconds(c.secondsBetween[i]);
      delivery.Send(Text("[" + std::to_string(i + 1) + "]\r"), "Sent");
      delivery.Serve(node.view);
    }
    for (const std::string& line : Shown())
      if (!line.starts_with("Brod ")) tags.push_back(line.substr(0, 4));
    EXPECT_EQ(tags, c.tags);
    EXPECT_EQ(Sent(), "") << "nothing while the line is down";
    Up();
    delivery.Serve(node.view);
    delivery.Serve(node.view);
    EXPECT_EQ(Sent(), c.sent);
    std::vector<std::string> shown = Shown();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), "Line The line is back.");
    shown.erase(shown.begin());
    // A line dropped is an outage longer than holding covers: GAB was told.
    std::vector<std::string> told;
    for (const std::string& line : shown)
      if (line.starts_with("Brod ")) told.push_back(line.substr(5));
    std::erase_if(shown, [](const std::string& line) { return line.starts_with("Brod "); });
    EXPECT_EQ(shown, c.notices);
    const bool lost = c.notices.size() > 1;
    EXPECT_EQ(told, lost ? std::vector<std::string>{kBackInGab} : std::vector<std::string>{});
    EXPECT_EQ(Posts(), lost ? (std::vector<std::string>{kDownInGab, kBackInGab}) : std::vector<std::string>{});
  }
}

TEST_F(LineDeliveryTest, GabIsToldOnceOfAnOutageLongerThanHoldingAndNeverOfAShortOne) {
  for (bool showBbsName : {true, false}) {
    SCOPED_TRACE(showBbsName ? "type 23" : "type 9");
    node.config.ShowBbsName = showBbsName;
    LineDelivery delivery(*node.link.window, node.config, node.values, kDefaultHoldBound);
    delivery.Activate(kActivation);
    // A flapping line: five short outages, none told.
    for (int i = 0; i < 5; ++i) {
      Down();
      delivery.Serve(node.view);
      Seconds(60);
      delivery.Serve(node.view);
      Up();
      delivery.Serve(node.view);
      Seconds(5);
    }
    EXPECT_EQ(node.Gab({"read", "DIR", "1"}), "");
    // A long one, served many times: told once, and its end once.
    Down();
    for (int s = 0; s < 300; s += 10) {
      Seconds(10);
      delivery.Serve(node.view);
    }
    const std::string told = node.Gab({"read", "DIR", "1"});
    EXPECT_NE(told.find(showBbsName ? "type=23 senderNode=4 targetNode=-1 word8=0 senderName=\"Harbor BBS\""
                                    : "type=9 senderNode=4 targetNode=-1 word8=0 senderName=\"\""),
              std::string::npos)
        << told;
    EXPECT_NE(told.find("text=\"" + kDownInGab + "\""), std::string::npos) << told;
    EXPECT_NE(node.Gab({"read", "DIR", "3"}).find(kDownInGab), std::string::npos) << "every other node";
    Up();
    delivery.Serve(node.view);
    delivery.Serve(node.view);
    const std::string back = node.Gab({"read", "DIR", "1"});
    EXPECT_NE(back.find("text=\"" + kBackInGab + "\""), std::string::npos) << back;
    EXPECT_EQ(back.find(kDownInGab), std::string::npos);
    node.Gab({"read", "DIR", "3"});
    // Shown under Brod once each; nothing more after.
    std::vector<std::string> shown = Shown();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "Brod " + kDownInGab), 1);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "Brod " + kBackInGab), 1);
    delivery.Serve(node.view);
    EXPECT_EQ(node.Gab({"read", "DIR", "1"}), "");
  }
}

TEST_F(LineDeliveryTest, LeavingSendsTheDeactivationWhenUpAndCountsWhatIsStillHeld) {
  for (bool up : {true, false}) {
    SCOPED_TRACE(up ? "up" : "down");
    LineDelivery delivery(*node.link.window, node.config, node.values, kDefaultHoldBound);
    delivery.Activate(kActivation);
    Down();
    delivery.Send(Text("[1]\r"), "Sent");
    delivery.Send(Text("[2]\r"), "Sent");
    Sent();
    Shown();
    if (up) Up();
    delivery.Deactivate(kDeactivation);
    EXPECT_EQ(Sent(), up ? "[1]|[2]||[ Tandem v2.00 Deactivated ]|" : "");
    std::vector<std::string> shown = Shown();
    EXPECT_EQ(shown.back(), up ? "Sent [ Tandem v2.00 Deactivated ]" : "Line 2 lines dropped.");
    EXPECT_EQ(delivery.Held(), 0u);
  }
}

TEST(HoldBound, IsZeroOrLinesSlashSeconds) {
  const struct {
    const char* text;
    std::optional<HoldBound> bound;
  } cases[] = {
      {"0", HoldBound{0, 0}},  {"100/120", HoldBound{100, 120}}, {"1/1", HoldBound{1, 1}},
      {"", std::nullopt},      {"100", std::nullopt},            {"0/120", std::nullopt},
      {"100/0", std::nullopt}, {"-1/5", std::nullopt},           {"5/5s", std::nullopt},
      {"99999999999/5", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseHoldBound(c.text), c.bound) << c.text;
}

}  // namespace
}  // namespace tandem
