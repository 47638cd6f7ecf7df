// The link's delivery to its line, whatever kind of line it is: each
// sentence whole or not at all; the activation line when the line first
// comes up; what GAB says while the line is down held (within a bound) and
// sent, in order, once it is back; GAB's users told of an outage longer
// than holding covers.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/link_config.h"
#include "base/run_time_values.h"
#include "base/text.h"
#include "conference/link_view.h"
#include "display/output_window.h"
#include "link/send_line.h"
#include "link/service_report.h"

namespace tandem {

// How much is held while the line is down: at most `lines` lines, none
// older than `seconds`. No lines: nothing is held, a line sent while the
// line is down is dropped.
struct HoldBound {
  std::uint32_t lines;
  std::uint32_t seconds;
  bool operator==(const HoldBound&) const = default;
};

inline constexpr std::string_view kHoldVariable = "TANDEM_HOLD";
inline constexpr HoldBound kDefaultHoldBound{100, 120};

// "0" (nothing held) or "LINES/SECONDS", both at least 1; nothing else.
std::optional<HoldBound> ParseHoldBound(std::string_view text);

// The bound TANDEM_HOLD sets (the default when it is not set); a malformed
// value ends the program with exit code 2 and a line on standard error.
HoldBound HoldBoundOrEnd();

class LineDelivery {
 public:
  // Shows what it sends, holds and drops in `window`.
  LineDelivery(OutputWindow& window, const LinkConfigRecord& config, const RunTimeValues& values, HoldBound bound,
               ServiceReport& report = ServiceReport::Unwatched())
      : window_(window), sent_(window), config_(config), values_(values), bound_(bound), report_(report) {}

  // The activation line, after a lone carriage return and 100 ms: now when
  // the line is up, else when it first comes up; never into a line that is
  // down.
  void Activate(const Text& line);
  // Sends the line whole under its tag. While the line is down it is held
  // (tag "Hold") for when the line is back, or dropped (tag "Drop") when
  // nothing is held.
  void Send(const Text& line, std::string_view tag);
  // Once a pass of the relay loop: the line's notices and changes, the held
  // lines sent when it is back or aged out while it is not, and GAB told
  // (through `gab`) when an outage outlasts holding and when it ends.
  void Serve(const LinkView& gab);
  // Leaving: a lone carriage return and the deactivation line while the
  // line is up (held lines first); what is still held is dropped and counted.
  void Deactivate(const Text& line);

  // Called each time the line goes down, before its notice is shown.
  void OnWentDown(std::function<void()> hook) { onWentDown_ = std::move(hook); }
  // Called each time the line comes back.
  void OnCameBack(std::function<void()> hook) { onCameBack_ = std::move(hook); }
  // Whether the line went down or came back since last asked.
  bool TakeChanged() { return std::exchange(changed_, false); }
  // How many lines are held now.
  std::size_t Held() const { return held_.size(); }
  // The lines sent whose fate the line has told since (SentLines).
  void ShowDeliveries(bool atTheEnd = false) { sent_.ShowDeliveries(atTheEnd); }

 private:
  struct HeldLine {
    Text line;
    std::uint64_t at;  // when it was held, in milliseconds
  };

  // Shows the line's own notices and takes its changes in order.
  void TakeChanges();
  // With the line up: the activation when it is owed, then what is held.
  void Flush();
  void Hold(const Text& line);
  void DropAged();
  void Announce(const LinkView& gab);
  void ShowAccount();
  std::uint64_t LongOutageMs() const;

  OutputWindow& window_;
  SentLines sent_;
  const LinkConfigRecord& config_;
  const RunTimeValues& values_;
  HoldBound bound_;
  ServiceReport& report_;  // each line's fate counted for the metrics
  std::function<void()> onWentDown_;
  std::function<void()> onCameBack_;
  bool changed_ = false;
  std::optional<Text> activation_;  // owed until the line first comes up
  bool activated_ = false;
  std::deque<HeldLine> held_;
  std::uint32_t sentFromHold_ = 0;
  std::uint32_t dropped_ = 0;
  // An outage: since when the line is down (after it first came up), and
  // whether GAB has been told.
  std::optional<std::uint64_t> downSince_;
  bool toldDown_ = false;
  bool owedBack_ = false;
};

}  // namespace tandem
