#include "platform/line/modem_line.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <unistd.h>

#include "platform/line/line_trace.h"
#include "platform/system/clock.h"
#include "platform/system/signals.h"

namespace tandem::platform {
namespace {

constexpr short kTrouble = POLLERR | POLLHUP | POLLNVAL;
// While a send waits for a line that takes nothing, a requested end (SIGTERM,
// SIGHUP, the sysop's ESC) is looked for this often.
constexpr int kEndCheckMs = 100;

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

}  // namespace

ModemLine::~ModemLine() {
  if (fd_ >= 0) endpoint_->Close(fd_);
}

bool ModemLine::Open(std::string& reason) {
  fd_ = endpoint_->Open(reason);
  if (fd_ == LineEndpoint::kAwaitingCaller) {
    fd_ = -1;
    AwaitCaller();
    return true;
  }
  return fd_ >= 0;
}

void ModemLine::AwaitCaller() {
  reopening_ = true;
  downSince_ = TheClock().Milliseconds();
  nextAttempt_ = endpoint_->AnswersCallers() ? UINT64_MAX : TheClock().Milliseconds() + kRetryIntervalMs;
}

bool ModemLine::CharReady() {
  if (Buffered()) return true;
  TryToComeBack();
  return Fill(false);
}

std::uint8_t ModemLine::Receive() {
  if (!Buffered()) {
    TryToComeBack();
    if (!Fill(true)) return 0;
  }
  return buffer_[head_++];
}

void ModemLine::Send(std::uint8_t byte) {
  if (!held_) {
    Write(&byte, 1);
    return;
  }
  if (pendingCount_ == pending_.size()) {
    Write(pending_.data(), pendingCount_);
    pendingCount_ = 0;
  }
  pending_[pendingCount_++] = byte;
}

void ModemLine::Send(std::string_view bytes) {
  if (!held_) {
    Write(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return;
  }
  while (!bytes.empty()) {
    if (pendingCount_ == pending_.size()) {
      Write(pending_.data(), pendingCount_);
      pendingCount_ = 0;
    }
    const std::size_t n = std::min(bytes.size(), pending_.size() - pendingCount_);
    std::memcpy(pending_.data() + pendingCount_, bytes.data(), n);
    pendingCount_ += n;
    bytes.remove_prefix(n);
  }
}

void ModemLine::Release() {
  held_ = false;
  Write(pending_.data(), pendingCount_);
  pendingCount_ = 0;
}

void ModemLine::Write(const std::uint8_t* bytes, std::size_t count) {
  if (count == 0) return;
  TryToComeBack();
  short trouble = 0;
  std::size_t done = 0;
  while (fd_ >= 0 && done < count) {
    ssize_t written = endpoint_->Write(fd_, bytes + done, count - done);
    TraceLine(TraceDirection::kOut, bytes + done, written);
    if (written > 0) {
      done += static_cast<std::size_t>(written);
      trouble = 0;
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if ((written == 0 || WouldBlock(errno)) && trouble == 0) {
      // A requested end does not wait for the line: the rest is dropped.
      if (EndAskedWhileWaiting()) return;
      trouble = WaitFor(POLLOUT, kEndCheckMs) & kTrouble;
      continue;
    }
    GoDown();
  }
}

LineState ModemLine::State() const {
  LineState state;
  state.queuedLines = endpoint_->QueuedLines();
  if (Up()) return state;
  state.downSinceMs = downSince_;
  if (endpoint_->AnswersCallers()) {
    state.kind = LineState::Kind::kAwaitingCaller;
    return state;
  }
  state.kind = LineState::Kind::kDown;
  // A try under way is the next one until it ends.
  state.nextTryMs = reopening_ ? TheClock().Milliseconds() : nextAttempt_;
  return state;
}

LineChange ModemLine::TakeChange() {
  if (changes_.empty()) return LineChange::kNone;
  LineChange change = changes_.front();
  changes_.pop_front();
  return change;
}

bool ModemLine::Fill(bool wait) {
  short trouble = 0;
  while (fd_ >= 0) {
    ssize_t got = endpoint_->Read(fd_, buffer_.data(), buffer_.size());
    TraceLine(TraceDirection::kIn, buffer_.data(), got);
    if (got > 0) {
      head_ = 0;
      tail_ = static_cast<std::size_t>(got);
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && WouldBlock(errno) && trouble == 0) {
      if (!wait) return false;
      trouble = WaitFor(POLLIN) & kTrouble;
      continue;
    }
    // End of file, an error, or a line that reports trouble and still has
    // nothing to read.
    GoDown();
  }
  return false;
}

short ModemLine::WaitFor(short events, int timeoutMs) {
  pollfd wait{fd_, events, 0};
  int ready;
  while ((ready = poll(&wait, 1, timeoutMs)) < 0)
    if (errno != EINTR) return POLLERR;
  return ready == 0 ? 0 : wait.revents;
}

void ModemLine::GoDown() {
  endpoint_->Close(fd_);
  fd_ = -1;
  reopening_ = false;
  downSince_ = TheClock().Milliseconds();
  nextAttempt_ = downSince_ + kFirstRetryMs;
  if (endpoint_->AnswersCallers()) AwaitCaller();
  Note(LineChange::kWentDown);
}

void ModemLine::TryToComeBack() {
  if (fd_ >= 0) return;
  std::uint64_t now = TheClock().Milliseconds();
  LineEndpoint::Progress progress;
  int fd = -1;
  if (now >= nextAttempt_) {
    ++attempts_;
    nextAttempt_ = now + kRetryIntervalMs;
    progress = endpoint_->BeginReopen(fd);
  } else if (reopening_) {
    progress = endpoint_->ContinueReopen(fd);
  } else {
    return;
  }
  reopening_ = progress == LineEndpoint::Progress::kPending;
  if (progress != LineEndpoint::Progress::kOpen) return;
  fd_ = fd;
  Note(LineChange::kCameBack);
}

// Every change is kept until taken, so each one is shown; at most one down
// and one back come every 5 s.
void ModemLine::Note(LineChange change) { changes_.push_back(change); }

}  // namespace tandem::platform
