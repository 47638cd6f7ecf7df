/*
 * Builds conferences for the measurements and plays their other nodes, partly through gabsim
 * called in-process and partly by writing queue files directly. Gab turns a failed command into an
 * exception, and BenchDirectory does its set-up through it; FillQueue goes around gabsim and
 * writes the flags and records itself. Drainers forks loops that run gabsim's read command until
 * they are killed. Those loops use the platform services of the parent, so these must be installed
 * before a Drainers is made.
 */
#include "conference.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "conference/queues.h"
#include "gabsim/gabsim.h"
#include "platform/services.h"

namespace tandem::bench {

void Gab(const std::string& dir, std::vector<std::string> args) {
  // Only an argument that is exactly DIR is replaced; a text that merely contains it stays as it
  // is.
  for (std::string& arg : args)
    if (arg == "DIR") arg = dir;
  std::ostringstream out, err;
  if (gabsim::Run(args, out, err) != 0) throw std::runtime_error("gabsim " + args.at(0) + ": " + err.str());
}

BenchDirectory::BenchDirectory(int nodes) { Gab(Path(), {"init", "DIR", "--nodes", std::to_string(nodes)}); }

void BenchDirectory::Join(int node, const std::string& handle) const {
  Gab(Path(), {"join", "DIR", std::to_string(node), handle});
}

void FillQueue(const std::string& dir, int node, const std::vector<MessageRecord>& records) {
  const auto n = static_cast<std::uint16_t>(node);
  {
    std::ofstream mix(QueueIndexName(dir, n), std::ios::binary | std::ios::trunc);
    mix << std::string(records.size(), '\1');
    std::ofstream msg(QueueDataName(dir, n), std::ios::binary | std::ios::trunc);
    for (const MessageRecord& record : records)
      msg.write(reinterpret_cast<const char*>(record.data()), static_cast<std::streamsize>(record.size()));
  }
  // Both queue files are closed, and so flushed, by the end of the block above, before the flag
  // goes up. Opening with in and out keeps the other nodes' flags, where out alone would truncate
  // the file.
  std::fstream change(ChangeName(dir), std::ios::binary | std::ios::in | std::ios::out);
  change.seekp(node);
  change.put('\1');
}

namespace {

// A node looks at its change flag about a hundred times a second.
constexpr useconds_t kRoundPauseUs = 10000;

[[noreturn]] void Drain(const std::string& dir, const std::vector<int>& nodes) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  std::ostream discard(nullptr);
  const WorkServices work{&platform::TheFiles(), &platform::TheClock(), {}};
  for (;;) {
    for (int node : nodes) {
      try {
        if (ChangeFlagRaised(work, dir, static_cast<std::uint16_t>(node)))
          gabsim::Run({"read", dir, std::to_string(node)}, discard, discard);
      } catch (const std::exception&) {
        // A failed look is tried again next round.
      }
    }
    ::usleep(kRoundPauseUs);
  }
}

}  // namespace

Drainers::Drainers(const std::string& dir, const std::vector<int>& nodes, int processes) {
  for (int p = 0; p < processes; ++p) {
    std::vector<int> share;
    // Nodes are dealt out in turns: with five nodes and two processes, the first takes indexes 0,
    // 2 and 4, the second 1 and 3.
    for (std::size_t i = static_cast<std::size_t>(p); i < nodes.size(); i += static_cast<std::size_t>(processes))
      share.push_back(nodes[i]);
    if (share.empty()) continue;
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) Drain(dir, share);
    pids_.push_back(pid);
  }
}

// All are signalled before the first wait, so they end side by side.
Drainers::~Drainers() {
  for (pid_t pid : pids_) ::kill(pid, SIGTERM);
  for (pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
}

MessageRecord MakeMessage(std::int16_t type, std::int16_t sender, const std::string& name, const std::string& text) {
  MessageRecord record{};
  PutNumber(record, MessageField::kRecordSize, kMessageRecordSize);
  PutNumber(record, MessageField::kType, type);
  PutNumber(record, MessageField::kSenderNode, sender);
  PutNumber(record, MessageField::kTargetNode, -1);
  PutText(record, MessageField::kSenderName, name);
  PutText(record, MessageField::kText, text);
  PutNumber(record, MessageField::kChannel, 1);
  PutNumber(record, MessageField::kWord303, -1);
  return record;
}

}  // namespace tandem::bench
