/*
 * Checks how the suppression list finds its file, cuts it into entries and matches received lines
 * against them. The fixture points the fake machine's program path into a scratch directory, so
 * Load reads files written there while the notice and the pause are recorded instead of shown and
 * waited for. Load overwrites just the entries the file reaches and never clears the rest, so
 * cases that share a list have to prepare it first. Tests that need special file behaviour install
 * their own file service and put the former set back before that service is destroyed.
 */
#include "display/suppression.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "display/text_codes.h"
#include "platform/fake_machine.h"
#include "platform/system/run_time_error.h"
#include "support/scratch_dir.h"

namespace tandem {
namespace {

namespace fs = std::filesystem;

// A program directory in /tmp for one test, and the fake machine whose
// program file lies in it.
class SuppressionTest : public ::testing::Test {
 protected:
  // The program file itself need not exist: Load uses the path only up to its last slash and
  // appends DONTSHOW.TXT.
  void SetUp() override { machine_.environment.programPath = dir_ / "tandem"; }

  // The bytes have to arrive as given, since the cases turn on exact CR, LF and Ctrl-Z positions.
  void WriteList(const std::string& bytes) { dir_.Write("DONTSHOW.TXT", bytes); }

  // The entries up to the last one that is not empty.
  std::vector<std::string> Entries() const {
    // Copies the 50 entries and then drops empty ones from the back, so a gap between two entries
    // survives. Empty lines at the end of a file cannot be seen this way; the table test of Load
    // compares the full 50 for that reason.
    std::vector<std::string> entries;
    for (const auto& entry : list_.List()) entries.push_back(entry.Str());
    while (!entries.empty() && entries.back().empty()) entries.pop_back();
    return entries;
  }

  testing::ScratchDir dir_;
  platform::FakeMachine machine_;
  SuppressionList list_;
};

std::string Numbered(int from, int to, const char* lineEnd) {
  std::string text;
  for (int n = from; n <= to; ++n) text += "line " + std::to_string(n) + lineEnd;
  return text;
}

std::vector<std::string> NumberedEntries(int from, int to) {
  std::vector<std::string> entries;
  for (int n = from; n <= to; ++n) entries.push_back("line " + std::to_string(n));
  return entries;
}

// Exactly the length an entry can hold, so one more character on the line is already dropped.
const std::string k80(80, 'x');

// CR ends a line and takes an LF directly behind it along; elsewhere LF is text, so "a\n\rb" gives
// "a\n" and "b". Ctrl-Z ends the line and the list: in "a\r\x1a\nb" the CR closes "a", the Ctrl-Z
// is not an LF and stays unread, and the loop in Load stops there.
TEST_F(SuppressionTest, LoadReadsOneEntryPerLineOfTheFile) {
  struct Case {
    const char* name;
    // Some literals are split after \x1a because a following hex digit such as 'c' would become
    // part of the escape. The text with a NUL passes its length, 10, since the constructor would
    // otherwise stop at the NUL.
    std::string file;
    std::vector<std::string> entries;
  } cases[] = {
      {"CR LF lines", "Press any key\r\nWelcome!\r\n", {"Press any key", "Welcome!"}},
      {"CR alone ends a line", "a\rb\rc", {"a", "b", "c"}},
      {"last line without an end", "a\r\nb", {"a", "b"}},
      {"lone LF is a character", "a\nb\r\nc", {"a\nb", "c"}},
      {"only the LF right after CR is skipped", "a\r\n\nb\r\n", {"a", "\nb"}},
      {"LF before CR", "a\n\rb", {"a\n", "b"}},
      {"CR CR gives an empty entry", "a\r\rb", {"a", "", "b"}},
      {"empty lines give empty entries", "\r\n\r\nx\r\n", {"", "", "x"}},
      {"nothing is trimmed or folded", "  Press Any Key \t\r\n", {"  Press Any Key \t"}},
      {"ESC and NUL are characters", std::string("\x1b[1mHi\0!\r\n", 10), {std::string("\x1b[1mHi\0!", 8)}},
      {"Ctrl-Z in a line ends the text", "a\r\nb\x1a" "c\r\nd\r\n", {"a", "b"}},
      {"Ctrl-Z at a line start ends the text", "a\r\n\x1a" "b\r\n", {"a"}},
      {"Ctrl-Z after CR ends the text", "a\r\x1a\nb", {"a"}},
      {"80 characters are kept whole", k80 + "\r\nb\r\n", {k80, "b"}},
      {"the rest of a longer line is skipped", k80 + "yyyyyyyyyyyyyyyyyyyy\r\nb\r\n", {k80, "b"}},
      {"a Ctrl-Z in the skipped rest ends the text", k80 + "yy\x1a" "zz\r\nb\r\n", {k80}},
      {"60 lines: the first 50 are used", Numbered(1, 60, "\r\n"), NumberedEntries(1, 50)},
      {"exactly 50 lines", Numbered(1, 50, "\r"), NumberedEntries(1, 50)},
      {"empty file", "", {}},
  };
  for (const Case& c : cases) {
    // Entries the file does not reach keep what they held.
    for (auto& entry : list_.List()) entry = "-";
    WriteList(c.file);
    list_.Load();
    std::vector<std::string> expected = c.entries;
    // Pads the expectation with the filler set above, so "a" and "b" must be followed by 48
    // untouched entries. An empty line in the file differs from an unreached entry: it gives ""
    // and not "-".
    expected.resize(kSuppressionEntries, "-");
    std::vector<std::string> entries;
    for (const auto& entry : list_.List()) entries.push_back(entry.Str());
    EXPECT_EQ(entries, expected) << c.name;
  }
  // Covers the empty file too: it opens, so it counts as a list without entries and not as a
  // missing one.
  EXPECT_TRUE(machine_.console.out.empty());
  EXPECT_TRUE(machine_.clock.pauses.empty());
}

TEST_F(SuppressionTest, FileLineOfHundredCharactersKeepsItsFirstEighty) {
  std::string line100;
  for (int i = 0; i < 100; ++i) line100 += static_cast<char>('0' + i % 10);
  WriteList(line100 + "\r\n");
  list_.Load();
  EXPECT_EQ(list_.List()[0], std::string_view(line100).substr(0, 80));
  EXPECT_TRUE(list_.IsSuppressed(Text(line100.substr(0, 80))));
  // Entries are cut at 80 characters but received lines are not, and a match needs equal length. A
  // received line longer than 80 therefore never equals an entry, even one made from the same
  // text.
  EXPECT_FALSE(list_.IsSuppressed(Text(line100)));
}

// Load returns right after the notice without touching the entries, so the list is empty here
// because nothing filled it before.
TEST_F(SuppressionTest, MissingFileGivesTheNoticeAPauseAndAnEmptyList) {
  struct Case {
    std::string programPath;
    std::string shownPath;
  } cases[] = {
      {dir_ / "tandem", dir_ / "DONTSHOW.TXT"},
      {"/nonexistent/dir/tandem", "/nonexistent/dir/DONTSHOW.TXT"},
  };
  for (const Case& c : cases) {
    machine_.environment.programPath = c.programPath;
    // The fake console and clock collect output and pauses across calls, so both are emptied to
    // compare one Load at a time.
    machine_.console.out.clear();
    machine_.clock.pauses.clear();
    list_.Load();
    EXPECT_EQ(machine_.console.out, "\nThe file: " + c.shownPath +
                                        " could not be found/read\n"
                                        "All text will be shown.\n\n");
    // One pause of 5000 milliseconds is recorded, which gives the sysop time to read the notice.
    EXPECT_EQ(machine_.clock.pauses, std::vector<std::uint32_t>{5000});
    EXPECT_TRUE(Entries().empty());
  }
}

// Runs the body with `dir` as the current directory.
template <typename Body>
void InDirectory(const fs::path& dir, Body body) {
  // The current directory belongs to the whole process, so it is saved here and put back
  // afterwards. The body has to return normally for that last step to run.
  fs::path kept = fs::current_path();
  fs::current_path(dir);
  body();
  fs::current_path(kept);
}

// Two lists with different text lie in the program directory and the current one, so the entry
// found tells which file was read.
TEST_F(SuppressionTest, FileIsReadFromTheProgramDirectoryWhateverTheCurrentOne) {
  fs::create_directories(dir_ / "link");
  fs::create_directories(dir_ / "elsewhere");
  dir_.Write("link/DONTSHOW.TXT", "from the program directory\r\n");
  dir_.Write("elsewhere/DONTSHOW.TXT", "from the current directory\r\n");
  machine_.environment.programPath = dir_ / "link/tandem";
  InDirectory(dir_ / "elsewhere", [this] { list_.Load(); });
  EXPECT_EQ(Entries(), std::vector<std::string>{"from the program directory"});

  // A program path without a directory names the file in the current one.
  list_.Clear();
  // Without a slash ListPath returns the bare file name, which the system then looks up in the
  // current directory.
  machine_.environment.programPath = "tandem";
  InDirectory(dir_ / "elsewhere", [this] { list_.Load(); });
  EXPECT_EQ(Entries(), std::vector<std::string>{"from the current directory"});
  EXPECT_TRUE(machine_.console.out.empty());
}

// Files whose first open (the existence test) works and whose later opens
// fail, or give a file that cannot be read.
class FailingAfterFirstOpen : public platform::Files {
 public:
  // With true, later opens fail with error 5; with false they succeed but hand out a file that
  // yields no bytes.
  explicit FailingAfterFirstOpen(bool openFails) : openFails_(openFails) {}
  std::unique_ptr<platform::File> TryOpen(const std::string& path, std::uint32_t recordSize, int& error,
                                          platform::LastLink = platform::LastLink::kFollowed) override {
    // The first open is the existence test and the second is the one Load reads from. An
    // additional open in Load would shift which of them fails. The counter is never reset, so each
    // case needs a new object.
    if (opens_++ == 0) return real_.TryOpen(path, recordSize, error);
    if (!openFails_) return std::make_unique<Unreadable>();
    error = 5;
    return nullptr;
  }
  std::unique_ptr<platform::File> TryCreate(const std::string& path, std::uint32_t recordSize, int& error,
                                            platform::LastLink = platform::LastLink::kFollowed) override {
    return real_.TryCreate(path, recordSize, error);
  }

 private:
  // Claims 20 bytes but delivers none. The reader's Fill then gets 0 at offset 0, below the size,
  // and raises error 100; with a size of 0 the same read would pass for an empty file.
  class Unreadable : public platform::File {
   public:
    Unreadable() : File(1) {}
    int TrySeek(std::uint32_t) override { return 0; }
    int TryRead(void*) override { return 100; }
    int TryWrite(const void*) override { return 101; }
    std::uint32_t Position() override { return 0; }
    std::uint32_t Size() override { return 20; }
    int Lock(std::uint32_t, std::uint32_t) override { return 0; }
    int Unlock(std::uint32_t, std::uint32_t) override { return 0; }
    std::size_t ReadBytesAt(std::uint32_t, void*, std::size_t) override { return 0; }
    int TryClose() override { return 0; }
  };

  bool openFails_;
  int opens_ = 0;
  platform::LinuxFiles real_;
};

// A list that passed the existence test no longer gets the notice: a failed second open surfaces
// as error 5 and a failed read as error 100.
TEST_F(SuppressionTest, FileThatPassesTheTestButCannotBeOpenedOrReadIsARunTimeError) {
  struct Case {
    bool openFails;
    int error;
  } cases[] = {{true, 5}, {false, 100}};
  // The first open goes to the real file system, so the file must exist for the existence test to
  // pass.
  WriteList("Press any key\r\n");
  for (const Case& c : cases) {
    FailingAfterFirstOpen files(c.openFails);
    platform::FakeMachine& m = machine_;
    // Replaces the file service alone; the other pointers are those of the fake machine. Install
    // returns the former set, which is kept for putting back.
    platform::Services kept = platform::Install({&files, &m.environment, &m.clock, &m.console, &m.fossil,
                                                 &m.keyboard, &m.display, &m.interrupts, &m.runner});
    try {
      list_.Load();
      // Reached only when Load returns without raising an error.
      ADD_FAILURE() << "no run-time error " << c.error;
    } catch (const RunTimeError& error) {
      EXPECT_EQ(error.Number(), c.error);
    }
    // Runs after both the normal and the caught path. It must come before the end of the loop
    // turn, when `files` is destroyed while the installed set would still point to it.
    platform::Install(kept);
    EXPECT_TRUE(machine_.console.out.empty());
  }
}

TEST_F(SuppressionTest, TandemDontshowNamesTheFileElseTheProgramDirectoryHasIt) {
  fs::create_directories(dir_ / "etc");
  dir_.Write("etc/lines.txt", "from the named file\r\n");
  WriteList("from the program directory\r\n");
  struct Case {
    const char* variable;  // null: not set
    std::vector<std::string> entries;
    std::string notice;
  } const cases[] = {
      {nullptr, {"from the program directory"}, ""},
      {"", {"from the program directory"}, ""},
      {"etc/lines.txt", {"from the named file"}, ""},
      {"etc/missing.txt", {}, "\nThe file: etc/missing.txt could not be found/read\nAll text will be shown.\n\n"},
  };
  for (const Case& c : cases) {
    // Load would leave the entry of the case before in place when the named file is missing.
    list_.Clear();
    machine_.console.out.clear();
    machine_.environment.variables.erase("TANDEM_DONTSHOW");
    if (c.variable != nullptr) machine_.environment.variables["TANDEM_DONTSHOW"] = c.variable;
    // The relative names in the table are resolved from the current directory, so it has to be the
    // scratch directory.
    InDirectory(dir_.Path(), [this] { list_.Load(); });
    EXPECT_EQ(Entries(), c.entries) << (c.variable ? c.variable : "unset");
    EXPECT_EQ(machine_.console.out, c.notice) << (c.variable ? c.variable : "unset");
  }
}

// Files as a service user sees a root-owned 0644 file: it opens for reading
// only.
class ReadOnlyFiles : public platform::LinuxFiles {
 public:
  // Refuses the ordinary open and inherits the rest, so Load can succeed only through the opens
  // meant for reading.
  std::unique_ptr<platform::File> TryOpen(const std::string&, std::uint32_t, int& error, platform::LastLink) override {
    error = 5;
    return nullptr;
  }
};

TEST_F(SuppressionTest, AFileThatMayBeReadButNotWrittenIsRead) {
  WriteList("Press any key\r\n");
  ReadOnlyFiles files;
  platform::FakeMachine& m = machine_;
  platform::Services kept = platform::Install({&files, &m.environment, &m.clock, &m.console, &m.fossil, &m.keyboard,
                                               &m.display, &m.interrupts, &m.runner});
  list_.Load();
  // Put back before `files` goes out of scope, as the installed set holds a pointer to it.
  platform::Install(kept);
  EXPECT_EQ(Entries(), std::vector<std::string>{"Press any key"});
  EXPECT_EQ(machine_.console.out, "");
}

// The file fills four entries and the other 46 stay empty, which is why the empty line counts as
// suppressed. Load strips nothing, so the trailing space and the ESC sequence are part of what a
// line must equal.
TEST_F(SuppressionTest, IsSuppressedComparesExactly) {
  WriteList("Press any key\r\nWelcome!\r\nTrailing \r\n\x1b[0mReset\r\n");
  list_.Load();
  struct Case {
    std::string line;
    bool suppressed;
  } cases[] = {
      {"Press any key", true},
      {"press any key", false},    // case counts
      {"Press any key ", false},   // spaces count
      {"Press any ke", false},     // length counts
      {"Welcome!", true},
      {"Trailing", false},         // the entry keeps its trailing space
      {"Trailing ", true},
      {"Reset", false},            // an entry with ESC is not its stripped text
      {"", true},                  // empty entries remain; the relay loop never asks about empty lines
  };
  for (const Case& c : cases) EXPECT_EQ(list_.IsSuppressed(Text(c.line)), c.suppressed) << c.line;
}

// Stripping turns "Press any key   " into "Press any key", which equals the first entry. The
// entries with a trailing space or an ESC sequence cannot match a stripped line: "\x1b[1mBold" is
// asked for as "Bold", while the entry still holds the sequence.
TEST_F(SuppressionTest, ReceivedLinesAreComparedInTheirStrippedForm) {
  // The relay loop asks with the line's RemoveAnsiSequences form: no ANSI
  // sequences, no trailing spaces.
  WriteList("Press any key\r\nWelcome!\r\nPress any key \r\n\x1b[1mBold\r\n");
  list_.Load();
  struct Case {
    std::string received;
    bool suppressed;
  } cases[] = {
      {"Press any key   ", true},
      {"press any key", false},
      {"\x1b[1;33mWelcome!\x1b[0m", true},
      {"\x1b[1mBold", false},
      {"Bold", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(list_.IsSuppressed(RemoveAnsiSequences(Text(c.received))), c.suppressed) << c.received;
  }
}

// An unloaded list holds 50 empty entries, and these equal nothing but an empty line.
TEST_F(SuppressionTest, EmptyListSuppressesNoLineWithText) { EXPECT_FALSE(list_.IsSuppressed(Text("anything"))); }

}  // namespace
}  // namespace tandem
