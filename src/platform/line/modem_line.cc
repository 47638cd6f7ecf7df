#include "platform/line/modem_line.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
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
// A try under way (a connection, a handshake, a connect script) is looked at
// this often while the link is idle.
constexpr int kTryLookMs = 100;

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// The local time of day `ms` from now, as HH:MM:SS.
std::string LocalTimeIn(std::uint64_t ms) {
  DosDateTime now = TheClock().Now();
  std::uint64_t seconds = now.hour * 3600u + now.minute * 60u + now.second + (ms + 999) / 1000;
  char text[16];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", static_cast<unsigned>(seconds / 3600 % 24),
                static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60));
  return text;
}

}  // namespace

ModemLine::ModemLine(std::unique_ptr<LineEndpoint> endpoint, RetryDelays delays)
    : endpoint_(std::move(endpoint)),
      random_(std::random_device{}()),
      schedule_(delays, [this] { return std::uniform_real_distribution<double>(0.0, 1.0)(random_); }) {}

ModemLine::~ModemLine() {
  if (fd_ >= 0) endpoint_->Close(fd_);
  FlushLineTrace();
}

bool ModemLine::Open(std::string& reason) {
  fd_ = endpoint_->Open(reason);
  if (fd_ == LineEndpoint::kAwaitingCaller) {
    fd_ = -1;
    AwaitCaller();
    return true;
  }
  if (fd_ >= 0) schedule_.CameUp(TheClock().Milliseconds());
  return fd_ >= 0;
}

void ModemLine::AwaitCaller() {
  reopening_ = true;
  downSince_ = TheClock().Milliseconds();
  nextAttempt_ = UINT64_MAX;
  tryDeadline_ = endpoint_->AnswersCallers() ? UINT64_MAX : TheClock().Milliseconds() + kTryLimitMs;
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
  ++taken_;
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
  const std::optional<std::uint64_t> next = NextTryAt();
  state.nextTryMs = next ? *next : TheClock().Milliseconds();
  return state;
}

LineChange ModemLine::TakeChange() {
  // A change is told once the bytes that came before it have been taken, so
  // the taker can end what it assembled from them at the change.
  if (changes_.empty() || changes_.front().after > taken_) return LineChange::kNone;
  LineChange change = changes_.front().change;
  changes_.pop_front();
  return change;
}

bool ModemLine::Fill(bool wait) {
  short trouble = 0;
  while (fd_ >= 0) {
    ssize_t got = endpoint_->Read(fd_, buffer_.data(), buffer_.size());
    if (got > 0) {
      head_ = 0;
      tail_ = static_cast<std::size_t>(got);
      filled_ += tail_;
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
  FlushLineTrace();
  fd_ = -1;
  reopening_ = false;
  downSince_ = TheClock().Milliseconds();
  Note(LineChange::kWentDown);
  if (endpoint_->AnswersCallers()) {
    AwaitCaller();
    return;
  }
  std::uint64_t now = TheClock().Milliseconds();
  if (!WaitIfRefused(now)) nextAttempt_ = now + schedule_.WentDown(now);
}

void ModemLine::TryToComeBack() {
  if (fd_ >= 0) return;
  std::uint64_t now = TheClock().Milliseconds();
  LineEndpoint::Progress progress;
  int fd = -1;
  if (reopening_ && now >= tryDeadline_) {
    reopening_ = false;
    TryFailed(now);
    return;
  }
  if (reopening_) {
    progress = endpoint_->ContinueReopen(fd);
  } else if (now >= nextAttempt_) {
    ++attempts_;
    tryDeadline_ = now + kTryLimitMs;
    progress = endpoint_->BeginReopen(fd);
  } else {
    return;
  }
  reopening_ = progress == LineEndpoint::Progress::kPending;
  if (progress == LineEndpoint::Progress::kFailed) TryFailed(now);
  if (progress != LineEndpoint::Progress::kOpen) return;
  fd_ = fd;
  schedule_.CameUp(now);
  Note(LineChange::kCameBack);
}

void ModemLine::TryFailed(std::uint64_t now) {
  if (endpoint_->AnswersCallers()) {
    AwaitCaller();
    return;
  }
  if (WaitIfRefused(now)) return;
  nextAttempt_ = now + schedule_.Failed();
  notices_.push_back("No line yet; next try at " + LocalTimeIn(nextAttempt_ - now) + ".");
}

bool ModemLine::WaitIfRefused(std::uint64_t now) {
  std::string refusal;
  if (!endpoint_->TakeRefusal(refusal)) return false;
  nextAttempt_ = now + schedule_.Refused();
  notices_.push_back(refusal + "; waiting the longest, next try at " + LocalTimeIn(nextAttempt_ - now) + ".");
  return true;
}

std::optional<std::uint64_t> ModemLine::NextTryAt() const {
  if (fd_ >= 0 || reopening_ || endpoint_->AnswersCallers()) return std::nullopt;
  return nextAttempt_;
}

int ModemLine::WorkDueInMs() const {
  if (fd_ >= 0 || endpoint_->AnswersCallers()) return -1;
  if (reopening_) return kTryLookMs;
  std::uint64_t now = TheClock().Milliseconds();
  return nextAttempt_ <= now ? 0 : static_cast<int>(std::min<std::uint64_t>(nextAttempt_ - now, INT32_MAX));
}

bool ModemLine::TakeNotice(std::string& notice) {
  if (notices_.empty()) return false;
  notice = std::move(notices_.front());
  notices_.pop_front();
  return true;
}

// Every change is kept until taken, so each one is shown; at most one down
// and one back come for each try.
void ModemLine::Note(LineChange change) { changes_.push_back({change, filled_}); }

}  // namespace tandem::platform
