// A change watch for tests: a test raises a change; the watched path is kept.
#pragma once

#include "platform/system/change_watch.h"

namespace tandem::platform {

class FakeChangeWatch : public ChangeWatch {
 public:
  bool Watch(const std::string& path) override {
    watched = path;
    return true;
  }
  bool TakeChange() override {
    const bool was = changed;
    changed = false;
    return was;
  }

  std::string watched;
  bool changed = false;
};

}  // namespace tandem::platform
