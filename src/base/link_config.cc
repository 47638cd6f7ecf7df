#include "base/link_config.h"

namespace tandem {

// The stored settings: markers and block in initialised data, kept by the
// linker (used) and never split, so the program file carries these 52 bytes
// in one piece where WriteConfig can find and overwrite the 50 of the block.
extern "C" {
[[gnu::used]] alignas(16) constinit StoredSettings tandemStoredSettings = {
    '[',
    ']',
    {
        /* BbsName */ CountedString<30>("An Unknown System"),
        /* Reserved */ 0,
        /* GiveTimeSlices */ 1,
        /* StripAnsi */ 0,
        /* StripGabCodes */ 1,
        /* ShowBbsName */ 1,
        /* SendDelay */ 6,
        /* CheckDelay */ 1,
        /* DirectText */ 1,
        /* BbsCommands */ 1,
        /* ChannelNumber */ 1,
        /* MinSecurity */ 0,
        /* MaxNodes */ 10,
        /* CrashProtDelay */ 30,
    },
};
}

namespace {

// Copied at start-up from memory as loaded; the barrier keeps the compiler
// from taking the built-in defaults instead (a saved file holds others).
StoredSettings CopyAsLoaded() {
  asm volatile("" : : "r"(&tandemStoredSettings) : "memory");
  return tandemStoredSettings;
}

const StoredSettings loadedSettings = CopyAsLoaded();

}  // namespace

const StoredSettings& LoadedSettings() { return loadedSettings; }

const StoredSettings& TheStoredSettings() { return tandemStoredSettings; }

}  // namespace tandem
