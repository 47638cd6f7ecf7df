// A program runner for tests: records what would have run.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/system/program_runner.h"

namespace tandem::platform {

class FakeProgramRunner : public ProgramRunner {
 public:
  bool Run(const std::string& program, const std::string& commandLine) override {
    runs.push_back(program + (commandLine.empty() ? "" : " " + commandLine));
    if (during) during();
    return starts;
  }
  bool starts = true;
  std::function<void()> during;
  std::vector<std::string> runs;
};

}  // namespace tandem::platform
