#include "link/send_line.h"

#include "platform/line/fossil_calls.h"
#include "platform/line/fossil_driver.h"

namespace tandem {

namespace {

// The tag of a line that did not go out: the line was down (or went down on
// the way), so the driver dropped it.
constexpr std::string_view kDroppedTag = "Drop";
// The tag of a line the far side refused to pass on.
constexpr std::string_view kRefusedTag = "Rfsd";

std::string_view WithoutLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return line;
}

}  // namespace

void SentLines::ShowDelivery(const Awaited& sent, const platform::LineDelivery& delivery) {
  switch (delivery.fate) {
    case platform::LineDelivery::Fate::kDelivered:
      window_.ShowLine(sent.line, sent.tag);
      break;
    case platform::LineDelivery::Fate::kRefused:
      window_.ShowLine(sent.line, kRefusedTag);
      window_.ShowLine(Text("The far side refused it: " + delivery.reason), kRefusedTag);
      break;
    case platform::LineDelivery::Fate::kLost:
      window_.ShowLine(sent.line, kDroppedTag);
      break;
  }
}

bool SendWhole(std::uint8_t comPort, std::uint8_t sendDelay, const Text& line) {
  // A line that is down gets nothing, so a line that comes back meanwhile
  // never receives the tail of a sentence.
  if (!FossilLineUp(comPort)) return false;
  FossilSendString(comPort, line, sendDelay);
  return FossilLineUp(comPort);
}

void SentLines::ShowSent(std::uint8_t comPort, const Text& line, std::string_view tag) {
  if (FossilConfirmsDelivery(comPort)) {
    awaited_.push_back({line, std::string(tag)});
    return;
  }
  window_.ShowLine(line, tag);
}

bool SentLines::SendLine(std::uint8_t comPort, std::uint8_t sendDelay, const Text& line, std::string_view tag) {
  if (SendWhole(comPort, sendDelay, line)) {
    ShowSent(comPort, line, tag);
    return true;
  }
  window_.ShowLine(line, kDroppedTag);
  return false;
}

void SentLines::ShowDeliveries(bool atTheEnd) {
  std::deque<Awaited>& awaited = awaited_;
  for (platform::LineDelivery delivery; platform::TheFossil().TakeDelivery(delivery);) {
    // Lines sent before the one told that the line said nothing of (nothing
    // to say on the channel) went out as they were.
    auto told = awaited.begin();
    while (told != awaited.end() && WithoutLineEnd(told->line.View()) != delivery.line) ++told;
    if (told == awaited.end()) continue;
    for (auto it = awaited.begin(); it != told; ++it) window_.ShowLine(it->line, it->tag);
    ShowDelivery(*told, delivery);
    awaited.erase(awaited.begin(), std::next(told));
  }
  if (!atTheEnd) return;
  for (const Awaited& sent : awaited) window_.ShowLine(sent.line, sent.tag);
  awaited.clear();
}

}  // namespace tandem
