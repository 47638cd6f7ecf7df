// GAB's side for the bench: a work directory made with gabsim, queues
// filled in bulk, and gabsim processes that keep draining the other nodes'
// queues while Tandem posts to them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "conference/work_files.h"
#include "support/conference_testing.h"

namespace tandem::bench {

// Runs one gabsim command on the installed files; "DIR" stands for `dir`.
// Throws when gabsim does not succeed.
void Gab(const std::string& dir, std::vector<std::string> args);

// A fresh work directory of `nodes` nodes (gabsim init).
class BenchDirectory {
 public:
  explicit BenchDirectory(int nodes);
  const std::string& Path() const { return dir_.Path(); }
  // gabsim join: the node's record, presence 1, an empty queue.
  void Join(int node, const std::string& handle) const;

 private:
  testing::WorkDir dir_;
};

// Puts the records into the node's queue in one go: MIX all 1, MSG the
// records in slot order, the node's change flag 1.
void FillQueue(const std::string& dir, int node, const std::vector<MessageRecord>& records);

// Processes standing for GAB's other nodes. Each takes its share of the
// nodes, looks at each one's change flag in turn and, when it is raised,
// drains that queue with gabsim's read command; after each round it pauses
// 10 ms. They run until the object ends (SIGTERM to each, then waited for).
class Drainers {
 public:
  Drainers(const std::string& dir, const std::vector<int>& nodes, int processes);
  ~Drainers();
  Drainers(const Drainers&) = delete;
  Drainers& operator=(const Drainers&) = delete;

 private:
  std::vector<pid_t> pids_;
};

// A message record as a GAB node (or Tandem) writes it.
MessageRecord MakeMessage(std::int16_t type, std::int16_t sender, const std::string& name, const std::string& text);

}  // namespace tandem::bench
