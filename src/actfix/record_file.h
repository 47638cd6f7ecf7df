// The user file as ACTFIX reaches it: its length, and reads and writes at a
// byte offset. Every operation reports the system's error number on failure.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace tandem::actfix {

struct IoResult {
  std::int64_t count = 0;  // bytes (length, read or written)
  int error = 0;           // errno value, 0 when the operation succeeded
};

class RecordFile {
 public:
  virtual ~RecordFile() = default;
  // The file's current length in bytes.
  virtual IoResult Length() = 0;
  // Reads until `into` is full or the file ends; a count below its size
  // without an error means the file ended first.
  virtual IoResult ReadAt(std::int64_t offset, std::span<unsigned char> into) = 0;
  // Writes all of `bytes`, or fails.
  virtual IoResult WriteAt(std::int64_t offset, std::span<const unsigned char> bytes) = 0;
  // Closes the file; 0 or the errno value.
  virtual int Close() = 0;
};

// `error` of OpenRecordFile when another program holds a lock on the file.
inline constexpr int kHeldElsewhere = -1;

// Opens an existing file for reading and writing and takes an exclusive lock
// on the whole of it (an open-file-description fcntl lock, which also meets
// the record locks of GAB's nodes), held until the file is closed. Null with
// `error` set when it cannot be opened so or is locked already.
std::unique_ptr<RecordFile> OpenRecordFile(const char* path, int& error);

}  // namespace tandem::actfix
