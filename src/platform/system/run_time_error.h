// Run-time errors and program ends.
//
// A failure that the program does not handle where it happens (a file that
// cannot be opened, a record read that keeps failing, a crash) ends Tandem
// with a numbered run-time error. It travels as a RunTimeError exception to
// the entry point, which hands it to the fatal error report. An end that the
// program chooses itself (a usage message, a missing line) travels as a
// ProgramEnd carrying the exit code. Both unwind to main, which runs the exit
// actions and returns the code, so tests can drive any way out in-process.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

namespace tandem {

// Where a run-time error was raised: the raising site's code address
// relative to the executable's load base, split into two 16-bit halves, so
// the same fault site reports the same address in every run.
struct ErrorLocation {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
};

// The exit code of a program ended by a run-time error (or a crash).
inline constexpr int kRunTimeErrorExitCode = 3;

class RunTimeError : public std::exception {
 public:
  RunTimeError(int number, ErrorLocation location, std::string reason = {})
      : number_(number), location_(location), reason_(std::move(reason)) {}
  int Number() const { return number_; }
  ErrorLocation Location() const { return location_; }
  // Which file failed and why, when a file's failure raised it; else empty.
  const std::string& Reason() const { return reason_; }
  const char* what() const noexcept override { return "run-time error"; }

 private:
  int number_;
  ErrorLocation location_;
  std::string reason_;
};

// Raises run-time error `number`, located at the caller's call site.
[[noreturn]] void RaiseRunTimeError(int number);
// The same, with the file and the reason for the report's line on standard
// error.
[[noreturn]] void RaiseRunTimeError(int number, const std::string& reason);

// The location of a code address, relative to the executable's load base.
ErrorLocation LocationOf(const void* codeAddress);

class ProgramEnd : public std::exception {
 public:
  explicit ProgramEnd(int exitCode) : exitCode_(exitCode) {}
  int ExitCode() const { return exitCode_; }
  const char* what() const noexcept override { return "program end"; }

 private:
  int exitCode_;
};

// Ends the program with the given exit code (unwinds to main).
[[noreturn]] inline void EndProgram(int exitCode) { throw ProgramEnd(exitCode); }

}  // namespace tandem
