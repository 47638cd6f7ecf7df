#include "link/relay_loop.h"

#include "conference/post.h"
#include "conference/read_queue.h"
#include "conference/remote_commands.h"
#include "base/link_config.h"
#include "display/output_window.h"
#include "display/suppression.h"
#include "display/text_codes.h"
#include "link/command_line.h"
#include "platform/line/fossil_calls.h"
#include "link/status_screen.h"
#include "link/time_slices.h"
#include "platform/services.h"
#include "platform/system/signals.h"
#include "platform/terminal/text_screen.h"

namespace tandem {

Text lineBuffer;
std::uint32_t tickBase = 0;
std::uint8_t lastKey = 0;

namespace {

constexpr std::uint8_t kEsc = 27;
constexpr double kTicksPerSecond = 18.2;
// While characters keep arriving the screen is still shown now and then.
constexpr std::uint64_t kBusyPresentMs = 100;

Text Announcement(std::string_view what) {
  Text line;
  line += OpenMarker;
  line += " Tandem";
  line += " v2.00";
  line += what;
  line += CloseMarker;
  line += '\r';
  return line;
}

void SendLoneCarriageReturn() { FossilSendString(comPort, Text("\r"), 0); }

bool EndRequested() { return platform::TerminationRequested(); }

// One notice line each time the line goes down or comes back.
void ShowLineChange() {
  switch (platform::TheFossil().TakeLineChange()) {
    case platform::LineChange::kWentDown:
      ShowLine(Text("The line is down; trying to get it back."), "Line", false);
      break;
    case platform::LineChange::kCameBack:
      ShowLine(Text("The line is back."), "Line", false);
      break;
    case platform::LineChange::kNone:
      break;
  }
}

void EndOfLine() {
  while (!lineBuffer.Empty() && lineBuffer.Last() == ' ') lineBuffer.PopBack();
  if (LinkConfig.StripAnsi != 0) lineBuffer = RemoveAnsiSequences(lineBuffer);
  const Text visible = RemoveAnsiSequences(lineBuffer);

  const bool forBroadcast =
      !(visible.Empty() || lineBuffer.Last() == static_cast<std::uint8_t>(CloseMarker) || IsSuppressed(visible));
  if (forBroadcast) {
    if (LinkConfig.ShowBbsName != 0) {
      PostToAll(23, linkedBbsName, lineBuffer);
    } else {
      PostToAll(9, Text(), lineBuffer);
    }
    ShowLine(lineBuffer, "Brod", false);
    if (LinkConfig.BbsCommands != 0) HandleRemoteCommands(lineBuffer);
  } else if (!visible.Empty()) {
    ShowLine(lineBuffer, "Rcvd", false);
  }
}

void ReceiveCharacter() {
  const std::uint8_t c = FossilReceiveChar(comPort);
  if (c != 0 && c != 10 && c != 13) {
    lineBuffer.Append(c);  // dropped once the line holds 255 characters
    return;
  }
  EndOfLine();
  lineBuffer.Clear();
}

std::uint8_t UpperCaseKey(std::uint8_t code) { return code >= 'a' && code <= 'z' ? code - 32 : code; }

double ElapsedSeconds() {
  // The difference is taken as a signed 32-bit number.
  const auto ticks = static_cast<std::int32_t>(platform::TheClock().Ticks() - tickBase);
  return ticks / kTicksPerSecond;
}

void CheckingDelayWait() {
  platform::Keyboard& keyboard = platform::TheKeyboard();
  double elapsed = 0;
  do {
    platform::TheDisplay().Present();
    if (LinkConfig.GiveTimeSlices != 0) ReleaseTimeSlice();
    if (keyboard.KeyPressed()) {
      lastKey = UpperCaseKey(keyboard.ReadKey());
      HandleSysopKey(lastKey);
    }
    if (EndRequested()) return;
    elapsed = ElapsedSeconds();
    // A negative elapsed time (a count that restarted) ends the wait too.
  } while (elapsed >= 0 && elapsed <= LinkConfig.CheckDelay);
}

void Enter() {
  platform::TextScreen& screen = platform::Screen();
  screen.SetWindow(3, 4, 71, 18);
  lineBuffer.Clear();
  tickBase = platform::TheClock().Ticks();
  screen.SetTextAttr(0x0F);
  screen.ClearWindow();
  SendLoneCarriageReturn();
  platform::TheClock().Pause(100);
  ShowLine(Announcement(" Activated "), "Sent", true);
}

void Leave() {
  SendLoneCarriageReturn();
  ShowLine(Announcement(" Deactivated "), "Sent", true);
  PostToAll(24, Text("Tandem v2.00"), Text());
  platform::TheClock().Pause(1000);
  platform::TextScreen& screen = platform::Screen();
  screen.SetWindow(1, 1, 80, 25);
  screen.SetTextAttr(0x07);
  screen.ClearWindow();
  // The closing line belongs on the sysop's normal screen.
  platform::TheDisplay().Present();
  platform::TheDisplay().LeaveFullScreen();
  platform::TheConsole().WriteLine("Tandem v2.00 ended.");
}

}  // namespace

void RelayLoop() {
  platform::SetTerminationDeferred(true);
  Enter();
  platform::Clock& clock = platform::TheClock();
  std::uint64_t lastPresent = clock.Milliseconds();
  for (;;) {
    ShowLineChange();
    if (EndRequested()) break;
    if (FossilCharReady(comPort)) {
      ReceiveCharacter();
      if (clock.Milliseconds() - lastPresent >= kBusyPresentMs) {
        platform::TheDisplay().Present();
        lastPresent = clock.Milliseconds();
      }
      continue;
    }
    if (HasNewMessages()) ReadQueue();
    CheckingDelayWait();
    tickBase = clock.Ticks();
    lastPresent = clock.Milliseconds();
    if (lastKey == kEsc) break;
  }
  Leave();
}

}  // namespace tandem
