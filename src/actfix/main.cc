// ACTFIX: run by the sysop in GAB's directory; gives every personal action in
// USERS.GAB the "%m" token. Takes no arguments (only --help and --version).
#include <cstdio>
#include <string_view>

#include "options.h"
#include "patch.h"
#include "record_file.h"
#include "user_file.h"

namespace {

// Standard output is flushed after every text so the progress line moves on
// a terminal; the bytes are written as they are, a "\n" as one line feed.
class StandardConsole final : public tandem::actfix::Console {
 public:
  void Out(std::string_view text) override {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }
  void Err(std::string_view text) override {
    std::fwrite(text.data(), 1, text.size(), stderr);
  }
};

}  // namespace

int main(int argc, char** argv) {
  using namespace tandem::actfix;
  StandardConsole console;
  switch (ReadArguments(argc > 0 ? argc - 1 : 0, argv + (argc > 0 ? 1 : 0), console)) {
    case Invocation::kAnswered:
      return 0;
    case Invocation::kRefused:
      return kUsageExitCode;
    case Invocation::kPatch:
      break;
  }
  ShowBanner(console);
  int error = 0;
  auto file = OpenRecordFile(kUserFileName, error);
  if (!file) {
    ShowOpenFailure(console, error);
    return 1;
  }
  return PatchUserFile(*file, console);
}
