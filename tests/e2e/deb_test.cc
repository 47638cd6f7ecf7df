// The Debian package that `make deb` makes (CPack, from the build): what it
// installs, lintian's verdict, and dpkg installing and upgrading it into a
// root of the test's own (dpkg --root, the maintainer scripts told DPKG_ROOT),
// keeping the settings stored in the installed tandem and a changed conffile.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "support/child_process.h"
#include "support/scratch_dir.h"

namespace tandem {
namespace {

namespace fs = std::filesystem;
using testing::ChildResult;
using testing::ReadFileBytes;
using testing::RunChild;
using testing::ScratchDir;

// The package made into `dir`; empty when CPack failed.
std::string MakePackage(const ScratchDir& dir) {
  // A failed run is only recorded here, because a function that returns a value cannot use ASSERT.
  // The callers stop the test by asserting that the path is not empty.
  ChildResult made = RunChild("/usr/bin/cpack", {"-G", "DEB", "--config", TANDEM_BUILD_DIR "/CPackConfig.cmake",
                                                 "-B", dir.Path()});
  EXPECT_EQ(made.exitCode, 0) << made.out << made.err;
  // The search covers only the top level of `dir` and takes the first .deb it meets, so each
  // caller passes a fresh directory.
  for (const auto& entry : fs::directory_iterator(dir.Path()))
    if (entry.path().extension() == ".deb") return entry.path();
  return "";
}

// The paths `dpkg-deb -c` lists, without the leading ".".
std::set<std::string> Contents(const std::string& deb) {
  ChildResult listed = RunChild("/usr/bin/dpkg-deb", {"-c", deb});
  EXPECT_EQ(listed.exitCode, 0) << listed.err;
  std::set<std::string> paths;
  std::istringstream lines(listed.out);
  for (std::string line; std::getline(lines, line);) {
    // A listed line ends in something like " ./usr/bin/tandem"; skipping two characters from the
    // match drops the space and the dot and leaves "/usr/bin/tandem". A symbolic link also carries
    // " -> target", which is cut off below.
    const std::size_t at = line.find(" ./");
    if (at == std::string::npos) continue;
    std::string path = line.substr(at + 2);
    if (std::size_t arrow = path.find(" -> "); arrow != std::string::npos) path.resize(arrow);
    if (path.size() > 1 && path.back() == '/') continue;  // directories
    paths.insert(path);
  }
  return paths;
}

// The settings as the program at `tandem` exports them itself. Every call with the same scratch
// directory uses the same file name, so the text is returned rather than the path.
std::string Settings(const std::string& tandem, const ScratchDir& scratch) {
  const std::string file = scratch / "exported";
  ChildResult result = RunChild(tandem, {"/config", "--export", file});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  return ReadFileBytes(file);
}

TEST(DebPackage, InstallsTheProgramsTheUnitTheUserAndEtcAndPassesLintian) {
  ScratchDir dir;
  const std::string deb = MakePackage(dir);
  ASSERT_FALSE(deb.empty());
  // The sets must be equal, so an extra installed file fails the test just as a missing one does.
  EXPECT_EQ(Contents(deb), (std::set<std::string>{
                               "/etc/tandem/DONTSHOW.TXT",
                               "/etc/tandem/tandem.conf",
                               "/lib/systemd/system/tandem.service",
                               "/usr/bin/actfix",
                               "/usr/bin/gabsim",
                               "/usr/bin/tandem",
                               "/usr/lib/sysusers.d/tandem.conf",
                               "/usr/share/doc/tandem/changelog.gz",
                               "/usr/share/doc/tandem/copyright",
                               "/usr/share/man/man1/actfix.1.gz",
                               "/usr/share/man/man1/gabsim.1.gz",
                               "/usr/share/man/man1/tandem.1.gz",
                           }));
  // Compared as one string, so the order of the entries counts too.
  ChildResult conffiles = RunChild("/usr/bin/dpkg-deb", {"-I", deb, "conffiles"});
  EXPECT_EQ(conffiles.out, "/etc/tandem/DONTSHOW.TXT\n/etc/tandem/tandem.conf\n");

  ASSERT_EQ(access("/usr/bin/lintian", X_OK), 0) << "lintian is installed by scripts/ensure-deps";
  // A limit of 0 makes lintian print every occurrence of a tag.
  ChildResult lint = RunChild("/usr/bin/lintian", {"--tag-display-limit", "0", deb});
  std::istringstream said(lint.out);
  // rfind with position 0 can match only at the start of the line, so warnings do not fail here.
  for (std::string line; std::getline(said, line);) EXPECT_NE(line.rfind("E: ", 0), 0u) << line;
  EXPECT_EQ(lint.exitCode, 0) << lint.out << lint.err;
}

TEST(DebPackage, AnUpgradeKeepsTheStoredSettingsAndAChangedConffile) {
  ScratchDir dir, scratch;
  const std::string deb = MakePackage(dir);
  ASSERT_FALSE(deb.empty());
  // An empty system for dpkg: its database and the directories it expects.
  const std::string root = scratch / "root";
  for (const char* sub : {"var/lib/dpkg/info", "var/lib/dpkg/updates", "etc", "usr/bin", "tmp"})
    fs::create_directories(root + "/" + sub);
  // The temporary stream leaves an empty file behind: a database with no package installed.
  std::ofstream(root + "/var/lib/dpkg/status");
  auto dpkgInstall = [&] {
    // The root holds no shell and no other packages, so scripts run without chroot and missing
    // dependencies are let pass. The other options allow an ordinary user, keep an existing
    // conffile without asking, and leave the system's log alone.
    return RunChild("/usr/bin/dpkg", {"--root=" + root, "--force-script-chrootless", "--force-depends",
                                      "--force-not-root", "--force-confold", "--log=/dev/null", "-i", deb});
  };
  ChildResult first = dpkgInstall();
  ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
  const std::string tandem = root + "/usr/bin/tandem";
  EXPECT_NE(ReadFileBytes(root + "/etc/passwd").find("tandem:"), std::string::npos) << "the user is made";
  EXPECT_EQ(ReadFileBytes(root + "/etc/tandem/DONTSHOW.TXT"), "Press any key to continue\r\n");

  // The sysop's settings, saved into the installed tandem, and a list of theirs.
  std::string settings = Settings(tandem, scratch);
  // The 18 characters replaced include the newline, so a value such as 10 would not match. If the
  // line is missing, replace throws and the test fails.
  const std::string harbor = settings.replace(settings.find("ChannelNumber = 1\n"), 18, "ChannelNumber = 42\n");
  std::ofstream(scratch / "harbor") << harbor;
  ASSERT_EQ(RunChild(tandem, {"/config", "--import", scratch / "harbor"}).exitCode, 0);
  std::ofstream(root + "/etc/tandem/DONTSHOW.TXT", std::ios::trunc) << "Mine\r\n";

  // The same package again: unpacking puts a tandem as built over the one holding channel 42, so
  // the setting survives only if the maintainer scripts carry it across.
  ChildResult upgrade = dpkgInstall();
  ASSERT_EQ(upgrade.exitCode, 0) << upgrade.out << upgrade.err;
  EXPECT_NE(upgrade.out.find("tandem: kept the settings of the tandem installed before in /usr/bin/tandem."),
            std::string::npos)
      << upgrade.out;
  // The whole export is compared, so the other settings must come through unchanged as well.
  EXPECT_EQ(Settings(tandem, scratch), harbor);
  EXPECT_EQ(ReadFileBytes(root + "/etc/tandem/DONTSHOW.TXT"), "Mine\r\n");
  EXPECT_FALSE(fs::exists(root + "/var/lib/tandem/settings-before-upgrade"));
}

}  // namespace
}  // namespace tandem
