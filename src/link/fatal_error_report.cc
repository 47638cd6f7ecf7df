/*
 * Turns the ways the program can end into a report and an exit code. RunUntilTheEnd catches what
 * the steps throw, runs the exit actions and passes errors to FatalErrorReport, which writes
 * through the console. Crash signals take another path: InstallFatalErrorReport registers
 * WriteFatalErrorReportNow, which writes to the descriptor directly. Both paths share
 * FormatFatalErrorReport, which works in a fixed buffer on the caller's stack, so the text is the
 * same either way.
 */
#include "link/fatal_error_report.h"

#include <unistd.h>

#include <cerrno>
#include <new>

#include "platform/services.h"
#include "platform/system/exit_actions.h"
#include "platform/system/signals.h"

namespace tandem {

// Searched from top to bottom by number, so gaps are allowed and the order does not matter as long
// as no number appears twice.
const RunTimeErrorText RunTimeErrorTexts[] = {
    // DOS error codes
    {1, "Invalid function number."},
    {2, "File not found."},
    {3, "Path not found."},
    {4, "Too many open files."},
    {5, "File access denied."},
    {6, "Invalid file handle."},
    {12, "Invalid file access code."},
    {15, "Invalid drive number."},
    {16, "Cannot remove current directory."},
    {17, "Cannot rename across drives."},
    {18, "No More Files."},
    // file errors of the run-time
    {100, "Disk read error."},
    {101, "Disk write error."},
    {102, "File not assigned."},
    {103, "File not open."},
    {104, "File not open for input."},
    {105, "File not open for output."},
    {106, "Invalid numeric format."},
    // critical hardware errors
    {150, "Disk is write-protected."},
    {151, "Unknown unit."},
    {152, "Drive not ready."},
    {153, "Unknown command."},
    {154, "CRC error in data."},
    {155, "Bad drive request structure length."},
    {156, "Disk seek error."},
    {157, "Unknown media type."},
    {158, "Sector not found."},
    {159, "Printer out of paper."},
    {160, "Device write fault."},
    {161, "Device read fault."},
    {162, "Hardware failure."},
    // faults of the program itself
    {200, "Division by zero."},
    {201, "Range check error."},
    {202, "Stack overflow error."},
    {203, "Heap overflow error."},
    {204, "Invalid pointer operation."},
    {205, "Floating point overflow."},
    {206, "Floating point underflow."},
    {207, "Invalid floating point operation."},
    {208, "Overlay manager not installed."},
    {209, "Overlay file read error."},
    {210, "Object not initialized."},
    {211, "Call to abstract method."},
    {212, "Stream registration error."},
    {213, "Collection index out of range."},
    {214, "Collection overflow error."},
    {215, "Arithmetic overflow error."},
    {216, "General Protection fault."},
};
const std::size_t kRunTimeErrorTextCount = sizeof(RunTimeErrorTexts) / sizeof(RunTimeErrorTexts[0]);

namespace {

constexpr int kHeapOverflow = 203;

// Where memory ran out: the site that caught it, the same in every run.
[[gnu::noinline]] ErrorLocation CaughtHere() { return LocationOf(__builtin_return_address(0)); }

constexpr char kRule[] = "------------------------------------------------";
// The subtraction leaves out the terminating zero.
static_assert(sizeof(kRule) - 1 == 48);

// Appends text to a fixed array without allocating. Characters beyond the room are dropped, and no
// terminating zero is written, so readers must go by Length.
class Buffer {
 public:
  explicit Buffer(char (&room)[kFatalReportRoom]) : room_(room) {}
  void Add(const char* text) {
    while (*text != '\0') AddChar(*text++);
  }
  // Digits come out lowest first and are then written from the end: 216 is stored as 6, 1, 2. The
  // loop runs at least once, so 0 gives "0". A 64-bit number has at most 20 digits, which fits the
  // array.
  void AddNumber(long n) {
    char digits[24];
    int count = 0;
    // Negated as an unsigned value, because the lowest long has no positive counterpart and
    // negating it directly would overflow.
    unsigned long magnitude = n < 0 ? 0ul - static_cast<unsigned long>(n) : static_cast<unsigned long>(n);
    do {
      digits[count++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (n < 0) AddChar('-');
    while (count > 0) AddChar(digits[--count]);
  }
  void AddChar(char c) {
    if (length_ < kFatalReportRoom) room_[length_++] = c;
  }
  std::size_t Length() const { return length_; }

 private:
  char (&room_)[kFatalReportRoom];
  std::size_t length_ = 0;
};

}  // namespace

// The result points to a string constant, so the caller has nothing to free and it stays valid for
// the whole run.
const char* RunTimeErrorDescription(int number) {
  for (std::size_t i = 0; i < kRunTimeErrorTextCount; ++i) {
    if (RunTimeErrorTexts[i].number == number) return RunTimeErrorTexts[i].description;
  }
  return "Unknown Error!";
}

std::size_t FormatFatalErrorReport(int number, ErrorLocation location, char (&buffer)[kFatalReportRoom]) {
  Buffer out(buffer);
  out.Add(kRule);
  out.Add("\nTandem Fatal Run-Time Error #");
  out.AddNumber(number);
  out.Add("\nDescription: ");
  out.Add(RunTimeErrorDescription(number));
  out.Add("\nAddress = ");
  out.AddNumber(location.segment);
  out.AddChar(':');
  out.AddNumber(location.offset);
  out.AddChar('\n');
  out.Add(kRule);
  out.AddChar('\n');
  return out.Length();
}

int FatalErrorReport(const RunTimeError& error) {
  // The report shows on the normal screen, not inside the full screen.
  platform::Display* display = platform::InstalledServices().display;
  // A console may be installed without a display, hence the check for null.
  if (display != nullptr && display->InFullScreen()) display->LeaveFullScreen();
  char report[kFatalReportRoom];
  std::size_t length = FormatFatalErrorReport(error.Number(), error.Location(), report);
  // The length is passed along because the buffer has no terminating zero.
  platform::TheConsole().WriteLines(std::string_view(report, length), platform::Priority::kError);
  // Which file, and why, for the sysop next to the report.
  if (!error.Reason().empty()) platform::TheConsole().WriteErrorLine(error.Reason());
  return kRunTimeErrorExitCode;
}

namespace {

// Whether the crash report's lines carry the journal's error priority, as
// the console's would; decided before any crash.
bool reportToJournal = false;

// write may take just part of the bytes, so the loop continues from where it stopped. An
// interrupted call is repeated; on any other error, or when nothing is taken, the rest is given
// up, as a crashing program has nowhere to report it.
void WriteAllNow(const char* bytes, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    ssize_t n = ::write(STDOUT_FILENO, bytes + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

// write(2) straight to standard output rather than the console: a crash
// signal's handler calls this, where only async-signal-safe calls may run.
void WriteFatalErrorReportNow(int number, ErrorLocation location) {
  char report[kFatalReportRoom];
  std::size_t length = FormatFatalErrorReport(number, location, report);
  if (!reportToJournal) {
    WriteAllNow(report, length);
    return;
  }
  // The journal reads a priority from the start of each line, and "<3>" marks an error. One prefix
  // for the whole report would cover the first line alone.
  static constexpr char kErrorPriority[] = "<3>";
  for (std::size_t start = 0; start < length;) {
    std::size_t end = start;
    while (end < length && report[end] != '\n') ++end;
    // Takes the line break along with its line; a last line without one is still written.
    if (end < length) ++end;
    WriteAllNow(kErrorPriority, sizeof kErrorPriority - 1);
    WriteAllNow(report + start, end - start);
    start = end;
  }
}

void InstallFatalErrorReport() {
  const platform::Console* console = platform::InstalledServices().console;
  // Settled before the handlers are installed, so that a crash handler just reads a flag and need
  // not ask the console. Without a console the lines go out without a prefix.
  reportToJournal = console != nullptr && console->OutputIsJournal();
  platform::InstallSignalHandlers(WriteFatalErrorReportNow);
}

// The exit actions run once on each path shown here, with the reason that fits it, and before the
// report is written. A return value is given only after they have finished.
int RunUntilTheEnd(const std::function<void()>& steps) {
  using platform::ExitReason;
  using platform::RunExitActions;
  try {
    steps();
  } catch (const ProgramEnd& end) {
    RunExitActions(ExitReason::kNormal);
    return end.ExitCode();
  } catch (const RunTimeError& error) {
    RunExitActions(ExitReason::kFatal);
    return FatalErrorReport(error);
  } catch (const std::bad_alloc&) {
    RunExitActions(ExitReason::kCrash);
    // The number 203 selects "Heap overflow error." The address is that of this call, not of the
    // allocation that failed; CaughtHere must not be inlined, or its return address would belong
    // to a different function.
    return FatalErrorReport(RunTimeError(kHeapOverflow, CaughtHere()));
  }
  RunExitActions(ExitReason::kNormal);
  return 0;
}

}  // namespace tandem
