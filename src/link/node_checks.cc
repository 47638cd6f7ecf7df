/*
 * Decides at start whether the link may run on its node number, and claims that node. The node
 * count comes from the lengths of two work files; a number past it, or one already locked
 * elsewhere, ends the program with two console lines. Otherwise the open file carrying the lock
 * goes back to the caller.
 */
#include "link/node_checks.h"

#include <memory>
#include <string>

#include "conference/work_files.h"
#include "link/command_line.h"
#include "platform/services.h"
#include "platform/system/files.h"
#include "platform/system/run_time_error.h"

namespace tandem {
namespace {

// What a lock held elsewhere gives (DOS: lock violation).
constexpr int kLockViolation = 33;

std::optional<std::uint32_t> FileLength(const std::string& path) {
  int error = 0;
  std::unique_ptr<platform::File> file = platform::TheFiles().TryOpen(path, 1, error);
  if (!file) return std::nullopt;
  std::uint32_t length = file->Size();
  file->TryClose();
  return length;
}

[[noreturn]] void Refuse(const std::string& first, const std::string& second) {
  platform::Console& console = platform::TheConsole();
  console.WriteLine(first);
  console.WriteLine(second);
  EndProgram(kCommandLineErrorExitCode);
}

}  // namespace

// One byte stands for one node, and the shorter file decides: lengths 8 and 5 give 5. Without the
// second file the first one's length stands; without the first there is no count.
std::optional<std::uint32_t> ConferenceNodeCount(std::string_view workPath) {
  std::optional<std::uint32_t> count = FileLength(PresenceName(workPath));
  if (!count) return std::nullopt;
  if (std::optional<std::uint32_t> flags = FileLength(ChangeName(workPath)); flags && *flags < *count) count = flags;
  return count;
}

std::unique_ptr<platform::File> CheckAndHoldNode(const LinkConfigRecord& config, const RunTimeValues& values) {
  const std::string_view dir = values.workPath;
  const std::string node = std::to_string(values.nodeNumber);
  // A node past the index files would grow them, and GAB never reads it.
  const std::uint32_t count = ConferenceNodeCount(dir).value_or(0);
  // Nodes count from 0, so 8 nodes allow 0 to 7. Zero nodes gets its own message, as the unsigned
  // count - 1 would wrap.
  if (values.nodeNumber >= count) {
    Refuse("Invalid node passed!", count == 0 ? std::string("GAB's work directory has no nodes")
                                              : "GAB's work directory has " + std::to_string(count) +
                                                    " nodes: node must be from 0 to " + std::to_string(count - 1));
  }

  int error = 0;
  std::unique_ptr<platform::File> heldNode = platform::TheFiles().TryOpen(PresenceName(dir), 1, error);
  // Each node locks its own single byte, so links on different nodes can share the file.
  if (heldNode && heldNode->Lock(kNodeLockBase + values.nodeNumber, 1) == kLockViolation) {
    heldNode.reset();
    Refuse("Node " + node + " is in use by another Tandem!", "Each running link needs a node of its own.");
  }

  // GAB's users on nodes from MaxNodes on would never hear the link.
  if (config.MaxNodes != count) {
    platform::TheConsole().WriteLine("Note: MaxNodes is " + std::to_string(config.MaxNodes) +
                                     ", but GAB's work directory has " + std::to_string(count) +
                                     " nodes; set MaxNodes to " + std::to_string(count) + " (tandem /config).");
  }
  // The caller must keep this open for the whole run, since closing it gives up the lock.
  return heldNode;
}

}  // namespace tandem
