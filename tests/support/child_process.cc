/*
 * Forks, executes a program and collects its two output streams and its end status. The parent
 * builds the argument array and looks up the group before the fork; the child redirects its
 * standard streams, lets PrepareChild apply the options, and executes. The parent drains both
 * pipes together and only then waits for the child, which could otherwise block on a full pipe and
 * never end.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tandem::testing {
namespace {

// Runs in the forked child once standard error is the parent's pipe, so the message arrives in
// ChildResult::err with exit code 127. The reason is fetched first because a write may change
// errno.
[[noreturn]] void ChildFails(const char* step) {
  const char* reason = std::strerror(errno);
  [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, step, std::strlen(step));
  n = ::write(STDERR_FILENO, ": ", 2);
  n = ::write(STDERR_FILENO, reason, std::strlen(reason));
  n = ::write(STDERR_FILENO, "\n", 1);
  ::_exit(127);
}

void PrepareChild(const ChildOptions& options, gid_t group) {
  if (!options.readOnlyMounts.empty()) {
    if (::unshare(CLONE_NEWNS) != 0) ChildFails("unshare");
    // Without private propagation the bind mounts below could spread back to the parent's
    // namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ChildFails("mount private");
    for (const std::string& path : options.readOnlyMounts) {
      if (::mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0) ChildFails("bind mount");
      // Linux ignores MS_RDONLY on the call that creates a bind mount, so read-only takes this
      // second call.
      if (::mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        ChildFails("read-only remount");
      }
    }
  }
  for (const auto& [name, value] : options.environment) {
    if (value.empty()) {
      ::unsetenv(name.c_str());
    } else {
      ::setenv(name.c_str(), value.c_str(), 1);
    }
  }
  if (options.user) {
    // The user goes last: once root is given up, the groups can no longer be changed, nor the
    // mounts above made.
    if (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(*options.user) != 0) ChildFails("setuid");
  }
}

}  // namespace

ChildResult RunChild(const std::string& program, const std::vector<std::string>& arguments,
                     const ChildOptions& options) {
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  // Without a passwd entry the uid's number serves as the group.
  gid_t group = options.user ? *options.user : 0;
  if (options.user) {
    if (const passwd* entry = ::getpwuid(*options.user)) group = entry->pw_gid;
  }

  pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, STDIN_FILENO);
    PrepareChild(options, group);
    ::execv(program.c_str(), argv.data());
    ChildFails("exec");
  }
  ::close(out[1]);
  ::close(err[1]);

  ChildResult result;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A hang-up sets revents too, so the read below gets to see the end of the stream.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        // poll skips negative descriptors, so the other pipe can go on alone.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

uid_t UnprivilegedUser() {
  const passwd* entry = ::getpwnam("nobody");
  return entry != nullptr ? entry->pw_uid : 65534;
}

}  // namespace tandem::testing
