// The process environment, and the program's own file from /proc/self/exe.
#pragma once

#include "platform/system/environment.h"

namespace tandem::platform {

class LinuxEnvironment : public Environment {
 public:
  std::optional<std::string> Get(const std::string& name) override;
  std::string ProgramPath() override;
};

}  // namespace tandem::platform
