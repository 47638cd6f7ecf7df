// A "/CONFIG" save killed half-way: the real editor, driven with keys on a
// pseudo-terminal, confirms a save and is killed (SIGKILL, by strace's fault
// injection) on entering each file system call of the save in turn. The
// program file is then always either the old or the new one, never damaged,
// and the copies the killed saves left are removed by the next save.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/pty_process.h"
#include "support/scratch_dir.h"
#include "support/tandem_program.h"
#include "support/vterm_screen.h"

namespace tandem {
namespace {

using test::PtyProcess;
using test::VtermScreen;
using testing::ReadFileBytes;
using testing::ScratchDir;

const std::string kStrace = "/usr/bin/strace";

// The calls a save makes on files. Reads and writes are left out: the
// editor reads keys and writes the screen with them as often as the timing
// of the keys makes it, so their numbers differ from run to run.
const std::set<std::string> kFileCalls = {"openat", "close",  "newfstatat", "fstat",  "faccessat", "faccessat2",
                                          "readlink", "lstat", "statx",      "fsync",  "fchmod",    "fchown",
                                          "rename",  "renameat", "renameat2", "unlink", "lseek"};

struct ProgramCopy {
  ProgramCopy() { Put(ReadFileBytes(TANDEM_BUILD_DIR "/tandem")); }
  void Put(const std::string& bytes) const {
    std::filesystem::remove(path);
    dir.Write("tandem", bytes);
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
  std::string path = dir / "tandem";
};

// One "/CONFIG" run under strace that turns ANSI stripping on and confirms
// the save; gives how it ended.
std::optional<int> SaveUnderStrace(const std::string& program, const std::vector<std::string>& straceOptions) {
  PtyProcess::Options options;
  options.argv = {kStrace, "-f"};
  options.argv.insert(options.argv.end(), straceOptions.begin(), straceOptions.end());
  options.argv.push_back(program);
  options.argv.push_back("/CONFIG");
  options.environment = {{"LANG", "C.UTF-8"}, {"LC_ALL", ""}, test::NoLeakCheckUnderTrace()};
  PtyProcess editor(options);
  VtermScreen screen;
  std::size_t fed = 0;
  auto shows = [&](int row, int column, std::string_view text) {
    bool shown = editor.ReadUntil([&](std::string_view) {
      screen.Feed(std::string_view(editor.Output()).substr(fed));
      fed = editor.Output().size();
      return screen.Row(row).substr(static_cast<std::size_t>(column - 1), text.size()) == text;
    });
    EXPECT_TRUE(shown) << "row " << row << " shows \"" << screen.Row(row) << "\", not \"" << text << "\"";
    return shown;
  };
  if (!shows(25, 1, " ESC Exit \xB3 The name of your BBS system")) return std::nullopt;
  editor.Write("\x1b[B\r");  // item 2, ANSI stripping, toggled
  if (!shows(5, 26, "On ")) return std::nullopt;
  editor.Write("\x1b");
  if (!shows(7, 23, "Save Changes (Y/N)")) return std::nullopt;
  editor.Write("y");
  return editor.WaitForExit(20000);
}

struct Call {
  std::string name;
  int number;  // among the calls of the same name, from the start
};

// The file calls of a full trace that come after the confirming key.
std::vector<Call> SaveCalls(const std::string& trace) {
  static const std::regex kCall(R"(^\d+ +([a-z0-9_]+)\()");
  std::vector<Call> calls;
  std::map<std::string, int> seen;
  bool confirmed = false;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (!std::regex_search(line, match, kCall)) continue;
    const std::string name = match[1];
    const int number = ++seen[name];
    if (confirmed && kFileCalls.count(name) != 0) calls.push_back({name, number});
    if (line.find("read(0, \"y\"") != std::string::npos) confirmed = true;
  }
  return calls;
}

TEST(ConfigSaveKilled, LeavesTheOldOrTheNewProgramFileNeverADamagedOne) {
  if (::access(kStrace.c_str(), X_OK) != 0) GTEST_SKIP() << "strace is needed to kill the save at each call";
  ProgramCopy program;
  const std::string before = ReadFileBytes(program.path);

  // The save run to its end once, traced: the calls to kill it at.
  const std::string trace = program.dir / "trace";
  ASSERT_EQ(SaveUnderStrace(program.path, {"-o", trace}), 0);
  const std::string after = ReadFileBytes(program.path);
  ASSERT_NE(after, before);
  ASSERT_EQ(after.size(), before.size());
  const std::vector<Call> calls = SaveCalls(ReadFileBytes(trace));
  std::filesystem::remove(trace);
  ASSERT_GT(calls.size(), 8u);

  std::size_t old = 0, saved = 0, leftBehind = 0;
  for (const Call& call : calls) {
    SCOPED_TRACE(call.name + " #" + std::to_string(call.number));
    program.Put(before);
    const std::string killTrace = program.dir / "kill-trace";
    std::optional<int> end = SaveUnderStrace(
        program.path, {"-o", killTrace, "-e", "trace=" + call.name, "-e",
                       "inject=" + call.name + ":signal=KILL:when=" + std::to_string(call.number)});
    // strace ends as its program did: killed.
    EXPECT_EQ(end, 128 + SIGKILL);
    // Killed on entering that very call: the trace holds this many calls of
    // the name, the last one unfinished.
    const std::string killed = ReadFileBytes(killTrace);
    EXPECT_NE(killed.find("+++ killed by SIGKILL +++"), std::string::npos) << killed;
    const std::regex ofName("^\\d+ +" + call.name + "\\(");
    int made = 0;
    std::istringstream lines(killed);
    for (std::string line; std::getline(lines, line);) made += std::regex_search(line, ofName);
    EXPECT_EQ(made, call.number);
    std::filesystem::remove(killTrace);
    const std::string file = ReadFileBytes(program.path);
    if (file == before) {
      ++old;
    } else {
      EXPECT_EQ(file, after) << "the program file is damaged";
      ++saved;
    }
    // A copy the kill left behind is never taken for the program; it stays
    // until a later save removes it.
    for (const std::string& other : program.Others()) EXPECT_EQ(other.rfind(".tandem.", 0), 0u) << other;
    if (!program.Others().empty()) ++leftBehind;
  }
  EXPECT_GT(old, 0u) << "killed before the rename";
  EXPECT_GT(saved, 0u) << "killed after the rename";
  EXPECT_GT(leftBehind, 0u) << "no kill left a copy behind";

  // The next whole save removes every copy the killed ones left.
  program.Put(before);
  ASSERT_EQ(SaveUnderStrace(program.path, {"-o", "/dev/null"}), 0);
  EXPECT_EQ(ReadFileBytes(program.path), after);
  EXPECT_EQ(program.Others(), std::vector<std::string>{});
}

// The save's calls in the order a durable replacement needs: the copy
// written, then flushed to disk, then renamed over the program file, then
// the directory flushed, so that a crash leaves the old file or the whole
// new one.
TEST(SettingsKill, TheCopyIsFlushedBeforeTheRenameAndTheDirectoryAfter) {
  if (::access(kStrace.c_str(), X_OK) != 0) GTEST_SKIP() << "strace is needed to see the save's calls";
  ProgramCopy program;
  const std::string trace = program.dir / "trace";
  ASSERT_EQ(SaveUnderStrace(program.path, {"-o", trace, "-e", "trace=openat,write,pwrite64,fsync,close,rename"}), 0);
  const std::string calls = ReadFileBytes(trace);
  std::filesystem::remove(trace);
  static const std::regex kOpened(R"re(^\d+ +openat\([^"]*"([^"]*)", ([A-Z_|]+)[^=]*= (\d+)$)re");
  static const std::regex kOnFd(R"re(^\d+ +(write|pwrite64|fsync|close)\((\d+)[,)])re");
  static const std::regex kRenamed(R"re(^\d+ +rename\("([^"]*)", "([^"]*)"\) = 0$)re");
  std::string copyFd, dirFd;
  std::vector<std::string> order;  // what happened to the copy and the directory
  std::istringstream lines(calls);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_search(line, match, kOpened)) {
      const std::string path = match[1], flags = match[2], fd = match[3];
      if (path.find("/.tandem.") != std::string::npos && flags.find("O_CREAT") != std::string::npos) copyFd = fd;
      if (flags.find("O_DIRECTORY") != std::string::npos && path.rfind(program.dir.Path(), 0) == 0) dirFd = fd;
      continue;
    }
    if (std::regex_search(line, match, kOnFd)) {
      const std::string call = match[1], fd = match[2];
      if (fd == copyFd) {
        const std::string what = call == "pwrite64" ? "write" : call;
        if (order.empty() || order.back() != "copy " + what) order.push_back("copy " + what);
        if (call == "close") copyFd.clear();
      } else if (fd == dirFd) {
        // The directory is also read to find copies killed saves left.
        if (call == "fsync") order.push_back("directory fsync");
        if (call == "close") dirFd.clear();
      }
      continue;
    }
    if (std::regex_search(line, match, kRenamed) && std::string(match[2]) == program.path &&
        std::string(match[1]).find("/.tandem.") != std::string::npos)
      order.push_back("rename");
  }
  EXPECT_EQ(order, (std::vector<std::string>{"copy write", "copy fsync", "copy close", "rename",
                                             "directory fsync"}))
      << calls;
}

}  // namespace
}  // namespace tandem
