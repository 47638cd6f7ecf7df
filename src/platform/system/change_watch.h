// Changes to one file as the file system reports them: the link watches the
// file of its change flag, so that a flag raised by another node wakes its
// wait at once. The watch only wakes; the flag is still read from the file.
// Where the file system gives no events nothing ever wakes, and the wait ends
// at its own bound.
#pragma once

#include <string>

namespace tandem::platform {

class ChangeWatch {
 public:
  virtual ~ChangeWatch() = default;
  // Watches the file instead of any earlier one; false when no events will
  // come for it (no such file, a file system without events, or disabled).
  virtual bool Watch(const std::string& path) = 0;
  // Whether the file changed since the last call; the changes are taken.
  virtual bool TakeChange() = 0;
  // A descriptor that becomes readable when the file changes; -1 when none.
  virtual int Descriptor() const { return -1; }
};

// The installed ChangeWatch (services.h installs it); when none is installed,
// a watch that never sees a change.
ChangeWatch& TheChangeWatch();

}  // namespace tandem::platform
