// The secrets of a connect script masked in what the far side sends after
// the script, as the window masks them while it runs: an echo of a
// password must reach neither GAB, the log nor the trace. An echo may come
// in pieces and be split by line ends ("hunt", CR, "er2"): bytes that could
// begin a secret are held back until they are one (then they become
// asterisks, keeping their line ends), or cannot be, or have waited long
// enough to be let go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tandem::platform {

inline constexpr std::string_view kSecretShown = "********";

class SecretMask {
 public:
  // Bytes held back longer than this are let go as they came.
  static constexpr std::uint64_t kHoldMs = 1000;
  // An echo split by more line ends than this is none: what is held never
  // grows past the longest secret and this many line ends, whatever the far
  // side sends.
  static constexpr std::size_t kMostLineEndsInAnEcho = 64;

  explicit SecretMask(std::vector<std::string> secrets);
  ~SecretMask();
  SecretMask(const SecretMask&) = delete;
  SecretMask& operator=(const SecretMask&) = delete;

  // Whether there is anything to mask at all.
  bool Empty() const { return secrets_.empty(); }
  // Bytes from the far side: what may go on now is appended to `out`.
  void Pass(std::string_view bytes, std::uint64_t nowMs, std::string& out);
  // Lets go what has been held back for kHoldMs (or at once, `now`).
  void Release(std::uint64_t nowMs, std::string& out, bool now = false);
  // Forgets what is held (a new connection).
  void Reset();

 private:
  // Settles the held bytes as far as they can be settled now.
  void Settle(std::string& out);

  std::vector<std::string> secrets_;
  std::string held_;
  std::uint64_t heldSince_ = 0;
};

}  // namespace tandem::platform
