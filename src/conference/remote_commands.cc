#include "conference/remote_commands.h"

#include <memory>

#include "conference/render.h"
#include "conference/work_files.h"
#include "base/link_config.h"
#include "display/output_window.h"
#include "display/text_codes.h"
#include "link/command_line.h"
#include "platform/services.h"

namespace tandem {
namespace {

// A chunk of the node list is sent once it passes this many characters.
constexpr std::size_t kChunkLength = 220;

void Send(const Text& text, const char* tag) {
  Text line;
  line += OpenMarker;
  line += text;
  line += CloseMarker;
  line += '\r';
  ShowLine(line, tag, true);
}

void ListNodes() {
  Send(Text("Looking around ") + LinkConfig.BbsName + " you see:", "-Who");
  std::unique_ptr<platform::File> presence = platform::TheFiles().Open(PresenceName(workPath.View()), kFlagSize);
  Text names;
  for (std::uint32_t node = 0; node < LinkConfig.MaxNodes && node < presence->Size(); ++node) {
    LockRegion(LockMode::kLock, *presence, node, kFlagSize);
    std::uint8_t present = 0;
    presence->Seek(node);
    ReadRetried(*presence, &present);
    if (present == 1 && node != nodeNumber) {
      names += NodeHandle(static_cast<std::int16_t>(node));
      names += ", ";
    }
    if (names.Length() > kChunkLength) {
      names.PopBack();  // ", " ends the chunk as ","
      Send(names, "-Who");
      names.Clear();
    }
    LockRegion(LockMode::kRelease, *presence, node, kFlagSize);
  }
  if (!names.Empty()) names.Truncate(names.Length() - 2);
  names += ".";
  Send(names, "-Who");
  presence->Close();
}

}  // namespace

void HandleRemoteCommands(const Text& line) {
  Text upper = UpperCase(line);
  if (upper.Contains("(GAB:WHO)")) ListNodes();
  if (upper.Contains("(GAB:VER)")) Send(Text(" Tandem") + " v2.00" + kVersionNotice, "-Ver");
}

}  // namespace tandem
