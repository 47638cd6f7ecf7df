// The settings block as a small readable file: one "Name = value" a line, the
// editor's items in its order and in its words (names from the item table,
// On/Off as the editor shows them), and the block's unused bytes, so that
// reading a written text gives back the 50 bytes exactly.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/link_config.h"

namespace tandem {

// The text of a settings block.
std::string SettingsText(const LinkConfigRecord& config);

// Reads a settings text over a copy of `base`. Every item must stand once,
// with a value the editor could have given it; "Unused" may be left out (the
// name's unused places are then spaces, as the editor leaves them). Blank
// lines and lines starting with '#' are skipped. On a fault: nothing, and
// `error` says on which line and why.
std::optional<LinkConfigRecord> ReadSettingsText(std::string_view text, const LinkConfigRecord& base,
                                                 std::string& error);

}  // namespace tandem
