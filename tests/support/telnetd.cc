/*
 * Hands one accepted loopback connection to a telnetd child as its standard input and output, with
 * the test's script in place of login. Serve() starts that child, and the destructor kills and
 * reaps it.
 */
#include "support/telnetd.h"

#include <csignal>
#include <filesystem>

#include <sys/wait.h>
#include <unistd.h>

namespace tandem::test {
namespace {

constexpr const char* kTelnetd = "/usr/sbin/telnetd";

}  // namespace

bool Telnetd::Installed() { return access(kTelnetd, X_OK) == 0; }

Telnetd::Telnetd(const std::string& bbs) : program_(dir_.Write("bbs", bbs)) {
  // The script is executed as a program, so it needs its execute bit.
  std::filesystem::permissions(program_, std::filesystem::perms::owner_all);
}

Telnetd::~Telnetd() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

void Telnetd::Serve() {
  int caller = listener_.Accept();
  pid_ = fork();
  if (pid_ == 0) {
    dup2(caller, 0);
    dup2(caller, 1);
    execl(kTelnetd, kTelnetd, "-h", "-E", program_.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent gives up its copy, which would otherwise hold the connection open after the server
  // ends.
  close(caller);
}

}  // namespace tandem::test
