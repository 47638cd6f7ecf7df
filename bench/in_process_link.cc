/*
 * Runs the relay loop inside the calling process and ends it from its own keyboard. Int14 hands
 * each call to the real driver and updates the counts from the answer. KeyPressed puts those
 * counts to the caller's test, and the first true answer becomes one pending ESC, so a run ends
 * only when the loop looks at the keyboard.
 */
#include "in_process_link.h"

#include <stdexcept>

#include "link/relay_loop.h"
#include "platform/line/fossil_calls.h"
#include "platform/system/run_time_error.h"
#include "platform/system/signals.h"

namespace tandem::bench {

std::uint16_t CountingFossil::Int14(std::uint8_t function, std::uint8_t character, std::uint16_t port) {
  std::uint16_t result = real_.Int14(function, character, port);
  if (function == platform::kFossilReceive) {
    if (!counts.firstReceived) counts.firstReceived = Clock::now();
    // The character is the low byte: a result of 0x010D masks to 13 and counts as a line.
    if ((result & 0xFF) == 13) ++counts.linesReceived;
  } else if (function == platform::kFossilStatus && (result & platform::kStatusDataReady) == 0) {
    if (!counts.firstIdleLook) counts.firstIdleLook = Clock::now();
  }
  return result;
}

bool EndingKeyboard::KeyPressed() {
  // Once doneAt is set the test is not asked again, so ESC is offered once and the time stays that
  // of the first true answer.
  if (!pending_ && !doneAt && done && done()) {
    doneAt = Clock::now();
    pending_ = true;
  }
  return pending_;
}

std::uint8_t EndingKeyboard::ReadKey() {
  pending_ = false;
  return 27;
}

InProcessLink::InProcessLink(const std::string& dir, std::uint16_t node, const std::string& linePath) {
  environment_.variables["TANDEM_COM1"] = linePath;
  display_.available = true;
  values_.workPath = dir;
  values_.nodeNumber = node;
  values_.linkedBbsName = "Harbor BBS";
  values_.comPort = 1;
}

InProcessLink::~InProcessLink() {
  // This body runs before the members are destroyed, so the installed pointers to them are
  // replaced while they still exist.
  platform::SetTerminationDeferred(false);
  platform::Install(previous_);
}

void InProcessLink::Run(std::function<bool(const LineCounts&)> done) {
  keyboard_.done = [this, done] { return done(fossil_.counts); };
  try {
    FossilInit(values_.comPort);
    link_.relay.lastKey = 0;
    RelayLoop(link_);
  } catch (const RunTimeError& error) {
    throw std::runtime_error("the link ended with run-time error " + std::to_string(error.Number()));
  } catch (const ProgramEnd& end) {
    throw std::runtime_error("the link ended with exit code " + std::to_string(end.ExitCode()) + ": " +
                             console_.err);
  }
}

}  // namespace tandem::bench
