// The report of a run-time error that ends Tandem: the number, its
// description and the place where it was raised, between two rules of 48
// hyphens, on the console. After it the program ends with exit code 3.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/run_time_error.h"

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

// The exit code of a program ended by a run-time error.
inline constexpr int kFatalErrorExitCode = 3;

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

}  // namespace tandem
