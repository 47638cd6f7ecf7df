// The record of settings, 50 bytes stored inside Tandem's own program file
// as initialised data, with the two marker characters directly before it.
// The program file as built carries the defaults; a confirmed save of the
// configuration editor overwrites the 50 bytes. The start-up takes its copy
// of the stored record and owns it; every room is handed that copy.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/text.h"

namespace tandem {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the stored block is little-endian");

// The block exactly as stored; offsets in the comments.
struct __attribute__((packed)) LinkConfigRecord {
  CountedString<30> BbsName;     //  0: this BBS's name, capacity 30
  std::uint8_t Reserved;         // 31: never read or changed
  std::uint8_t GiveTimeSlices;   // 32: boolean
  std::uint8_t StripAnsi;        // 33: boolean
  std::uint8_t StripGabCodes;    // 34: boolean, shown inverted
  std::uint8_t ShowBbsName;      // 35: boolean
  std::uint8_t SendDelay;        // 36: milliseconds, 0..15
  std::uint8_t CheckDelay;       // 37: seconds, 0..5
  std::uint8_t DirectText;       // 38: boolean
  std::uint8_t BbsCommands;      // 39: boolean
  std::int32_t ChannelNumber;    // 40: 0 = the global channel
  std::uint16_t MinSecurity;     // 44
  std::uint16_t MaxNodes;        // 46: node loops run over 0..MaxNodes-1
  std::uint16_t CrashProtDelay;  // 48: shown, never used
};
static_assert(sizeof(LinkConfigRecord) == 50);
static_assert(offsetof(LinkConfigRecord, GiveTimeSlices) == 32);
static_assert(offsetof(LinkConfigRecord, ChannelNumber) == 40);
static_assert(offsetof(LinkConfigRecord, CrashProtDelay) == 48);

// The stored object: the markers, then the block, 52 bytes in one piece.
struct __attribute__((packed)) StoredSettings {
  char OpenMarker;
  char CloseMarker;
  LinkConfigRecord Config;
};
static_assert(sizeof(StoredSettings) == 52);

// The two constant characters that frame every line Tandem composes itself.
inline constexpr char OpenMarker = '[';
inline constexpr char CloseMarker = ']';

// The stored object itself, as the program file was loaded (where
// WriteConfig finds the block in the file; the start-up's settings are
// copied from it).
const StoredSettings& TheStoredSettings();

// The stored object as the program file held it when the program started,
// before anything changed it in memory: what a save expects to find there.
const StoredSettings& LoadedSettings();

}  // namespace tandem
