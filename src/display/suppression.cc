#include "display/suppression.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/keys.h"
#include "platform/services.h"
#include "platform/system/run_time_error.h"

namespace tandem {

namespace {

constexpr char kFileName[] = "DONTSHOW.TXT";
constexpr char kListVariable[] = "TANDEM_DONTSHOW";
using keys::kCarriageReturn;
using keys::kCtrlZ;
using keys::kLineFeed;
constexpr int kEnd = -1;

// TANDEM_DONTSHOW when it names a file; else the directory of the running
// program (cut after its last '/'), then the file name; the name alone when
// the path has no directory.
std::string ListPath() {
  std::optional<std::string> named = platform::TheEnvironment().Get(kListVariable);
  if (named && !named->empty()) return *named;
  std::string program = platform::TheEnvironment().ProgramPath();
  std::string::size_type slash = program.find_last_of('/');
  std::string directory = slash == std::string::npos ? std::string() : program.substr(0, slash + 1);
  return directory + kFileName;
}

// Reads a file front to back in blocks. Reading stops at the file's end; a
// read that gives nothing before the size the file had is a read failure.
class TextReader {
 public:
  explicit TextReader(platform::File& file) : file_(file) {}

  int Peek() {
    if (next_ == filled_ && !Fill()) return kEnd;
    return buffer_[next_];
  }
  void Skip() {
    if (Peek() != kEnd) ++next_;
  }
  // The physical end, or a Ctrl-Z next: the end of the file's text.
  bool AtEnd() {
    int c = Peek();
    return c == kEnd || c == kCtrlZ;
  }

 private:
  bool Fill() {
    if (atEnd_) return false;
    std::size_t got = file_.ReadBytesAt(offset_, buffer_, sizeof buffer_);
    if (got == 0) {
      atEnd_ = true;
      if (offset_ < file_.Size()) RaiseRunTimeError(100);
      return false;
    }
    offset_ += static_cast<std::uint32_t>(got);
    next_ = 0;
    filled_ = got;
    return true;
  }

  platform::File& file_;
  std::uint8_t buffer_[512];
  std::size_t next_ = 0, filled_ = 0;
  std::uint32_t offset_ = 0;
  bool atEnd_ = false;
};

// The existence test of the list: the file opens for reading and closes.
// Reading is all the list needs, so a file Tandem may not write is read.
bool Readable(const std::string& path) {
  int error = 0;
  std::unique_ptr<platform::File> file = platform::TheFiles().TryOpenForReading(path, 1, error);
  return file && file->TryClose() == 0;
}

// One line: its first 80 characters into `entry`, the rest of it skipped,
// then its carriage return and a line feed right after that. A line feed
// anywhere else is a character of the line; a Ctrl-Z ends the line and the
// text.
void ReadLine(TextReader& reader, CountedString<kSuppressionEntryLength>& entry) {
  entry.Clear();
  int c;
  while ((c = reader.Peek()) != kEnd && c != kCarriageReturn && c != kCtrlZ) {
    entry.Append(static_cast<std::uint8_t>(c));  // past 80 characters nothing is kept
    reader.Skip();
  }
  if (c != kCarriageReturn) return;
  reader.Skip();
  if (reader.Peek() == kLineFeed) reader.Skip();
}

void ShowNotice(const std::string& path) {
  platform::Console& console = platform::TheConsole();
  console.WriteLine();
  console.WriteLine("The file: " + path + " could not be found/read");
  console.WriteLine("All text will be shown.");
  console.WriteLine();
  platform::TheClock().Pause(5000);
}

}  // namespace

void SuppressionList::Clear() {
  for (auto& entry : entries_) entry.Clear();
}

void SuppressionList::Load() {
  std::string path = ListPath();
  // A path longer than a text can hold would name another file.
  if (path.size() > Text::kCapacity || !Readable(path)) {
    ShowNotice(path);
    return;
  }
  std::unique_ptr<platform::File> file = platform::TheFiles().OpenForReading(path, 1);
  TextReader reader(*file);
  for (std::size_t i = 0; !reader.AtEnd() && i < kSuppressionEntries; ++i) ReadLine(reader, entries_[i]);
  file->Close();
}

bool SuppressionList::IsSuppressed(const Text& line) const {
  for (const auto& entry : entries_) {
    if (entry.View() == line.View()) return true;
  }
  return false;
}

}  // namespace tandem
