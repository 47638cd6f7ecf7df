// gabusers: a few simulated GAB users for the demo. In a work directory made
// with `gabsim init` it joins Alice, Bob and Carol, and then, at a pace a
// person can read, has them talk, act with personal actions, change channel,
// and lets Dave come and go; after every step it drains each user's queue as
// a GAB node does, so no queue ever fills. Every step is a gabsim command,
// so the records, locks and order of steps are gabsim's own. It ends on
// SIGTERM, SIGHUP or SIGINT and when its parent dies; its users then leave.
//
//   gabusers DIR [--link NODE] [--pause MS]
//
// --link names Tandem's node, at which one action is aimed ("%y" becomes
// "you" there). --pause gives every wait the same length (tests).
// Exit codes: 0 ended by a signal, 1 a step failed, 2 bad arguments.
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/message_types.h"
#include "demo_process.h"
#include "gabsim/gabsim.h"
#include "platform/services.h"
#include "platform/system/clock_linux.h"
#include "platform/system/files_linux.h"

namespace tandem::gabusers {
namespace {

// The node numbers the users take; Tandem must be given another one.
constexpr const char* kAlice = "1";
constexpr const char* kBob = "2";
constexpr const char* kCarol = "3";
constexpr const char* kDave = "4";
constexpr const char* kChannel = "1";  // Tandem's channel as built
constexpr const char* kLinkNode = "LINK";  // stands for --link's node

struct Step {
  int waitMs;                     // before the step
  std::vector<std::string> args;  // a gabsim command line without DIR
};

std::vector<std::string> Join(const char* node, const char* handle, bool female) {
  std::vector<std::string> args = {"join", node, handle, "--channel", kChannel};
  if (female) args.push_back("--female");
  return args;
}
std::string TypeArgument(MessageType type) { return std::to_string(static_cast<int>(type)); }
std::vector<std::string> Post(const char* node, MessageType type, std::string text) {
  return {"post", node, TypeArgument(type), std::move(text)};
}
std::vector<std::string> PostAt(const char* node, MessageType type, std::string text, const char* target) {
  return {"post", node, TypeArgument(type), std::move(text), "--target", target};
}
using M = MessageType;

// Before the first round: the three regulars come in.
const std::vector<Step> kArrivals = {
    {0, Join(kAlice, "Alice", true)},  {0, Post(kAlice, M::kEntered, "")},
    {0, Join(kBob, "Bob", false)},     {0, Post(kBob, M::kEntered, "")},
    {0, Join(kCarol, "Carol", true)},  {0, Post(kCarol, M::kEntered, "")},
};

// One round, repeated: talk, personal actions (a text that begins with "%"
// or whose second character is "p" is never relayed, so these do neither),
// channel changes, arrival and departure, direct text (with "*").
const std::vector<Step> kRound = {
    {1000, Post(kAlice, M::kTalk, "Hi everyone! Is the link to the far side up yet?")},
    {3000, Post(kBob, M::kAction9, "Smiling, %m waves at %y.")},
    {4000, Post(kCarol, M::kTalk, "Evening all. ^BThe far side^A sounds busy tonight.")},
    {4000, Join(kDave, "Dave", false)},
    {0, Post(kDave, M::kEntered, "")},
    {3000, PostAt(kAlice, M::kAction9, "Gently %m pats %y%s head.", kLinkNode)},
    {5000, Post(kDave, M::kTalk, "Hello from Dave. Anyone here from FarBBS?")},
    {4000, Post(kCarol, M::kAction9, "With a grin, %m laughs at %h own joke.")},
    {4000, Post(kBob, M::kChangedChannel, "")},
    {5000, Post(kCarol, M::kDirectText, "*Greetings to FarBBS, straight through the link!")},
    {4000, Post(kBob, M::kEnteredChannel, "")},
    {5000, PostAt(kAlice, M::kAction9, "Happily, %m gives %y a cheerful nod.", kBob)},
    {4000, Post(kDave, M::kAction9, "Yawning, %m stretches and says %e has to go.")},
    {3000, Post(kDave, M::kLeft, "")},
    {0, {"leave", kDave}},
    {6000, Post(kAlice, M::kTalk, "Quiet again. Time for tea.")},
};

using demo::endSignal;

const char kUsage[] = "usage: gabusers DIR [--link NODE] [--pause MS]\n";

struct Options {
  std::string dir;
  std::string linkNode = "-1";  // everyone, when no link is named
  std::optional<int> pauseMs;
};

bool ReadNumber(std::string_view text, int low, int high, int& value) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && error == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

std::optional<Options> ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    int value = 0;
    if (arg == "--link" && i + 1 < argc && ReadNumber(argv[i + 1], 0, 255, value)) {
      options.linkNode = argv[++i];
    } else if (arg == "--pause" && i + 1 < argc && ReadNumber(argv[i + 1], 0, 600000, value)) {
      options.pauseMs = value;
      ++i;
    } else if (options.dir.empty() && !arg.empty() && arg[0] != '-') {
      options.dir = arg;
    } else {
      return std::nullopt;
    }
  }
  if (options.dir.empty()) return std::nullopt;
  return options;
}

class Users {
 public:
  Users(Options options, const sigset_t& waitMask) : options_(std::move(options)), waitMask_(waitMask) {}

  // Runs one gabsim command on the directory; false (with its message on
  // standard error) when it failed.
  bool Do(std::vector<std::string> args) {
    for (std::string& arg : args) {
      if (arg == kLinkNode) arg = options_.linkNode;
    }
    args.insert(args.begin() + 1, options_.dir);
    std::ostringstream out, err;
    int code = gabsim::Run(args, out, err);
    if (code != 0) {
      std::cerr << "gabusers: " << args[0] << " failed: " << err.str();
      return false;
    }
    if (args[0] == "join") present_.insert(args[2]);
    if (args[0] == "leave") present_.erase(args[2]);
    return true;
  }

  // Takes every waiting message out of each user's queue.
  bool Drain() {
    for (const std::string& node : present_) {
      if (!Do({"read", node})) return false;
    }
    return true;
  }

  // Waits, unless an end signal comes first; false when one came.
  bool Wait(int ms) {
    ms = options_.pauseMs.value_or(ms);
    timespec left{ms / 1000, (ms % 1000) * 1000000L};
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += left.tv_sec;
    until.tv_nsec += left.tv_nsec;
    if (until.tv_nsec >= 1000000000L) {
      until.tv_sec += 1;
      until.tv_nsec -= 1000000000L;
    }
    while (!endSignal) {
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      long long remaining = (until.tv_sec - now.tv_sec) * 1000000000LL + (until.tv_nsec - now.tv_nsec);
      if (remaining <= 0) break;
      timespec timeout{static_cast<time_t>(remaining / 1000000000LL), static_cast<long>(remaining % 1000000000LL)};
      ppoll(nullptr, 0, &timeout, &waitMask_);
    }
    return !endSignal;
  }

  bool Steps(const std::vector<Step>& steps) {
    for (const Step& step : steps) {
      if (step.waitMs > 0 && !Wait(step.waitMs)) return true;
      if (endSignal) return true;
      if (!Do(step.args) || !Drain()) return false;
    }
    return true;
  }

  // The users leave, their queues drained.
  void Leave() {
    Drain();
    std::set<std::string> leaving = present_;
    for (const std::string& node : leaving) Do({"leave", node});
  }

 private:
  Options options_;
  sigset_t waitMask_;
  std::set<std::string> present_;
};

}  // namespace
}  // namespace tandem::gabusers

int main(int argc, char** argv) {
  using namespace tandem::gabusers;
  std::optional<Options> options = ParseOptions(argc, argv);
  if (!options) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  const sigset_t waitMask = tandem::demo::HoldEndSignals();
  if (!tandem::demo::EndWithParent()) return 0;

  tandem::platform::LinuxFiles files;
  tandem::platform::LinuxClock clock;
  tandem::platform::Install({.files = &files, .clock = &clock});

  Users users(*options, waitMask);
  bool ok = users.Steps(kArrivals);
  while (ok && !endSignal) ok = users.Steps(kRound);
  users.Leave();
  return ok ? 0 : 1;
}
