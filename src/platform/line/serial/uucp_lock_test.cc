#include "platform/line/serial/uucp_lock.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "support/child_process.h"
#include "support/scratch_dir.h"

namespace tandem::platform {
namespace {

// What Take says in a child that runs as `user`: "taken", or its reason.
std::string TakenAs(uid_t user, const std::string& directory, const std::string& device) {
  int out[2];
  if (pipe(out) != 0) return "no pipe";
  pid_t child = fork();
  if (child == 0) {
    close(out[0]);
    if (setgid(user) != 0 || setuid(user) != 0) _exit(2);
    UucpLock lock(directory, device);
    std::string reason;
    const std::string said = lock.Take(reason) ? "taken" : reason;
    lock.Release();
    (void)!write(out[1], said.data(), said.size());
    _exit(0);
  }
  close(out[1]);
  std::string said;
  char bytes[256];
  for (ssize_t got; (got = read(out[0], bytes, sizeof bytes)) > 0;) said.append(bytes, static_cast<std::size_t>(got));
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child could not become the user";
  return said;
}

// A lock of a live process of another user is live, though the signal that
// asks whether it runs is refused (EPERM): it is never taken for stale.
TEST(UucpLock, ALiveLockOfAnotherUsersProcessIsInUse) {
  if (geteuid() != 0) GTEST_SKIP() << "becoming another user needs root";
  testing::ScratchDir locks;
  // Open to the other user, so that a lock taken for stale could be removed.
  ASSERT_EQ(chmod(locks.Path().c_str(), 0777), 0);
  const std::string name = LockName("/dev/ttyS9");
  locks.Write(name, LockFileBytes(getpid()));
  EXPECT_EQ(TakenAs(testing::UnprivilegedUser(), locks.Path(), "/dev/ttyS9"), "in use by PID " + std::to_string(getpid()));
  EXPECT_EQ(testing::ReadFileBytes(locks / name), LockFileBytes(getpid())) << "the lock stays";
  // The same user's own lock of a process that has gone is stale.
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  locks.Write(name, LockFileBytes(gone));
  EXPECT_EQ(TakenAs(testing::UnprivilegedUser(), locks.Path(), "/dev/ttyS9"), "taken");
}

}  // namespace
}  // namespace tandem::platform
