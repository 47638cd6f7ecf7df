// A program runner for tests: records what would have run.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/system/program_runner.h"

namespace tandem::platform {

class FakeProgramRunner : public ProgramRunner {
 public:
  using ProgramRunner::Run;
  bool Run(const std::string& program, const std::string& commandLine,
           const std::vector<std::string>& environment) override {
    runs.push_back(program + (commandLine.empty() ? "" : " " + commandLine));
    environments.push_back(environment);
    if (during) during();
    return starts;
  }
  bool starts = true;
  std::function<void()> during;
  std::vector<std::string> runs;
  std::vector<std::vector<std::string>> environments;  // the additions of each run
};

}  // namespace tandem::platform
