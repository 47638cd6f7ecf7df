// One serial line as the FOSSIL driver serves it: the receive buffer, sending
// that waits while the line's output is full, and the line going down and
// coming back.
//
// End of file, EIO, a reset or closed connection put the line down: nothing
// waits to be read, sent bytes are dropped, nothing blocks or spins. Later
// calls try to get the line back without waiting, on the retry schedule
// (retry_schedule.h) by the platform clock; a try still under way after a
// minute is given up. Each failed try leaves a notice saying when the next
// is due, naming the reason when the far side refused the link for now.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "platform/line/fossil_driver.h"
#include "platform/line/line_endpoint.h"
#include "platform/line/retry_schedule.h"

namespace tandem::platform {

// How long one try to get the line back may take.
inline constexpr std::uint64_t kTryLimitMs = 60000;

class ModemLine {
 public:
  explicit ModemLine(std::unique_ptr<LineEndpoint> endpoint, RetryDelays delays = {});
  // Closes the line and leaves its settings as they are.
  ~ModemLine();
  ModemLine(const ModemLine&) = delete;
  ModemLine& operator=(const ModemLine&) = delete;

  // Opens the line, waiting for the outcome; gives false with the reason.
  // A line that answers callers opens down, until the first one comes.
  bool Open(std::string& reason);
  // Whether a received byte waits: the buffer first, else one read of a
  // block without waiting.
  bool CharReady();
  // Whether bytes wait in the buffer, without reading.
  bool Buffered() const { return head_ < tail_; }
  // The next received byte, waiting for one while the line is up; 0 when
  // the line is down and nothing is buffered.
  std::uint8_t Receive();
  // Sends one byte, waiting while the line's output is full; dropped while
  // the line is down, and dropped instead of waiting once the end of the
  // program has been requested. While held, the byte is kept for the release.
  void Send(std::uint8_t byte);
  // The same for each byte in turn.
  void Send(std::string_view bytes);
  // Keeps sent bytes back until Release(), which sends them in one write
  // (a full buffer is sent on the way).
  void Hold() { held_ = true; }
  void Release();
  // The oldest change not yet taken, once the bytes received before it have
  // all been taken.
  LineChange TakeChange();
  // Whether the line is up (not down and being got back).
  bool Up() const { return fd_ >= 0; }
  // The open descriptor, -1 while down.
  int Descriptor() const { return fd_; }
  // The descriptor a wait wakes on: the open one, else the endpoint's while
  // the line is down (a caller coming); -1 when there is none.
  int WakeDescriptor() const { return fd_ >= 0 ? fd_ : endpoint_->DownDescriptor(); }
  // The oldest line the line's plumbing has to show; false when none.
  bool TakeShownLine(std::string& line) { return endpoint_->TakeShownLine(line); }
  // The oldest notice of the line's own (callers); false when none.
  bool TakeNotice(LineNotice& notice) { return endpoint_->TakeNotice(notice); }
  // Where the line stands now, with the next try as NextTryAt gives it.
  LineState State() const;
  bool ConfirmsDelivery() const { return endpoint_->ConfirmsDelivery(); }
  bool TakeDelivery(LineDelivery& delivery) { return endpoint_->TakeDelivery(delivery); }
  // Tries made so far to get the line back.
  std::uint32_t ReopenAttempts() const { return attempts_; }
  // When the next try is due, by the platform clock; nothing while the
  // line is up, while a try is under way, or while it waits for a caller.
  std::optional<std::uint64_t> NextTryAt() const;
  // How soon, in milliseconds, the line has work without input: the next
  // try, or a look at the try under way; -1 while up or waiting for a caller.
  int WorkDueInMs() const;
  // The oldest notice about the tries not yet taken.
  bool TakeNotice(std::string& notice);

 private:
  bool Fill(bool wait);
  // Writes the bytes as Send does one.
  void Write(const std::uint8_t* bytes, std::size_t count);
  // Waits until the line is ready for `events`, at most `timeoutMs` (for
  // ever when -1); gives the poll result bits, 0 when the time ran out.
  short WaitFor(short events, int timeoutMs = -1);
  void GoDown();
  // Down until a caller comes (or, for a line whose connect script runs,
  // until it has run), looked for each time the line is served.
  void AwaitCaller();
  void TryToComeBack();
  // A try came to nothing: the next is scheduled and said.
  void TryFailed(std::uint64_t now);
  // When the far side refused the link for now, the next try waits the
  // longest and a notice says why; false otherwise.
  bool WaitIfRefused(std::uint64_t now);
  void Note(LineChange change);

  std::unique_ptr<LineEndpoint> endpoint_;
  int fd_ = -1;
  std::array<std::uint8_t, 4096> buffer_{};
  std::size_t head_ = 0, tail_ = 0;
  bool held_ = false;
  std::array<std::uint8_t, 4096> pending_{};
  std::size_t pendingCount_ = 0;
  bool reopening_ = false;
  std::uint64_t nextAttempt_ = 0;
  std::uint64_t downSince_ = 0;
  std::uint64_t tryDeadline_ = 0;  // when the try under way is given up
  std::uint32_t attempts_ = 0;
  // A change, after the count of bytes received before it.
  struct Change {
    LineChange change;
    std::uint64_t after;
  };
  std::deque<Change> changes_;
  std::uint64_t filled_ = 0;  // bytes received into the buffer so far
  std::uint64_t taken_ = 0;   // of them, bytes taken
  std::minstd_rand random_;
  RetrySchedule schedule_;
  std::deque<std::string> notices_;
};

}  // namespace tandem::platform
