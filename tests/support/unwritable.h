// A file or directory that cannot be written, not even by root (tests run as
// root in CI, and root may write a 0444 file). The first way that works here
// is taken: the immutable attribute; else the case runs as an unprivileged
// user on a read-only file; else a read-only bind mount in the child's own
// mount namespace. Not running as root, a read-only mode is enough.
#pragma once

#include <sys/stat.h>

#include <string>

#include "support/child_process.h"

namespace tandem::testing {

class Unwritable {
 public:
  enum class Way { kNone, kReadOnlyMode, kImmutable, kUnprivilegedUser, kReadOnlyMount };

  // `program` is the program the case runs (the unprivileged user must be
  // able to run it).
  Unwritable(std::string path, const std::string& program);
  ~Unwritable();
  Unwritable(const Unwritable&) = delete;
  Unwritable& operator=(const Unwritable&) = delete;

  Way How() const { return way_; }
  bool Works() const { return way_ != Way::kNone; }
  // What the child needs for the chosen way.
  void Apply(ChildOptions& options) const;

 private:
  bool TryImmutable();
  bool TryUnprivileged(const std::string& program);
  bool TryReadOnlyMount();

  std::string path_;
  Way way_ = Way::kNone;
  mode_t mode_ = 0;
};

}  // namespace tandem::testing
