// Clears the own presence byte in NODEIDX2.TCH on a way out that skips the
// leaving steps (a missing line, a fatal run-time error, a crash, a
// termination signal), so GAB stops posting to a node that is gone.
// Ctrl-Break, the sysop's immediate stop, leaves the byte as it is.
#pragma once

#include <cstdint>
#include <string>

namespace tandem {

// Arms the guard for the node's byte of the given NODEIDX2.TCH path.
void ArmPresenceGuard(const std::string& nodeIndex2Path, std::uint16_t node);
// Disarms it (the node has been released the normal way).
void DisarmPresenceGuard();

}  // namespace tandem
