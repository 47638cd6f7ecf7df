#include "platform/system/secret_source.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/system/environment_fake.h"
#include "support/scratch_dir.h"

namespace tandem::platform {
namespace {

constexpr const char* kName = "TANDEM_IRC_PASSWORD";
constexpr const char* kFileName = "TANDEM_IRC_PASSWORD_FILE";

// How a case sets the two variables: the value itself, and a file with the
// given bytes (or another path) for NAME_FILE.
struct SecretCase {
  const char* what;
  std::optional<std::string> value;
  std::optional<std::string> fileBytes;  // written to a file NAME_FILE names
  std::optional<std::string> filePath;   // NAME_FILE as it is, when no bytes are written
  std::optional<std::string> secret;     // what is read
  std::string reason;                    // "@" stands for the file's path
};

const std::string kLong(kSecretFileLimit + 1, 'h');
const std::string kLongest(kSecretFileLimit, 'h');

const SecretCase kCases[] = {
    {"neither set", {}, {}, {}, {}, ""},
    {"empty value", "", {}, {}, {}, ""},
    {"empty file name", {}, {}, "", {}, ""},
    {"the value", "hunter2", {}, {}, "hunter2", ""},
    {"a value keeps its blanks and line breaks", " hunter2 \n", {}, {}, " hunter2 \n", ""},
    {"a file with LF", {}, "hunter2\n", {}, "hunter2", ""},
    {"a file with CR LF", {}, "hunter2\r\n", {}, "hunter2", ""},
    {"a file without a line break", {}, "hunter2", {}, "hunter2", ""},
    {"only one line break goes", {}, "hunter2\n\n", {}, "hunter2\n", ""},
    {"a lone CR stays", {}, "hunter2\r", {}, "hunter2\r", ""},
    {"blanks stay", {}, " hunter 2 \n", {}, " hunter 2 ", ""},
    {"a file of the longest", {}, kLongest, {}, kLongest, ""},
    {"both set", "hunter2", "hunter2\n", {}, {}, "both TANDEM_IRC_PASSWORD and TANDEM_IRC_PASSWORD_FILE are set; set only one"},
    {"a missing file", {}, {}, "/nonexistent/password", {},
     "cannot read the file /nonexistent/password named by TANDEM_IRC_PASSWORD_FILE: No such file or directory"},
    {"a directory", {}, {}, "/", {}, "cannot read the file / named by TANDEM_IRC_PASSWORD_FILE: Is a directory"},
    {"an empty file", {}, "", {}, {}, "the file @ named by TANDEM_IRC_PASSWORD_FILE is empty"},
    {"a file of a line break", {}, "\r\n", {}, {}, "the file @ named by TANDEM_IRC_PASSWORD_FILE is empty"},
    {"a file too long", {}, kLong, {}, {}, "the file @ named by TANDEM_IRC_PASSWORD_FILE is longer than 4096 bytes"},
};

TEST(ReadSecret, FromTheVariableOrTheFileItNames) {
  for (const SecretCase& c : kCases) {
    SCOPED_TRACE(c.what);
    testing::ScratchDir dir;
    FakeEnvironment environment;
    std::string path;
    if (c.value) environment.variables[kName] = *c.value;
    if (c.fileBytes) path = dir.Write("password", *c.fileBytes);
    if (c.filePath) path = *c.filePath;
    if (c.fileBytes || c.filePath) environment.variables[kFileName] = path;
    std::string expected = c.reason;
    if (std::size_t at = expected.find('@'); at != std::string::npos) expected.replace(at, 1, path);

    std::string reason = "left over";
    std::optional<Secret> secret = ReadSecret(environment, kName, reason);
    ASSERT_EQ(secret.has_value(), c.secret.has_value());
    if (secret) {
      EXPECT_EQ(std::string(secret->View()), *c.secret);
    }
    EXPECT_EQ(reason, expected);
    // A reason names the variable or the file, never what it holds.
    EXPECT_EQ(reason.find("hunter"), std::string::npos) << reason;
  }
}

TEST(ReadSecret, AReasonNeverHoldsTheSecret) {
  // The secret written where a careless reason would quote it: the file's
  // content, a second value beside it, and a file too long to take.
  const std::string secret = "s3cr3t-Pa55";
  testing::ScratchDir dir;
  const std::string files[] = {dir.Write("both", secret + "\n"),
                               dir.Write("long", secret + std::string(kSecretFileLimit, '!'))};
  for (const std::string& file : files) {
    for (bool withValue : {true, false}) {
      FakeEnvironment environment;
      environment.variables[kFileName] = file;
      if (withValue) environment.variables[kName] = secret;
      std::string reason;
      std::optional<Secret> read = ReadSecret(environment, kName, reason);
      if (read) continue;  // the one case that reads it
      EXPECT_FALSE(reason.empty());
      EXPECT_EQ(reason.find(secret), std::string::npos) << reason;
    }
  }
}

TEST(Secret, MovesWithoutACopyLeftBehind) {
  Secret first("hunter2");
  Secret second(std::move(first));
  EXPECT_EQ(second.View(), "hunter2");
  EXPECT_TRUE(first.View().empty());
  Secret third("other");
  third = std::move(second);
  EXPECT_EQ(third.View(), "hunter2");
  EXPECT_TRUE(second.View().empty());
}

}  // namespace
}  // namespace tandem::platform
