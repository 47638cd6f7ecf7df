// The manual pages format without a single warning from groff.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "support/child_process.h"

namespace tandem {
namespace {

TEST(ManPages, FormatWithoutWarnings) {
  const std::string groff = "/usr/bin/groff";
  if (access(groff.c_str(), X_OK) != 0) GTEST_SKIP() << "groff is not installed (Debian package groff-base)";
  for (const char* page : {"tandem.1", "actfix.1", "gabsim.1"}) {
    SCOPED_TRACE(page);
    std::string path = std::string(TANDEM_SOURCE_DIR) + "/docs/man/" + page;
    ASSERT_EQ(access(path.c_str(), R_OK), 0);
    // -ww turns on all of groff's warnings and -z drops the formatted page, so only diagnostics
    // are left to capture.
    testing::ChildResult result = testing::RunChild(groff, {"-man", "-Tutf8", "-ww", "-z", path});
    EXPECT_EQ(result.exitCode, 0);
    // groff can warn and still exit with 0, so the exit code alone would not catch a warning.
    EXPECT_EQ(result.err, "");
  }
}

}  // namespace
}  // namespace tandem
