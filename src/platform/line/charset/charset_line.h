// A line whose far side speaks another character set than GAB's code page
// 437 (a line name's ,utf8 or ,latin1): a layer over the kind's own line,
// above its protocol (telnet's commands are never converted) and below a
// connect script, which sees the text as GAB would. Read gives code page
// 437 text and never half a character; Write takes code page 437 text and
// sends whole characters of the far side's set. Each connection starts
// afresh.
#pragma once

#include <memory>
#include <string>

#include "platform/line/charset/charset.h"
#include "platform/line/line_endpoint.h"

namespace tandem::platform {

class CharsetLine : public LineEndpoint {
 public:
  CharsetLine(std::unique_ptr<LineEndpoint> inner, Charset charset) : inner_(std::move(inner)), text_(charset) {}

  int Open(std::string& reason) override;
  bool AnswersCallers() const override { return inner_->AnswersCallers(); }
  Progress BeginReopen(int& fd) override { return Fresh(inner_->BeginReopen(fd)); }
  Progress ContinueReopen(int& fd) override { return Fresh(inner_->ContinueReopen(fd)); }
  // Gives how many bytes of `bytes` went out. When the line took only a
  // part of a character's bytes, the character counts as written and the
  // rest of it goes out before anything else: at the next write, or read.
  ssize_t Write(int fd, const void* bytes, std::size_t count) override;
  ssize_t Read(int fd, void* bytes, std::size_t count) override;
  void Close(int fd) override;
  std::string OnTheWire(std::string_view text) const override;
  bool TakeShownLine(std::string& line) override { return inner_->TakeShownLine(line); }
  bool TakeNotice(LineNotice& notice) override { return inner_->TakeNotice(notice); }
  std::size_t QueuedLines() const override { return inner_->QueuedLines(); }
  int DownDescriptor() const override { return inner_->DownDescriptor(); }
  bool ConfirmsDelivery() const override { return inner_->ConfirmsDelivery(); }
  bool TakeDelivery(LineDelivery& delivery) override { return inner_->TakeDelivery(delivery); }
  void KeepWatch(const Liveness& liveness) override { inner_->KeepWatch(liveness); }
  bool TakeRefusal(std::string& reason) override { return inner_->TakeRefusal(reason); }

 private:
  // Forgets the last connection's state once a new one is open.
  Progress Fresh(Progress progress);
  void Forget();
  // Sends the rest of a character the line took a part of; false, with
  // errno, while some of it is still to go.
  bool SendRest(int fd);

  std::unique_ptr<LineEndpoint> inner_;
  FarText text_;
  std::string ready_;           // converted text not yet read
  std::string rest_;   // bytes of a character sent in part, still to go
};

// `line` as it speaks `charset`: itself for code page 437, else under a
// CharsetLine.
std::unique_ptr<LineEndpoint> InCharset(std::unique_ptr<LineEndpoint> line, Charset charset);

}  // namespace tandem::platform
