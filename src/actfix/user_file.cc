/*
 * Patches one record in memory and leaves reading and writing the file to the caller, who learns
 * from PatchRecord's result whether to write the record back. Each tested text goes through
 * PatchText, which copies it out, tests it and stores it again with the token in front. A text so
 * changed then fails NeedsToken, so patching a record twice changes nothing more.
 */
#include "user_file.h"

#include <algorithm>
#include <cstring>

namespace tandem::actfix {

// The three texts lie back to back, and the actions 196 bytes apart.
static_assert([] {
  // Checked at compile time: for k = 1, 146 + 196 gives 342, then 403 and 464.
  for (std::size_t k = 0; k < kActionFields.size(); ++k) {
    const ActionFields& a = kActionFields[k];
    if (a.text1 != 146 + 196 * k || a.text2 != a.text1 + kTextFieldSize ||
        a.text3 != a.text2 + kTextFieldSize || a.text3 + kTextFieldSize > kRecordSize)
      return false;
  }
  return true;
}());

namespace {

constexpr std::string_view kToken = "%m";

bool IsNotApplicable(std::string_view text) {
  constexpr std::string_view kNa = "n/a";
  if (text.size() != kNa.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kNa[i]) return false;
  }
  return true;
}

// Tests one text and, where it lacks the token, adds it and notes it.
bool PatchText(UserRecord& record, std::size_t text, std::size_t note) {
  std::string old = ReadText(record, text);
  if (!NeedsToken(old)) return false;
  WriteText(record, text, WithToken(old));
  // When both texts of an action change, the same note is simply written twice.
  WriteText(record, note, kTokenNote);
  return true;
}

}  // namespace

std::string ReadText(const UserRecord& record, std::size_t offset) {
  const unsigned char* field = record.data() + offset;
  const unsigned char* end = std::find(field, field + kTextMaxLength, 0);
  return std::string(field, end);
}

void WriteText(UserRecord& record, std::size_t offset, std::string_view text) {
  unsigned char* field = record.data() + offset;
  std::size_t length = std::min(text.size(), kTextMaxLength);
  // Zeroing all 61 bytes clears the old text's tail and supplies the NUL, since at most 60 are
  // copied.
  std::memset(field, 0, kTextFieldSize);
  std::memcpy(field, text.data(), length);
}

bool NeedsToken(std::string_view text) {
  return !text.empty() && !IsNotApplicable(text) &&
         text.find("%m") == std::string_view::npos &&
         text.find("%M") == std::string_view::npos;
}

std::string WithToken(std::string_view text) {
  std::string result(kToken);
  // A text of 60 characters loses its last two.
  result += text.substr(0, kTextMaxLength - kToken.size());
  return result;
}

bool PatchRecord(UserRecord& record) {
  bool changed = false;
  for (const ActionFields& action : kActionFields) {
    if (PatchText(record, action.text2, action.text1)) changed = true;
    // Tested whether or not text 2 changed.
    if (PatchText(record, action.text3, action.text1)) changed = true;
  }
  return changed;
}

}  // namespace tandem::actfix
