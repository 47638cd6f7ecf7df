// The cost of one post into a queue of 10 slots against one of 10,000 slots,
// every slot taken but the last (the longest scan there is). "Post" finds
// the candidate from block reads of the flags; "PostByteScan" makes the
// block read fail, so the flags are read one bracket at a time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include "conference/queues.h"
#include "conference/testing.h"
#include "platform/clock_linux.h"

namespace tandem {
namespace {

constexpr std::uint16_t kNode = 3;

void PostInto(benchmark::State& state, bool byteScan) {
  const auto slots = static_cast<std::uint32_t>(state.range(0));
  testing::WorkDir dir;
  testing::SpyFiles spy;
  platform::LinuxFiles files;
  platform::LinuxClock clock;
  platform::Services previous = platform::Install({.files = byteScan ? static_cast<platform::Files*>(&spy) : &files,
                                                   .clock = &clock});
  spy.failBlockReads = true;

  dir.Write("CHGIDX.TCH", testing::Zeros(8));
  dir.Write(QueueIndexName("", kNode), std::string(slots - 1, '\1') + std::string(1, '\0'));
  dir.Write(QueueDataName("", kNode), "");
  int mix = ::open((dir / QueueIndexName("", kNode)).c_str(), O_RDWR);
  MessageRecord record{};
  PutNumber(record, MessageField::kRecordSize, kMessageRecordSize);
  PutText(record, MessageField::kText, "hello");

  const char zero = 0;
  for (auto _ : state) {
    QueueMessage(dir.Path(), kNode, record);
    state.PauseTiming();
    spy.log.clear();
    if (::pwrite(mix, &zero, 1, slots - 1) != 1) state.SkipWithError("reset failed");
    state.ResumeTiming();
  }
  ::close(mix);
  platform::Install(previous);
}

void Post(benchmark::State& state) { PostInto(state, false); }
void PostByteScan(benchmark::State& state) { PostInto(state, true); }

BENCHMARK(Post)->Arg(10)->Arg(10000);
BENCHMARK(PostByteScan)->Arg(10)->Arg(10000);

}  // namespace
}  // namespace tandem

BENCHMARK_MAIN();
