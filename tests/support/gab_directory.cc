/*
 * Runs the gabsim program on a directory and plays the remote side of a pseudo-terminal line.
 * GabDirectory passes its commands to RunChild and reads back printed lines or a file's bytes.
 * FarEnd gathers what reaches the pty master in received_, which its waiting methods search.
 * Exchange serves several ends in one loop, and SendWhileReceiving is its case with a single end.
 */
#include "support/gab_directory.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <sstream>

#include <gtest/gtest.h>

#include "support/child_process.h"

namespace tandem::test {
namespace {

// Not a measure of speed: only the point where a test gives up waiting.
constexpr int kGiveUpMs = 30000;

const std::string kGabsim = TANDEM_BUILD_DIR "/gabsim";

}  // namespace

GabDirectory::GabDirectory(int nodes) { Gab({"init", "DIR", "--nodes", std::to_string(nodes)}); }

// An argument that is exactly "DIR" becomes the directory's path. A nonzero exit is recorded as a
// test failure, but the test runs on and still gets the output.
std::string GabDirectory::Gab(std::vector<std::string> args) const {
  for (std::string& arg : args)
    if (arg == "DIR") arg = Path();
  testing::ChildResult result = testing::RunChild(kGabsim, args);
  EXPECT_EQ(result.exitCode, 0) << "gabsim " << ::testing::PrintToString(args) << ": " << result.err;
  return result.out;
}

std::vector<std::string> GabDirectory::Read(int node) const {
  std::istringstream lines(Gab({"read", "DIR", std::to_string(node), "--json"}));
  std::vector<std::string> messages;
  for (std::string line; std::getline(lines, line);) messages.push_back(line);
  return messages;
}

// The file holds one byte per node, counted from 0: with 3 bytes, node 2 gives the last and node 3
// gives -1. The cast makes a byte of 0xFF 255, distinct from that -1.
int GabDirectory::Presence(int node) const {
  std::string flags = testing::ReadFileBytes(dir_ / "NODEIDX2.TCH");
  return node < static_cast<int>(flags.size()) ? static_cast<unsigned char>(flags[node]) : -1;
}

FarEnd::FarEnd() {
  ::fcntl(pty_.Master(), F_SETFL, ::fcntl(pty_.Master(), F_GETFL) | O_NONBLOCK);
  // Kept from the programs the test starts: a copy of the far end in Tandem
  // would keep the line up when the test hangs up.
  ::fcntl(pty_.Master(), F_SETFD, FD_CLOEXEC);
  ::fcntl(pty_.Slave(), F_SETFD, FD_CLOEXEC);
}

// False covers a timeout, an error and the end of the stream alike; the loops that call this go by
// their own clocks instead.
bool FarEnd::ReadSome(int timeoutMs) {
  pollfd in{pty_.Master(), POLLIN, 0};
  if (::poll(&in, 1, timeoutMs) <= 0) return false;
  char block[65536];
  ssize_t got = ::read(pty_.Master(), block, sizeof block);
  if (got <= 0) return false;
  received_.append(block, static_cast<std::size_t>(got));
  return true;
}

// Counts over the whole of received_, so text that came before the call counts towards `times`.
bool FarEnd::ReceiveUntil(std::string_view text, std::size_t times) {
  auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGiveUpMs);
  while (Occurrences(received_, text) < times) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    ReadSome(100);
  }
  return true;
}

void FarEnd::ReceiveFor(int milliseconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < until) ReadSome(10);
}

bool FarEnd::SendWhileReceiving(std::string_view bytes, const std::function<bool(const std::string&)>& done) {
  return Exchange({{this, std::string(bytes)}}, [&] { return done(received_); });
}

bool Exchange(const std::vector<std::pair<FarEnd*, std::string>>& sends, const std::function<bool()>& done) {
  std::vector<std::string_view> left;
  // The views point into the strings held by `sends`; binding by reference matters, since a copy
  // would be gone after each pass.
  for (const auto& [end, bytes] : sends) left.emplace_back(bytes);
  auto quietSince = std::chrono::steady_clock::now();
  auto allSent = [&] {
    for (std::string_view bytes : left)
      if (!bytes.empty()) return false;
    return true;
  };
  // `done` is asked only once everything is sent, so an early match does not cut the sending
  // short.
  while (!allSent() || !done()) {
    std::vector<pollfd> ready;
    for (std::size_t i = 0; i < sends.size(); ++i)
      ready.push_back({sends[i].first->pty_.Master(), static_cast<short>(POLLIN | (left[i].empty() ? 0 : POLLOUT)), 0});
    // Any event restarts the limit, so a long transfer may take more than kGiveUpMs in total.
    if (::poll(ready.data(), ready.size(), 100) > 0) quietSince = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < sends.size(); ++i) {
      if ((ready[i].revents & POLLOUT) != 0) {
        // The master does not block, so a write may take only part; the rest waits for a later
        // pass. Reading in the same pass keeps the other side from stalling on its own output.
        ssize_t written = ::write(ready[i].fd, left[i].data(), left[i].size());
        if (written > 0) left[i].remove_prefix(static_cast<std::size_t>(written));
      }
      if ((ready[i].revents & POLLIN) != 0) sends[i].first->ReadSome(0);
    }
    if (std::chrono::steady_clock::now() - quietSince > std::chrono::milliseconds(kGiveUpMs)) return false;
  }
  return true;
}

// Matches do not overlap: "aa" is found once in "aaa" and twice in "aaaa". `text` must not be
// empty, because the search advances by its length.
std::size_t Occurrences(std::string_view bytes, std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = bytes.find(text); at != std::string_view::npos; at = bytes.find(text, at + text.size()))
    ++count;
  return count;
}

}  // namespace tandem::test
