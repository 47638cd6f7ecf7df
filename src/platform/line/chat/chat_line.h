// A line with a connect script: every connection the inner line makes (or
// every caller it takes) runs the script before the line counts as up.
// The script runs without holding up the single thread: while it runs the
// line is not yet back, and a script that fails or times out is a line that
// did not come up (the retry schedule goes on). A script that fails the
// same way twice running is a refusal: the far side will not take the link
// as it is (a wrong password), and trying again soon would only lock the
// account. The script's secrets are masked in the line's trace.
#pragma once

#include <deque>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/line/chat/chat_script.h"
#include "platform/line/chat/secret_mask.h"
#include "platform/line/line_endpoint.h"
#include "platform/line/line_trace.h"

namespace tandem::platform {

class ChatLine : public LineEndpoint {
 public:
  ChatLine(std::unique_ptr<LineEndpoint> inner, std::vector<ChatStep> steps)
      : inner_(std::move(inner)), steps_(std::move(steps)), mask_(SecretsOf(steps_)) {
    std::vector<std::string> secrets = SecretsOf(steps_);
    for (std::string& secret : secrets) secret = inner_->OnTheWire(secret);
    MaskInTrace(secrets);
    for (std::string& secret : secrets) explicit_bzero(secret.data(), secret.size());
  }

  // Opens the inner line and starts the script: the line is up once the
  // script has run (kAwaitingCaller), or -1 with the reason.
  int Open(std::string& reason) override;
  bool AnswersCallers() const override { return inner_->AnswersCallers(); }
  Progress BeginReopen(int& fd) override;
  Progress ContinueReopen(int& fd) override;
  ssize_t Write(int fd, const void* bytes, std::size_t count) override { return inner_->Write(fd, bytes, count); }
  // What came after the script's last line is read first; the script's
  // secrets are masked in all of it.
  ssize_t Read(int fd, void* bytes, std::size_t count) override;
  void Close(int fd) override;
  std::string OnTheWire(std::string_view text) const override { return inner_->OnTheWire(text); }
  bool TakeShownLine(std::string& line) override;
  bool TakeNotice(LineNotice& notice) override { return inner_->TakeNotice(notice); }
  std::size_t QueuedLines() const override { return inner_->QueuedLines(); }
  // The script's connection while it runs, else the inner line's.
  int DownDescriptor() const override { return fd_ >= 0 ? fd_ : inner_->DownDescriptor(); }
  bool ConfirmsDelivery() const override { return inner_->ConfirmsDelivery(); }
  bool TakeDelivery(LineDelivery& delivery) override { return inner_->TakeDelivery(delivery); }
  void KeepWatch(const Liveness& liveness) override { inner_->KeepWatch(liveness); }
  bool TakeRefusal(std::string& reason) override;
  ~ChatLine() override;
  ChatLine(const ChatLine&) = delete;
  ChatLine& operator=(const ChatLine&) = delete;

 private:
  // Starts the script on a new connection; gives kPending.
  Progress Begin(int fd);
  // Carries the script on: kOpen with `fd` when it is done.
  Progress Run(int& fd);
  // Gives up the script's connection: kPending for a line that answers
  // callers (the next caller gets the script), else kFailed.
  Progress GiveUp();

  static std::vector<std::string> SecretsOf(const std::vector<ChatStep>& steps);
  // Fills ready_ from the rest of the script or the inner line; false, with
  // the inner line's answer in `result`, when nothing is ready.
  bool FillReady(int fd, std::size_t count, ssize_t& result);

  std::unique_ptr<LineEndpoint> inner_;
  std::vector<ChatStep> steps_;
  SecretMask mask_;
  std::string ready_;  // masked text not yet read
  std::optional<ChatRun> run_;
  int fd_ = -1;  // the connection the script runs on
  std::deque<std::string> shown_;
  std::string rest_;  // text that came with the script's end
  std::string lastFailure_;  // why the last run failed; empty after one that did not
  std::string refusal_;
};

}  // namespace tandem::platform
