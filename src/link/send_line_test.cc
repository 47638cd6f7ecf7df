// A line the link sends goes out first, with the SendDelay pauses, and is
// shown only then; a line that is only shown sends nothing.
#include "link/send_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/output_window.h"
#include "support/output_window_log.h"

namespace tandem {
namespace {

using platform::Screen;
using testing::Blank;
using testing::Join;
using testing::Log;
using testing::OutputWindowTest;

// COM2, FOSSIL port 1.
constexpr std::uint8_t kComPort = 2;

TEST_F(OutputWindowTest, SendsFirstOnlyWhenAskedWithThePausesOfSendDelay) {
  struct Case {
    bool alsoSend;
    std::uint8_t sendDelay;
    std::string sent;
    std::vector<std::uint32_t> pauses;
  } cases[] = {
      {false, 5, "", {}},
      {true, 0, "Hi \x1b[1mX\r", {}},  // back to back
      {true, 3, "Hi \x1b[1mX\r", std::vector<std::uint32_t>(9, 3)},
  };
  for (const Case& c : cases) {
    SetUp();
    machine.fossil.sent.clear();
    machine.fossil.ports.clear();
    machine.clock.pauses.clear();
    if (c.alsoSend) {
      SentLines(window).SendLine(kComPort, c.sendDelay, Text("Hi \x1b[1mX\r"), "Sent");
    } else {
      window.ShowLine(Text("Hi \x1b[1mX\r"), "Sent");
    }
    EXPECT_EQ(machine.fossil.sent, c.sent);
    EXPECT_EQ(machine.fossil.ports, std::vector<std::uint16_t>(c.sent.size(), 1)) << "COM2 is FOSSIL port 1";
    EXPECT_EQ(machine.clock.pauses, c.pauses);
    EXPECT_EQ(Log(), Join({"Hi X|Sent"}, Blank(14)));
    ExpectCursor(1, 2);
  }
}

// A line sent while the line is down is dropped by the driver and shown as
// such, whatever it was; the log says so too.
TEST_F(OutputWindowTest, ALineSentWhileTheLineIsDownIsShownAsDropped) {
  struct Case {
    bool lineUp;
    const char* tag;
    const char* shown;
  } const cases[] = {
      {true, "Sent", "[Alice waves.]|Sent"}, {true, "DTxt", "[Alice waves.]|DTxt"},
      {false, "Sent", "[Alice waves.]|Drop"}, {false, "DTxt", "[Alice waves.]|Drop"},
      {false, "-Who", "[Alice waves.]|Drop"}, {false, "-Ver", "[Alice waves.]|Drop"},
  };
  machine.display.available = false;
  for (const Case& c : cases) {
    SetUp();
    machine.fossil.sent.clear();
    machine.fossil.lineUp = c.lineUp;
    machine.console.out.clear();
    SentLines(window).SendLine(kComPort, 0, Text("[Alice waves.]\r"), c.tag);
    EXPECT_EQ(machine.fossil.sent, c.lineUp ? "[Alice waves.]\r" : "");
    EXPECT_EQ(Log(), Join({c.shown}, Blank(14))) << c.tag << (c.lineUp ? " up" : " down");
    EXPECT_EQ(machine.console.out, std::string("1980-01-01 00:00:00 ") + (c.lineUp ? c.tag : "Drop") + " [Alice waves.]\n");
  }
}

// A line that checks, at every character sent, that nothing is drawn yet.
class WatchingFossil : public platform::FakeFossil {
 public:
  std::uint16_t Int14(std::uint8_t function, std::uint8_t character, std::uint16_t port) override {
    if (function == platform::kFossilTransmit && Screen().Save() != before) drawnWhileSending = true;
    return FakeFossil::Int14(function, character, port);
  }
  platform::ScreenImage before{};
  bool drawnWhileSending = false;
};

TEST_F(OutputWindowTest, NothingIsDrawnUntilTheLastCharacterHasGoneOut) {
  WatchingFossil line;
  line.before = Screen().Save();
  platform::Services services{&machine.files,    &machine.environment, &machine.clock,
                              &machine.console,  &line,                &machine.keyboard,
                              &machine.display,  &machine.interrupts,  &machine.runner};
  platform::Services previous = platform::Install(services);
  SentLines(window).SendLine(kComPort, 0, Text("abc\r"), "Sent");
  platform::Install(previous);
  EXPECT_EQ(line.sent, "abc\r");
  EXPECT_FALSE(line.drawnWhileSending);
  EXPECT_EQ(Log(), Join({"abc|Sent"}, Blank(14)));
}

}  // namespace
}  // namespace tandem
