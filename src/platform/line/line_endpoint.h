// One way of reaching a line: opening it at start, and getting it back after
// it was lost without holding up the single thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/line/fossil_driver.h"

#include <sys/types.h>
#include <unistd.h>

#include "platform/line/fossil_driver.h"
#include "platform/line/liveness.h"

namespace tandem::platform {

class LineEndpoint {
 public:
  enum class Progress { kPending, kOpen, kFailed };

  // What Open gives for a line that is ready but waits for a caller.
  static constexpr int kAwaitingCaller = -2;

  virtual ~LineEndpoint() = default;
  // Opens the line, waiting for the outcome. Gives the descriptor (in
  // non-blocking mode), kAwaitingCaller, or -1 with the system's reason.
  virtual int Open(std::string& reason) = 0;
  // A line that answers callers is down until one comes, and is looked at
  // each time it is served (ContinueReopen), not on the retry schedule. A
  // line whose Open gives kAwaitingCaller otherwise is looked at the same
  // way until the retry schedule's next try.
  virtual bool AnswersCallers() const { return false; }
  // Starts a new try to get the line back, giving up a try still under way.
  // On kOpen, `fd` is the line's new descriptor.
  virtual Progress BeginReopen(int& fd) = 0;
  // Carries the try on without waiting.
  virtual Progress ContinueReopen(int& fd) = 0;
  // Writes like write(2), but never raises SIGPIPE.
  virtual ssize_t Write(int fd, const void* bytes, std::size_t count) = 0;
  // Reads like read(2); a line that speaks a protocol gives only its text.
  virtual ssize_t Read(int fd, void* bytes, std::size_t count);
  // Closes the descriptor, undoing what the line took on it.
  virtual void Close(int fd);
  // The bytes `text` goes out as on the wire, below the line's layers of
  // text (a character set): how a secret is found there.
  virtual std::string OnTheWire(std::string_view text) const { return std::string(text); }
  // The oldest line the line's own plumbing has to show (a connect
  // script's exchange); false when there is none.
  virtual bool TakeShownLine(std::string&) { return false; }
  // The oldest notice of the line's own (callers); false when there is none.
  virtual bool TakeNotice(LineNotice&) { return false; }
  // Lines waiting in the line's own queue.
  virtual std::size_t QueuedLines() const { return 0; }
  // While the line is down: a descriptor that becomes readable when trying
  // again would get somewhere now (a caller waits, a connect script's
  // connection has bytes), so a wait can wake for it; -1 when none.
  virtual int DownDescriptor() const { return -1; }
  // Whether the far side tells what became of each line sent, and the
  // oldest delivery it told (see FossilDriver).
  virtual bool ConfirmsDelivery() const { return false; }
  virtual bool TakeDelivery(LineDelivery&) { return false; }
  // How soon a silent far side must be found; a line over a network
  // watches each connection it makes or takes so. Given before Open.
  virtual void KeepWatch(const Liveness&) {}
  // Whether the far side refused the last connection for now (a ban, a
  // throttle, a connect script failing the same way twice), with why;
  // taken once.
  virtual bool TakeRefusal(std::string&) { return false; }
};

inline ssize_t LineEndpoint::Read(int fd, void* bytes, std::size_t count) { return read(fd, bytes, count); }
inline void LineEndpoint::Close(int fd) { close(fd); }

}  // namespace tandem::platform
