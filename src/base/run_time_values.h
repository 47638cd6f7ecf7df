// The run-time values of the command line. The link's start-up owns them:
// it reads the command line into them and hands them to every room that
// reads them; the sysop's rename key is the one later writer of the linked
// BBS's name.
#pragma once

#include <cstdint>
#include <string>

#include "base/text.h"

namespace tandem {

struct RunTimeValues {
  std::uint8_t comPort = 0;      // COM1 = 1; only the low 8 bits of the argument
  Text linkedBbsName;            // at most 30 characters after start-up
  std::string workPath;          // always ends in '/'; in full, up to the system's path limit
  std::uint16_t nodeNumber = 0;  // 0..255, validated before joining
};

}  // namespace tandem
