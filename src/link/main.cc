// Tandem's entry point: the machine is installed, then the start-up steps
// run in their order until one of them ends the program.
#include <string>
#include <vector>

#include "base/link_config.h"
#include "base/run_time_values.h"
#include "conference/join.h"
#include "display/suppression.h"
#include "display/traffic_log.h"
#include "link/command_line.h"
#include "link/fatal_error_report.h"
#include "link/link_run.h"
#include "link/relay_loop.h"
#include "link/status_screen.h"
#include "link/time_slices.h"
#include "platform/line/fossil_linux.h"
#include "platform/line/line_check.h"
#include "platform/services.h"
#include "platform/system/change_watch_linux.h"
#include "platform/system/clock_linux.h"
#include "platform/system/environment_linux.h"
#include "platform/system/files_linux.h"
#include "platform/system/interrupts_linux.h"
#include "platform/system/program_file_linux.h"
#include "platform/system/program_runner_linux.h"
#include "platform/terminal/console_linux.h"
#include "platform/terminal/display_linux.h"
#include "platform/terminal/keyboard_linux.h"
#include "platform/terminal/terminal_modes_linux.h"
#include "platform/wake_wait_linux.h"

namespace tandem {
namespace {

void StartUp(std::vector<std::string> arguments) {
  // The fatal error report, with the signals that end the program; the
  // multitasker, for giving time slices away; every data file is opened
  // read/write, deny-none, by the files layer; the suppression list empty.
  InstallFatalErrorReport();
  DetectMultitasker();
  ClearSuppressionList();

  // The command line ("/CONFIG" runs the settings editor and ends here).
  // The run's values are owned here and lent to every room that reads them.
  RunTimeValues values;
  SetArguments(std::move(arguments));
  ParseCommandLine(values);
  values.nodeNumber = ValidateNode();
  OpenLogFile();
  Link link = MakeLink(LinkConfig, values);
  RefuseMalformedLineName(values.comPort);

  // Taking the node in GAB and opening the line.
  JoinConference(link.view);

  // The suppression list, the status screen, and the node shown as the link.
  LoadSuppressionList();
  DrawStatusScreen(link);
  BecomeLink(link.view);

  // The link until ESC or a termination signal; then leaving GAB.
  RelayLoop(link);
  ReleaseNode(values);
}

}  // namespace
}  // namespace tandem

int main(int argc, char** argv) {
  using namespace tandem;
  // The machine: the Linux implementation of each platform interface. They
  // live until the process ends, since exit actions may still use them.
  static platform::LinuxFiles files;
  static platform::LinuxEnvironment environment;
  static platform::LinuxClock clock;
  static platform::LinuxConsole console;
  static platform::LinuxFossilDriver fossil;
  // The sysop's terminal: its modes saved now and restored on every way out;
  // keys are read in Tandem's modes, the screen shown before every wait.
  static platform::TerminalModes modes;
  modes.Start();
  static platform::LinuxDisplay display;
  static platform::LinuxKeyboard keyboard;
  keyboard.SetBeforeWait([] { display.Present(); }, platform::LinuxDisplay::ResizeNotice());
  // An idle call gives the processor away by waiting for something to do: a
  // key, bytes on the line, the link's change flag file changed, an end.
  static platform::LinuxChangeWatch changeWatch;
  static platform::LinuxWakeWait wakeWait({.keyboard = &keyboard,
                                           .resizeFd = platform::LinuxDisplay::ResizeNotice(),
                                           .fossil = &fossil,
                                           .changeWatch = &changeWatch});
  static platform::LinuxInterrupts interrupts([](std::uint32_t ms) { wakeWait.Wait(ms); });
  // The sysop's shell runs in the sysop's own terminal modes.
  static platform::LinuxProgramRunner linuxRunner;
  static platform::SysopModesRunner runner(linuxRunner, modes);
  // A saved configuration replaces the program's own file.
  static platform::LinuxProgramFile programFile;
  platform::Install({
      .files = &files,
      .environment = &environment,
      .clock = &clock,
      .console = &console,
      .fossil = &fossil,
      .keyboard = &keyboard,
      .display = &display,
      .interrupts = &interrupts,
      .runner = &runner,
      .programFile = &programFile,
      .changeWatch = &changeWatch,
  });
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return RunUntilTheEnd([&] { StartUp(std::move(arguments)); });
}
