// The DONTSHOW.TXT reader over arbitrary file contents: the list it loads
// is the one a plain reading of the line rules gives, and every loaded
// entry matches itself. The file is a real file beside a program path in a
// temporary directory; the rest of the machine is fake.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "display/suppression.h"
#include "fuzz_check.h"
#include "platform/fake_machine.h"
#include "support/scratch_dir.h"

namespace {

using tandem::fuzz::Require;

// The entries as the rules read them: a line ends at CR (a LF right after
// it belongs to the line end), Ctrl-Z or the file's end ends the text, an
// entry keeps 80 characters, and 50 entries are read at most.
std::vector<std::string> Expected(const std::string& bytes) {
  std::vector<std::string> entries;
  std::size_t at = 0;
  while (entries.size() < tandem::kSuppressionEntries && at < bytes.size() && bytes[at] != 26) {
    std::size_t end = bytes.find_first_of(std::string("\r\x1a", 2), at);
    if (end == std::string::npos) end = bytes.size();
    entries.push_back(bytes.substr(at, std::min<std::size_t>(end - at, tandem::kSuppressionEntryLength)));
    at = end;
    if (at < bytes.size() && bytes[at] == '\r') {
      ++at;
      if (at < bytes.size() && bytes[at] == '\n') ++at;
    }
  }
  return entries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const tandem::testing::ScratchDir directory("tandem-dontshow-fuzz");
  std::string bytes(reinterpret_cast<const char*>(data), size);
  directory.Write("DONTSHOW.TXT", bytes);

  tandem::platform::FakeMachine machine;
  machine.environment.programPath = directory / "tandem";
  tandem::SuppressionList list;
  list.Load();

  Require(machine.console.out.empty() && machine.clock.pauses.empty(), "a readable file gives no notice");
  std::vector<std::string> expected = Expected(bytes);
  for (std::size_t i = 0; i < tandem::kSuppressionEntries; ++i) {
    const auto& entry = list.List()[i];
    Require(entry.View() == (i < expected.size() ? expected[i] : std::string()), "the entries the rules give");
    if (!entry.Empty()) Require(list.IsSuppressed(tandem::Text(entry.View())), "an entry matches itself");
  }
  return 0;
}
