// Test support: Tandem as node 4 of a conference in a temporary work
// directory, GAB's side played in-process by gabsim. Used by tests only.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "base/link_config.h"
#include "base/run_time_values.h"
#include "gabsim/gabsim.h"
#include "link/link_run.h"
#include "platform/fake_machine.h"
#include "platform/system/metrics_fake.h"
#include "platform/system/supervisor_fake.h"
#include "support/conference_testing.h"

namespace tandem::testing {

class LinkNode {
 public:
  explicit LinkNode(std::uint16_t node = 4) {
    values.workPath = dir.Path();
    values.nodeNumber = node;
    values.linkedBbsName = "Harbor BBS";
    values.comPort = 1;
    config.StripGabCodes = 0;
    config.DirectText = 1;
    config.ChannelNumber = 1;
    config.MinSecurity = 20;
    config.MaxNodes = 10;
    config.SendDelay = 0;
    config.BbsName = "Harbor BBS";
    // Without a display every shown line is also a log line on the console
    // ("date time TAG text"), which gives the tags.
    machine.display.available = false;
  }
  LinkNode(const LinkNode&) = delete;
  LinkNode& operator=(const LinkNode&) = delete;

  // One gabsim command on the work directory: "DIR" in the arguments
  // stands for it. Fails the test when gabsim does not succeed.
  std::string Gab(std::vector<std::string> args) {
    for (std::string& arg : args) {
      if (arg == "DIR") arg = dir.Path();
    }
    std::ostringstream out, err;
    int code = gabsim::Run(args, out, err);
    EXPECT_EQ(code, 0) << err.str();
    return out.str();
  }

  // A conference of 10 nodes: Alice (female) on 1, Bob on 3, the link's own
  // node present with an empty queue.
  void Conference() {
    Gab({"init", "DIR"});
    Gab({"join", "DIR", "1", "Alice", "--female"});
    Gab({"join", "DIR", "3", "Bob"});
    Gab({"join", "DIR", std::to_string(values.nodeNumber), "ZEDLink v2.00"});
  }

  // Queues a message for the link's own node as GAB's node `sender` would.
  void Queue(std::int16_t type, std::int16_t sender, std::string text, std::int16_t target = -1,
             std::string name = "") {
    Gab({"post", "DIR", std::to_string(sender), std::to_string(type), text, "--to", std::to_string(values.nodeNumber),
         "--target", std::to_string(target), "--name", name});
  }

  // Puts `files` in place of the machine's, for the link and for gabsim.
  void UseFiles(platform::Files& files) {
    testing::UseFiles(machine, files);
    link.view.work.files = &files;
  }

  // The tags of the lines shown since the last call.
  std::vector<std::string> TakeTags() {
    std::vector<std::string> tags;
    std::istringstream lines(machine.console.out);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      std::string date, time, tag;
      if (words >> date >> time >> tag) tags.push_back(tag);
    }
    machine.console.out.clear();
    return tags;
  }

  platform::FakeMachine machine;
  WorkDir dir;
  // The settings (from the program's stored block), the run's values and
  // the link over both, as the start-up makes them: link.view is what the
  // conference code receives.
  LinkConfigRecord config = TheStoredSettings().Config;
  RunTimeValues values;
  // What the link tells its supervisor and its metrics.
  platform::FakeSupervisor supervisor;
  platform::FakeMetrics metrics;
  ServiceReport report{supervisor, metrics};
  Link link = MakeLink(config, values, 0, report);  // no multitasker: plain DOS
  const LinkView& view = link.view;
};

}  // namespace tandem::testing
