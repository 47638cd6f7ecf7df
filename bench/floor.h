// The floor: the system calls the file protocol itself requires, and
// nothing else: open, lock, read or write, unlock, close, in the order the
// accesses are written, each record read or written with one pread/pwrite.
// Locks are open-file-description locks over the same ranges as Tandem's,
// and a range held elsewhere is waited for the same way (1 ms pauses), so
// the floor meets the same contention. File names are made once, up front.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "conference/work_files.h"

namespace tandem::bench::floor {

struct Paths {
  explicit Paths(const std::string& dir);
  std::string presence, change, nodeIndex;
  std::vector<std::string> mix, msg;  // by node, 0..255
};

// Walks the presence bytes of nodes 0 to maxNodes - 1 (each in its own
// bracket, the file open through the walk) and puts the record into the
// queue of every present node but the own one.
void PostToAll(const Paths& paths, int ownNode, int maxNodes, const MessageRecord& record);

// One recipient: the flag bytes scanned from slot 0, each in its own
// bracket, until a free one (or a slot added at the end); the chosen flag
// set to 1 in a bracket held while the record is written into MSG; then the
// change flag, without a bracket.
void PostToNode(const Paths& paths, int node, const MessageRecord& record);

// What one queued message costs on the way out: the node whose record its
// rendering reads (-1 for none) and the bytes of its line.
struct OutboundLine {
  int handleNode = -1;
  std::string bytes;
};

// Drains the own queue in slot order: for each slot whose flag is 1, the
// flag set to 0, the record read, the node record its rendering needs read,
// and its line written to `lineFd` in one write; then the own change flag
// cleared. `lines` is indexed by slot. Gives the number of lines written.
std::size_t DrainAndSend(const Paths& paths, int ownNode, int lineFd, const std::vector<OutboundLine>& lines);

}  // namespace tandem::bench::floor
