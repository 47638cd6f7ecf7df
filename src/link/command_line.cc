#include "link/command_line.h"

#include "base/version.h"
#include "config/config_editor.h"
#include "display/text_codes.h"
#include "link/sysop_options.h"
#include "platform/services.h"
#include "platform/system/file_exists.h"
#include "platform/system/files.h"
#include "platform/system/run_time_error.h"
#include "platform/terminal/cp437.h"

namespace tandem {

namespace {

constexpr std::size_t kLinkedBbsNameLength = 30;

constexpr const char* kUsage[] = {
    "Command line parameter(s) missing!",
    "",
    "Usage: TANDEM <comport> <BBS Name> <work path> <node>",
    "",
    "<comport>    Is the com port you are going to use.",
    "             COM1 = 1, COM2 = 2, etc.",
    "<BBS Name>   Is the name of the BBS you are linking too",
    "<work path>  Is the path to GAB's work directory.",
    "<node>       Is the node number that Tandem should use (0-255)",
    "",
    "Eg: TANDEM 2 Kestrel d:\\gab\\workdir 4",
    "For further help refer to TANDEM.DOC",
};

[[noreturn]] void CommandLineError() { EndProgram(kCommandLineErrorExitCode); }

// "/CONFIG": the configuration editor instead of a link; a normal end.
[[noreturn]] void RunConfigEditorAndEnd(LinkConfigRecord& config) {
  RunConfigEditor(config);
  EndProgram(0);
}

int DigitValue(char c, int base) {
  int value = -1;
  if (c >= '0' && c <= '9') value = c - '0';
  if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  return value < base ? value : -1;
}

// The file must be there (and writable) in the work directory; the message
// names workPath as given, since an upper-cased path is another directory.
// The name is the full path; the message keeps a text's 255 characters.
void RequireWorkFile(const std::string& workPath, const char* name) {
  platform::ClearFileFailure();
  if (FileExists(workPath + name)) return;
  platform::Console& console = platform::TheConsole();
  console.Write("Error: The ");
  console.Write(name);
  console.Write(" file was not found in the ");
  console.Write(Text(workPath).View());
  console.WriteLine(" directory!");
  console.WriteLine("Make sure GAB uses the same work path and has been previously run or is");
  console.WriteLine("currently running.");
  // The file and the system's reason (missing, no permission, ...).
  if (!platform::LastFileFailure().empty()) console.WriteErrorLine(platform::LastFileFailure());
  CommandLineError();
}

}  // namespace

std::string Argument(const Arguments& arguments, std::size_t n) {
  return n >= 1 && n <= arguments.size() ? arguments[n - 1] : std::string();
}

std::optional<std::int32_t> ReadNumber(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  }
  if (i == text.size()) return std::nullopt;
  constexpr std::int64_t kLimit = std::int64_t{1} << 31;  // the magnitude of the lowest value
  std::int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    int digit = DigitValue(text[i], base);
    if (digit < 0) return std::nullopt;
    magnitude = magnitude * base + digit;
    if (magnitude > kLimit) return std::nullopt;
  }
  std::int64_t value = negative ? -magnitude : magnitude;
  if (value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

void ParseCommandLine(const Arguments& arguments, LinkConfigRecord& config, RunTimeValues& values) {
  AnswerSysopOptions(arguments, config);
  platform::Console& console = platform::TheConsole();
  console.WriteLine();
  console.WriteLine("Tandem " TANDEM_VERSION " - Links GAB to another teleconference over the modem!");
  console.WriteLine();

  if (UpperCase(Text(Argument(arguments, 1))) == "/CONFIG") RunConfigEditorAndEnd(config);

  if (arguments.size() < 3) {
    for (const char* line : kUsage) console.WriteLine(line);
    CommandLineError();
  }

  std::optional<std::int32_t> port = ReadNumber(Argument(arguments, 1));
  if (!port) {
    console.WriteLine("Invalid COM port passed!");
    CommandLineError();
  }
  values.comPort = static_cast<std::uint8_t>(*port & 0xFF);

  // A name given in UTF-8 is stored in GAB's code page; bytes that are no
  // UTF-8 are taken as the page's already.
  const std::string name = Argument(arguments, 2);
  values.linkedBbsName = Text(platform::Utf8NameInCp437(name).value_or(name));
  values.linkedBbsName.Truncate(kLinkedBbsNameLength);

  values.workPath = Argument(arguments, 3);
  if (values.workPath.empty() || values.workPath.back() != '/') values.workPath += '/';

  RequireWorkFile(values.workPath, "NODEIDX.TCH");
  RequireWorkFile(values.workPath, "NODEIDX2.TCH");
}

std::uint16_t ValidateNode(const Arguments& arguments) {
  // The whole number is checked, so 65536 is no node 0.
  std::optional<std::int32_t> node = ReadNumber(Argument(arguments, 4));
  if (!node || *node < 0 || *node > 255) {
    platform::Console& console = platform::TheConsole();
    console.WriteLine("Invalid node passed!");
    console.WriteLine("Node must be from 0 to 255");
    CommandLineError();
  }
  return static_cast<std::uint16_t>(*node);
}

}  // namespace tandem
