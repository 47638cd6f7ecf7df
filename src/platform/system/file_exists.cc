#include "platform/system/file_exists.h"

#include <memory>

#include "platform/system/files.h"

namespace tandem {

bool FileExists(const Text& name) {
  if (name.Empty()) return false;
  int error = 0;
  std::unique_ptr<platform::File> file = platform::TheFiles().TryOpen(name.Str(), 1, error);
  if (!file) return false;
  return file->TryClose() == 0;
}

}  // namespace tandem
