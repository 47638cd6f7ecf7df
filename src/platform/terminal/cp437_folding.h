// Characters code page 437 lacks but that read plainly in it: the dashes,
// quotes, ellipsis, spaces and bullets that phone and word-processor
// keyboards type for the ASCII ones.
#pragma once

#include <optional>
#include <string_view>

namespace tandem::platform {

// The code page 437 text a character reads as (possibly empty, for an
// invisible one), or none when it has no plain reading.
std::optional<std::string_view> PlainReadingInCp437(char32_t c);

}  // namespace tandem::platform
