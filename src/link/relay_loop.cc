#include "link/relay_loop.h"

#include "base/message_types.h"
#include "base/version.h"
#include "conference/join.h"
#include "conference/post.h"
#include "conference/read_queue.h"
#include "conference/remote_commands.h"
#include "conference/work_files.h"
#include "display/output_window.h"
#include "display/suppression.h"
#include "display/text_codes.h"
#include "link/status_screen.h"
#include "link/time_slices.h"
#include "platform/line/fossil_calls.h"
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

Text Announcement(std::string_view what) { return FramedLine(Text(" Tandem " TANDEM_VERSION) + what); }

void SendLoneCarriageReturn(const RunTimeValues& values) { FossilSendString(values.comPort, Text("\r"), 0); }

bool EndRequested() { return platform::TerminationRequested(); }

// A line's own notice (a caller) under the line's tag; a refused or busy
// caller as a warning in the journal.
void ShowLineNotice(const Link& link, const platform::LineNotice& notice) {
  using Kind = platform::LineNotice::Kind;
  if (notice.kind == Kind::kRefused) link.report.Count(platform::Measure::kCallersRefused);
  const bool warning = notice.kind == Kind::kRefused || notice.kind == Kind::kBusy;
  ShowLine(Text(notice.text), "Line", warning ? platform::Priority::kWarning : platform::Priority::kNotice);
}

// One notice line each time the line goes down or comes back; a line that
// answers callers says it waits for one. Gives whether the line changed.
bool ShowLineChange(const Link& link) {
  // A connect script's exchange, never posted into GAB.
  for (std::string line; platform::TheFossil().TakeShownLine(line);) ShowLine(Text(line), "Chat");
  for (platform::LineNotice notice; platform::TheFossil().TakeNotice(notice);) ShowLineNotice(link, notice);
  switch (platform::TheFossil().TakeLineChange()) {
    case platform::LineChange::kWentDown:
      if (FossilLineState(link.values.comPort).kind == platform::LineState::Kind::kAwaitingCaller) {
        ShowLine(Text("The line is down; waiting for a caller."), "Line", platform::Priority::kWarning);
      } else {
        ShowLine(Text("The line is down; trying to get it back."), "Line", platform::Priority::kWarning);
      }
      return true;
    case platform::LineChange::kCameBack:
      link.report.Count(platform::Measure::kReconnects);
      ShowLine(Text("The line is back."), "Line", platform::Priority::kNotice);
      return true;
    case platform::LineChange::kNone:
      break;
  }
  return false;
}

void EndOfLine(const Link& link) {
  const LinkConfigRecord& config = link.config;
  while (!lineBuffer.Empty() && lineBuffer.Last() == ' ') lineBuffer.PopBack();
  // Stripping off keeps colours and moves, never what could write to a
  // caller's clipboard or type an answer into the caller's session.
  lineBuffer = config.StripAnsi != 0 ? RemoveAnsiSequences(lineBuffer) : RemoveStringsAndQueries(lineBuffer);
  const Text visible = RemoveAnsiSequences(lineBuffer);

  const bool forBroadcast =
      !(visible.Empty() || lineBuffer.Last() == static_cast<std::uint8_t>(CloseMarker) || IsSuppressed(visible));
  if (forBroadcast) {
    if (config.ShowBbsName != 0) {
      PostToAll(link.view, MessageType::kLinkedLine, link.values.linkedBbsName, lineBuffer);
    } else {
      PostToAll(link.view, MessageType::kAction9, Text(), lineBuffer);  // a line without a name
    }
    ShowLine(lineBuffer, "Brod");
    if (config.BbsCommands != 0) HandleRemoteCommands(link.view, lineBuffer);
  } else if (!visible.Empty()) {
    ShowLine(lineBuffer, "Rcvd");
  }
  if (!visible.Empty()) link.report.Count(platform::Measure::kLinesIn);
}

void ReceiveCharacter(const Link& link) {
  const std::uint8_t c = FossilReceiveChar(link.values.comPort);
  if (c != 0 && c != 10 && c != 13) {
    lineBuffer.Append(c);  // dropped once the line holds 255 characters
    return;
  }
  EndOfLine(link);
  lineBuffer.Clear();
}

std::uint8_t UpperCaseKey(std::uint8_t code) { return code >= 'a' && code <= 'z' ? code - 32 : code; }

double ElapsedSeconds() {
  // The difference is taken as a signed 32-bit number.
  const auto ticks = static_cast<std::int32_t>(platform::TheClock().Ticks() - tickBase);
  return ticks / kTicksPerSecond;
}

// The tick difference that ends a wait of `checkDelay` seconds, by the
// wait's own arithmetic: the first whose elapsed seconds exceed it.
std::uint32_t TicksOfTheWait(std::uint8_t checkDelay) {
  std::int32_t ticks = 0;
  while (ticks / kTicksPerSecond <= checkDelay) ++ticks;
  return static_cast<std::uint32_t>(ticks);
}

// Work that ends the wait at once: bytes on the line, or the own change flag
// raised (read from its file only when the file has changed).
bool WorkArrived(const Link& link) {
  if (FossilInputWaiting(link.values.comPort)) return true;
  return platform::TheChangeWatch().TakeChange() && HasNewMessages(link.values);
}

// Gives the processor away until the wait's bound or until something comes:
// with time slices given, in one idle call; else a tick at a time, waiting
// for a key, so that the wait never spins.
void Idle(const Link& link, std::uint32_t boundTick) {
  if (link.config.GiveTimeSlices != 0) {
    platform::TheInterrupts().SetIdleUntil(boundTick);
    ReleaseTimeSlice();
    return;
  }
  platform::Clock& clock = platform::TheClock();
  platform::TheKeyboard().WaitForKey(platform::MillisecondsToNextTick(clock.Milliseconds()));
}

void CheckingDelayWait(Link& link) {
  platform::Keyboard& keyboard = platform::TheKeyboard();
  const std::uint32_t boundTick = tickBase + TicksOfTheWait(link.config.CheckDelay);
  double elapsed = 0;
  do {
    link.report.Turn(link.values, link.config.MaxNodes);
    platform::TheDisplay().Present();
    // A supervisor's watchdog may want its keep-alive before the wait ends.
    Idle(link, link.report.KeepAliveBound(boundTick));
    if (WorkArrived(link)) return;
    if (keyboard.KeyPressed()) {
      lastKey = UpperCaseKey(keyboard.ReadKey());
      HandleSysopKey(link, lastKey);
      // The keys that came are all handled, one a turn: the wait is over.
      if (!keyboard.KeyPressed()) return;
    }
    if (EndRequested()) return;
    elapsed = ElapsedSeconds();
    // A negative elapsed time (a count that restarted) ends the wait too.
  } while (elapsed >= 0 && elapsed <= link.config.CheckDelay);
}

void Enter(const Link& link) {
  platform::TextScreen& screen = platform::Screen();
  screen.SetWindow(3, 4, 71, 18);
  lineBuffer.Clear();
  tickBase = platform::TheClock().Ticks();
  // A flag raised by another node wakes the wait (where the files give events).
  platform::TheChangeWatch().Watch(ChangeName(link.values.workPath));
  screen.SetTextAttr(0x0F);
  screen.ClearWindow();
  SendLoneCarriageReturn(link.values);
  platform::TheClock().Pause(100);
  link.view.sendLine(Announcement(" Activated "), "Sent");
  if (FossilLineState(link.values.comPort).kind == platform::LineState::Kind::kAwaitingCaller)
    ShowLine(Text("Waiting for a caller."), "Line");
  link.report.Joined(link.values, link.config.MaxNodes);
}

void Leave(const Link& link) {
  link.report.Leaving();
  SendLoneCarriageReturn(link.values);
  link.view.sendLine(Announcement(" Deactivated "), "Sent");
  PostDeparture(link.view);
  platform::TheClock().Pause(1000);
  platform::TextScreen& screen = platform::Screen();
  screen.SetWindow(1, 1, 80, 25);
  screen.SetTextAttr(0x07);
  screen.ClearWindow();
  // The closing line belongs on the sysop's normal screen.
  platform::TheDisplay().Present();
  platform::TheDisplay().LeaveFullScreen();
  platform::TheConsole().WriteLine("Tandem " TANDEM_VERSION " ended.");
}

}  // namespace

void RelayLoop(Link& link) {
  platform::SetTerminationDeferred(true);
  Enter(link);
  platform::Clock& clock = platform::TheClock();
  std::uint64_t lastPresent = clock.Milliseconds();
  for (;;) {
    link.report.Turn(link.values, link.config.MaxNodes, ShowLineChange(link));
    if (EndRequested()) break;
    if (FossilCharReady(link.values.comPort)) {
      ReceiveCharacter(link);
      if (clock.Milliseconds() - lastPresent >= kBusyPresentMs) {
        platform::TheDisplay().Present();
        lastPresent = clock.Milliseconds();
      }
      continue;
    }
    if (HasNewMessages(link.values)) ReadQueue(link.view);
    CheckingDelayWait(link);
    tickBase = clock.Ticks();
    lastPresent = clock.Milliseconds();
    if (lastKey == kEsc) break;
  }
  Leave(link);
}

}  // namespace tandem
