/*
 * Answers by opening the file read/write through the installed Files and closing it at once, so a
 * read-only file counts as absent.
 */
#include "platform/system/file_exists.h"

#include <memory>

#include "platform/system/files.h"

namespace tandem {

bool FileExists(const std::string& name) {
  if (name.empty()) return false;
  int error = 0;
  std::unique_ptr<platform::File> file = platform::TheFiles().TryOpen(name, 1, error);
  if (!file) return false;
  return file->TryClose() == 0;
}

bool FileExists(const Text& name) { return FileExists(name.Str()); }

}  // namespace tandem
