// Files, as the program's DOS services offered them: an existing file opened
// for reading and writing with sharing deny-none (open mode 42h), or created
// empty; then moved to record i of a record size, one whole record read or
// written at a time, and closed. Every file is opened for one operation.
//
// Failures carry the run-time error numbers of the fatal report: ENOENT 2 (3
// when a directory on the way is missing), EACCES, EPERM, EROFS and EISDIR 5,
// EMFILE and ENFILE 4, EBADF 6, a short read 100, a short write or ENOSPC
// 101, anything else 162. Operations named Try... return that number (0 on
// success) so callers can retry; the others raise it as a RunTimeError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tandem::platform {

// The file and the system's reason of the files layer's last failure
// ("<path>: Permission denied"), noted by the implementation that knows
// them; empty when none is noted. A fatal report names it on standard error.
void NoteFileFailure(const std::string& path, const std::string& reason);
void ClearFileFailure();
const std::string& LastFileFailure();

class File {
 public:
  virtual ~File() = default;

  std::uint32_t RecordSize() const { return recordSize_; }

  // Moves to record `record` (byte record x record size).
  virtual int TrySeek(std::uint32_t record) = 0;
  // Reads or writes one whole record at the current position, which then
  // advances by one record. A transfer of fewer bytes is a failure.
  virtual int TryRead(void* record) = 0;
  virtual int TryWrite(const void* record) = 0;
  // The current position in records, and the size in bytes.
  virtual std::uint32_t Position() = 0;
  virtual std::uint32_t Size() = 0;
  // True when the position is not below the file's size.
  bool Eof() { return static_cast<std::uint64_t>(Position()) * recordSize_ >= Size(); }

  // Byte-range lock and release on this descriptor. 0 on success; a range
  // held elsewhere gives a non-zero status for the caller to wait on. A file
  // system without locks reports success.
  virtual int Lock(std::uint32_t offset, std::uint32_t length) = 0;
  virtual int Unlock(std::uint32_t offset, std::uint32_t length) = 0;

  // Reads up to n bytes from byte offset `offset` without moving the record
  // position; gives the number of bytes read (0 at or past the end, or on a
  // failure). Used to scan many one-byte records in one call.
  virtual std::size_t ReadBytesAt(std::uint32_t offset, void* buffer, std::size_t n) = 0;
  // One read of up to n bytes at `offset`, as ReadBytesAt, that also says
  // whether fewer bytes came because the file ends there (a regular file's
  // short read is its end) rather than because the read failed. Lets a scan
  // find the end without looking up the size.
  struct Block {
    std::size_t got = 0;
    bool atEnd = false;
  };
  virtual Block ReadBlockAt(std::uint32_t offset, void* buffer, std::size_t n) {
    return {ReadBytesAt(offset, buffer, n), false};  // the end unknown: callers look it up
  }

  virtual int TryClose() = 0;

  // The raising forms.
  void Seek(std::uint32_t record);
  void Read(void* record);
  void Write(const void* record);
  void Close();

 protected:
  explicit File(std::uint32_t recordSize) : recordSize_(recordSize) {}

 private:
  std::uint32_t recordSize_;
};

// Whether a symbolic link as the path's last component is followed or
// refused (run-time error 5); the directories on the way are always followed.
enum class LastLink : std::uint8_t { kFollowed, kRefused };

class Files {
 public:
  virtual ~Files() = default;
  // Opens an existing file read/write, deny-none. On failure `error` gets the
  // run-time error number and the result is null.
  virtual std::unique_ptr<File> TryOpen(const std::string& path, std::uint32_t recordSize, int& error,
                                        LastLink last = LastLink::kFollowed) = 0;
  // Creates a file, emptying it when it exists.
  virtual std::unique_ptr<File> TryCreate(const std::string& path, std::uint32_t recordSize, int& error,
                                          LastLink last = LastLink::kFollowed) = 0;
  // Opens an existing file for reading alone (a file Tandem may read but not
  // write); writes to it fail. Files without the distinction open it as
  // TryOpen does.
  virtual std::unique_ptr<File> TryOpenForReading(const std::string& path, std::uint32_t recordSize, int& error) {
    return TryOpen(path, recordSize, error);
  }

  // The raising forms.
  std::unique_ptr<File> Open(const std::string& path, std::uint32_t recordSize, LastLink last = LastLink::kFollowed);
  std::unique_ptr<File> Create(const std::string& path, std::uint32_t recordSize,
                               LastLink last = LastLink::kFollowed);
  std::unique_ptr<File> OpenForReading(const std::string& path, std::uint32_t recordSize);
};

// The run-time error number of an errno value, as the table above says.
int RunTimeErrorOfErrno(int errnoValue, const std::string& path = {});

// The installed Files (services.h installs it).
Files& TheFiles();

}  // namespace tandem::platform
