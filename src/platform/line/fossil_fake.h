// A serial driver for tests: bytes the far side sends are queued by the
// test; bytes the link sends are kept.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/line/fossil_driver.h"

namespace tandem::platform {

// A test scripts this driver through its public fields: the calls drain incoming, changes and
// notices from the front, while sent, ports and initialised show afterwards what the code under
// test did.
class FakeFossil : public FossilDriver {
 public:
  std::uint16_t Int14(std::uint8_t function, std::uint8_t character, std::uint16_t port) override {
    ports.push_back(port);
    switch (function) {
      case kFossilInitialise:
        // Follows the latest initialise, so one that fails clears the flag again.
        initialised = answers;
        return answers ? kFossilSignature : 0;
      case kFossilStatus:
        return incoming.empty() ? 0 : kStatusDataReady;
      case kFossilReceive: {
        // An empty queue gives the same 0 as a received NUL; only the status call tells them
        // apart.
        if (incoming.empty()) return 0;
        // Going through an unsigned byte keeps 0xFF as 0x00FF; a signed char would widen to
        // 0xFFFF.
        std::uint8_t c = static_cast<std::uint8_t>(incoming.front());
        incoming.pop_front();
        return c;
      }
      case kFossilTransmit:
        if (lineUp) sent += static_cast<char>(character);  // dropped while down
        return 0;
      default:
        return 0;
    }
  }
  std::string FailureReason() override { return failureReason; }
  LineChange TakeLineChange() override {
    if (changes.empty()) return LineChange::kNone;
    LineChange change = changes.front();
    changes.pop_front();
    return change;
  }

  bool LineUp(std::uint16_t) override { return lineUp; }
  LineState StateOf(std::uint16_t) override {
    // While lineUp is false the kind comes from the test, and its default is kUp, so a test of a
    // lost line sets both fields.
    LineState shown = state;
    if (lineUp) shown.kind = LineState::Kind::kUp;
    return shown;
  }
  bool TakeNotice(LineNotice& notice) override {
    if (notices.empty()) return false;
    notice = notices.front();
    notices.pop_front();
    return true;
  }
  bool InputWaiting(std::uint16_t port) override {
    // Recorded as in Int14, so ports also lists these queries.
    ports.push_back(port);
    return !incoming.empty();
  }

  void Receive(std::string_view bytes) { incoming.insert(incoming.end(), bytes.begin(), bytes.end()); }

  bool answers = true;
  bool initialised = false;
  bool lineUp = true;
  std::string failureReason = "/dev/ttyS0: No such file or directory";
  std::deque<char> incoming;
  std::string sent;
  std::vector<std::uint16_t> ports;
  std::deque<LineChange> changes;
  LineState state;  // while the line is down: how it stands
  std::deque<LineNotice> notices;
};

}  // namespace tandem::platform
