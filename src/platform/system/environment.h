// Environment lookup and the running program's own path.
#pragma once

#include <optional>
#include <string>

namespace tandem::platform {

class Environment {
 public:
  virtual ~Environment() = default;
  // The value of an environment variable, absent when it is not set.
  virtual std::optional<std::string> Get(const std::string& name) = 0;
  // The full path of the running program's file (symbolic links resolved).
  virtual std::string ProgramPath() = 0;
};

// The installed Environment (services.h installs it).
Environment& TheEnvironment();

}  // namespace tandem::platform
