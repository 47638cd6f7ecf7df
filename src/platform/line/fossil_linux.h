// The FOSSIL driver on Linux: an emulation answering functions 04h
// (initialise), 03h (status), 02h (receive) and 01h (transmit).
//
// FOSSIL port p is COM p+1. Its line is named by TANDEM_COM<p+1>, else it is
// the device /dev/ttyS<p>; port FFFFh (COM0) has a line only when
// TANDEM_COM0 is set. A line is a device path, optionally with @<baud>, or
// tcp:<host>:<port>. Initialise answers 1954h only when the line opened.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/line/fossil_driver.h"
#include "platform/line/modem_line.h"

namespace tandem::platform {

class LinuxFossilDriver : public FossilDriver {
 public:
  std::uint16_t Int14(std::uint8_t function, std::uint8_t character, std::uint16_t port) override;
  std::string FailureReason() override { return failureReason_; }
  LineChange TakeLineChange() override;
  bool TakeShownLine(std::string& line) override;
  // While held, transmitted characters are kept and written out together at
  // the release (or when the buffer is full).
  void HoldTransmit() override;
  void ReleaseTransmit() override;
  bool TransmitHeld(std::uint16_t port, std::string_view bytes) override;
  bool LineUp(std::uint16_t port) override;
  LineState StateOf(std::uint16_t port) override;
  bool TakeNotice(LineNotice& notice) override;
  std::optional<std::uint64_t> NextTryAt(std::uint16_t port) override;
  bool TakeLineNotice(std::string& notice) override;
  int LineWorkDueInMs() override;
  bool InputWaiting(std::uint16_t port) override;
  int InputDescriptor() const override;
  bool ConfirmsDelivery(std::uint16_t port) override;
  bool TakeDelivery(LineDelivery& delivery) override;

  // How often the driver has tried to get the port's lost line back.
  std::uint32_t ReopenAttempts(std::uint16_t port) const;

 private:
  std::uint16_t Initialise(std::uint16_t port);
  ModemLine* LineOf(std::uint16_t port);

  std::map<std::uint16_t, std::unique_ptr<ModemLine>> lines_;
  std::string failureReason_;
};

}  // namespace tandem::platform
