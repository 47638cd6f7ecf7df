/*
 * Turns a COM number into a zero-based port and ends the program if that port's settings do not
 * read.
 */
#include "platform/line/line_check.h"

#include <string>

#include "platform/line/line_name.h"
#include "platform/system/environment.h"
#include "platform/system/run_time_error.h"
#include "platform/terminal/console.h"

namespace tandem {

void RefuseMalformedLineName(std::uint8_t comPort) {
  std::string reason;
  // COM0 wraps to 65535 here.
  auto port = static_cast<std::uint16_t>(comPort - 1);
  if (platform::LineNameOfPortIsWellFormed(port, platform::TheEnvironment(), reason)) return;
  platform::TheConsole().WriteErrorLine(reason);
  EndProgram(kMalformedLineExitCode);
}

}  // namespace tandem
