/*
 * Wraps another line and converts its text between the far side's character set and code page 437.
 * Writes are converted and passed to the inner line, and reads are converted on the way back. Two
 * buffers carry over between calls: ready_ has converted text the reader has not taken, and rest_
 * has the unsent bytes of a character already reported as written. Both are cleared, with the
 * converter's held bytes, when a connection opens or closes.
 */
#include "platform/line/charset/charset_line.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace tandem::platform {

int CharsetLine::Open(std::string& reason) {
  Forget();
  return inner_->Open(reason);
}

LineEndpoint::Progress CharsetLine::Fresh(Progress progress) {
  if (progress == Progress::kOpen) Forget();
  return progress;
}

void CharsetLine::Forget() {
  text_.Reset();
  ready_.clear();
  rest_.clear();
}

// On false errno is set, a write of 0 bytes counting as EAGAIN, so Write can return -1 directly.
bool CharsetLine::SendRest(int fd) {
  while (!rest_.empty()) {
    ssize_t written = inner_->Write(fd, rest_.data(), rest_.size());
    if (written <= 0) {
      if (written == 0) errno = EAGAIN;
      return false;
    }
    rest_.erase(0, static_cast<std::size_t>(written));
  }
  return true;
}

ssize_t CharsetLine::Write(int fd, const void* bytes, std::size_t count) {
  if (count == 0) return 0;
  // These bytes finish a character already counted as written, so nothing new may go before them.
  if (!SendRest(fd)) return -1;
  std::string_view text(static_cast<const char*>(bytes), count);
  // The far side's bytes, and where each character of the text ends in them.
  std::string out;
  std::vector<std::size_t> ends;
  ends.reserve(count);
  for (char c : text) {
    text_.ToFar(std::string_view(&c, 1), out);
    ends.push_back(out.size());
  }
  ssize_t written = inner_->Write(fd, out.data(), out.size());
  if (written <= 0) return written;
  const auto sent = static_cast<std::size_t>(written);
  // Turns wire bytes back into characters of the caller's text. For 61h 82h 62h in UTF-8, `ends`
  // is 1, 3, 4; if 2 bytes went out, one character is whole, A9h goes to rest_ and 2 is returned,
  // so the caller goes on at 62h and never repeats the half-sent character.
  auto whole = static_cast<std::size_t>(std::upper_bound(ends.begin(), ends.end(), sent) - ends.begin());
  if (whole < count && sent > (whole == 0 ? 0 : ends[whole - 1])) {
    rest_ = out.substr(sent, ends[whole] - sent);
    ++whole;
  }
  return static_cast<ssize_t>(whole);
}

ssize_t CharsetLine::Read(int fd, void* bytes, std::size_t count) {
  if (!rest_.empty()) {
    const int error = errno;
    SendRest(fd);
    errno = error;
  }
  if (ready_.empty()) {
    // The bytes kept of a character come before what is read now; nothing
    // converts longer than it came, so all of it fits in `count`.
    const std::size_t room = count > text_.Held() ? count - text_.Held() : 1;
    std::string raw(room, '\0');
    ssize_t got = inner_->Read(fd, raw.data(), raw.size());
    if (got < 0) return got;
    if (got == 0) {
      // Unfinished bytes are delivered as '?' first; a later call reports the end.
      text_.EndOfFar(ready_);
      if (ready_.empty()) return 0;
    } else {
      text_.FromFar(std::string_view(raw.data(), static_cast<std::size_t>(got)), ready_);
    }
    if (ready_.empty()) {  // all of it kept until its character is whole
      errno = EAGAIN;
      return -1;
    }
  }
  const std::size_t taken = std::min(count, ready_.size());
  std::memcpy(bytes, ready_.data(), taken);
  ready_.erase(0, taken);
  return static_cast<ssize_t>(taken);
}

std::string CharsetLine::OnTheWire(std::string_view text) const {
  std::string bytes;
  text_.ToFar(text, bytes);
  return inner_->OnTheWire(bytes);
}

void CharsetLine::Close(int fd) {
  Forget();
  inner_->Close(fd);
}

std::unique_ptr<LineEndpoint> InCharset(std::unique_ptr<LineEndpoint> line, Charset charset) {
  // Code page 437 passes unchanged both ways, so no wrapper is needed.
  if (charset == Charset::kCp437) return line;
  return std::make_unique<CharsetLine>(std::move(line), charset);
}

}  // namespace tandem::platform
