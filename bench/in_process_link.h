// The whole link in this process: RelayLoop on the real work-directory
// files, the real line driver on a pseudo-terminal, the real cell model and
// output window, and the Linux clock. The keyboard, console, display (the
// cells are not drawn on a terminal), interrupts and program runner are the
// test fakes: the bench's keyboard presses ESC when a run is over.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/link_config.h"
#include "base/run_time_values.h"
#include "link/link_run.h"
#include "platform/line/fossil_linux.h"
#include "platform/services.h"
#include "platform/system/clock_linux.h"
#include "platform/system/environment_fake.h"
#include "platform/system/files_linux.h"
#include "platform/system/interrupts_fake.h"
#include "platform/system/program_runner_fake.h"
#include "platform/terminal/console_fake.h"
#include "platform/terminal/display_fake.h"
#include "platform/terminal/keyboard.h"
#include "pty.h"

namespace tandem::bench {

// What the line driver saw during a run.
struct LineCounts {
  std::size_t linesReceived = 0;            // carriage returns taken from the line
  std::optional<TimePoint> firstReceived;   // the first character taken
  std::optional<TimePoint> firstIdleLook;   // the first status call that found nothing waiting
};

// The real Linux line driver, counting what the relay loop takes from it.
class CountingFossil : public platform::FossilDriver {
 public:
  std::uint16_t Int14(std::uint8_t function, std::uint8_t character, std::uint16_t port) override;
  std::string FailureReason() override { return real_.FailureReason(); }
  platform::LineChange TakeLineChange() override { return real_.TakeLineChange(); }
  void HoldTransmit() override { real_.HoldTransmit(); }
  void ReleaseTransmit() override { real_.ReleaseTransmit(); }
  bool TransmitHeld(std::uint16_t port, std::string_view bytes) override { return real_.TransmitHeld(port, bytes); }
  LineCounts counts;

 private:
  platform::LinuxFossilDriver real_;
};

// A keyboard that presses ESC once `done` says the run is over, and notes when.
class EndingKeyboard : public platform::Keyboard {
 public:
  bool KeyPressed() override;
  std::uint8_t ReadKey() override;
  bool WaitForKey(std::uint32_t) override { return KeyPressed(); }
  std::function<bool()> done;
  std::optional<TimePoint> doneAt;

 private:
  bool pending_ = false;
};

class InProcessLink {
 public:
  // Tandem as `node` of `dir`, its COM1 the pseudo-terminal at `linePath`.
  // Its settings (Config()) are the caller's to set before Run.
  InProcessLink(const std::string& dir, std::uint16_t node, const std::string& linePath);
  ~InProcessLink();
  InProcessLink(const InProcessLink&) = delete;
  InProcessLink& operator=(const InProcessLink&) = delete;

  // Opens the line and runs the relay loop until `done` answers true at a
  // look at the keyboard; then ESC ends the link. Throws on a run-time error.
  void Run(std::function<bool(const LineCounts&)> done);

  const LineCounts& Counts() const { return fossil_.counts; }
  std::optional<TimePoint> DoneAt() const { return keyboard_.doneAt; }
  LinkConfigRecord& Config() { return config_; }

 private:
  platform::LinuxFiles files_;
  platform::FakeEnvironment environment_;
  platform::LinuxClock clock_;
  platform::FakeConsole console_;
  CountingFossil fossil_;
  EndingKeyboard keyboard_;
  platform::FakeDisplay display_;
  platform::FakeInterrupts interrupts_;
  platform::FakeProgramRunner runner_;
  // Installed before the link is made, which takes its services from it.
  platform::Services previous_ = platform::Install({&files_, &environment_, &clock_, &console_, &fossil_, &keyboard_,
                                                    &display_, &interrupts_, &runner_});
  LinkConfigRecord config_ = TheStoredSettings().Config;
  RunTimeValues values_;
  Link link_ = MakeLink(config_, values_, 0);  // no multitasker: plain DOS
};

}  // namespace tandem::bench
