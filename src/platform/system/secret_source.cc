/*
 * Looks up a variable and its _FILE twin in the environment and turns whichever one is set into a
 * Secret, whose heap bytes are zeroed before they are freed. ReadSecret chooses the source, and
 * ReadSecretFile reads a file through a stack buffer. On both paths Secret takes its own copy
 * first, and only then is the intermediate buffer wiped.
 */
#include "platform/system/secret_source.h"

#include <array>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

namespace tandem::platform {
namespace {

void WipeString(std::string& text) {
  // Capacity, not size, so bytes left behind by a longer earlier value go too.
  explicit_bzero(text.data(), text.capacity());
  text.clear();
}

// The bytes without one trailing LF or CR LF.
std::string_view WithoutLineBreak(std::string_view bytes) {
  // CR LF is tested first: the LF test alone would leave "hunter2\r" from "hunter2\r\n".
  if (bytes.ends_with("\r\n")) return bytes.substr(0, bytes.size() - 2);
  if (bytes.ends_with('\n')) return bytes.substr(0, bytes.size() - 1);
  return bytes;
}

// The file's secret, or nothing with a reason naming the file and variable.
std::optional<Secret> ReadSecretFile(const std::string& path, const std::string& variable, std::string& reason) {
  const std::string named = "the file " + path + " named by " + variable;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    reason = "cannot read " + named + ": " + std::strerror(errno);
    return std::nullopt;
  }
  // One byte more than the limit shows a file that is too long.
  std::array<char, kSecretFileLimit + 1> buffer;
  std::size_t size = 0;
  int error = 0;
  // A read may return less than asked, so it repeats until end of file, an error or a full buffer.
  while (size < buffer.size()) {
    ssize_t got = read(fd, buffer.data() + size, buffer.size() - size);
    if (got < 0 && errno == EINTR) continue;
    // Kept now, since close may change errno.
    if (got < 0) error = errno;
    if (got <= 0) break;
    size += static_cast<std::size_t>(got);
  }
  close(fd);
  std::optional<Secret> secret;
  std::string_view bytes = WithoutLineBreak({buffer.data(), size});
  if (error != 0) {
    reason = "cannot read " + named + ": " + std::strerror(error);
  } else if (size > kSecretFileLimit) {
    // The line break counts here: 4096 bytes plus LF make 4097 and are refused.
    reason = named + " is longer than " + std::to_string(kSecretFileLimit) + " bytes";
  } else if (bytes.empty()) {
    reason = named + " is empty";
  } else {
    secret.emplace(bytes);
  }
  // Must follow the emplace, because `bytes` is a view into this buffer.
  explicit_bzero(buffer.data(), buffer.size());
  return secret;
}

}  // namespace

Secret::Secret(std::string_view bytes) : bytes_(new char[bytes.size() + 1]), size_(bytes.size()) {
  std::memcpy(bytes_.get(), bytes.data(), bytes.size());
  bytes_[size_] = '\0';
}

Secret::~Secret() { Wipe(); }

Secret::Secret(Secret&& other) noexcept : bytes_(std::move(other.bytes_)), size_(other.size_) { other.size_ = 0; }

Secret& Secret::operator=(Secret&& other) noexcept {
  if (this != &other) {
    // Assigning bytes_ frees the old array without zeroing it, so it is wiped beforehand.
    Wipe();
    bytes_ = std::move(other.bytes_);
    size_ = other.size_;
    other.size_ = 0;
  }
  return *this;
}

void Secret::Wipe() {
  if (bytes_) explicit_bzero(bytes_.get(), size_);
  bytes_.reset();
  size_ = 0;
}

std::optional<Secret> ReadSecret(Environment& environment, std::string_view name, std::string& reason) {
  // Left empty, it tells the caller that neither variable was set.
  reason.clear();
  const std::string variable(name);
  const std::string fileVariable = variable + "_FILE";
  std::optional<std::string> value = environment.Get(variable);
  std::optional<std::string> file = environment.Get(fileVariable);
  bool hasValue = value && !value->empty();
  bool hasFile = file && !file->empty();
  std::optional<Secret> secret;
  if (hasValue && hasFile) {
    reason = "both " + variable + " and " + fileVariable + " are set; set only one";
  } else if (hasFile) {
    secret = ReadSecretFile(*file, fileVariable, reason);
  } else if (hasValue) {
    secret.emplace(*value);
  }
  if (value) WipeString(*value);
  return secret;
}

}  // namespace tandem::platform
