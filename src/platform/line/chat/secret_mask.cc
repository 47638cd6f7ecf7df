/*
 * Takes received bytes one by one into a held buffer and compares that buffer, without its line
 * ends, with the secrets. After each byte Settle passes on, masks or keeps what is held, always
 * from the front, so bytes keep their order. A begun secret stays held until more bytes decide it,
 * so Release has to be called as time passes even when nothing arrives.
 */
#include "platform/line/chat/secret_mask.h"

#include <string.h>

#include <algorithm>

namespace tandem::platform {
namespace {

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// The held bytes without their line ends.
std::string WithoutLineEnds(std::string_view bytes) {
  std::string text;
  for (char c : bytes)
    if (!IsLineEnd(c)) text += c;
  return text;
}

}  // namespace

SecretMask::SecretMask(std::vector<std::string> secrets) : secrets_(std::move(secrets)) {
  // With the empty ones gone, a list of only empty secrets counts as none, and Pass copies its
  // input straight through.
  std::erase_if(secrets_, [](const std::string& s) { return s.empty(); });
}

SecretMask::~SecretMask() {
  for (std::string& secret : secrets_) explicit_bzero(secret.data(), secret.size());
  explicit_bzero(held_.data(), held_.size());
}

void SecretMask::Pass(std::string_view bytes, std::uint64_t nowMs, std::string& out) {
  if (secrets_.empty()) {
    out.append(bytes);
    return;
  }
  for (char c : bytes) {
    // Later bytes do not renew this time, so a slow trickle cannot prolong the wait.
    if (held_.empty()) heldSince_ = nowMs;
    held_ += c;
    if (IsLineEnd(c) && static_cast<std::size_t>(std::count_if(held_.begin(), held_.end(), IsLineEnd)) >
                            kMostLineEndsInAnEcho) {
      // Too many line ends in it to be an echo: its first byte goes on.
      out += held_.front();
      held_.erase(0, 1);
    }
    Settle(out);
  }
}

void SecretMask::Settle(std::string& out) {
  while (!held_.empty()) {
    // A secret never begins with a line end.
    if (IsLineEnd(held_.front())) {
      out += held_.front();
      held_.erase(0, 1);
      continue;
    }
    const std::string text = WithoutLineEnds(held_);
    bool whole = false, begun = false;
    for (const std::string& secret : secrets_) {
      if (text == secret) whole = true;
      // Held "hunt", CR compares as "hunt", the start of "hunter2", so it waits.
      if (secret.size() > text.size() && secret.compare(0, text.size(), text) == 0) begun = true;
    }
    if (whole) {
      out += kSecretShown;
      for (char c : held_)
        if (IsLineEnd(c)) out += c;
      held_.clear();
      return;
    }
    if (begun) return;  // could still become a secret
    // Only one byte goes, as a secret may begin at the next: of "hh" the first passes and the
    // second stays held.
    out += held_.front();
    held_.erase(0, 1);
  }
}

void SecretMask::Release(std::uint64_t nowMs, std::string& out, bool now) {
  if (held_.empty() || (!now && nowMs - heldSince_ < kHoldMs)) return;
  out += held_;
  held_.clear();
}

void SecretMask::Reset() { held_.clear(); }

}  // namespace tandem::platform
