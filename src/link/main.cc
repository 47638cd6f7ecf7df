// Tandem's entry point: the machine is installed, then the start-up steps
// run in their order until one of them ends the program.
#include <string>
#include <vector>

#include "link/command_line.h"
#include "link/fatal_error_report.h"
#include "platform/clock_linux.h"
#include "platform/console_linux.h"
#include "platform/environment_linux.h"
#include "platform/files_linux.h"
#include "platform/services.h"

namespace tandem {
namespace {

void StartUp(std::vector<std::string> arguments) {
  // 1. The fatal error report, with the signals that end the program.
  InstallFatalErrorReport();
  // 2. DetectMultitasker: not built yet; the code stays 0.
  // 3. Every data file is opened read/write, deny-none by the files layer.
  //    Emptying the SuppressionList: not built yet.
  // 4. The command line.
  SetArguments(std::move(arguments));
  ParseCommandLine();
  // 5. JoinConference begins with ValidateNode. Joining comes next; until it
  //    is built the program ends after the node check with exit code 0.
  ValidateNode();
}

}  // namespace
}  // namespace tandem

int main(int argc, char** argv) {
  using namespace tandem;
  // The machine: the Linux implementation of each platform interface built
  // so far. The serial line, keyboard, display, interrupts and program
  // runner are installed here as they are built.
  platform::LinuxFiles files;
  platform::LinuxEnvironment environment;
  platform::LinuxClock clock;
  platform::LinuxConsole console;
  platform::Install({
      .files = &files,
      .environment = &environment,
      .clock = &clock,
      .console = &console,
  });
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return RunUntilTheEnd([&] { StartUp(std::move(arguments)); });
}
