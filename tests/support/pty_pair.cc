#include "support/pty_pair.h"

#include <climits>
#include <stdexcept>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "support/byte_stream.h"

namespace tandem::test {

PtyPair::PtyPair() {
  char name[PATH_MAX];
  if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
  // Programs a test starts must not inherit the pair: a child holding the
  // master would keep the line up after the test hangs it up.
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
  slavePath_ = name;
}

PtyPair::~PtyPair() {
  HangUp();
  close(slave_);
}

termios PtyPair::Settings() const {
  termios settings{};
  tcgetattr(slave_, &settings);
  return settings;
}

void PtyPair::SetSettings(const termios& settings) { tcsetattr(slave_, TCSANOW, &settings); }

std::size_t PtyPair::Waiting() const {
  int count = 0;
  if (ioctl(slave_, FIONREAD, &count) != 0) return 0;
  return static_cast<std::size_t>(count);
}

bool PtyPair::WaitUntilWaiting(std::size_t count) const {
  return Eventually([&] { return Waiting() >= count; });
}

void PtyPair::Write(std::string_view bytes) { WriteAll(master_, bytes); }

std::string PtyPair::Read(std::size_t count) { return ReadExactly(master_, count); }

void PtyPair::HangUp() {
  if (master_ >= 0) close(master_);
  master_ = -1;
}

}  // namespace tandem::test
