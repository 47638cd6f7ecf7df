// The usual end-to-end link: a gabsim directory of 10 nodes with Alice
// (female) on node 1 and Bob on node 3, the far end of a pseudo-terminal
// line, and a copy of Tandem with the test settings that is to take node 4,
// linked to "Far BBS" on COM1.
#pragma once

#include <string>
#include <vector>

#include "support/gab_directory.h"
#include "support/tandem_program.h"

namespace tandem::test {

inline const std::string kActivated = "\r[ Tandem v2.00 Activated ]\r";
inline const std::string kDeactivated = "\r[ Tandem v2.00 Deactivated ]\r";

struct LinkSetup {
  explicit LinkSetup(const std::function<void(LinkConfigRecord&)>& adjust = {}) : program(adjust) {
    gab.Gab({"join", "DIR", "1", "Alice", "--female", "--channel", "1"});
    gab.Gab({"join", "DIR", "3", "Bob", "--channel", "1"});
  }
  std::vector<std::string> Argv(const std::string& node = "4") const {
    return {program.Path(), "1", "Far BBS", gab.Path(), node};
  }
  Environment Env() const { return {{"TANDEM_COM1", line.LinePath()}, {"LANG", "C.UTF-8"}, {"LC_ALL", ""}}; }

  GabDirectory gab;
  FarEnd line;
  TandemProgram program;
};

}  // namespace tandem::test
