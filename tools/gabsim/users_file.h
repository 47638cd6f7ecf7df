// GAB's user file USERS.GAB as gabsim writes and lists it: records of 2048
// bytes back to back, each with four personal actions of three 61-byte texts
// (up to 60 characters and a NUL) at 146, 207 and 268 plus 196 per action,
// the layout ACTFIX patches. GAB's other fields are not known here: gabsim
// keeps the user's handle in the record's first 31 bytes (a NUL-ended text)
// and leaves the rest zero.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tandem::gabsim {

inline constexpr char kUsersFileName[] = "USERS.GAB";
inline constexpr std::size_t kUserRecordSize = 2048;
inline constexpr std::size_t kUserActions = 4;
inline constexpr std::size_t kActionTexts = 3;
inline constexpr std::size_t kActionTextSize = 61;
inline constexpr std::size_t kHandleSize = 31;
// Text t (0 to 2) of action k (0 to 3) starts at kActionAt + k * kActionStep + t * kActionTextSize.
inline constexpr std::size_t kActionAt = 146;
inline constexpr std::size_t kActionStep = 196;

using UserRecord = std::array<std::uint8_t, kUserRecordSize>;

struct User {
  std::string handle;
  // Texts 1 to 3 of action 1, then of action 2 and so on; empty when not given.
  std::array<std::string, kUserActions * kActionTexts> texts;
};

// The record of a user; texts are cut to 60 characters, the handle to 30.
UserRecord UserRecordOf(const User& user);
User UserOf(const UserRecord& record);

// Appends the user's record to DIR's USERS.GAB (made when missing) under a
// lock on the new record; gives its number from 1. Throws std::runtime_error
// when the file cannot be opened, locked or written.
std::uint32_t AddUser(const std::string& dir, const User& user);
// Every whole record of DIR's USERS.GAB.
std::vector<User> ListUsers(const std::string& dir);

}  // namespace tandem::gabsim
