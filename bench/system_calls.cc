// System calls counted with strace -c, attached to one thread (or process)
// for a short separate run: tracing slows what it traces, so the timed runs
// are never traced.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "figures.h"
#include "support/scratch_dir.h"

extern char** environ;

namespace tandem::bench {
namespace {

bool Traced(pid_t tid) {
  std::ifstream status("/proc/" + std::to_string(tid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("TracerPid:", 0) == 0) return std::stol(line.substr(10)) != 0;
  }
  return false;
}

}  // namespace

std::optional<long> CountSystemCalls(pid_t tid, const std::function<void()>& work) {
  testing::ScratchDir dir;
  const std::string out = dir / "strace.txt";
  std::vector<std::string> args = {"strace", "-c", "-q", "-o", out, "-p", std::to_string(tid)};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t strace = 0;
  if (::posix_spawnp(&strace, "strace", nullptr, nullptr, argv.data(), environ) != 0) return std::nullopt;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!Traced(tid) && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const bool attached = Traced(tid);
  if (attached) work();
  ::kill(strace, SIGINT);
  int status = 0;
  ::waitpid(strace, &status, 0);
  if (!attached) return std::nullopt;
  // The summary's last row: "100.00 seconds usecs/call calls [errors] total".
  std::ifstream summary(out);
  for (std::string line; std::getline(summary, line);) {
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string word; words >> word;) fields.push_back(word);
    if (fields.size() >= 5 && fields.back() == "total") return std::stol(fields[3]);
  }
  return std::nullopt;
}

}  // namespace tandem::bench
