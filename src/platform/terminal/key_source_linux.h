// Where the sysop's keys come from on Linux.
#pragma once

namespace tandem::platform {

// Standard input when it is a terminal (or when the screen is not one
// either); when only the screen is a terminal (`tandem ... </dev/null` in a
// terminal), the controlling terminal, opened here; with none, -1: no keys,
// the link runs as a service.
int KeySourceDescriptor();

}  // namespace tandem::platform
