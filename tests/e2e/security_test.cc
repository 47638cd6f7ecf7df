// Hostile input from the far side and from GAB's records, on the real
// tandem: no terminal control sequence of theirs reaches the sysop's
// terminal (every escape sequence Tandem writes is one its renderer makes),
// and no path Tandem opens lies outside the work directory and its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "support/byte_stream.h"
#include "support/link_setup.h"
#include "support/pty_process.h"

namespace tandem {
namespace {

using test::kActivated;
using test::PtyProcess;

// Lines a far side could send to reach the sysop's terminal, or to make
// Tandem touch a file.
const std::string kHostileLines[] = {
    "title \x1b]0;owned title\x07 BEL-ended",
    "title \x1b]2;owned title\x1b\\ ST-ended",
    "clipboard \x1b]52;c;cm0gLXJmIH4=\x07",
    "hyperlink \x1b]8;;http://example.invalid/\x1b\\here\x1b]8;;\x1b\\",
    "status query \x1bP$qm\x1b\\ and capabilities \x1bP+q544e\x1b\\",
    "APC \x1b_payload\x1b\\ PM \x1b^payload\x1b\\ SOS \x1bXpayload\x1b\\",
    "cursor keys \x1b[A\x1b[B\x1b[C\x1b[D \x1bOA\x1bOB\x1bOC\x1bOD",
    "alternate screen \x1b[?1049h then \x1b[?1049l and \x1b[?47h",
    "reset \x1b" "c and soft reset \x1b[!p",
    "reports \x1b[6n \x1b[c \x1b[>c \x1b[21t \x1b[18t",
    "mouse \x1b[?1000h\x1b[?1006h paste \x1b[?2004h printer \x1b[5i",
    "eight-bit CSI \x9b" "6n OSC \x9d" "0;owned\x07 DCS \x90q\x9c",
    "bell \x07\x07 keypad \x1b= \x1b> alignment \x1b#8 charset \x1b(0",
    "scroll region \x1b[1;2r and moves \x1b[99;99H\x1b[2J\x1b[K",
    "../../../../../../etc/passwd",
    "/etc/shadow",
    "(GAB:WHO) ../../../../tmp/owned (GAB:VER)",
    "C:\\DOS\\COMMAND.COM %s%n%x",
};

// Every escape sequence the renderer itself writes on an xterm.
const std::regex kRendererSequences[] = {
    std::regex(R"(\x1b\[[0-9;]*m)"),           // colours
    std::regex(R"(\x1b\[([0-9]+;[0-9]+)?H)"),  // cursor position
    std::regex(R"(\x1b\[2J)"),                 // clear
    std::regex(R"(\x1b\[\?(25|12|1|7)[hl])"),  // cursor shown, blinking, keypad, margins
    std::regex(R"(\x1b\[\?1049[hl])"),         // the alternate screen
    std::regex(R"(\x1b\[2[23];0;0t)"),         // the title saved and restored with it
    std::regex(R"(\x1b\[[0-9]* q)"),           // cursor shape
    std::regex(R"(\x1b[=>])"),                 // keypad mode
    std::regex(R"(\x1b\([0B])"),               // line drawing
};

// The escape sequences in what a program wrote to its terminal, and any
// byte that would act on the terminal outside one (C0 controls other than
// CR, LF and BS; C1 controls as UTF-8 or as raw bytes; bytes that are not
// UTF-8).
struct TerminalWrites {
  std::vector<std::string> sequences;
  std::vector<std::string> strays;
};

TerminalWrites Parse(const std::string& out, bool utf8) {
  TerminalWrites writes;
  for (std::size_t i = 0; i < out.size();) {
    const auto byte = static_cast<unsigned char>(out[i]);
    if (byte == 0x1b) {
      std::size_t end = i + 1;
      if (end < out.size() && out[end] == '[') {
        // CSI: parameters 30-3F, intermediates 20-2F, a final 40-7E.
        ++end;
        while (end < out.size() && static_cast<unsigned char>(out[end]) >= 0x20 &&
               static_cast<unsigned char>(out[end]) <= 0x3f)
          ++end;
      } else if (end < out.size() && (out[end] == '(' || out[end] == ')' || out[end] == '#')) {
        ++end;
      }
      writes.sequences.push_back(out.substr(i, end + 1 - i));
      i = end + 1;
    } else if (byte < 0x20 || byte == 0x7f) {
      if (byte != '\r' && byte != '\n' && byte != '\b') writes.strays.push_back(out.substr(i, 1));
      ++i;
    } else if (byte < 0x80) {
      ++i;
    } else if (!utf8) {
      writes.strays.push_back(out.substr(i, 1));
      ++i;
    } else {
      // One UTF-8 character: its length from the lead byte, then its code.
      std::size_t length = byte >= 0xf0 ? 4 : byte >= 0xe0 ? 3 : byte >= 0xc0 ? 2 : 0;
      char32_t code = length == 0 ? 0 : byte & (0x7f >> length);
      bool valid = length != 0 && i + length <= out.size();
      for (std::size_t k = 1; valid && k < length; ++k) {
        const auto next = static_cast<unsigned char>(out[i + k]);
        valid = (next & 0xc0) == 0x80;
        code = code << 6 | (next & 0x3f);
      }
      if (!valid || (code >= 0x80 && code <= 0x9f)) writes.strays.push_back(out.substr(i, valid ? length : 1));
      i += valid ? length : 1;
    }
  }
  return writes;
}

bool MadeByTheRenderer(const std::string& sequence) {
  for (const std::regex& kind : kRendererSequences)
    if (std::regex_match(sequence, kind)) return true;
  return false;
}

std::string Visible(const std::string& bytes) {
  std::ostringstream out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7f) {
      out << c;
    } else {
      out << "\\x" << std::hex << static_cast<int>(c) << std::dec;
    }
  }
  return out.str();
}

// Queues records for Tandem's own node directly in its files, as a GAB node
// that writes anything at all would: senders and targets out of range,
// texts and names that look like paths or hold control sequences.
void QueueHostileRecords(const test::GabDirectory& gab) {
  struct Record {
    std::int16_t type, sender, target;
    std::string name, text;
  } records[] = {
      {48, 1, -1, "Alice", ""},
      {48, -1, -1, "x", ""},
      {48, 256, -1, "x", ""},
      {48, 32767, -1, "x", ""},
      {48, -32768, -1, "x", ""},
      {6, 300, -1, "x", "*../../../../tmp/owned"},
      {6, 4, -1, "self", "*to myself"},
      {23, 999, -1, "../../etc/passwd", "from far away"},
      {39, 1, 5000, "Alice", "to nobody \x1b]0;owned\x07"},
      {9, -7, 700, "/etc/shadow", "Smiling, %m pats %y on %h head and %f %e %s"},
      {1, 3, -1, "Bob \x1b]52;c;cm0=\x07", "hi \x1bP$qm\x1b\\ \x9b" "6n \x1b[?1049h"},
      {55, 1, -300, "Alice", "%y"},
  };
  std::string messages, flags;
  for (const Record& r : records) {
    std::string record(309, '\0');
    auto put16 = [&](std::size_t at, std::int16_t value) {
      record[at] = static_cast<char>(value & 0xff);
      record[at + 1] = static_cast<char>((value >> 8) & 0xff);
    };
    put16(0, 309);
    put16(2, r.type);
    put16(4, r.sender);
    put16(6, r.target);
    record.replace(10, r.name.size(), r.name);
    record.replace(41, r.text.size(), r.text);
    messages += record;
    flags += '\1';
  }
  std::ofstream(gab / "MSG00004.TCH", std::ios::binary) << messages;
  std::ofstream(gab / "MIX00004.TCH", std::ios::binary) << flags;
  int fd = ::open((gab / "CHGIDX.TCH").c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, "\1", 1, 4), 1);
  ::close(fd);
}

void SendHostileLines(test::FarEnd& line) {
  for (const std::string& hostile : kHostileLines) line.Send(hostile + "\r");
  // One line longer than any line Tandem keeps.
  std::string long_line;
  while (long_line.size() < 600) long_line += "../";
  line.Send(long_line + "\r");
}

class HostileLine : public ::testing::TestWithParam<bool> {};

TEST_P(HostileLine, ReachesTheSysopsTerminalOnlyAsCharacters) {
  const bool utf8 = GetParam();
  test::LinkSetup link;
  // A node whose handle holds a title sequence, for the WHO answer.
  link.gab.Gab({"join", "DIR", "5", "Eve\x1b]0;owned\x07"});
  PtyProcess::Options options;
  options.argv = link.Argv();
  options.environment = link.Env();
  options.environment.push_back({"LANG", utf8 ? "C.UTF-8" : "C"});
  PtyProcess tandem(options);
  ASSERT_TRUE(link.line.ReceiveUntil(kActivated)) << tandem.Output();
  ASSERT_TRUE(tandem.ReadUntilContains("Sent"));

  SendHostileLines(link.line);
  QueueHostileRecords(link.gab);
  link.line.Send("the end of it\r");
  // Everything taken: the last line posted, every record read; then the
  // screen is given time to show it.
  bool lastPosted = false;
  ASSERT_TRUE(test::Eventually([&] {
    tandem.ReadUntil([](std::string_view bytes) { return !bytes.empty(); }, 10);
    for (const std::string& message : link.gab.Read(1))
      lastPosted = lastPosted || message.find("\"text\":\"the end of it\"") != std::string::npos;
    return lastPosted && testing::ReadFileBytes(link.gab / "MIX00004.TCH") == std::string(12, '\0');
  })) << Visible(tandem.Output());
  tandem.ReadUntil([](std::string_view) { return false; }, 500);
  tandem.Write("\x1b");
  EXPECT_EQ(tandem.WaitForExit(20000), 0) << Visible(tandem.Output());

  const TerminalWrites writes = Parse(tandem.Output(), utf8);
  std::set<std::string> foreign;
  for (const std::string& sequence : writes.sequences)
    if (!MadeByTheRenderer(sequence)) foreign.insert(Visible(sequence));
  EXPECT_EQ(foreign, std::set<std::string>{});
  std::set<std::string> strays;
  for (const std::string& stray : writes.strays) strays.insert(Visible(stray));
  EXPECT_EQ(strays, std::set<std::string>{});
  // The alternate screen is entered and left once each, by Tandem itself.
  EXPECT_EQ(test::Occurrences(tandem.Output(), "\x1b[?1049h"), 1u);
  EXPECT_EQ(test::Occurrences(tandem.Output(), "\x1b[?1049l"), 1u);
  EXPECT_NE(tandem.Output().find("Tandem v2.00 ended."), std::string::npos);
}

// The check itself: each hostile line, written raw to a terminal, would be
// caught.
TEST(Security, EachHostileLineWrittenRawIsCaught) {
  for (bool utf8 : {true, false}) {
    for (const std::string& hostile : kHostileLines) {
      const bool controls = std::any_of(hostile.begin(), hostile.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x80;
      });
      if (!controls) continue;
      const TerminalWrites writes = Parse(hostile, utf8);
      const bool caught = !writes.strays.empty() ||
                          std::any_of(writes.sequences.begin(), writes.sequences.end(),
                                      [](const std::string& sequence) { return !MadeByTheRenderer(sequence); });
      EXPECT_TRUE(caught) << Visible(hostile) << (utf8 ? " (UTF-8)" : "");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Security, HostileLine, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Utf8Terminal" : "AsciiTerminal");
                         });

// The paths of the file system calls in a strace log: each call's name and
// its quoted path arguments.
struct PathCall {
  std::string call;
  std::string path;
};

std::vector<PathCall> PathCalls(const std::string& trace) {
  static const std::regex kLine(R"(^\d+ +([a-z0-9_]+)\((.*))");
  static const std::regex kQuoted(R"re("((?:[^"\\]|\\.)*)")re");
  std::vector<PathCall> calls;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (!std::regex_search(line, match, kLine)) continue;
    const std::string call = match[1], rest = match[2];
    // The program's own start (its arguments name the work directory).
    if (call == "execve") continue;
    // The path arguments come before the flags; a rename has two.
    std::string arguments = rest.substr(0, rest.find(", O_"));
    for (auto it = std::sregex_iterator(arguments.begin(), arguments.end(), kQuoted); it != std::sregex_iterator(); ++it)
      if ((*it)[1].length() != 0) calls.push_back({call, (*it)[1]});  // "" is a call on a descriptor
  }
  return calls;
}

bool Under(const std::string& path, std::string directory) {
  if (directory.back() != '/') directory += '/';
  return path.rfind(directory, 0) == 0 && path.find("/../") == std::string::npos;
}

TEST(Security, NothingFromTheLineOrARecordOpensAPathOutsideTheTwoDirectories) {
  const std::string strace = "/usr/bin/strace";
  if (::access(strace.c_str(), X_OK) != 0) GTEST_SKIP() << "strace is needed to see every path Tandem opens";
  test::LinkSetup link;
  testing::ScratchDir scratch;
  const std::string trace = scratch / "trace";
  std::vector<std::string> argv = {strace, "-f", "-qq", "-o", trace,
                                   "-e", "trace=%file", "-e", "signal=none"};
  for (const std::string& word : link.Argv()) argv.push_back(word);
  test::Environment environment = link.Env();
  environment.push_back(test::NoLeakCheckUnderTrace());
  test::ServiceProcess traced(argv, environment);
  ASSERT_TRUE(link.line.ReceiveUntil(kActivated)) << traced.Out() << traced.Err();

  SendHostileLines(link.line);
  QueueHostileRecords(link.gab);
  link.line.Send("the end of it\r");
  ASSERT_TRUE(traced.WaitForOut("Brod the end of it")) << traced.Out();
  ASSERT_TRUE(test::Eventually([&] {
    link.line.ReceiveFor(10);
    return testing::ReadFileBytes(link.gab / "MIX00004.TCH") == std::string(12, '\0');
  }));
  // Tandem is strace's child; it ends on SIGTERM as the leaving steps say.
  std::ifstream children("/proc/" + std::to_string(traced.Pid()) + "/task/" + std::to_string(traced.Pid()) +
                         "/children");
  pid_t tandem = 0;
  ASSERT_TRUE(children >> tandem);
  ::kill(tandem, SIGTERM);
  EXPECT_EQ(traced.WaitForExit(), 0) << traced.Out();

  // Before the work directory is first looked at, the program starts (its
  // libraries, the time zone); from then on every path is in the work
  // directory, the program's own directory or the line, or is one of the
  // fixed system files below, whatever the line or the records held.
  const std::string programDirectory = link.program.Directory();
  const std::string workDirectory = link.gab.Path();
  const std::string kSystemFiles[] = {"/etc/localtime", "/usr/share/zoneinfo/", "/proc/self/exe"};
  // The line's UUCP lock file, fixed by the line's name.
  // (in the lock directory the tests' environment names, else the system's)
  const char* lockDirectory = std::getenv("TANDEM_LOCK_DIR");
  const std::string lineLock = std::string(lockDirectory != nullptr ? lockDirectory : "/var/lock") + "/LCK..pts_" +
                               std::filesystem::path(link.line.LinePath()).filename().string();
  std::vector<PathCall> calls = PathCalls(testing::ReadFileBytes(trace));
  auto started = std::find_if(calls.begin(), calls.end(), [&](const PathCall& c) { return Under(c.path, workDirectory); });
  ASSERT_NE(started, calls.end());
  std::set<std::string> outside;
  for (auto it = started; it != calls.end(); ++it) {
    const std::string& path = it->path;
    bool fixed = path == link.line.LinePath() || path == lineLock;
    for (const std::string& system : kSystemFiles) fixed = fixed || path.rfind(system, 0) == 0;
    if (!fixed && !Under(path, workDirectory) && !Under(path, programDirectory)) outside.insert(it->call + " " + path);
  }
  EXPECT_EQ(outside, std::set<std::string>{});
  for (const PathCall& c : calls) {
    EXPECT_EQ(c.path.find("owned"), std::string::npos) << c.call << " " << c.path;
    EXPECT_EQ(c.path.find("passwd"), std::string::npos) << c.call << " " << c.path;
    EXPECT_EQ(c.path.find("shadow"), std::string::npos) << c.call << " " << c.path;
  }
  EXPECT_FALSE(std::filesystem::exists("/tmp/owned"));
}

}  // namespace
}  // namespace tandem
