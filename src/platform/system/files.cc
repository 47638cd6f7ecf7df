/*
 * Turns system errors into run-time error numbers and builds the raising operations of File and
 * Files on their Try... forms. A raising form calls its Try... form and hands the number to
 * RaiseIf, which does nothing on 0 and otherwise raises it with the last noted failure as detail.
 * That note is one string shared by the whole process, and each new note replaces it.
 */
#include "platform/system/files.h"

#include <cerrno>
#include <sys/stat.h>

#include "platform/system/run_time_error.h"

namespace tandem::platform {
namespace {

// The path's directory exists (or the path has none).
bool DirectoryOfExists(const std::string& path) {
  std::string::size_type slash = path.find_last_of('/');
  // "A" lies in the current directory and "/A" in the root; cutting "/A" at its slash would leave
  // an empty path, which stat rejects.
  if (slash == std::string::npos || slash == 0) return true;
  struct stat info {};
  return ::stat(path.substr(0, slash).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string lastFailure;

void RaiseIf(int error) {
  if (error != 0) RaiseRunTimeError(error, LastFileFailure());
}

}  // namespace

void NoteFileFailure(const std::string& path, const std::string& reason) { lastFailure = path + ": " + reason; }

void ClearFileFailure() { lastFailure.clear(); }

const std::string& LastFileFailure() { return lastFailure; }

int RunTimeErrorOfErrno(int errnoValue, const std::string& path) {
  switch (errnoValue) {
    case 0: return 0;
    // Without a path there is no directory to look up, so the answer is 2.
    case ENOENT: return path.empty() || DirectoryOfExists(path) ? 2 : 3;
    case ENOTDIR: return 3;
    case EACCES: case EPERM: case EROFS: case EISDIR: case ETXTBSY: return 5;
    case EMFILE: case ENFILE: return 4;
    case EBADF: return 6;
    case ENOSPC: return 101;
    default: return 162;
  }
}

void File::Seek(std::uint32_t record) { RaiseIf(TrySeek(record)); }
void File::Read(void* record) { RaiseIf(TryRead(record)); }
void File::Write(const void* record) { RaiseIf(TryWrite(record)); }
void File::Close() { RaiseIf(TryClose()); }

std::unique_ptr<File> Files::Open(const std::string& path, std::uint32_t recordSize, LastLink last) {
  int error = 0;
  auto file = TryOpen(path, recordSize, error, last);
  // A null result that came with error 0 still raises, as 162.
  RaiseIf(file ? 0 : (error != 0 ? error : 162));
  return file;
}

std::unique_ptr<File> Files::OpenForReading(const std::string& path, std::uint32_t recordSize) {
  int error = 0;
  auto file = TryOpenForReading(path, recordSize, error);
  RaiseIf(file ? 0 : (error != 0 ? error : 162));
  return file;
}

std::unique_ptr<File> Files::Create(const std::string& path, std::uint32_t recordSize, LastLink last) {
  int error = 0;
  auto file = TryCreate(path, recordSize, error, last);
  RaiseIf(file ? 0 : (error != 0 ? error : 162));
  return file;
}

}  // namespace tandem::platform
