#include "platform/line/fossil_calls.h"

#include "platform/line/fossil_driver.h"
#include "platform/system/clock.h"
#include "platform/system/run_time_error.h"
#include "platform/system/signals.h"
#include "platform/terminal/console.h"

namespace tandem {
namespace {

// The FOSSIL port of a COM port: COM1 is port 0; COM port 0 becomes FFFFh.
std::uint16_t PortOf(std::uint8_t port) { return static_cast<std::uint16_t>(port - 1); }

}  // namespace

void FossilInit(std::uint8_t port) {
  platform::FossilDriver& driver = platform::TheFossil();
  if (driver.Int14(platform::kFossilInitialise, 0, PortOf(port)) == platform::kFossilSignature) return;
  // An open that the requested end cut short is no missing line: the end
  // follows as asked.
  if (platform::TerminationRequested()) return;
  platform::Console& console = platform::TheConsole();
  console.WriteLine();
  console.WriteLine("\x04 Fossil driver is not loaded.");
  console.WriteErrorLine(driver.FailureReason());
  EndProgram(1);
}

bool FossilCharReady(std::uint8_t port) {
  return (platform::TheFossil().Int14(platform::kFossilStatus, 0, PortOf(port)) & platform::kStatusDataReady) != 0;
}

bool FossilInputWaiting(std::uint8_t port) { return platform::TheFossil().InputWaiting(PortOf(port)); }

std::uint8_t FossilReceiveChar(std::uint8_t port) {
  return static_cast<std::uint8_t>(platform::TheFossil().Int14(platform::kFossilReceive, 0, PortOf(port)) & 0xFF);
}

void FossilSendChar(std::uint8_t port, std::uint8_t character) {
  platform::TheFossil().Int14(platform::kFossilTransmit, character, PortOf(port));
}

void FossilSendString(std::uint8_t port, const Text& text, std::uint8_t pause) {
  if (text.Empty()) return;
  platform::Clock& clock = platform::TheClock();
  // Without pauses the driver may hand the whole string to the line at once.
  platform::FossilDriver& driver = platform::TheFossil();
  if (pause == 0) {
    driver.HoldTransmit();
    if (!driver.TransmitHeld(PortOf(port), text.View()))
      for (std::size_t i = 0; i < text.Length(); ++i) FossilSendChar(port, text[i]);
    driver.ReleaseTransmit();
    return;
  }
  // A line that goes down on the way takes no more of the string: when it
  // comes back it never gets a tail.
  for (std::size_t i = 0; i < text.Length() && driver.LineUp(PortOf(port)); ++i) {
    FossilSendChar(port, text[i]);
    clock.Pause(pause);
  }
}

bool FossilLineUp(std::uint8_t port) { return platform::TheFossil().LineUp(PortOf(port)); }

platform::LineState FossilLineState(std::uint8_t port) { return platform::TheFossil().StateOf(PortOf(port)); }
bool FossilConfirmsDelivery(std::uint8_t port) { return platform::TheFossil().ConfirmsDelivery(PortOf(port)); }

}  // namespace tandem
