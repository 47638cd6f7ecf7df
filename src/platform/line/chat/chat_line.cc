#include "platform/line/chat/chat_line.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>

#include "platform/line/open_wait.h"
#include "platform/system/clock.h"

namespace tandem::platform {
namespace {

// How long one send of the script waits for room on the line.
constexpr int kSendWaitMs = 1000;
// Pieces of 512 bytes read a turn while a script runs: less than the
// script keeps for matching, so nothing read is dropped before it is matched.
constexpr int kPiecesATurn = 64;

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

}  // namespace

ChatLine::~ChatLine() {
  if (fd_ >= 0) inner_->Close(fd_);
}

int ChatLine::Open(std::string& reason) {
  int fd = inner_->Open(reason);
  if (fd < 0) return fd;
  Begin(fd);
  return kAwaitingCaller;
}

LineEndpoint::Progress ChatLine::BeginReopen(int& fd) {
  if (run_) GiveUp();
  Progress progress = inner_->BeginReopen(fd);
  if (progress != Progress::kOpen) return progress;
  Begin(fd);
  return Run(fd);
}

LineEndpoint::Progress ChatLine::ContinueReopen(int& fd) {
  if (run_) return Run(fd);
  Progress progress = inner_->ContinueReopen(fd);
  if (progress != Progress::kOpen) return progress;
  Begin(fd);
  return Run(fd);
}

LineEndpoint::Progress ChatLine::Begin(int fd) {
  fd_ = fd;
  run_.emplace(steps_, TheClock().Milliseconds());
  return Progress::kPending;
}

LineEndpoint::Progress ChatLine::Run(int& fd) {
  // What the line has, up to a bounded amount a turn (a far side that never
  // stops sending is read on at the next turn); the script then matches it
  // all, however it came in pieces.
  char bytes[512];
  bool hungUp = false;
  for (int piece = 0; piece < kPiecesATurn; ++piece) {
    ssize_t got = inner_->Read(fd_, bytes, sizeof bytes);
    if (got > 0) {
      run_->Received(std::string_view(bytes, static_cast<std::size_t>(got)));
      continue;
    }
    hungUp = !(got < 0 && WouldBlock(errno));
    break;
  }
  auto send = [&](std::string_view text) {
    while (!text.empty()) {
      ssize_t sent = inner_->Write(fd_, text.data(), text.size());
      if (sent > 0) {
        text.remove_prefix(static_cast<std::size_t>(sent));
        continue;
      }
      if (sent < 0 && !WouldBlock(errno)) return false;
      if (WaitWhileOpening(fd_, POLLOUT, kSendWaitMs) != OpenWait::kReady) return false;
    }
    return true;
  };
  // What came before a hang-up is heard first: a far side that answered the
  // script and hung up has linked, and its line ends after what it sent.
  ChatRun::State state = run_->Step(TheClock().Milliseconds(), send);
  if (hungUp && state == ChatRun::State::kRunning) {
    run_->Fail("the line hung up");
    state = ChatRun::State::kFailed;
  }
  for (std::string& line : run_->Shown()) shown_.push_back(std::move(line));
  run_->Shown().clear();
  if (state == ChatRun::State::kRunning) return Progress::kPending;
  if (state == ChatRun::State::kFailed) return GiveUp();
  rest_ = run_->TakeRest();
  run_.reset();
  lastFailure_.clear();
  fd = fd_;
  fd_ = -1;
  return Progress::kOpen;
}

LineEndpoint::Progress ChatLine::GiveUp() {
  if (run_) {
    for (std::string& line : run_->Shown()) shown_.push_back(std::move(line));
    const std::string& why = run_->Failure();
    // Callers of a line that answers them are each their own.
    if (!why.empty() && why == lastFailure_ && !inner_->AnswersCallers())
      refusal_ = "The connect script failed the same way twice (" + why + ")";
    lastFailure_ = why;
    run_.reset();
  }
  if (fd_ >= 0) inner_->Close(fd_);
  fd_ = -1;
  return inner_->AnswersCallers() ? Progress::kPending : Progress::kFailed;
}

std::vector<std::string> ChatLine::SecretsOf(const std::vector<ChatStep>& steps) {
  std::vector<std::string> secrets;
  for (const ChatStep& step : steps)
    if (step.op == ChatStep::Op::kSecret) secrets.push_back(step.text.substr(0, step.text.find_first_of("\r\n")));
  return secrets;
}

bool ChatLine::FillReady(int fd, std::size_t count, ssize_t& result) {
  const std::uint64_t now = TheClock().Milliseconds();
  if (!rest_.empty()) {
    mask_.Pass(rest_, now, ready_);
    rest_.clear();
    if (!ready_.empty()) return true;
  }
  std::string bytes(std::max<std::size_t>(count, 1), '\0');
  result = inner_->Read(fd, bytes.data(), bytes.size());
  const int error = errno;
  if (result > 0) {
    mask_.Pass(std::string_view(bytes.data(), static_cast<std::size_t>(result)), now, ready_);
  } else {
    // Nothing more came: what was held back goes once it has waited, and
    // at once when the line hung up.
    mask_.Release(now, ready_, result == 0 || !WouldBlock(error));
  }
  errno = error;
  if (ready_.empty()) {
    if (result > 0) {  // all of it held back for now
      result = -1;
      errno = EAGAIN;
    }
    return false;
  }
  return true;
}

ssize_t ChatLine::Read(int fd, void* bytes, std::size_t count) {
  if (mask_.Empty() && ready_.empty()) {
    if (rest_.empty()) return inner_->Read(fd, bytes, count);
    ready_.swap(rest_);
  }
  if (ready_.empty()) {
    ssize_t result = -1;
    if (!FillReady(fd, count, result)) return result;
  }
  std::size_t taken = std::min(count, ready_.size());
  std::memcpy(bytes, ready_.data(), taken);
  ready_.erase(0, taken);
  return static_cast<ssize_t>(taken);
}

void ChatLine::Close(int fd) {
  rest_.clear();
  ready_.clear();
  mask_.Reset();
  inner_->Close(fd);
}

bool ChatLine::TakeRefusal(std::string& reason) {
  if (inner_->TakeRefusal(reason)) return true;
  if (refusal_.empty()) return false;
  reason = std::move(refusal_);
  refusal_.clear();
  return true;
}

bool ChatLine::TakeShownLine(std::string& line) {
  if (shown_.empty()) return false;
  line = std::move(shown_.front());
  shown_.pop_front();
  return true;
}

}  // namespace tandem::platform
