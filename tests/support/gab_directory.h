// GAB's side of an end-to-end test: a work directory that the built gabsim
// command plays and inspects, and the far end of a pseudo-terminal line.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/pty_pair.h"
#include "support/scratch_dir.h"

namespace tandem::test {

class GabDirectory {
 public:
  // gabsim init with `nodes` nodes.
  explicit GabDirectory(int nodes = 10);
  GabDirectory(const GabDirectory&) = delete;
  GabDirectory& operator=(const GabDirectory&) = delete;

  // The directory, ending in '/'.
  std::string Path() const { return dir_.Path() + "/"; }
  std::string operator/(const std::string& name) const { return dir_ / name; }

  // Runs gabsim with the arguments, "DIR" standing for the directory; gives
  // its standard output. A gabsim that fails fails the test.
  std::string Gab(std::vector<std::string> args) const;
  // Drains a node's queue: one JSON object a message.
  std::vector<std::string> Read(int node) const;
  // A node's presence byte in NODEIDX2.TCH (-1 past the file's end).
  int Presence(int node) const;

 private:
  testing::ScratchDir dir_;
  testing::ScratchDir output_;
};

// The far end of a pseudo-terminal line: what it sends and what it got.
class FarEnd {
 public:
  FarEnd();
  const std::string& LinePath() const { return pty_.SlavePath(); }
  void Send(std::string_view bytes) { pty_.Write(bytes); }
  // Reads until what arrived so far holds `text` `times` times; false when
  // it did not for a long while.
  bool ReceiveUntil(std::string_view text, std::size_t times = 1);
  // Sends all of `bytes` while reading what comes, then reads on until
  // `done` says so; false when nothing moved for a long while.
  bool SendWhileReceiving(std::string_view bytes, const std::function<bool(const std::string& received)>& done);
  // Reads what comes within `milliseconds`.
  void ReceiveFor(int milliseconds);
  const std::string& Received() const { return received_; }
  void HangUp() { pty_.HangUp(); }

 private:
  friend bool Exchange(const std::vector<std::pair<FarEnd*, std::string>>& sends, const std::function<bool()>& done);
  bool ReadSome(int timeoutMs);
  PtyPair pty_;
  std::string received_;
};

// Several far ends at once: each sends all of its bytes while every end
// reads what comes, until `done` says so; false when nothing moved for a
// long while.
bool Exchange(const std::vector<std::pair<FarEnd*, std::string>>& sends, const std::function<bool()>& done);

// How often `text` occurs in `bytes`.
std::size_t Occurrences(std::string_view bytes, std::string_view text);

}  // namespace tandem::test
