// The report of a run-time error that ends Tandem: the number, its
// description and the place where it was raised, between two rules of 48
// hyphens, on the console. After it the program ends with exit code 3.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "platform/system/run_time_error.h"

namespace tandem {

struct RunTimeErrorText {
  int number;
  const char* description;
};

// The description of every run-time error number the report knows.
extern const RunTimeErrorText RunTimeErrorTexts[];
extern const std::size_t kRunTimeErrorTextCount;

// The description of a number; "Unknown Error!" for one not in the table.
// Safe inside a signal handler.
const char* RunTimeErrorDescription(int number);

// The whole report, five lines, into `buffer` (room for the longest report);
// gives its length. No heap, no locks: safe inside a signal handler.
inline constexpr std::size_t kFatalReportRoom = 256;
std::size_t FormatFatalErrorReport(int number, ErrorLocation location, char (&buffer)[kFatalReportRoom]);

// Leaves the full screen when a display shows it, writes the report through
// the console and gives the exit code, 3.
int FatalErrorReport(const RunTimeError& error);

// The same report written straight to standard output with write(2): the
// form crash signals use.
void WriteFatalErrorReportNow(int number, ErrorLocation location);

// Installs the report as the end of every run-time error, and the signal
// handlers that turn crashes, Ctrl-Break and termination into their ways out.
void InstallFatalErrorReport();

// Runs the program's steps and turns every way out into the exit code, after
// the exit actions: a normal return 0; EndProgram its code; a run-time error
// the report and 3; exhausted memory the report of 203 and 3.
int RunUntilTheEnd(const std::function<void()>& steps);

}  // namespace tandem
