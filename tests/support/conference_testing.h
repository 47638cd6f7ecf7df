// Test support for the conference code: a temporary work directory, byte
// fixtures, and SpyFiles, the real Linux files with every access logged and
// failures injectable. Used by tests only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "conference/work_files.h"
#include "platform/fake_machine.h"
#include "platform/system/files_linux.h"
#include "platform/system/run_time_error.h"
#include "support/scratch_dir.h"

namespace tandem::testing {

// ------------------------------------------------------------- fixtures

// Bytes from hexadecimal pairs ("7C 00 FF").
inline std::string Hex(std::string_view pairs) {
  std::string bytes;
  std::string digits;
  for (char c : pairs) {
    if (c == ' ') continue;
    digits += c;
    if (digits.size() == 2) {
      bytes += static_cast<char>(std::stoi(digits, nullptr, 16));
      digits.clear();
    }
  }
  return bytes;
}
inline std::string Zeros(std::size_t n) { return std::string(n, '\0'); }
// A text field of `width` bytes written out by hand: the characters, then
// zeros to the field's end.
inline std::string Chars(std::string_view text, std::size_t width) {
  std::string field(text);
  field.resize(width, '\0');
  return field;
}

template <typename Record>
std::string BytesOf(const Record& record) {
  return std::string(reinterpret_cast<const char*>(record.data()), record.size());
}
template <typename Record>
Record RecordOf(std::string_view bytes) {
  Record record{};
  for (std::size_t i = 0; i < record.size() && i < bytes.size(); ++i) record[i] = static_cast<std::uint8_t>(bytes[i]);
  return record;
}

// The run-time error number `action` raises, 0 when it returns.
template <typename Action>
int ErrorOf(Action action) {
  try {
    action();
  } catch (const RunTimeError& error) {
    return error.Number();
  }
  return 0;
}

// The services of the machine installed now (a fake machine, with the files
// a test put in place by UseFiles), handed to the work-directory code as
// the link hands them: a refused file's line goes to standard error.
inline WorkServices InstalledWork() {
  return {&platform::TheFiles(), &platform::TheClock(),
          [](std::string_view line) { platform::TheConsole().WriteErrorLine(line); }};
}

// --------------------------------------------------------- a work directory

// A ScratchDir as the conference code takes a directory: ending in '/'.
class WorkDir {
 public:
  // The directory, ending in '/'.
  const std::string& Path() const { return dir_.PathWithSlash(); }
  std::string operator/(std::string_view name) const { return Path() + std::string(name); }

  void Write(std::string_view name, std::string_view bytes) const {
    std::ofstream out(*this / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::string Read(std::string_view name) const {
    std::ifstream in(*this / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Exists(std::string_view name) const { return std::filesystem::exists(*this / name); }

 private:
  ScratchDir dir_{"tandem-conf"};
};

// ------------------------------------------------------------ SpyFiles

// Real Linux files; each operation is appended to `log` as
// "<NAME> <operation>" (NAME without the directory):
//   open 1 | create 309 | seek 7 | read | write | lock 7+1 | unlock 7+1 |
//   block 0+2 | close
// Failures can be injected: the next `failOpens` opens, `failReads` reads,
// `failWrites` writes and `conflicts` locks fail; block reads fail while
// `failBlockReads` is set; `beforeLock` runs before every lock (to let
// "another node" act at that moment).
class SpyFiles : public platform::Files {
 public:
  std::unique_ptr<platform::File> TryOpen(const std::string& path, std::uint32_t recordSize, int& error,
                                          platform::LastLink last = platform::LastLink::kFollowed) override {
    Log(path, "open " + std::to_string(recordSize));
    if (failOpens > 0) {
      --failOpens;
      error = 2;
      return nullptr;
    }
    return Wrap(path, real_.TryOpen(path, recordSize, error, last));
  }
  std::unique_ptr<platform::File> TryCreate(const std::string& path, std::uint32_t recordSize, int& error,
                                            platform::LastLink last = platform::LastLink::kFollowed) override {
    Log(path, "create " + std::to_string(recordSize));
    return Wrap(path, real_.TryCreate(path, recordSize, error, last));
  }

  // The log entries of one file only.
  std::vector<std::string> Of(const std::string& name) const {
    std::vector<std::string> entries;
    for (const std::string& entry : log) {
      if (entry.compare(0, name.size() + 1, name + " ") == 0) entries.push_back(entry);
    }
    return entries;
  }

  std::vector<std::string> log;
  int failOpens = 0;
  int failReads = 0;
  int failWrites = 0;
  int conflicts = 0;
  bool failBlockReads = false;
  // How often a file's size was looked up (not in the log).
  int sizeLookups = 0;
  std::function<void(const std::string& name, std::uint32_t offset, std::uint32_t length)> beforeLock;

 private:
  class SpyFile : public platform::File {
   public:
    SpyFile(SpyFiles& spy, std::string name, std::unique_ptr<platform::File> real)
        : File(real->RecordSize()), spy_(spy), name_(std::move(name)), real_(std::move(real)) {}
    int TrySeek(std::uint32_t record) override {
      Log("seek " + std::to_string(record));
      return real_->TrySeek(record);
    }
    int TryRead(void* record) override {
      Log("read");
      if (spy_.failReads > 0) return --spy_.failReads, 100;
      return real_->TryRead(record);
    }
    int TryWrite(const void* record) override {
      Log("write");
      if (spy_.failWrites > 0) return --spy_.failWrites, 101;
      return real_->TryWrite(record);
    }
    std::uint32_t Position() override { return real_->Position(); }
    std::uint32_t Size() override {
      ++spy_.sizeLookups;
      return real_->Size();
    }
    int Lock(std::uint32_t offset, std::uint32_t length) override {
      Log("lock " + std::to_string(offset) + "+" + std::to_string(length));
      if (spy_.beforeLock) spy_.beforeLock(name_, offset, length);
      if (spy_.conflicts > 0) return --spy_.conflicts, 33;
      return real_->Lock(offset, length);
    }
    int Unlock(std::uint32_t offset, std::uint32_t length) override {
      Log("unlock " + std::to_string(offset) + "+" + std::to_string(length));
      return real_->Unlock(offset, length);
    }
    std::size_t ReadBytesAt(std::uint32_t offset, void* buffer, std::size_t n) override {
      Log("block " + std::to_string(offset) + "+" + std::to_string(n));
      if (spy_.failBlockReads) return 0;
      return real_->ReadBytesAt(offset, buffer, n);
    }
    Block ReadBlockAt(std::uint32_t offset, void* buffer, std::size_t n) override {
      Log("block " + std::to_string(offset) + "+" + std::to_string(n));
      if (spy_.failBlockReads) return {0, false};
      return real_->ReadBlockAt(offset, buffer, n);
    }
    int TryClose() override {
      Log("close");
      return real_->TryClose();
    }

   private:
    void Log(const std::string& what) { spy_.log.push_back(name_ + " " + what); }
    SpyFiles& spy_;
    std::string name_;
    std::unique_ptr<platform::File> real_;
  };

  static std::string BaseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }
  void Log(const std::string& path, const std::string& what) { log.push_back(BaseName(path) + " " + what); }
  std::unique_ptr<platform::File> Wrap(const std::string& path, std::unique_ptr<platform::File> real) {
    if (!real) return nullptr;
    return std::make_unique<SpyFile>(*this, BaseName(path), std::move(real));
  }

  platform::LinuxFiles real_;
};

// Installs `files` in place of the machine's files (until the machine ends).
inline void UseFiles(platform::FakeMachine& m, platform::Files& files) {
  platform::Install({&files, &m.environment, &m.clock, &m.console, &m.fossil, &m.keyboard, &m.display,
                     &m.interrupts, &m.runner});
}

}  // namespace tandem::testing
