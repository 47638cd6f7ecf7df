// The keys and control characters by name, one definition for every room:
// the codes the keyboard gives for them, and the same bytes where they stand
// in text (Enter is the carriage return, ESC starts an ANSI sequence).
#pragma once

#include <cstdint>

namespace tandem::keys {

inline constexpr std::uint8_t kBell = 7;
inline constexpr std::uint8_t kBackspace = 8;
inline constexpr std::uint8_t kTab = 9;
inline constexpr std::uint8_t kLineFeed = 10;
inline constexpr std::uint8_t kFormFeed = 12;
inline constexpr std::uint8_t kEnter = 13;
inline constexpr std::uint8_t kCarriageReturn = kEnter;  // Enter as it stands in text
inline constexpr std::uint8_t kCtrlZ = 26;
inline constexpr std::uint8_t kEsc = 27;
inline constexpr std::uint8_t kDelete = 0x7F;

// An extended key comes from the keyboard as 0, then its scan code.
inline constexpr std::uint8_t kHomeScan = 0x47;
inline constexpr std::uint8_t kUpScan = 0x48;
inline constexpr std::uint8_t kLeftScan = 0x4B;
inline constexpr std::uint8_t kRightScan = 0x4D;
inline constexpr std::uint8_t kEndScan = 0x4F;
inline constexpr std::uint8_t kDownScan = 0x50;
inline constexpr std::uint8_t kDelScan = 0x53;

// A key as ReadKeyCode gives it: a plain key is its code, an extended key
// 256 + its scan code.
constexpr std::uint16_t Extended(std::uint8_t scanCode) { return static_cast<std::uint16_t>(256 + scanCode); }

}  // namespace tandem::keys
