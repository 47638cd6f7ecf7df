// An environment for tests.
#pragma once

#include <map>
#include <string>

#include "platform/system/environment.h"

namespace tandem::platform {

// Answers lookups from a map the test fills, not from the process environment. A name missing from
// the map is absent, while one mapped to an empty string is present.
class FakeEnvironment : public Environment {
 public:
  std::optional<std::string> Get(const std::string& name) override {
    auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  }
  std::string ProgramPath() override { return programPath; }

  std::map<std::string, std::string> variables;
  std::string programPath = "/opt/tandem/tandem";
};

}  // namespace tandem::platform
