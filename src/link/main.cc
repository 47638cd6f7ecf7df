// Tandem's entry point: the machine is installed, then the start-up steps
// run in their order until one of them ends the program.
#include <unistd.h>

#include <string>
#include <vector>

#include "base/link_config.h"
#include "base/run_time_values.h"
#include "base/version.h"
#include "conference/join.h"
#include "link/command_line.h"
#include "link/fatal_error_report.h"
#include "link/link_run.h"
#include "link/node_checks.h"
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
#include "platform/system/metrics_linux.h"
#include "platform/system/program_file_linux.h"
#include "platform/system/program_runner_linux.h"
#include "platform/system/run_time_error.h"
#include "platform/system/signals.h"
#include "platform/system/supervisor_linux.h"
#include "platform/terminal/console_linux.h"
#include "platform/terminal/display_linux.h"
#include "platform/terminal/key_source_linux.h"
#include "platform/terminal/keyboard_linux.h"
#include "platform/terminal/terminal_modes_linux.h"
#include "platform/wake_wait_linux.h"

namespace tandem {
namespace {

// An end asked for (SIGTERM, SIGHUP, a console gone) before the relay loop
// runs: the departure, the node released, the closing line, exit 0.
void EndIfRequested(Link& link) {
  if (!platform::TerminationRequested()) return;
  PostDeparture(link.view, link.departureOwed);
  ReleaseNode(link.view);
  platform::TheConsole().WriteLine("Tandem " TANDEM_VERSION " ended.");
  EndProgram(0);
}

// Any other way out after the arrival (no line, a run-time error) posts the
// departure too, as far as GAB's files still allow.
void DepartIfOwed(Link& link) {
  if (!link.departureOwed) return;
  try {
    PostDeparture(link.view, link.departureOwed);
  } catch (...) {
    // best effort: the way out already under way is the one reported
  }
}

// The link's watchers: systemd, when it started the link, and the metrics'
// server when TANDEM_METRICS names where (one that cannot serve is said on
// standard error, and the link runs without it).
ServiceReport& Watchers() {
  static platform::LinuxSupervisor supervisor;
  static platform::LinuxMetrics metrics;
  static ServiceReport report(supervisor, metrics);
  static const bool started = [] {
    std::optional<std::string> where = platform::TheEnvironment().Get(std::string(platform::kMetricsVariable));
    std::string reason;
    if (where && !metrics.Serve(*where, reason))
      platform::TheConsole().WriteErrorLine(std::string(platform::kMetricsVariable) + ": " + reason +
                                            "; no metrics are served");
    return true;
  }();
  (void)started;
  return report;
}

void StartUp(const Arguments& arguments, bool keyless, std::unique_ptr<platform::File>& heldNode) {
  // The fatal error report, with the signals that end the program; the
  // multitasker, for giving time slices away; every data file is opened
  // read/write, deny-none, by the files layer.
  InstallFatalErrorReport();
  const std::uint8_t multitaskerKind = DetectMultitasker();

  // The command line ("/CONFIG" runs the settings editor and ends here).
  // The settings, as the program file holds them, and the run's values are
  // owned here and lent to every room that reads them.
  LinkConfigRecord config = TheStoredSettings().Config;
  RunTimeValues values;
  ParseCommandLine(arguments, config, values);
  values.nodeNumber = ValidateNode(arguments);
  RefuseMalformedLineName(values.comPort);
  const HoldBound hold = HoldBoundOrEnd();
  heldNode = CheckAndHoldNode(config, values);
  if (keyless) platform::TheConsole().WriteLine("No keys: standard input is not a terminal; SIGTERM ends the link.");
  Link link = MakeLink(config, values, multitaskerKind, Watchers(), hold);
  link.window->Log().Open();

  // From joining on, a termination signal is only recorded, and acted on
  // between the steps, so that the departure follows the arrival.
  platform::SetTerminationDeferred(true);
  try {
    // Taking the node in GAB and opening the line.
    JoinConference(link.view, link.departureOwed);
    EndIfRequested(link);

    // The suppression list, the status screen, and the node shown as the link.
    link.suppression.Load();
    EndIfRequested(link);
    DrawStatusScreen(link);
    BecomeLink(link.view);

    // The link until ESC or a termination signal; then leaving GAB.
    RelayLoop(link);
  } catch (...) {
    DepartIfOwed(link);
    throw;
  }
  ReleaseNode(link.view);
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
  static const int keys = platform::KeySourceDescriptor();
  static platform::TerminalModes modes(keys < 0 ? STDIN_FILENO : keys);
  modes.Start();
  static platform::LinuxDisplay display;
  static platform::LinuxKeyboard keyboard({.fd = keys < 0 ? STDIN_FILENO : keys, .term = std::nullopt});
  keyboard.SetBeforeWait([] { display.Present(); }, display.Notice());
  // ESC ends a send that waits on a line taking nothing, as SIGTERM does.
  platform::SetEndKeyCheck([] { return keyboard.EscapeWaiting(); });
  // An idle call gives the processor away by waiting for something to do: a
  // key, bytes on the line, the link's change flag file changed, an end.
  static platform::LinuxChangeWatch changeWatch;
  static platform::LinuxWakeWait wakeWait({.keyboard = &keyboard,
                                           .resizeFd = display.Notice(),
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
  // The open NODEIDX2.TCH whose lock marks the node as held; open, and so
  // held, until the process ends however it ends.
  static std::unique_ptr<platform::File> heldNode;
  const Arguments arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return RunUntilTheEnd([&] { StartUp(arguments, keys < 0, heldNode); });
}
