// Every way a program of Tandem's can end, on the test program that ends as
// its argument says: what standard output shows, the exit code, and the
// reason the exit actions ran with.
#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <string>

#include "support/child_process.h"

namespace tandem {
namespace {

using testing::ChildResult;
using testing::RunChild;

const std::string kProbe = TANDEM_BUILD_DIR "/ending_probe";

std::string Report(int number, const std::string& description) {
  return "------------------------------------------------\n"
         "Tandem Fatal Run-Time Error #" + std::to_string(number) + "\n"
         "Description: " + description + "\n"
         "Address = {address}\n"
         "------------------------------------------------\n";
}

// The report of a crash signal that was sent, not caused: no fault site.
std::string NoSiteReport() {
  std::string report = Report(216, "General Protection fault.");
  report.replace(report.find("{address}"), 9, "0:0");
  return report;
}

// The address of a report in `out`, or "" when it has none.
std::string AddressOf(const std::string& out) {
  std::smatch match;
  static const std::regex kAddress("Address = ([0-9]+:[0-9]+)\n");
  return std::regex_search(out, match, kAddress) ? match[1].str() : "";
}

TEST(Ending, EveryWayOutAndItsExitCode) {
  struct Case {
    std::vector<std::string> arguments;
    std::string out;  // "{address}" stands for the report's address
    int exitCode;
    std::string reason;
  } cases[] = {
      {{}, "", 0, "normal"},
      {{"end", "0"}, "", 0, "normal"},
      {{"end", "1"}, "", 1, "normal"},
      {{"end", "7"}, "", 7, "normal"},
      {{"raise", "2"}, Report(2, "File not found."), 3, "fatal"},
      {{"raise", "19"}, Report(19, "Unknown Error!"), 3, "fatal"},
      {{"raise", "101"}, Report(101, "Disk write error."), 3, "fatal"},
      {{"segv"}, Report(216, "General Protection fault."), 3, "crash"},
      {{"bus"}, Report(216, "General Protection fault."), 3, "crash"},
      {{"ill"}, Report(216, "General Protection fault."), 3, "crash"},
      {{"overflow"}, Report(216, "General Protection fault."), 3, "crash"},
      {{"fpe"}, Report(200, "Division by zero."), 3, "crash"},
      {{"memory"}, Report(203, "Heap overflow error."), 3, "crash"},
      {{"break"}, "^C\n", 255, "break"},
      {{"terminate"}, "", 0, "terminate"},
      {{"hangup"}, "", 0, "terminate"},
      {{"deferred"}, "requested\n", 0, "normal"},
      // Every other signal whose default ends a process: a crash, a clean
      // end, or ignored (the program then ends normally). Raised, they have
      // no fault site.
      {{"signal", std::to_string(SIGABRT)}, NoSiteReport(), 3, "crash"},
      {{"signal", std::to_string(SIGSYS)}, NoSiteReport(), 3, "crash"},
      {{"signal", std::to_string(SIGTRAP)}, NoSiteReport(), 3, "crash"},
      {{"signal", std::to_string(SIGQUIT)}, "", 0, "terminate"},
      {{"signal", std::to_string(SIGXCPU)}, "", 0, "terminate"},
      {{"signal", std::to_string(SIGPWR)}, "", 0, "terminate"},
      {{"signal", std::to_string(SIGPIPE)}, "", 0, "normal"},
      {{"signal", std::to_string(SIGUSR1)}, "", 0, "normal"},
      {{"signal", std::to_string(SIGUSR2)}, "", 0, "normal"},
      {{"signal", std::to_string(SIGALRM)}, "", 0, "normal"},
      {{"signal", std::to_string(SIGVTALRM)}, "", 0, "normal"},
      {{"signal", std::to_string(SIGPROF)}, "", 0, "normal"},
      {{"signal", std::to_string(SIGIO)}, "", 0, "normal"},
      {{"signal", std::to_string(SIGXFSZ)}, "", 0, "normal"},
      {{"signal", std::to_string(SIGRTMIN)}, "", 0, "normal"},
      {{"signal", std::to_string(SIGRTMAX)}, "", 0, "normal"},
  };
  for (const Case& c : cases) {
    std::string label = ::testing::PrintToString(c.arguments);
    ChildResult result = RunChild(kProbe, c.arguments);
    std::string expected = c.out;
    std::size_t at = expected.find("{address}");
    if (at != std::string::npos) {
      std::string address = AddressOf(result.out);
      EXPECT_NE(address, "") << label;
      EXPECT_NE(address, "0:0") << label << ": a fault in the program's own code has its place";
      expected.replace(at, 9, address);
    }
    EXPECT_EQ(result.out, expected) << label;
    EXPECT_EQ(result.exitCode, c.exitCode) << label << " signal " << result.signal;
    EXPECT_EQ(result.err, "exit actions: " + c.reason + "\n") << label;
  }
}

TEST(Ending, OneFaultSiteReportsOneAddressInEveryRun) {
  for (const char* fault : {"raise", "segv", "fpe"}) {
    std::string first = AddressOf(RunChild(kProbe, {fault, "19"}).out);
    std::string second = AddressOf(RunChild(kProbe, {fault, "19"}).out);
    EXPECT_NE(first, "") << fault;
    EXPECT_EQ(first, second) << fault;
  }
  EXPECT_NE(AddressOf(RunChild(kProbe, {"segv"}).out), AddressOf(RunChild(kProbe, {"fpe"}).out))
      << "different sites, different addresses";
}

}  // namespace
}  // namespace tandem
