// GAB's user file USERS.GAB as ACTFIX sees it: fixed records of 2048 bytes,
// each holding four personal actions of three 61-byte text fields.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace tandem::actfix {

inline constexpr char kUserFileName[] = "USERS.GAB";
inline constexpr std::size_t kRecordSize = 2048;

// A text field: up to 60 characters, then a NUL.
inline constexpr std::size_t kTextFieldSize = 61;
inline constexpr std::size_t kTextMaxLength = kTextFieldSize - 1;

// Where the three texts of each personal action start inside a record.
struct ActionFields {
  std::size_t text1;  // receives the note; never read
  std::size_t text2;  // tested, given the token where needed
  std::size_t text3;  // likewise
};
inline constexpr std::array<ActionFields, 4> kActionFields = {{
    {146, 207, 268},
    {342, 403, 464},
    {538, 599, 660},
    {734, 795, 856},
}};

// Written into text 1 of an action whose text 2 or 3 was given the token:
// exactly 60 characters, so with its NUL it fills the field.
inline constexpr std::string_view kTokenNote =
    "^p^INOTE:^A^n  This action has had the %m token added to it!";
static_assert(kTokenNote.size() == kTextMaxLength);

using UserRecord = std::array<unsigned char, kRecordSize>;

// The characters in front of the field's first NUL, at most 60 even when
// the field holds no NUL.
std::string ReadText(const UserRecord& record, std::size_t offset);

// Stores at most 60 characters, then a NUL; the rest of the field is zeroed.
void WriteText(UserRecord& record, std::size_t offset, std::string_view text);

// A text lacks the token when it is not empty, not "N/A" in any letter case,
// and holds neither "%m" nor "%M".
bool NeedsToken(std::string_view text);

// "%m" followed by as much of the old text as still fits: its first 58.
std::string WithToken(std::string_view text);

// Gives every personal action's text 2 and text 3 the token where needed and
// notes it in text 1 of that action. True when anything in the record changed.
bool PatchRecord(UserRecord& record);

}  // namespace tandem::actfix
