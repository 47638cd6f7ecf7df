/*
 * Checks the environment lookup and the program path against the running test process itself.
 */
#include "platform/system/environment_linux.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

namespace tandem::platform {
namespace {

TEST(LinuxEnvironment, LooksUpVariablesAtEachCall) {
  LinuxEnvironment environment;
  ::setenv("TANDEM_TEST_VARIABLE", "est05", 1);
  EXPECT_EQ(environment.Get("TANDEM_TEST_VARIABLE"), "est05");
  ::setenv("TANDEM_TEST_VARIABLE", "", 1);
  // Set but empty is a value, distinct from the absence that follows unsetenv.
  EXPECT_EQ(environment.Get("TANDEM_TEST_VARIABLE"), "");
  ::unsetenv("TANDEM_TEST_VARIABLE");
  EXPECT_EQ(environment.Get("TANDEM_TEST_VARIABLE"), std::nullopt);
}

TEST(LinuxEnvironment, ProgramPathIsTheRunningFile) {
  LinuxEnvironment environment;
  std::string path = environment.ProgramPath();
  // canonical resolves symbolic links too, so both sides match even when the build directory is
  // reached through one.
  EXPECT_EQ(path, std::filesystem::canonical(TANDEM_BUILD_DIR "/tandem_tests").string());
}

}  // namespace
}  // namespace tandem::platform
