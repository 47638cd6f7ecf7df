// An end-to-end IRC link: ngircd on a loopback port, a gabsim directory
// (Alice on node 1, Bob on node 3) and the real Tandem on node 4 whose
// COM1 is a channel of that server, plus what its GAB queues gathered.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/byte_stream.h"
#include "support/gab_directory.h"
#include "support/link_setup.h"
#include "support/ngircd.h"

namespace tandem::test {

// The line name of `nick` on the server's channel #gab.
inline std::string IrcLineName(const Ngircd& server, const std::string& nick, const std::string& channel = "#gab") {
  return "irc://" + nick + "@127.0.0.1:" + std::to_string(server.Port()) + "/" + channel;
}

// A Tandem of `link` on the line `line` with extra environment, run as a service.
inline std::unique_ptr<ServiceProcess> StartTandem(const LinkSetup& link, const std::string& line,
                                                   const Environment& extra = {}) {
  Environment environment = link.Env();
  environment[0].second = line;
  environment.insert(environment.end(), extra.begin(), extra.end());
  return std::make_unique<ServiceProcess>(link.Argv(), environment);
}

// GAB's queue of one node, drained into `seen` as it comes (one JSON
// object a message).
struct GabQueue {
  const GabDirectory& gab;
  int node;
  std::vector<std::string> seen;

  void Drain() {
    for (std::string& message : gab.Read(node)) seen.push_back(std::move(message));
  }
  // How many type 23 posts hold the JSON text `text` exactly (as "text":"...").
  std::size_t Posts(const std::string& text) const {
    std::size_t n = 0;
    for (const std::string& message : seen)
      if (message.find("\"type\":23,") != std::string::npos && message.find("\"text\":\"" + text + "\"") != std::string::npos) ++n;
    return n;
  }
  // Waits until `text` was posted `times` times.
  bool WaitForPost(const std::string& text, std::size_t times = 1) {
    return Eventually([&] {
      Drain();
      return Posts(text) >= times;
    });
  }
};

}  // namespace tandem::test
