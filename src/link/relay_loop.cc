#include "link/relay_loop.h"

#include "base/keys.h"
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
#include "link/line_delivery.h"
#include "link/status_screen.h"
#include "link/time_slices.h"
#include "platform/line/fossil_calls.h"
#include "platform/services.h"
#include "platform/system/signals.h"
#include "platform/terminal/text_screen.h"

namespace tandem {

namespace {

using keys::kEsc;
constexpr double kTicksPerSecond = 18.2;
// While characters keep arriving the screen is still shown now and then.
constexpr std::uint64_t kBusyPresentMs = 100;
// While characters keep arriving, an idle pass (GAB's queue, the keys) still
// comes after at most this long of taking them, so a far side that never
// pauses cannot keep everything else waiting.
constexpr std::uint64_t kBusyTurnMs = 200;
// Characters taken between looks at the clock when no line ends among them.
constexpr unsigned kCharactersALook = 256;

Text Announcement(std::string_view what) { return FramedLine(Text(" Tandem " TANDEM_VERSION) + what); }

bool EndRequested() { return platform::TerminationRequested(); }

// A line's own notice (a caller) under the line's tag; a refused or busy
// caller as a warning in the journal.
void ShowLineNotice(const Link& link, const platform::LineNotice& notice) {
  using Kind = platform::LineNotice::Kind;
  if (notice.kind == Kind::kRefused) link.report.Count(platform::Measure::kCallersRefused);
  const bool warning = notice.kind == Kind::kRefused || notice.kind == Kind::kBusy;
  link.window->ShowLine(Text(notice.text), "Line",
                        warning ? platform::Priority::kWarning : platform::Priority::kNotice);
}

// A line going down ends the line being assembled: what came of it is only
// shown, never posted, and never glued onto what the next connection sends.
void EndHalfLine(OutputWindow& window, RelayState& relay) {
  if (!relay.lineBuffer.Empty()) window.ShowLine(relay.lineBuffer, "Part");
  relay.lineBuffer.Clear();
}

// The line's notices of its callers: linked, refused, turned away, hung up.
void ShowCallerNotices(const Link& link) {
  for (platform::LineNotice notice; platform::TheFossil().TakeNotice(notice);) ShowLineNotice(link, notice);
}

void EndOfLine(Link& link) {
  const LinkConfigRecord& config = link.config;
  Text& lineBuffer = link.relay.lineBuffer;
  while (!lineBuffer.Empty() && lineBuffer.Last() == ' ') lineBuffer.PopBack();
  // Stripping off keeps colours and moves, never what could write to a
  // caller's clipboard or type an answer into the caller's session.
  lineBuffer = config.StripAnsi != 0 ? RemoveAnsiSequences(lineBuffer) : RemoveStringsAndQueries(lineBuffer);
  const Text visible = RemoveAnsiSequences(lineBuffer);

  const bool forBroadcast = !(visible.Empty() || lineBuffer.Last() == static_cast<std::uint8_t>(CloseMarker) ||
                              link.suppression.IsSuppressed(visible));
  if (forBroadcast) {
    if (config.ShowBbsName != 0) {
      PostToAll(link.view, MessageType::kLinkedLine, link.values.linkedBbsName, lineBuffer);
    } else {
      PostToAll(link.view, MessageType::kAction9, Text(), lineBuffer);  // a line without a name
    }
    link.window->ShowLine(lineBuffer, "Brod");
    if (config.BbsCommands != 0) HandleRemoteCommands(link.view, lineBuffer);
  } else if (!visible.Empty()) {
    link.window->ShowLine(lineBuffer, "Rcvd");
  }
  if (!visible.Empty()) link.report.Count(platform::Measure::kLinesIn);
}

// True when the character ended a line.
bool ReceiveCharacter(Link& link) {
  const std::uint8_t c = FossilReceiveChar(link.values.comPort);
  if (c != 0 && c != 10 && c != 13) {
    link.relay.lineBuffer.Append(c);  // dropped once the line holds 255 characters
    return false;
  }
  EndOfLine(link);
  link.relay.lineBuffer.Clear();
  return true;
}

std::uint8_t UpperCaseKey(std::uint8_t code) { return code >= 'a' && code <= 'z' ? code - 32 : code; }

double ElapsedSeconds(const RelayState& relay) {
  // The difference is taken as a signed 32-bit number.
  const auto ticks = static_cast<std::int32_t>(platform::TheClock().Ticks() - relay.tickBase);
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
  return platform::TheChangeWatch().TakeChange() && HasNewMessages(link.view);
}

// Gives the processor away until the wait's bound or until something comes:
// with time slices given, in one idle call; else a tick at a time, waiting
// for a key, so that the wait never spins.
void Idle(const Link& link, std::uint32_t boundTick) {
  if (link.config.GiveTimeSlices != 0) {
    platform::TheInterrupts().SetIdleUntil(boundTick);
    ReleaseTimeSlice(link.multitaskerKind);
    return;
  }
  platform::Clock& clock = platform::TheClock();
  platform::TheKeyboard().WaitForKey(platform::MillisecondsToNextTick(clock.Milliseconds()));
}

void CheckingDelayWait(Link& link) {
  platform::Keyboard& keyboard = platform::TheKeyboard();
  RelayState& relay = link.relay;
  const std::uint32_t boundTick = relay.tickBase + TicksOfTheWait(link.config.CheckDelay);
  double elapsed = 0;
  do {
    link.report.Turn(link.view.work, link.values, link.config.MaxNodes);
    platform::TheDisplay().Present();
    // A supervisor's watchdog may want its keep-alive before the wait ends.
    // Line bytes already waiting (a busy turn that ended) are not waited for.
    if (!FossilInputWaiting(link.values.comPort)) Idle(link, link.report.KeepAliveBound(boundTick));
    // A key is handled before the wait gives way to work that arrived, so
    // a busy line never keeps the sysop's keys waiting.
    if (keyboard.KeyPressed()) {
      relay.lastKey = UpperCaseKey(keyboard.ReadKey());
      HandleSysopKey(link, relay.lastKey);
      // The keys that came are all handled, one a turn: the wait is over.
      if (!keyboard.KeyPressed()) return;
    }
    if (WorkArrived(link)) return;
    if (EndRequested()) return;
    elapsed = ElapsedSeconds(relay);
    // A negative elapsed time (a count that restarted) ends the wait too.
  } while (elapsed >= 0 && elapsed <= link.config.CheckDelay);
}

void Enter(Link& link) {
  platform::TextScreen& screen = platform::Screen();
  screen.SetWindow(3, 4, 71, 18);
  link.relay.lineBuffer.Clear();
  link.relay.tickBase = platform::TheClock().Ticks();
  // A flag raised by another node wakes the wait (where the files give events).
  platform::TheChangeWatch().Watch(ChangeName(link.values.workPath));
  screen.SetTextAttr(0x0F);
  screen.ClearWindow();
  // A line going down ends the line being assembled; one coming back is
  // counted.
  link.delivery->OnWentDown([&window = *link.window, &relay = link.relay] { EndHalfLine(window, relay); });
  link.delivery->OnCameBack([&report = link.report] { report.Count(platform::Measure::kReconnects); });
  // The activation goes out when the line is up, after its lone carriage
  // return: now, or when the line first comes up.
  link.delivery->Activate(Announcement(" Activated "));
  if (FossilLineState(link.values.comPort).kind == platform::LineState::Kind::kAwaitingCaller)
    link.window->ShowLine(Text("Waiting for a caller."), "Line");
  link.report.Joined(link.view.work, link.values, link.config.MaxNodes);
}

void Leave(Link& link) {
  link.report.Leaving();
  link.delivery->Deactivate(Announcement(" Deactivated "));
  PostDeparture(link.view, link.departureOwed);
  platform::TheClock().Pause(1000);
  // What the far side told meanwhile of the last lines (the line is served
  // once more for it).
  FossilInputWaiting(link.values.comPort);
  link.delivery->ShowDeliveries(true);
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
  std::uint64_t turnStart = lastPresent;
  bool turnOver = false;
  unsigned sinceLook = 0;
  for (;;) {
    // The line's notices and changes; what was held goes out once it is back.
    ShowCallerNotices(link);
    link.delivery->Serve(link.view);
    link.report.Turn(link.view.work, link.values, link.config.MaxNodes, link.delivery->TakeChanged());
    if (EndRequested()) break;
    if (!turnOver && FossilCharReady(link.values.comPort)) {
      // The clock is looked at once a line (or a line's worth of
      // characters without an end), not once a character.
      if (ReceiveCharacter(link) || ++sinceLook >= kCharactersALook) {
        sinceLook = 0;
        const std::uint64_t now = clock.Milliseconds();
        turnOver = now - turnStart >= kBusyTurnMs;
        if (now - lastPresent >= kBusyPresentMs) {
          platform::TheDisplay().Present();
          lastPresent = clock.Milliseconds();
        }
      }
      continue;
    }
    turnOver = false;
    sinceLook = 0;
    // What the line told of lines sent earlier (an IRC server's answers).
    link.delivery->ShowDeliveries();
    if (HasNewMessages(link.view)) ReadQueue(link.view);
    CheckingDelayWait(link);
    link.relay.tickBase = clock.Ticks();
    lastPresent = clock.Milliseconds();
    turnStart = lastPresent;
    if (link.relay.lastKey == kEsc) break;
  }
  Leave(link);
}

}  // namespace tandem
