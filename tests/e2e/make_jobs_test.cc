// The Makefile runs as many jobs as its caller asks for, in the build and in
// ctest (JOBS=N, -jN, or every core), and each target builds only what it
// uses. Read from make's plan (make -n), nothing is built.
#include <gtest/gtest.h>

#include <sched.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace tandem {
namespace {

// The cores this process may run on, as nproc counts them.
int Cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return -1;
  return CPU_COUNT(&set);
}

// The lines of make's plan that build or run tests, with `arguments` and
// `environment` and nothing of a make that may have started this test.
std::vector<std::string> Plan(const std::string& arguments, std::map<std::string, std::string> environment) {
  for (const char* name : {"MAKEFLAGS", "MFLAGS", "MAKELEVEL", "JOBS"})
    environment.emplace(name, "");
  testing::ChildOptions options;
  options.environment = environment;
  testing::ChildResult plan =
      testing::RunChild("/bin/sh", {"-c", "cd \"$0\" && exec make -n BUILD=\"$1\" " + arguments, TANDEM_SOURCE_DIR,
                                    TANDEM_BUILD_DIR},
                        options);
  EXPECT_EQ(plan.exitCode, 0) << arguments << "\n" << plan.err;
  std::vector<std::string> lines;
  std::istringstream out(plan.out);
  for (std::string line; std::getline(out, line);)
    if (line.find("cmake --build") != std::string::npos || line.find("ctest") != std::string::npos)
      lines.push_back(line);
  return lines;
}

TEST(Make, BuildAndTestsRunTheJobsTheCallerAsksFor) {
  const std::string all = std::to_string(Cores());
  ASSERT_NE(all, "-1");
  struct Case {
    std::string arguments;
    std::map<std::string, std::string> environment;
    std::string jobs;  // in every build and ctest line
    std::size_t lines;
  } cases[] = {
      {"test", {}, all, 2},
      {"-j3 test", {}, "3", 2},
      {"-sj3 -k test", {}, "3", 2},
      {"-j test", {}, all, 2},  // no number: every core
      {"test JOBS=2", {}, "2", 2},
      {"-j5 test JOBS=2", {}, "2", 2},  // JOBS says it outright
      {"test", {{"JOBS", "4"}}, "4", 2},
      {"test", {{"MAKEFLAGS", "-j6"}}, "6", 2},
      {"-j2 test-asan", {}, "2", 2},
      {"-j2 demo", {}, "2", 1},
      {"-j2 install", {}, "2", 1},
      {"build JOBS=3", {}, "3", 1},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = Plan(c.arguments, c.environment);
    ASSERT_EQ(lines.size(), c.lines) << c.arguments;
    for (const std::string& line : lines) {
      const std::size_t j = line.find(" -j ");
      ASSERT_NE(j, std::string::npos) << c.arguments << ": " << line;
      EXPECT_EQ(line.substr(j + 4, line.find(' ', j + 4) - j - 4), c.jobs) << c.arguments << ": " << line;
    }
  }
}

// make install builds the three programs it installs, not the tests or the
// benchmarks.
TEST(Make, InstallBuildsOnlyWhatItInstalls) {
  std::vector<std::string> lines = Plan("install", {});
  ASSERT_EQ(lines.size(), 1u);
  const std::string targets = " --target tandem actfix gabsim";
  EXPECT_EQ(lines[0].substr(lines[0].size() - targets.size()), targets) << lines[0];
}

}  // namespace
}  // namespace tandem
