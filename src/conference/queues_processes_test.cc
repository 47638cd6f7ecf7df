// Locks shown to exclude: processes posting into one queue while another
// drains it lose nothing and deliver nothing twice.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "conference/queues.h"
#include "platform/system/clock_linux.h"
#include "platform/system/run_time_error.h"
#include "support/conference_testing.h"

namespace tandem {
namespace {

// Two senders with numbers 0 to 999 make 2000 distinct messages, which is the count checked at the
// end.
constexpr int kPostsEach = 1000;
constexpr std::uint16_t kRecipient = 5;

MessageRecord Numbered(std::int16_t sender, int number) {
  MessageRecord record{};
  PutNumber(record, MessageField::kRecordSize, kMessageRecordSize);
  PutNumber(record, MessageField::kType, 1);
  PutNumber(record, MessageField::kSenderNode, sender);
  PutText(record, MessageField::kText, std::to_string(number));
  return record;
}

// A poster process: its exit code is 0, or 10 + the run-time error number.
pid_t StartPoster(const std::string& dir, std::int16_t sender) {
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  int code = 0;
  try {
    // The child installs services of its own, so it does not post through the parent's objects
    // copied by the fork.
    platform::LinuxFiles files;
    platform::LinuxClock clock;
    platform::Install({.files = &files, .clock = &clock});
    for (int i = 0; i < kPostsEach; ++i) QueueMessage(testing::InstalledWork(), dir, kRecipient, Numbered(sender, i));
  } catch (const RunTimeError& error) {
    // A run-time error 2 leaves as exit code 12, so it cannot be taken for success or for the 9 of
    // other exceptions.
    code = 10 + error.Number();
  } catch (...) {
    code = 9;
  }
  ::_exit(code);
}

TEST(QueueProcesses, TwoPostersAndADrainerLoseNothing) {
  testing::WorkDir dir;
  dir.Write("CHGIDX.TCH", testing::Zeros(8));
  dir.Write(QueueIndexName("", kRecipient), "");
  dir.Write(QueueDataName("", kRecipient), "");

  platform::LinuxFiles files;
  platform::LinuxClock clock;
  platform::Services previous = platform::Install({.files = &files, .clock = &clock});

  std::map<std::pair<int, std::string>, int> seen;
  // Sender and text together name one message, so a second delivery raises its count to 2 instead
  // of adding an entry.
  auto take = [&](std::uint32_t, const MessageRecord& record) {
    ++seen[{GetNumber(record, MessageField::kSenderNode), GetText(record, MessageField::kText).Str()}];
  };
  pid_t posters[] = {StartPoster(dir.Path(), 1), StartPoster(dir.Path(), 2)};
  std::set<pid_t> running(std::begin(posters), std::end(posters));
  std::vector<int> codes;
  while (!running.empty()) {
    if (ChangeFlagRaised(testing::InstalledWork(), dir.Path(), kRecipient))
      DrainQueue(testing::InstalledWork(), dir.Path(), kRecipient, take);
    for (auto it = running.begin(); it != running.end();) {
      int status = 0;
      // WNOHANG keeps the loop from blocking, so draining goes on while the posters are still
      // writing.
      if (::waitpid(*it, &status, WNOHANG) == *it) {
        // A poster ended by a signal has no exit code; 128 stands in and fails the comparison with
        // 0.
        codes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : 128);
        it = running.erase(it);
      } else {
        ++it;
      }
    }
  }
  // A poster can queue its last messages after the loop's last look at the change flag and exit
  // before the next one. This pass runs without asking the flag and collects them.
  DrainQueue(testing::InstalledWork(), dir.Path(), kRecipient, take);
  platform::Install(previous);

  EXPECT_EQ(codes, (std::vector<int>{0, 0}));
  // A lost message makes the map smaller than 2000; a doubled one shows in the counts below.
  EXPECT_EQ(seen.size(), 2u * kPostsEach);
  for (const auto& [message, count] : seen) EXPECT_EQ(count, 1) << message.first << " " << message.second;
  std::string mix = dir.Read(QueueIndexName("", kRecipient));
  // How far the file grew depends on how the processes interleaved, so only the flags are checked:
  // each slot must be free again.
  EXPECT_EQ(mix, std::string(mix.size(), '\0'));
}

}  // namespace
}  // namespace tandem
