// Files on Linux: open(2) read/write, open-file-description byte-range locks
// (so that one descriptor per operation carries both its locks and its I/O,
// and other processes locking the same ranges are excluded).
#pragma once

#include "platform/system/files.h"

namespace tandem::platform {

class LinuxFiles : public Files {
 public:
  std::unique_ptr<File> TryOpen(const std::string& path, std::uint32_t recordSize, int& error,
                                LastLink last = LastLink::kFollowed) override;
  std::unique_ptr<File> TryOpenForReading(const std::string& path, std::uint32_t recordSize, int& error) override;
  std::unique_ptr<File> TryCreate(const std::string& path, std::uint32_t recordSize, int& error,
                                  LastLink last = LastLink::kFollowed) override;
};

}  // namespace tandem::platform
