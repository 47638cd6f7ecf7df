// The README's unit and the package's verify clean with systemd-analyze (on
// Debian 12's systemd 252 no key of theirs is unknown), each with its
// program's path pointing at the built tandem.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/child_process.h"
#include "support/scratch_dir.h"

namespace tandem {
namespace {

void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

// The ```ini block that follows `heading` in the README.
std::string UnitAfter(const std::string& readme, const std::string& heading) {
  const std::size_t at = readme.find(heading);
  if (at == std::string::npos) return "";
  const std::size_t start = readme.find("```ini\n", at);
  if (start == std::string::npos) return "";
  const std::size_t end = readme.find("```\n", start + 7);
  return readme.substr(start + 7, end - start - 7);
}

TEST(ServiceUnits, TheReadmesAndThePackagesVerifyClean) {
  const std::string analyze = "/usr/bin/systemd-analyze";
  if (access(analyze.c_str(), X_OK) != 0) GTEST_SKIP() << "systemd-analyze is not installed (Debian package systemd)";
  testing::ScratchDir dir;
  const std::string program = dir.Write("tandem", testing::ReadFileBytes(TANDEM_BUILD_DIR "/tandem"));
  ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
  const std::string readme = testing::ReadFileBytes(TANDEM_SOURCE_DIR "/README.md");
  // Documentation=man:tandem(1) is looked up as it would be once installed.
  ASSERT_EQ(::mkdir((dir / "man").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((dir / "man/man1").c_str(), 0755), 0);
  dir.Write("man/man1/tandem.1", testing::ReadFileBytes(TANDEM_SOURCE_DIR "/docs/man/tandem.1"));
  testing::ChildOptions options;
  options.environment["MANPATH"] = dir / "man";

  struct Case {
    std::string name, unit, programPath, directory;
  } cases[] = {
      {"tandem-harbor.service", UnitAfter(readme, "`/etc/systemd/system/tandem-harbor.service`"),
       "/srv/tandem/harbor/tandem", "/srv/tandem/harbor"},
      {"tandem.service", testing::ReadFileBytes(TANDEM_SOURCE_DIR "/packaging/tandem.service"), "/usr/bin/tandem",
       "/var/lib/tandem"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.unit.find("Type=notify"), std::string::npos) << c.unit;
    EXPECT_NE(c.unit.find("WatchdogSec="), std::string::npos);
    ReplaceAll(c.unit, c.programPath, program);
    ReplaceAll(c.unit, c.directory, dir.Path());
    const std::string file = dir.Write(c.name, c.unit);
    testing::ChildResult result = testing::RunChild(analyze, {"verify", file}, options);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(result.out + result.err, "") << c.unit;
  }
}

}  // namespace
}  // namespace tandem
