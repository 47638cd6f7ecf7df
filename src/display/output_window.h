// The output window: the scrolling log of traffic inside the status screen's
// frame, a text area (columns 3-71, rows 4-18) and a tag column (73-76).
#pragma once

#include <string_view>

#include "base/text.h"

namespace tandem {

// Shows a line with its four-character tag, sending it over the line first
// (with the SendDelay pause) when alsoSend is set.
void ShowLine(const Text& text, std::string_view tag, bool alsoSend);

}  // namespace tandem
