/*
 * Delivers lines of text over a line that may go down, holding them for a limited time and number.
 * Activate, Send, Serve and Deactivate first take in what the driver reports, then try to flush
 * what waits. Order is kept throughout: the activation goes first, then the held lines from the
 * oldest, then a new line. Serve also ages the held lines and tells the users in GAB about long
 * outages. Counts of dropped lines and of those sent from the hold build up until ShowAccount
 * prints and clears them.
 */
#include "link/line_delivery.h"

#include <charconv>
#include <string>

#include "base/message_types.h"
#include "conference/post.h"
#include "link/command_line.h"
#include "platform/line/fossil_calls.h"
#include "platform/line/fossil_driver.h"
#include "platform/system/clock.h"
#include "platform/system/environment.h"
#include "platform/system/run_time_error.h"
#include "platform/terminal/console.h"

namespace tandem {
namespace {

constexpr std::string_view kLineTag = "Line";
constexpr std::string_view kHeldTag = "Hold";
constexpr std::string_view kDroppedTag = "Drop";
constexpr std::uint32_t kActivationPauseMs = 100;

// The whole text must be a number from 1 up to the 32-bit limit. "12x" is refused because reading
// stops before the end; an empty text, "0" and 4294967296 are refused too.
std::optional<std::uint32_t> Positive(std::string_view text) {
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value == 0) return std::nullopt;
  return value;
}

std::uint64_t Now() { return platform::TheClock().Milliseconds(); }

// "1 line" or "12 lines".
std::string Lines(std::uint32_t n) { return std::to_string(n) + (n == 1 ? " line" : " lines"); }

}  // namespace

// "100/120" gives 100 lines and 120 seconds. Holding nothing is written as a plain "0"; "0/5",
// "100" and "1/2/3" are all refused.
std::optional<HoldBound> ParseHoldBound(std::string_view text) {
  if (text == "0") return HoldBound{0, 0};
  std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::optional<std::uint32_t> lines = Positive(text.substr(0, slash));
  std::optional<std::uint32_t> seconds = Positive(text.substr(slash + 1));
  if (!lines || !seconds) return std::nullopt;
  return HoldBound{*lines, *seconds};
}

// An unset or empty variable means the default, but a value that cannot be read ends the program
// instead of being replaced silently.
HoldBound HoldBoundOrEnd() {
  std::optional<std::string> value = platform::TheEnvironment().Get(std::string(kHoldVariable));
  if (!value || value->empty()) return kDefaultHoldBound;
  if (std::optional<HoldBound> bound = ParseHoldBound(*value)) return *bound;
  platform::TheConsole().WriteErrorLine(std::string(kHoldVariable) + "=" + *value +
                                        ": give 0 (hold nothing) or LINES/SECONDS, such as 100/120");
  EndProgram(kCommandLineErrorExitCode);
}

void LineDelivery::Activate(const Text& line) {
  // Stored before anything is sent: if the line is down or sending fails, the text stays here and
  // a later Flush tries again.
  activation_ = line;
  TakeChanges();
  if (FossilLineUp(values_.comPort)) {
    Flush();
  } else {
    window_.ShowLine(Text("The line is not up yet; the link is announced when it comes up."), kLineTag);
  }
}

void LineDelivery::Send(const Text& line, std::string_view tag) {
  TakeChanges();
  Flush();
  // Nothing may overtake the activation or what is held.
  if (!activation_ && held_.empty() && SendWhole(values_.comPort, config_.SendDelay, line)) {
    sent_.ShowSent(values_.comPort, line, tag);
    report_.Count(platform::Measure::kLinesOut);
    return;
  }
  // Also keeps Hold from being called with a bound of zero, where it would remove the front of an
  // empty queue.
  if (bound_.lines == 0) {
    window_.ShowLine(line, kDroppedTag);
    report_.Count(platform::Measure::kLinesDropped);
    return;
  }
  Hold(line);
  window_.ShowLine(line, kHeldTag);
  report_.Count(platform::Measure::kLinesHeld);
}

// The order matters. Flushing comes before ageing, so an old line still goes out if the line has
// just come back. Announcing comes last, so it sees lines dropped in this same call.
void LineDelivery::Serve(const LinkView& gab) {
  TakeChanges();
  Flush();
  DropAged();
  Announce(gab);
}

void LineDelivery::Deactivate(const Text& line) {
  TakeChanges();
  Flush();
  // The closing line may not overtake waiting text either; if something is still waiting, it is
  // shown as dropped.
  if (!activation_ && held_.empty() && FossilLineUp(values_.comPort)) {
    FossilSendString(values_.comPort, Text("\r"), 0);
    const bool sent = sent_.SendLine(values_.comPort, config_.SendDelay, line, "Sent");
    report_.Count(sent ? platform::Measure::kLinesOut : platform::Measure::kLinesDropped);
  } else {
    window_.ShowLine(line, kDroppedTag);
    report_.Count(platform::Measure::kLinesDropped);
  }
  // What is left can no longer be sent. With three lines held and the line down, the report counts
  // four drops, the closing line included, while the account adds three.
  for (std::size_t i = 0; i < held_.size(); ++i) report_.Count(platform::Measure::kLinesDropped);
  dropped_ += static_cast<std::uint32_t>(held_.size());
  held_.clear();
  ShowAccount();
}

void LineDelivery::TakeChanges() {
  platform::FossilDriver& fossil = platform::TheFossil();
  // A connect script's exchange, never posted into GAB.
  for (std::string line; fossil.TakeShownLine(line);) window_.ShowLine(Text(line), "Chat");
  // Several changes may have gathered since the last call; they are handled one by one in the
  // driver's order until none is left.
  for (platform::LineChange change; (change = fossil.TakeLineChange()) != platform::LineChange::kNone;) {
    changed_ = true;
    if (change == platform::LineChange::kWentDown) {
      if (onWentDown_) onWentDown_();
      if (FossilLineState(values_.comPort).kind == platform::LineState::Kind::kAwaitingCaller) {
        window_.ShowLine(Text("The line is down; waiting for a caller."), kLineTag, platform::Priority::kWarning);
      } else {
        window_.ShowLine(Text("The line is down; trying to get it back."), kLineTag, platform::Priority::kWarning);
      }
      // Before the line first came up nothing was lost: no outage.
      if (activated_ && !downSince_) downSince_ = Now();
      continue;
    }
    if (onCameBack_) onCameBack_();
    window_.ShowLine(Text("The line is back."), kLineTag, platform::Priority::kNotice);
    downSince_.reset();
    // The return is owed to the users only if they were told of the outage, so a short one passes
    // without any post.
    if (toldDown_) owedBack_ = true;
    toldDown_ = false;
  }
  // When the next try to get it back is due, and why it waits.
  for (std::string notice; fossil.TakeLineNotice(notice);) window_.ShowLine(Text(notice), kLineTag);
}

// Does nothing while the line is down, so the counts wait too and are shown once it is up and the
// hold is empty.
void LineDelivery::Flush() {
  const std::uint8_t port = values_.comPort;
  if (!activation_ && held_.empty() && dropped_ == 0) return;
  if (!FossilLineUp(port)) return;
  if (activation_) {
    FossilSendString(port, Text("\r"), 0);
    platform::TheClock().Pause(kActivationPauseMs);
    // On failure the activation stays set, and returning here keeps held lines from going out
    // ahead of it.
    if (!SendWhole(port, config_.SendDelay, *activation_)) return;
    sent_.ShowSent(port, *activation_, "Sent");
    report_.Count(platform::Measure::kLinesOut);
    activation_.reset();
    activated_ = true;
  }
  // A line leaves the queue only after it was sent whole; the first failure stops the loop with
  // that line still in front.
  while (!held_.empty() && SendWhole(port, config_.SendDelay, held_.front().line)) {
    held_.pop_front();
    ++sentFromHold_;
    report_.Count(platform::Measure::kLinesOut);
  }
  if (held_.empty()) ShowAccount();
}

void LineDelivery::Hold(const Text& line) {
  // Aged lines go first, so that a fresh line is not pushed out while expired ones take up room.
  DropAged();
  // The newest lines are kept: the oldest one makes room.
  if (held_.size() >= bound_.lines) {
    held_.pop_front();
    ++dropped_;
    report_.Count(platform::Measure::kLinesDropped);
  }
  held_.push_back({line, Now()});
}

void LineDelivery::DropAged() {
  if (held_.empty()) return;
  const std::uint64_t now = Now();
  // Widened to 64 bits before multiplying, since a large number of seconds would overflow 32 bits.
  // With 120 seconds the limit is 120000 ms, and a line of exactly that age is still kept.
  const std::uint64_t oldest = std::uint64_t{bound_.seconds} * 1000;
  // Lines are added at the back with the current time, so the front is the oldest and the loop can
  // stop at the first one young enough.
  while (!held_.empty() && now - held_.front().at > oldest) {
    held_.pop_front();
    ++dropped_;
    report_.Count(platform::Measure::kLinesDropped);
  }
}

std::uint64_t LineDelivery::LongOutageMs() const {
  // With nothing held, an outage is long after the default's time.
  return std::uint64_t{bound_.lines == 0 ? kDefaultHoldBound.seconds : bound_.seconds} * 1000;
}

void LineDelivery::Announce(const LinkView& gab) {
  std::optional<Text> said;
  // Long: older than holding keeps, or lines already dropped.
  if (downSince_ && !toldDown_ && (Now() - *downSince_ > LongOutageMs() || dropped_ > 0)) {
    // Makes the outage post appear once per outage; TakeChanges later turns this flag into the
    // owed "is back" post.
    toldDown_ = true;
    said = Text("[The link to ") + values_.linkedBbsName + " is down; Tandem is trying to get it back.]";
  } else if (owedBack_) {
    owedBack_ = false;
    said = Text("[The link to ") + values_.linkedBbsName + " is back.]";
  }
  if (!said) return;
  // Posted as the link's talk, the way a line from the far side is.
  if (config_.ShowBbsName != 0) {
    PostToAll(gab, MessageType::kLinkedLine, values_.linkedBbsName, *said);
  } else {
    PostToAll(gab, MessageType::kAction9, Text(), *said);
  }
  window_.ShowLine(*said, "Brod");
}

void LineDelivery::ShowAccount() {
  if (sentFromHold_ > 0)
    window_.ShowLine(Text(Lines(sentFromHold_) + " held while the line was down " +
                          (sentFromHold_ == 1 ? "was" : "were") + " sent."),
                     kLineTag);
  if (dropped_ > 0) window_.ShowLine(Text(Lines(dropped_) + " dropped."), kLineTag);
  // Cleared after showing, so the next account does not count the same lines again.
  sentFromHold_ = 0;
  dropped_ = 0;
}

}  // namespace tandem
