/*
 * Checks the errno table of RunTimeErrorOfErrno, including values it does not list, such as EIO,
 * which fall through to 162.
 */
#include "platform/system/files.h"

#include <gtest/gtest.h>

#include <errno.h>

namespace tandem::platform {
namespace {

TEST(Files, EachErrnoGivesItsRunTimeErrorNumber) {
  struct {
    int errnoValue;
    const char* name;
    int number;
  } kCases[] = {
      {EACCES, "EACCES", 5}, {EPERM, "EPERM", 5},   {EROFS, "EROFS", 5},     {EISDIR, "EISDIR", 5},
      {EMFILE, "EMFILE", 4}, {ENFILE, "ENFILE", 4}, {EBADF, "EBADF", 6},     {ENOSPC, "ENOSPC", 101},
      {ENOENT, "ENOENT", 2}, {ENOTDIR, "ENOTDIR", 3}, {EIO, "EIO", 162},     {EINVAL, "EINVAL", 162},
      {EAGAIN, "EAGAIN", 162}, {EFBIG, "EFBIG", 162},
  };
  // Called without a path, so ENOENT gives 2 with no directory looked up; the name shows which
  // case failed.
  for (const auto& c : kCases) EXPECT_EQ(RunTimeErrorOfErrno(c.errnoValue), c.number) << c.name;
}

}  // namespace
}  // namespace tandem::platform
