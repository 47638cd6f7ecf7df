// Secrets (a server password, say) from the environment: NAME holds the
// secret itself, or NAME_FILE names a file that holds it. One trailing line
// break (LF or CR LF) of the file is not part of it. Setting both is a
// mistake the sysop is told of, since either could be the stale one. A
// reason never holds the secret, only the variable or file and the
// system's words.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/system/environment.h"

namespace tandem::platform {

// A secret's bytes, wiped when it goes; it cannot be copied.
class Secret {
 public:
  explicit Secret(std::string_view bytes);
  ~Secret();
  Secret(Secret&& other) noexcept;
  Secret& operator=(Secret&& other) noexcept;
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;

  std::string_view View() const { return {bytes_.get(), size_}; }

 private:
  void Wipe();

  std::unique_ptr<char[]> bytes_;
  std::size_t size_ = 0;
};

// The longest secret file read; a longer one is refused.
inline constexpr std::size_t kSecretFileLimit = 4096;

// The secret called `name`. Nothing and an empty `reason` when neither
// NAME nor NAME_FILE is set (or both are empty); nothing and a reason when
// both are set, or the file cannot be read, is empty or is longer than
// kSecretFileLimit.
std::optional<Secret> ReadSecret(Environment& environment, std::string_view name, std::string& reason);

}  // namespace tandem::platform
