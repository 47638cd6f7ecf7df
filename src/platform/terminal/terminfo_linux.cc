#include "platform/terminal/terminfo_linux.h"

#include <term.h>

#include <cctype>
#include <map>
#include <set>
#include <string_view>

// term.h names every capability as a macro; these clash with plain words.
#undef columns
#undef lines

namespace tandem::platform {
namespace {

std::string loadedTerm;

std::string Lower(std::string_view text) {
  std::string out;
  for (char c : text) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Without the padding delays ("$<5>") that only tputs understands: a
// terminal emulator needs none.
std::string WithoutPadding(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '$' && i + 1 < text.size() && text[i + 1] == '<') {
      std::size_t end = text.find('>', i);
      if (end != std::string_view::npos) {
        i = end;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// A parameterised capability with its parameters filled in.
std::string Param(const std::string& format, int a, int b = 0) {
  const char* value = tiparm(format.c_str(), a, b);
  return value != nullptr ? WithoutPadding(value) : "";
}

}  // namespace

bool LoadTerminfo(const std::string& term) {
  // Each entry is read once and kept for the whole run; switching is
  // set_curterm. The tables are never destroyed, so the entries stay
  // reachable after static destruction (no leak reported at exit, and no
  // use of a destroyed table by a late caller).
  static auto& loaded = *new std::map<std::string, TERMINAL*>;
  static auto& missing = *new std::set<std::string>;
  if (term.empty() || missing.count(term) != 0) return false;
  if (term == loadedTerm) return true;
  if (auto found = loaded.find(term); found != loaded.end()) {
    set_curterm(found->second);
  } else {
    int error = 0;
    TERMINAL* previous = cur_term;
    if (setupterm(term.c_str(), 1, &error) != 0) {
      set_curterm(previous);
      missing.insert(term);
      return false;
    }
    loaded[term] = cur_term;
  }
  loadedTerm = term;
  return true;
}

std::string TerminfoString(const char* name) {
  if (loadedTerm.empty()) return {};
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  return WithoutPadding(value);
}

std::optional<TerminalCaps> CapsForTerminal(const std::string& term, bool utf8) {
  if (!LoadTerminfo(term)) return TerminalCaps::Ansi(utf8);
  std::string cup = TerminfoString("cup");
  if (cup.empty()) return std::nullopt;

  TerminalCaps caps;
  caps.utf8 = utf8;
  caps.colours = tigetnum("colors");
  caps.clear = TerminfoString("clear");
  caps.sgr0 = TerminfoString("sgr0");
  caps.bold = TerminfoString("bold");
  caps.blink = TerminfoString("blink");
  caps.reverse = TerminfoString("rev");
  caps.cursorHidden = TerminfoString("civis");
  caps.cursorNormal = TerminfoString("cnorm");
  caps.enterAlternate = TerminfoString("smcup");
  caps.leaveAlternate = TerminfoString("rmcup");
  caps.keypadOn = TerminfoString("smkx");
  caps.keypadOff = TerminfoString("rmkx");
  caps.lineDrawingOn = TerminfoString("smacs");
  caps.lineDrawingOff = TerminfoString("rmacs");

  // DECSCUSR (Ss, an extended capability): 3 is a blinking underline, as the
  // PC's cursor; Se puts back the terminal's own.
  std::string shape = TerminfoString("Ss");
  if (!shape.empty()) {
    caps.underlineCursor = Param(shape, 3);
    caps.defaultCursor = TerminfoString("Se");
    if (caps.defaultCursor.empty()) caps.defaultCursor = Param(shape, 0);
  }

  bool autoMargins = tigetflag("am") > 0;
  bool newlineGlitch = tigetflag("xenl") > 0;
  if (autoMargins && !newlineGlitch) {
    caps.marginsOff = TerminfoString("rmam");
    caps.marginsOn = TerminfoString("smam");
    caps.lastCellScrolls = caps.marginsOff.empty();
  }

  std::string pairs = TerminfoString("acsc");
  for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
    auto letter = static_cast<unsigned char>(pairs[i]);
    if (letter < 128) caps.lineDrawing[letter] = pairs[i + 1];
  }

  std::string setaf = TerminfoString("setaf");
  std::string setab = TerminfoString("setab");
  for (int i = 0; i < 16; ++i) {
    if (!setaf.empty() && (i < 8 || caps.colours >= 16)) caps.foreground[i] = Param(setaf, i);
    if (!setab.empty() && i < 8) caps.background[i] = Param(setab, i);
  }
  caps.moveTo = [cup](int row, int column) { return Param(cup, row, column); };
  return caps;
}

bool LocaleIsUtf8(const char* lcAll, const char* lcCtype, const char* lang) {
  const char* locale = nullptr;
  for (const char* value : {lcAll, lcCtype, lang}) {
    if (value != nullptr && *value != '\0') {
      locale = value;
      break;
    }
  }
  if (locale == nullptr) return false;
  std::string_view name(locale);
  std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return false;
  std::string_view codeset = name.substr(dot + 1);
  codeset = codeset.substr(0, codeset.find('@'));
  std::string lower = Lower(codeset);
  return lower == "utf-8" || lower == "utf8";
}

}  // namespace tandem::platform
