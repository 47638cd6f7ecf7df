// Runs the built actfix in temporary directories against user files written
// out byte by byte from the record layout, and checks its standard output,
// exit code and the resulting file byte for byte.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace tandem {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

// USERS.GAB: records of 2048 bytes; personal action k has its texts 1, 2
// and 3 (61 bytes each) at 146, 207 and 268 plus 196·k.
constexpr std::size_t kRecord = 2048;
constexpr std::size_t kField = 61;
constexpr std::size_t kTextAt[4] = {0, 146, 207, 268};  // by text number 1 to 3
constexpr std::size_t kActionStep = 196;

const std::string kNote = std::string(
    "^p^INOTE:^A^n  This action has had the %m token added to it!") + '\0';

// A recognisable byte at every place of record `index`, NUL included, so
// that bytes the program must not touch are seen to stay.
std::string Pattern(std::size_t index, std::size_t length = kRecord) {
  std::string bytes(length, '\0');
  for (std::size_t j = 0; j < length; ++j)
    bytes[j] = static_cast<char>((j * 7 + index * 13 + 1) & 0xFF);
  return bytes;
}

// A text as the input has it: its characters and a NUL, the rest of the
// field keeps what was there.
std::string Z(const std::string& text) { return text + '\0'; }
// A text as actfix writes it: characters, NUL, zeros to the field's end.
std::string Field(const std::string& text) {
  std::string field = text;
  field.resize(kField, '\0');
  return field;
}

struct Text {
  std::size_t action;  // 0 to 3
  std::size_t text;    // 1 to 3
  std::string bytes;   // laid at the field's start
};

// Record `index`: the pattern, texts 2 and 3 of every action empty (a NUL
// first byte, the pattern behind it), then the given texts.
std::string Record(std::size_t index, const std::vector<Text>& texts = {}) {
  std::string record = Pattern(index);
  for (std::size_t k = 0; k < 4; ++k) {
    record[kTextAt[2] + kActionStep * k] = '\0';
    record[kTextAt[3] + kActionStep * k] = '\0';
  }
  for (const Text& t : texts)
    record.replace(kTextAt[t.text] + kActionStep * t.action, t.bytes.size(), t.bytes);
  return record;
}

const std::string kBanner =
    "\n2ACTFIX - Modifies a GAB v2.00g1 (or ZED v1.82/v1.82a) user file so all\n"
    "             defined personal actions contain the %m token.\n\n"
    "Opening USERS.GAB...";
const std::string kOpenError =
    "ERROR!\nCan't open USERS.GAB!\r\n"
    "Please make sure you are in the GAB directory and that no users are in GAB at this time.\n";

std::string Five(long long n) {
  char text[32];
  std::snprintf(text, sizeof text, "%5lld", n);
  return text;
}

// Standard output up to and including the progress number of record
// `shown`, for a file of `records` records.
std::string Progress(long long records, long long shown) {
  std::string out = kBanner + "Done!\nProcessing users...#      of " + Five(records);
  out += std::string(4 + Five(records).size(), '\b');
  std::size_t width = 5;
  for (long long i = 1; i <= shown; ++i) {
    out += std::string(width, '\b') + Five(i);
    width = Five(i).size();
  }
  return out;
}

std::string Output(long long records, long long changed) {
  return Progress(records, records) + " users processed.\n" + std::to_string(changed) +
         " users have had at least one personal action modified.\n\n"
         "Modifications have been completed!\n";
}

// The lines as a console shows them: a backspace moves one place left
// without erasing, characters overwrite.
std::vector<std::string> Screen(const std::string& out) {
  std::vector<std::string> lines(1);
  std::size_t column = 0;
  for (char c : out) {
    if (c == '\n') {
      lines.emplace_back();
      column = 0;
    } else if (c == '\r') {
      column = 0;
    } else if (c == '\b') {
      if (column > 0) --column;
    } else {
      std::string& line = lines.back();
      if (line.size() <= column) line.resize(column + 1, ' ');
      line[column++] = c;
    }
  }
  return lines;
}

std::string ProgressLine(const std::string& out) {
  for (const std::string& line : Screen(out))
    if (line.rfind("Processing users...", 0) == 0) return line;
  return "";
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A fixed, old modification time: a file actfix writes gets a new one.
constexpr time_t kOldTime = 946684800;
void SetOldTime(const fs::path& path) {
  timespec times[2] = {{kOldTime, 0}, {kOldTime, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}
time_t ModifiedTime(const fs::path& path) {
  struct stat st{};
  ::stat(path.c_str(), &st);
  return st.st_mtim.tv_sec;
}

struct Options {
  bool unprivileged = false;               // run as "nobody" when we are root
  std::optional<rlim_t> fileSizeLimit;     // RLIMIT_FSIZE of the run
};

struct Result {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Starts actfix in `dir` with the arguments (none by default) and waits for it.
Result RunActfix(const fs::path& dir, const Options& options = {},
                 const std::vector<std::string>& arguments = {}) {
  ScratchDir capture;
  fs::path program = fs::path(TANDEM_BUILD_DIR) / "actfix";
  if (options.unprivileged) {
    // A copy that "nobody" can surely reach and run.
    fs::copy_file(program, capture / "actfix");
    program = capture / "actfix";
  }
  fs::path outPath = capture / "out", errPath = capture / "err";
  pid_t child = ::fork();
  if (child == 0) {
    int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 ||
        ::chdir(dir.c_str()) != 0)
      ::_exit(126);
    if (options.unprivileged && ::geteuid() == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
        ::_exit(126);
    }
    if (options.fileSizeLimit) {
      ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG
      rlimit limit{*options.fileSizeLimit, *options.fileSizeLimit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    }
    std::vector<char*> argv{const_cast<char*>("actfix")};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  Result result;
  int status = 0;
  if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status))
    result.exitCode = WEXITSTATUS(status);
  result.out = ReadFile(outPath);
  result.err = ReadFile(errPath);
  return result;
}

TEST(Actfix, StandardOutputIsExactForTwoRecords) {
  ScratchDir dir;
  WriteFile(dir / "USERS.GAB", Record(0, {{0, 2, Z("waves")}}) + Record(1));
  Result run = RunActfix(dir.Path());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out,
            "\n2ACTFIX - Modifies a GAB v2.00g1 (or ZED v1.82/v1.82a) user file so all\n"
            "             defined personal actions contain the %m token.\n\n"
            "Opening USERS.GAB...Done!\n"
            "Processing users...#      of     2\b\b\b\b\b\b\b\b\b"
            "\b\b\b\b\b    1\b\b\b\b\b    2 users processed.\n"
            "1 users have had at least one personal action modified.\n\n"
            "Modifications have been completed!\n");
}

TEST(Actfix, PatchesEveryWholeRecordAsTheCasesSay) {
  const std::string sixty = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWX";
  const std::string noNul = sixty + "Y";                       // 61 bytes, no NUL
  const std::string tokenCut = std::string(59, 'a') + "%m";    // its "m" is the 61st byte
  const std::string waves = Record(0, {{0, 2, Z("waves")}});
  const std::string wavesDone = Record(0, {{0, 2, Field("%mwaves")}, {0, 1, kNote}});
  struct Case {
    const char* name;
    std::string before;
    std::string after;
    long long records;
    long long changed;
  };
  const Case kCases[] = {
      {"empty file", "", "", 0, 0},
      {"shorter than one record", waves.substr(0, kRecord - 1),
       waves.substr(0, kRecord - 1), 0, 0},
      {"two records and 100 bytes", waves + Record(1) + Pattern(2, 100),
       wavesDone + Record(1) + Pattern(2, 100), 2, 1},
      {"text 3 of the last action",
       Record(0, {{3, 3, Z("waves")}}),
       Record(0, {{3, 3, Field("%mwaves")}, {3, 1, kNote}}), 1, 1},
      {"N/A in any case and texts holding the token are left alone",
       Record(0, {{0, 2, Z("N/A")}, {0, 3, Z("n/a")}, {1, 2, Z("N/a")},
                  {1, 3, Z("hugs %M warmly")}, {2, 2, Z("%mwaves")}, {3, 3, Z("smiles%m")}}),
       Record(0, {{0, 2, Z("N/A")}, {0, 3, Z("n/a")}, {1, 2, Z("N/a")},
                  {1, 3, Z("hugs %M warmly")}, {2, 2, Z("%mwaves")}, {3, 3, Z("smiles%m")}}),
       1, 0},
      {"both texts of an action and a text only like N/A",
       Record(0, {{1, 2, Z("waves")}, {1, 3, Z("bows")}, {2, 3, Z("N/A.")}}),
       Record(0, {{1, 2, Field("%mwaves")}, {1, 3, Field("%mbows")}, {1, 1, kNote},
                  {2, 3, Field("%mN/A.")}, {2, 1, kNote}}),
       1, 1},
      {"sixty characters keep their first 58",
       Record(0, {{2, 2, Z(sixty)}}),
       Record(0, {{2, 2, Field("%m" + sixty.substr(0, 58))}, {2, 1, kNote}}), 1, 1},
      {"fields without a NUL are read as 60 characters",
       Record(0, {{0, 3, noNul}, {1, 2, tokenCut}}),
       Record(0, {{0, 3, Field("%m" + noNul.substr(0, 58))}, {0, 1, kNote},
                  {1, 2, Field("%m" + tokenCut.substr(0, 58))}, {1, 1, kNote}}),
       1, 1},
      {"unchanged record between changed ones",
       waves + Record(1, {{0, 2, Z("N/A")}}) + Record(2, {{3, 2, Z("x")}}),
       wavesDone + Record(1, {{0, 2, Z("N/A")}}) +
           Record(2, {{3, 2, Field("%mx")}, {3, 1, kNote}}),
       3, 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    WriteFile(dir / "USERS.GAB", c.before);
    SetOldTime(dir / "USERS.GAB");
    Result run = RunActfix(dir.Path());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, Output(c.records, c.changed));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadFile(dir / "USERS.GAB"), c.after);
    if (c.after == c.before) {
      EXPECT_EQ(ModifiedTime(dir / "USERS.GAB"), kOldTime);
    }
  }
}

TEST(Actfix, ProgressLineReadsAsOneLineOnTheConsole) {
  struct Case {
    std::size_t records;
    const char* line;
  } const kCases[] = {
      {0, "Processing users...#      users processed."},
      {12, "Processing users...#   12 users processed."},
  };
  for (const auto& c : kCases) {
    ScratchDir dir;
    std::string file;
    for (std::size_t i = 0; i < c.records; ++i) file += Record(i);
    WriteFile(dir / "USERS.GAB", file);
    Result run = RunActfix(dir.Path());
    EXPECT_EQ(ProgressLine(run.out), c.line);
  }
}

TEST(Actfix, SecondRunChangesNothing) {
  ScratchDir dir;
  WriteFile(dir / "USERS.GAB", Record(0, {{0, 2, Z("waves")}, {2, 3, Z("grins")}}) + Record(1));
  ASSERT_EQ(RunActfix(dir.Path()).out, Output(2, 1));
  const std::string patched = ReadFile(dir / "USERS.GAB");
  SetOldTime(dir / "USERS.GAB");
  Result again = RunActfix(dir.Path());
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_EQ(again.out, Output(2, 0));
  EXPECT_EQ(ReadFile(dir / "USERS.GAB"), patched);
  EXPECT_EQ(ModifiedTime(dir / "USERS.GAB"), kOldTime);
}

TEST(Actfix, ArgumentsPrintOrRefuseAndNeverTouchTheFile) {
  const std::string usage = "Usage: actfix [--help | --version]\n";
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    std::string outStart;  // standard output starts so
    std::string err;
  } cases[] = {
      {{"--help"}, 0, usage + "\nGives every personal action", ""},
      {{"-h"}, 0, usage + "\nGives every personal action", ""},
      {{"--version"}, 0, "ACTFIX (Tandem) v2.00\n", ""},
      {{"-V"}, 0, "ACTFIX (Tandem) v2.00\n", ""},
      {{"x"}, 2, "", "actfix: takes no arguments: x\n" + usage},
      {{"USERS.GAB"}, 2, "", "actfix: takes no arguments: USERS.GAB\n" + usage},
      {{"--help", "x"}, 2, "", "actfix: takes no arguments: --help\n" + usage},
      {{""}, 2, "", "actfix: takes no arguments: \n" + usage},
  };
  ScratchDir dir;
  const std::string users = Record(0, {{0, 2, Z("waves")}});
  WriteFile(dir / "USERS.GAB", users);
  SetOldTime(dir / "USERS.GAB");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    Result run = RunActfix(dir.Path(), {}, c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_TRUE(run.out.starts_with(c.outStart)) << run.out;
    if (c.outStart.empty()) {
      EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(ReadFile(dir / "USERS.GAB"), users);
    EXPECT_EQ(ModifiedTime(dir / "USERS.GAB"), kOldTime);
  }
}

TEST(Actfix, UserFileLockedByAnotherProgramIsLeftAlone) {
  ScratchDir dir;
  const std::string users = Record(0, {{0, 2, Z("waves")}}) + Record(1);
  WriteFile(dir / "USERS.GAB", users);
  // A GAB node holding the lock on the second user's record (a classic
  // per-process fcntl lock, as DOS emulators take them).
  int fd = ::open((dir / "USERS.GAB").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  struct flock record = {};
  record.l_type = F_WRLCK;
  record.l_whence = SEEK_SET;
  record.l_start = kRecord;
  record.l_len = kRecord;
  ASSERT_EQ(::fcntl(fd, F_SETLK, &record), 0);
  Result run = RunActfix(dir.Path());
  ::close(fd);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, kBanner + kOpenError);
  EXPECT_EQ(run.err, "actfix: USERS.GAB: locked by another program (a GAB node or another actfix)\n");
  EXPECT_EQ(ReadFile(dir / "USERS.GAB"), users);
  // Once the lock is gone, the run goes through.
  EXPECT_EQ(RunActfix(dir.Path()).exitCode, 0);
  EXPECT_NE(ReadFile(dir / "USERS.GAB"), users);
}

TEST(Actfix, FileThatCannotBeOpenedForReadAndWriteIsLeftAlone) {
  const std::string waves = Record(0, {{0, 2, Z("waves")}});
  struct Case {
    const char* name;
    const char* fileName;  // what the directory holds
    fs::perms mode;
    bool directory;
    bool unprivileged;  // root could open a read-only file
  } const kCases[] = {
      {"no such file, only a lower-case one", "users.gab", fs::perms(0644), false, false},
      {"read-only", "USERS.GAB", fs::perms(0444), false, true},
      {"write-only", "USERS.GAB", fs::perms(0200), false, true},
      {"a directory", "USERS.GAB", fs::perms(0755), true, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    fs::path path = dir / c.fileName;
    if (c.directory) {
      fs::create_directory(path);
    } else {
      WriteFile(path, waves);
      fs::permissions(path, c.mode);
    }
    Result run =
        RunActfix(dir.Path(), {.unprivileged = c.unprivileged, .fileSizeLimit = std::nullopt});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, kBanner + kOpenError);
    EXPECT_EQ(run.err.rfind("actfix: USERS.GAB: ", 0), 0u) << run.err;
    if (!c.directory) {
      EXPECT_EQ(ReadFile(path), waves);
    }
    EXPECT_EQ(fs::exists(dir / "USERS.GAB"), std::string(c.fileName) == "USERS.GAB");
  }
}

TEST(Actfix, FailedWriteStopsWithTheRecordAsItWas) {
  // Records of users 1 and 2 lie below the file size limit, user 3 at or
  // across it: its write fails whole (4096) or after its first 904 bytes
  // (5000), and either way the record keeps its old bytes.
  const std::string before = Record(0, {{0, 2, Z("waves")}}) + Record(1, {{1, 3, Z("bows")}}) +
                             Record(2, {{2, 2, Z("grins")}}) + Record(3, {{3, 3, Z("nods")}});
  const std::string after = Record(0, {{0, 2, Field("%mwaves")}, {0, 1, kNote}}) +
                            Record(1, {{1, 3, Field("%mbows")}, {1, 1, kNote}}) +
                            Record(2, {{2, 2, Z("grins")}}) + Record(3, {{3, 3, Z("nods")}});
  for (rlim_t limit : {rlim_t{4096}, rlim_t{5000}}) {
    SCOPED_TRACE(limit);
    ScratchDir dir;
    WriteFile(dir / "USERS.GAB", before);
    Result run = RunActfix(dir.Path(), {.unprivileged = false, .fileSizeLimit = limit});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, Progress(4, 3) + "\n");
    EXPECT_EQ(run.err,
              "actfix: stopped at user record 3: cannot write USERS.GAB: File too large; "
              "the record was left as it was\n");
    EXPECT_EQ(ReadFile(dir / "USERS.GAB"), after);
  }
}

TEST(Actfix, ProcessesRecordsPastTheSixteenBitCount) {
  // A sparse file of 100001 records and 100 bytes: the records of users
  // 32768 (one past a signed 16-bit count) and 100001 (six digits) hold texts.
  constexpr long long kRecords = 100001;
  ScratchDir dir;
  fs::path path = dir / "USERS.GAB";
  {
    std::fstream file(path, std::ios::binary | std::ios::out | std::ios::trunc);
    file.seekp(32767 * kRecord);
    file << Record(32767, {{0, 2, Z("waves")}});
    file.seekp((kRecords - 1) * kRecord);
    file << Record(kRecords - 1, {{3, 3, Z("bows")}}) << Pattern(kRecords, 100);
  }
  Result run = RunActfix(dir.Path());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, Output(kRecords, 2));
  const std::string header = "Done!\nProcessing users...#      of 100001\b\b\b\b\b\b\b\b\b\b";
  EXPECT_EQ(run.out.substr(kBanner.size(), header.size()), header);
  EXPECT_NE(run.out.find("\b\b\b\b\b99999\b\b\b\b\b100000\b\b\b\b\b\b100001 users processed.\n"),
            std::string::npos);
  EXPECT_EQ(ProgressLine(run.out), "Processing users...#100001 users processed.");

  std::ifstream file(path, std::ios::binary);
  auto at = [&](long long offset, std::size_t length) {
    std::string bytes(length, '\0');
    file.seekg(offset);
    file.read(bytes.data(), static_cast<std::streamsize>(length));
    return bytes;
  };
  EXPECT_EQ(fs::file_size(path), kRecords * kRecord + 100);
  EXPECT_EQ(at(32767 * kRecord, kRecord),
            Record(32767, {{0, 2, Field("%mwaves")}, {0, 1, kNote}}));
  EXPECT_EQ(at((kRecords - 1) * kRecord, kRecord + 100),
            Record(kRecords - 1, {{3, 3, Field("%mbows")}, {3, 1, kNote}}) +
                Pattern(kRecords, 100));
}

}  // namespace
}  // namespace tandem
