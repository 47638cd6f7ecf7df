// The log's form of an output-window line, shared by the service log on
// standard output and the TANDEM_LOG file: one line of UTF-8,
// "YYYY-MM-DD HH:MM:SS <tag> <text>", the text without ANSI sequences or
// control codes (TAB kept, DEL dropped), each code page 437 byte as its glyph.
#pragma once

#include <string>
#include <string_view>

#include "base/text.h"
#include "platform/system/clock.h"

namespace tandem {

// The log line, without a line end.
std::string LogLine(const platform::DosDateTime& time, std::string_view tag, const Text& text);

}  // namespace tandem
