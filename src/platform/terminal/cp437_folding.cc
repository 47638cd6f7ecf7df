#include "platform/terminal/cp437_folding.h"

#include <algorithm>
#include <iterator>

namespace tandem::platform {
namespace {

struct Folding {
  char32_t character;
  std::string_view reading;
};

// In order of the character, for the search.
constexpr Folding kFoldings[] = {
    {U'\u02BC', "'"},       // modifier letter apostrophe
    {U'\u2000', " "},       // en quad
    {U'\u2001', " "},       // em quad
    {U'\u2002', " "},       // en space
    {U'\u2003', " "},       // em space
    {U'\u2004', " "},       // three-per-em space
    {U'\u2005', " "},       // four-per-em space
    {U'\u2006', " "},       // six-per-em space
    {U'\u2007', " "},       // figure space
    {U'\u2008', " "},       // punctuation space
    {U'\u2009', " "},       // thin space
    {U'\u200A', " "},       // hair space
    {U'\u200B', ""},        // zero width space
    {U'\u200C', ""},        // zero width non-joiner
    {U'\u200D', ""},        // zero width joiner
    {U'\u2010', "-"},       // hyphen
    {U'\u2011', "-"},       // non-breaking hyphen
    {U'\u2012', "-"},       // figure dash
    {U'\u2013', "-"},       // en dash
    {U'\u2014', "--"},      // em dash
    {U'\u2015', "--"},      // horizontal bar
    {U'\u2018', "'"},       // left single quotation mark
    {U'\u2019', "'"},       // right single quotation mark
    {U'\u201A', "'"},       // single low-9 quotation mark
    {U'\u201B', "'"},       // single high-reversed-9 quotation mark
    {U'\u201C', "\""},      // left double quotation mark
    {U'\u201D', "\""},      // right double quotation mark
    {U'\u201E', "\""},      // double low-9 quotation mark
    {U'\u201F', "\""},      // double high-reversed-9 quotation mark
    {U'\u2022', "\xF9"},    // bullet: the page's bullet operator
    {U'\u2023', "\xF9"},    // triangular bullet
    {U'\u2024', "."},       // one dot leader
    {U'\u2026', "..."},     // horizontal ellipsis
    {U'\u2027', "\xFA"},    // hyphenation point: the page's middle dot
    {U'\u202F', " "},       // narrow no-break space
    {U'\u2032', "'"},       // prime
    {U'\u2033', "\""},      // double prime
    {U'\u2039', "<"},       // single left-pointing angle quotation mark
    {U'\u203A', ">"},       // single right-pointing angle quotation mark
    {U'\u2043', "-"},       // hyphen bullet
    {U'\u205F', " "},       // medium mathematical space
    {U'\u2060', ""},        // word joiner
    {U'\u2212', "-"},       // minus sign
    {U'\u25E6', "\xF9"},    // white bullet
    {U'\u3000', " "},       // ideographic space
    {U'\uFEFF', ""},        // zero width no-break space (byte order mark)
};

static_assert(std::is_sorted(std::begin(kFoldings), std::end(kFoldings),
                             [](const Folding& a, const Folding& b) { return a.character < b.character; }));

}  // namespace

std::optional<std::string_view> PlainReadingInCp437(char32_t c) {
  const Folding* found = std::lower_bound(std::begin(kFoldings), std::end(kFoldings), c,
                                          [](const Folding& f, char32_t x) { return f.character < x; });
  if (found == std::end(kFoldings) || found->character != c) return std::nullopt;
  return found->reading;
}

}  // namespace tandem::platform
