// A length-prefixed string of single-byte characters with a fixed capacity.
//
// All text inside Tandem is held this way. Every operation that would make
// the text longer than its capacity keeps the first `Capacity` characters
// and drops the rest, so "a join keeps the first 255 characters" holds
// everywhere without being remembered at each call site.
//
// The layout is exactly one length byte followed by `Capacity` character
// bytes, so a CountedString can stand inside a fixed byte layout (the
// settings block stores the BBS name this way).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

namespace tandem {

template <std::size_t Capacity>
class __attribute__((packed)) CountedString {
  static_assert(Capacity >= 1 && Capacity <= 255, "one length byte");

 public:
  static constexpr std::size_t kCapacity = Capacity;
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  constexpr CountedString() = default;
  constexpr CountedString(std::string_view text) { Assign(text); }  // NOLINT: implicit by design
  constexpr CountedString(const char* text) { Assign(text); }       // NOLINT
  template <std::size_t Other>
  CountedString(const CountedString<Other>& other) {  // NOLINT
    Assign(other.View());
  }

  constexpr void Assign(std::string_view text) {
    length_ = static_cast<std::uint8_t>(std::min(text.size(), Capacity));
    for (std::size_t i = 0; i < length_; ++i) chars_[i] = text[i];
  }

  std::size_t Length() const { return length_; }
  bool Empty() const { return length_ == 0; }
  std::string_view View() const { return {chars_, length_}; }
  std::string Str() const { return std::string(View()); }
  const char* Data() const { return chars_; }

  // 0-based access to the character bytes.
  std::uint8_t operator[](std::size_t i) const { return static_cast<std::uint8_t>(chars_[i]); }
  std::uint8_t Last() const { return static_cast<std::uint8_t>(chars_[length_ - 1]); }
  void Set(std::size_t i, std::uint8_t c) { chars_[i] = static_cast<char>(c); }

  // Cuts the text to at most n characters.
  void Truncate(std::size_t n) { length_ = static_cast<std::uint8_t>(std::min<std::size_t>(n, length_)); }
  void Clear() { length_ = 0; }
  void PopBack() {
    if (length_ > 0) --length_;
  }

  CountedString& operator+=(std::string_view text) {
    std::size_t room = Capacity - length_;
    std::size_t n = std::min(room, text.size());
    std::memcpy(chars_ + length_, text.data(), n);
    length_ = static_cast<std::uint8_t>(length_ + n);
    return *this;
  }
  CountedString& operator+=(char c) { return *this += std::string_view(&c, 1); }
  CountedString& operator+=(const char* text) { return *this += std::string_view(text); }
  template <std::size_t Other>
  CountedString& operator+=(const CountedString<Other>& other) {
    return *this += other.View();
  }
  void Append(std::uint8_t c) { *this += static_cast<char>(c); }

  // Deletes up to `count` characters from 0-based position `pos`.
  void Delete(std::size_t pos, std::size_t count) {
    if (pos >= length_) return;
    count = std::min(count, length_ - pos);
    std::memmove(chars_ + pos, chars_ + pos + count, length_ - pos - count);
    length_ = static_cast<std::uint8_t>(length_ - count);
  }

  // Inserts `text` at 0-based position `pos` (at the end when beyond it);
  // whatever passes the capacity is dropped from the end.
  void Insert(std::size_t pos, std::string_view text) {
    pos = std::min<std::size_t>(pos, length_);
    std::string joined(View().substr(0, pos));
    joined += text;
    joined += View().substr(pos);
    Assign(joined);
  }

  std::size_t Find(std::string_view needle, std::size_t from = 0) const {
    std::size_t at = View().find(needle, from);
    return at == std::string_view::npos ? npos : at;
  }
  bool Contains(std::string_view needle) const { return Find(needle) != npos; }

  friend bool operator==(const CountedString& a, const CountedString& b) { return a.View() == b.View(); }
  friend bool operator==(const CountedString& a, std::string_view b) { return a.View() == b; }
  friend bool operator==(const CountedString& a, const char* b) { return a.View() == std::string_view(b); }
  friend std::ostream& operator<<(std::ostream& out, const CountedString& s) { return out << s.View(); }

 private:
  std::uint8_t length_ = 0;
  char chars_[Capacity] = {};
};

template <std::size_t A, typename B>
CountedString<A> operator+(CountedString<A> left, const B& right) {
  left += right;
  return left;
}

// The text type of the whole program: capacity 255.
using Text = CountedString<255>;

static_assert(sizeof(CountedString<30>) == 31);
static_assert(sizeof(Text) == 256);

}  // namespace tandem
