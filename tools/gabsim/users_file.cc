/*
 * Converts between a User and its fixed 2048-byte record, and appends or lists such records in a
 * directory's user file. Both conversions find the action texts through TextAt, so writer and
 * reader cannot disagree on the layout. File failures end in Fail, which throws with the path in
 * front of the reason.
 */
#include "gabsim/users_file.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "platform/services.h"

namespace tandem::gabsim {
namespace {

// Texts are numbered straight through the actions. For n = 7 the action is 7 / 3 = 2 and the text
// 7 % 3 = 1, giving 146 + 2 * 196 + 61 = 599.
std::size_t TextAt(std::size_t n) {
  return kActionAt + (n / kActionTexts) * kActionStep + (n % kActionTexts) * kActionTextSize;
}

// Writes no NUL itself: it stops one byte short of the field and relies on the record having been
// zeroed.
void PutText(UserRecord& record, std::size_t at, std::size_t size, std::string_view text) {
  std::size_t length = std::min(text.size(), size - 1);
  std::copy_n(text.begin(), length, record.begin() + static_cast<std::ptrdiff_t>(at));
}

// Stops at the first NUL or after size - 1 bytes, so a field without a NUL cannot run into the
// next one.
std::string GetText(const UserRecord& record, std::size_t at, std::size_t size) {
  std::string text;
  for (std::size_t i = 0; i < size - 1 && record[at + i] != 0; ++i) text += static_cast<char>(record[at + i]);
  return text;
}

[[noreturn]] void Fail(const std::string& path, const std::string& why) {
  throw std::runtime_error(path + ": " + why);
}

}  // namespace

UserRecord UserRecordOf(const User& user) {
  UserRecord record{};
  PutText(record, 0, kHandleSize, user.handle);
  for (std::size_t n = 0; n < user.texts.size(); ++n) PutText(record, TextAt(n), kActionTextSize, user.texts[n]);
  return record;
}

User UserOf(const UserRecord& record) {
  User user;
  user.handle = GetText(record, 0, kHandleSize);
  for (std::size_t n = 0; n < user.texts.size(); ++n) user.texts[n] = GetText(record, TextAt(n), kActionTextSize);
  return user;
}

std::uint32_t AddUser(const std::string& dir, const User& user) {
  const std::string path = dir + kUsersFileName;
  platform::Files& files = platform::TheFiles();
  int error = 0;
  std::unique_ptr<platform::File> file = files.TryOpen(path, kUserRecordSize, error);
  // Error 2 means that the file does not exist; creating it on another error could replace an
  // existing file.
  if (!file && error == 2) file = files.TryCreate(path, kUserRecordSize, error);
  if (!file) Fail(path, "cannot be opened (run-time error " + std::to_string(error) + ")");
  // Division drops an incomplete record at the end: 5000 bytes count as 2 records, and the new one
  // goes to byte 4096.
  const std::uint32_t count = file->Size() / kUserRecordSize;
  const std::uint32_t at = count * kUserRecordSize;
  if (file->Lock(at, kUserRecordSize) != 0) Fail(path, "locked by another program (actfix or a GAB node)");
  const UserRecord record = UserRecordOf(user);
  // Seeking counts in records, while the lock above takes a byte offset.
  int failed = file->TrySeek(count);
  if (failed == 0) failed = file->TryWrite(record.data());
  file->Unlock(at, kUserRecordSize);
  // Unlocking and closing happen even after a failed write, and the first error is the one
  // reported.
  if (int closed = file->TryClose(); failed == 0) failed = closed;
  if (failed != 0) Fail(path, "cannot be written (run-time error " + std::to_string(failed) + ")");
  return count + 1;
}

std::vector<User> ListUsers(const std::string& dir) {
  const std::string path = dir + kUsersFileName;
  int error = 0;
  std::unique_ptr<platform::File> file = platform::TheFiles().TryOpen(path, kUserRecordSize, error);
  // Unlike AddUser, listing treats a missing file as a failure and does not create it.
  if (!file) Fail(path, "cannot be opened (run-time error " + std::to_string(error) + ")");
  std::vector<User> users;
  const std::uint32_t count = file->Size() / kUserRecordSize;
  UserRecord record;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (file->TrySeek(i) != 0 || file->TryRead(record.data()) != 0) Fail(path, "cannot be read");
    users.push_back(UserOf(record));
  }
  file->TryClose();
  return users;
}

}  // namespace tandem::gabsim
