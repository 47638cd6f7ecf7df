/*
 * Opens pseudo-terminal pairs, writes whole strings to a descriptor, and times what arrives on a
 * background thread. That thread records line ends, chunk times and text under one mutex, then
 * wakes the waiting calls, which test their condition under the same mutex. A time belongs to a
 * whole read, so carriage returns found in one read share it. Reset between runs makes line
 * numbers start at 0 again.
 */
#include "pty.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tandem::bench {

double SecondsBetween(TimePoint from, TimePoint to) { return std::chrono::duration<double>(to - from).count(); }

PtyPair::PtyPair(bool raw) {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  // The slave stays locked until unlockpt, so both calls must come before it is opened below.
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
    throw std::runtime_error(std::string("no pseudo-terminal: ") + std::strerror(errno));
  slavePath_ = ::ptsname(master_);
  slave_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) throw std::runtime_error("cannot open " + slavePath_);
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  ::ioctl(master_, TIOCSWINSZ, &size);
  // In the usual modes the terminal would echo what the master writes and hand the slave newlines
  // in place of carriage returns.
  if (raw) {
    termios settings{};
    ::tcgetattr(slave_, &settings);
    ::cfmakeraw(&settings);
    ::tcsetattr(slave_, TCSANOW, &settings);
  }
}

PtyPair::~PtyPair() {
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
}

void WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A write may take only part: if 60 of 100 bytes go, the next call starts at byte 60 with 40
    // left.
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd wait{fd, POLLOUT, 0};
      ::poll(&wait, 1, 100);
      continue;
    }
    if (n <= 0) throw std::runtime_error(std::string("write: ") + std::strerror(errno));
    done += static_cast<std::size_t>(n);
  }
}

// The thread starts last because thread_ is declared last; Run uses the mutex and buffers, which
// must be constructed by then.
LineReader::LineReader(int fd, bool keepText) : fd_(fd), keepText_(keepText), thread_([this] { Run(); }) {}

LineReader::~LineReader() {
  {
    // The lock ends before the join, since Run needs the mutex to see stop_ and would otherwise
    // never finish.
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  thread_.join();
}

void LineReader::Run() {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) return;
    }
    pollfd wait{fd_, POLLIN, 0};
    // The 20 ms limit lets a quiet line still notice stop_ soon.
    if (::poll(&wait, 1, 20) <= 0) continue;
    ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    // Taken before the lock, so waiting for the mutex does not delay the recorded time.
    const TimePoint now = Clock::now();
    if (n <= 0) {
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      // The other end is gone for now (EIO): look again a little later.
      ::usleep(5000);
      continue;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Without kept text, chunkTimes_ holds one entry, the latest read's time.
    if (keepText_) {
      chunkTimes_.push_back(now);
      text_.append(buffer.data(), static_cast<std::size_t>(n));
    } else if (chunkTimes_.empty()) {
      chunkTimes_.push_back(now);
    } else {
      chunkTimes_.back() = now;
    }
    for (ssize_t i = 0; i < n; ++i)
      if (buffer[i] == '\r') lineEnds_.push_back(now);
    arrived_.notify_all();
  }
}

std::size_t LineReader::Lines() {
  std::lock_guard<std::mutex> lock(mutex_);
  return lineEnds_.size();
}

bool LineReader::WaitForLines(std::size_t n, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Lines count from the last Reset, and those already there satisfy the wait at once.
  return arrived_.wait_for(lock, limit, [&] { return lineEnds_.size() >= n; });
}

bool LineReader::WaitForText(const std::string& text, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  return arrived_.wait_for(lock, limit, [&] { return text_.find(text) != std::string::npos; });
}

std::optional<TimePoint> LineReader::FirstByteAfter(TimePoint since, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  std::optional<TimePoint> found;
  // The test itself stores the time it finds, so running out of time leaves the result empty.
  arrived_.wait_for(lock, limit, [&] {
    for (TimePoint t : chunkTimes_) {
      if (t >= since) {
        found = t;
        return true;
      }
    }
    return false;
  });
  return found;
}

TimePoint LineReader::LineEnd(std::size_t n) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Throws std::out_of_range for a line that has not ended yet; wait for n + 1 lines first.
  return lineEnds_.at(n);
}

std::string LineReader::Text() {
  std::lock_guard<std::mutex> lock(mutex_);
  return text_;
}

void LineReader::Reset() {
  // Bytes not yet read from the descriptor are not dropped and count after the reset.
  std::lock_guard<std::mutex> lock(mutex_);
  lineEnds_.clear();
  chunkTimes_.clear();
  text_.clear();
}

}  // namespace tandem::bench
