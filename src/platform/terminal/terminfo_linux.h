// The terminal's description from terminfo (ncurses' tinfo): the caps the
// renderer draws with and the strings the keys send.
#pragma once

#include <optional>
#include <string>

#include "platform/terminal/terminal_renderer.h"

namespace tandem::platform {

// Loads the terminfo entry of `term` (once per name); false when there is
// none.
bool LoadTerminfo(const std::string& term);

// A string capability of the loaded entry ("kcuu1"); empty when absent.
std::string TerminfoString(const char* name);

// The renderer's caps for `term`: from terminfo, a plain ANSI set when
// terminfo does not know the name, none when the terminal cannot move its
// cursor (a dumb terminal).
std::optional<TerminalCaps> CapsForTerminal(const std::string& term, bool utf8);

// True when the locale's character set is UTF-8 (LC_ALL, else LC_CTYPE, else
// LANG, the first one set and not empty).
bool LocaleIsUtf8(const char* lcAll, const char* lcCtype, const char* lang);

}  // namespace tandem::platform
