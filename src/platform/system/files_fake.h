// Files in memory for tests, with faults on demand: the next reads or writes
// fall short, opens fail with a chosen number, ranges are locked by
// "another process". Every operation is logged, so tests can check the
// access discipline (open, lock, transfer, unlock, close).
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/system/files.h"

namespace tandem::platform {

class FakeFiles : public Files {
 public:
  struct Range {
    std::string path;
    std::uint32_t offset = 0, length = 0;
  };

  // The files by path; a path that is not here is missing (error 2).
  std::map<std::string, std::string> contents;
  // Opens and creates of these paths fail with the given number (5 for a
  // read-only file, 3 for a missing directory, ...).
  std::map<std::string, int> openErrors;
  // The next n record reads (writes) transfer nothing and fail with 100 (101).
  int failReads = 0;
  int failWrites = 0;
  // Ranges locked by another process: Lock on an overlapping range fails.
  std::vector<Range> heldElsewhere;
  // Every operation: "open P", "create P", "seek R", "read R", "write R",
  // "lock O L", "unlock O L", "close P", with P the path and R the record.
  std::vector<std::string> log;
  // Files open now.
  int openFiles = 0;

  // The fake has no symbolic links: `last` changes nothing.
  std::unique_ptr<File> TryOpen(const std::string& path, std::uint32_t recordSize, int& error,
                                LastLink = LastLink::kFollowed) override {
    log.push_back("open " + path);
    error = OpenError(path);
    if (error == 0 && contents.find(path) == contents.end()) error = 2;
    if (error != 0) return nullptr;
    return std::make_unique<FakeFile>(*this, path, recordSize);
  }

  std::unique_ptr<File> TryCreate(const std::string& path, std::uint32_t recordSize, int& error,
                                  LastLink = LastLink::kFollowed) override {
    log.push_back("create " + path);
    error = OpenError(path);
    if (error != 0) return nullptr;
    contents[path].clear();
    return std::make_unique<FakeFile>(*this, path, recordSize);
  }

 private:
  struct OwnLock {
    const void* owner;
    Range range;
  };

  int OpenError(const std::string& path) const {
    if (path.empty()) return 2;
    auto found = openErrors.find(path);
    return found == openErrors.end() ? 0 : found->second;
  }

  static bool Overlap(const Range& a, const Range& b) {
    return a.path == b.path && a.offset < b.offset + b.length && b.offset < a.offset + a.length;
  }

  class FakeFile : public File {
   public:
    FakeFile(FakeFiles& files, std::string path, std::uint32_t recordSize)
        : File(recordSize == 0 ? 1 : recordSize), files_(files), path_(std::move(path)) {
      ++files_.openFiles;
    }
    ~FakeFile() override {
      if (open_) Release();
    }

    int TrySeek(std::uint32_t record) override {
      files_.log.push_back("seek " + std::to_string(record));
      position_ = static_cast<std::uint64_t>(record) * RecordSize();
      return 0;
    }
    int TryRead(void* record) override {
      files_.log.push_back("read " + std::to_string(Position()));
      const std::string& bytes = Bytes();
      if (files_.failReads > 0) {
        --files_.failReads;
        return 100;
      }
      if (position_ + RecordSize() > bytes.size()) return 100;
      std::memcpy(record, bytes.data() + position_, RecordSize());
      position_ += RecordSize();
      return 0;
    }
    int TryWrite(const void* record) override {
      files_.log.push_back("write " + std::to_string(Position()));
      if (files_.failWrites > 0) {
        --files_.failWrites;
        return 101;
      }
      std::string& bytes = Bytes();
      if (bytes.size() < position_ + RecordSize()) bytes.resize(position_ + RecordSize(), '\0');
      std::memcpy(bytes.data() + position_, record, RecordSize());
      position_ += RecordSize();
      return 0;
    }
    std::uint32_t Position() override { return static_cast<std::uint32_t>(position_ / RecordSize()); }
    std::uint32_t Size() override { return static_cast<std::uint32_t>(Bytes().size()); }

    int Lock(std::uint32_t offset, std::uint32_t length) override {
      files_.log.push_back("lock " + std::to_string(offset) + " " + std::to_string(length));
      Range wanted{path_, offset, length};
      for (const Range& held : files_.heldElsewhere) {
        if (Overlap(held, wanted)) return 33;
      }
      for (const OwnLock& held : files_.locks_) {
        if (held.owner != this && Overlap(held.range, wanted)) return 33;
      }
      files_.locks_.push_back({this, wanted});
      return 0;
    }
    int Unlock(std::uint32_t offset, std::uint32_t length) override {
      files_.log.push_back("unlock " + std::to_string(offset) + " " + std::to_string(length));
      auto& locks = files_.locks_;
      locks.erase(std::remove_if(locks.begin(), locks.end(),
                                 [&](const OwnLock& held) {
                                   return held.owner == this && held.range.offset == offset &&
                                          held.range.length == length;
                                 }),
                  locks.end());
      return 0;
    }

    std::size_t ReadBytesAt(std::uint32_t offset, void* buffer, std::size_t n) override {
      const std::string& bytes = Bytes();
      if (offset >= bytes.size()) return 0;
      n = std::min<std::size_t>(n, bytes.size() - offset);
      std::memcpy(buffer, bytes.data() + offset, n);
      return n;
    }
    Block ReadBlockAt(std::uint32_t offset, void* buffer, std::size_t n) override {
      const std::size_t got = ReadBytesAt(offset, buffer, n);
      return {got, got < n};
    }

    int TryClose() override {
      files_.log.push_back("close " + path_);
      if (!open_) return 6;
      Release();
      return 0;
    }

   private:
    std::string& Bytes() { return files_.contents[path_]; }
    void Release() {
      open_ = false;
      --files_.openFiles;
      // Closing a descriptor drops its locks.
      auto& locks = files_.locks_;
      locks.erase(std::remove_if(locks.begin(), locks.end(), [&](const OwnLock& held) { return held.owner == this; }),
                  locks.end());
    }

    FakeFiles& files_;
    std::string path_;
    std::uint64_t position_ = 0;
    bool open_ = true;
  };

  std::vector<OwnLock> locks_;
};

}  // namespace tandem::platform
