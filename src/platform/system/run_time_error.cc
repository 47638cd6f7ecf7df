/*
 * Throws run-time errors that carry the raising call's return address as an offset from the image
 * start.
 */
#include "platform/system/run_time_error.h"

#include <cstdint>

// The start of the executable's image, placed by the linker.
extern "C" char __executable_start;

namespace tandem {

ErrorLocation LocationOf(const void* codeAddress) {
  auto relative = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(codeAddress) -
                                             reinterpret_cast<std::uintptr_t>(&__executable_start));
  // An offset of 0x00012345 becomes segment 0x0001, offset 0x2345.
  return {static_cast<std::uint16_t>(relative >> 16), static_cast<std::uint16_t>(relative & 0xFFFF)};
}

// Inlined, __builtin_return_address(0) would give the return address of the raising function
// instead.
[[gnu::noinline]] void RaiseRunTimeError(int number) {
  throw RunTimeError(number, LocationOf(__builtin_return_address(0)));
}

[[gnu::noinline]] void RaiseRunTimeError(int number, const std::string& reason) {
  throw RunTimeError(number, LocationOf(__builtin_return_address(0)), reason);
}

}  // namespace tandem
