// A save of the settings killed at every point: the test program that saves
// its settings block as the editor does is killed (SIGKILL, by strace's
// fault injection) on entering each system call of the save in turn. The
// program file is then always either the old or the new one, never damaged.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/scratch_dir.h"

namespace tandem {
namespace {

using testing::ChildResult;
using testing::ReadFileBytes;
using testing::RunChild;
using testing::ScratchDir;

const std::string kStrace = "/usr/bin/strace";
const std::vector<std::string> kSave = {"save", "BbsName=Kestrel", "ChannelNumber=7", "MaxNodes=20"};

struct Probe {
  Probe() {
    std::filesystem::copy_file(TANDEM_BUILD_DIR "/settings_probe", path);
    ::chmod(path.c_str(), 0755);
  }
  void Put(const std::string& bytes) const {
    std::filesystem::remove(path);
    dir.Write("settings_probe", bytes);
    ::chmod(path.c_str(), 0755);
  }
  // What the directory holds besides the program file.
  std::vector<std::string> Others() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
      if (entry.path() != path) names.push_back(entry.path().filename().string());
    return names;
  }
  ScratchDir dir;
  std::string path = dir / "settings_probe";
};

// The system calls of a run in their order, each with its number among the
// calls of the same name ("write", 3).
std::vector<std::pair<std::string, int>> CallsOf(const std::string& trace) {
  static const std::regex kCall(R"(^\d+ +([a-z0-9_]+)\()");
  std::vector<std::pair<std::string, int>> calls;
  std::map<std::string, int> seen;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_search(line, match, kCall)) calls.emplace_back(match[1], ++seen[match[1]]);
  }
  return calls;
}

TEST(SettingsSaveKilled, LeavesTheOldOrTheNewProgramFileNeverADamagedOne) {
  if (::access(kStrace.c_str(), X_OK) != 0) GTEST_SKIP() << "strace is needed to kill the save at each call";
  Probe probe;
  const std::string before = ReadFileBytes(probe.path);

  // The save run to its end once, traced: the calls to kill it at.
  const std::string trace = probe.dir / "trace";
  ChildResult whole = RunChild(kStrace, [&] {
    std::vector<std::string> args = {"-f", "-o", trace, probe.path};
    args.insert(args.end(), kSave.begin(), kSave.end());
    return args;
  }());
  ASSERT_EQ(whole.exitCode, 0) << whole.err;
  const std::string after = ReadFileBytes(probe.path);
  ASSERT_NE(after, before);
  ASSERT_EQ(after.size(), before.size());
  const std::vector<std::pair<std::string, int>> calls = CallsOf(ReadFileBytes(trace));
  std::filesystem::remove(trace);
  ASSERT_GT(calls.size(), 20u);

  std::size_t old = 0, saved = 0;
  for (const auto& [call, number] : calls) {
    SCOPED_TRACE(call + " #" + std::to_string(number));
    probe.Put(before);
    std::vector<std::string> args = {"-f", "-o", "/dev/null", "-e", "trace=" + call,
                                     "-e", "inject=" + call + ":signal=KILL:when=" + std::to_string(number),
                                     probe.path};
    args.insert(args.end(), kSave.begin(), kSave.end());
    RunChild(kStrace, args);
    const std::string file = ReadFileBytes(probe.path);
    if (file == before) {
      ++old;
    } else {
      EXPECT_EQ(file, after) << "the program file is damaged";
      ++saved;
    }
    // A copy the kill left behind is never taken for the program.
    for (const std::string& other : probe.Others()) EXPECT_EQ(other.rfind(".settings_probe.", 0), 0u) << other;
    for (const std::string& other : probe.Others()) std::filesystem::remove(probe.dir / other);
  }
  EXPECT_GT(old, 0u) << "killed before the rename";
  EXPECT_GT(saved, 0u) << "killed after the rename";
  // The program saved last still starts and reads its block.
  probe.Put(after);
  EXPECT_NE(RunChild(probe.path, {}).out.find("BbsName=Kestrel\n"), std::string::npos);
}

}  // namespace
}  // namespace tandem
