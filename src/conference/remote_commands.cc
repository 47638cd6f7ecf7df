/*
 * Scans a line for two commands and answers through link.sendLine. The node list walks the
 * presence file byte by byte, collects the handles from NodeHandle and sends them in chunks; the
 * version answer is one fixed line.
 */
#include "conference/remote_commands.h"

#include <memory>

#include "base/version.h"
#include "conference/render.h"
#include "conference/work_files.h"
#include "display/text_codes.h"

namespace tandem {
namespace {

// A chunk of the node list is sent once it passes this many characters.
constexpr std::size_t kChunkLength = 220;

void ListNodes(const LinkView& link) {
  const RunTimeValues& values = link.values;
  link.sendLine(FramedLine(Text("Looking around ") + link.config.BbsName + " you see:"), "-Who");
  std::unique_ptr<platform::File> presence = OpenWorkFile(link.work, PresenceName(values.workPath), kFlagSize);
  Text names;
  // The byte offset is the node number, so the walk stops at MaxNodes or at the file's end,
  // whichever comes first.
  for (std::uint32_t node = 0; node < link.config.MaxNodes && node < presence->Size(); ++node) {
    LockRegion(link.work, LockMode::kLock, *presence, node, kFlagSize);
    std::uint8_t present = 0;
    presence->Seek(node);
    ReadRetried(link.work, *presence, &present);
    if (present == 1 && node != values.nodeNumber) {
      names += NodeHandle(link, static_cast<std::int16_t>(node));
      names += ", ";
    }
    if (names.Length() > kChunkLength) {
      names.PopBack();  // ", " ends the chunk as ","
      link.sendLine(FramedLine(names), "-Who");
      names.Clear();
    }
    LockRegion(link.work, LockMode::kRelease, *presence, node, kFlagSize);
  }
  // Drops the final ", ", so "Alice, Bob, " becomes "Alice, Bob". An empty list has nothing to cut
  // and goes out as ".".
  if (!names.Empty()) names.Truncate(names.Length() - 2);
  names += ".";
  link.sendLine(FramedLine(names), "-Who");
  presence->Close();
}

}  // namespace

void HandleRemoteCommands(const LinkView& link, const Text& line) {
  Text upper = UpperCase(line);
  if (upper.Contains("(GAB:WHO)")) ListNodes(link);
  if (upper.Contains("(GAB:VER)")) link.sendLine(FramedLine(Text(" Tandem " TANDEM_VERSION) + kVersionNotice), "-Ver");
}

}  // namespace tandem
