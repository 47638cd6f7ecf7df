// A post when one present node never drains its queue (10,000 slots deep and
// growing) against a post into an empty queue (drained: its one slot free):
// PostToAll in-process, posts into the two directories in turns, each post
// timed on its own.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "base/link_config.h"
#include "base/run_time_values.h"
#include "conference.h"
#include "conference/post.h"
#include "figures.h"
#include "platform/services.h"
#include "pty.h"

namespace tandem::bench {
namespace {

constexpr int kOwnNode = 4;
constexpr int kOther = 1;
constexpr std::size_t kDepth = 10000;
constexpr std::size_t kPosts = 2000;

}  // namespace

void MeasureDeepQueue(std::vector<Figure>& figures) {
  Figure figure;
  figure.name = "inbound.deep_queue_cost";
  figure.title = "post into a queue 10,000 deep / into an empty one";
  figure.how = "in-process";
  figure.unit = "x";
  figure.target = 1.5;
  figure.higherIsBetter = false;

  LinkConfigRecord config = TheStoredSettings().Config;
  BenchDirectory deep(10), empty(10);
  for (const BenchDirectory* dir : {&deep, &empty}) {
    dir->Join(kOwnNode, "ZEDLink v2.00");
    dir->Join(kOther, "Kestrel");
  }
  const std::vector<std::string> texts = Texts(1, 60, "from the far side");
  FillQueue(deep.Path(), kOther, std::vector<MessageRecord>(kDepth, MakeMessage(1, kOther, "Kestrel", texts[0])));

  // The link as node 4 of each directory.
  RunTimeValues intoDeep, intoEmpty;
  intoDeep.nodeNumber = intoEmpty.nodeNumber = kOwnNode;
  intoDeep.workPath = deep.Path();
  intoEmpty.workPath = empty.Path();
  const WorkServices work{&platform::TheFiles(), &platform::TheClock(), {}};
  const LinkView deepLink{config, intoDeep, {}, {}, {}, work}, emptyLink{config, intoEmpty, {}, {}, {}, work};
  config.MaxNodes = 10;
  config.ChannelNumber = 1;
  const Text name("Harbor BBS"), text(texts[0]);
  Gab(empty.Path(), {"post", "DIR", "1", "1", "one slot", "--to", std::to_string(kOther)});
  const int mix = ::open(QueueIndexName(empty.Path(), kOther).c_str(), O_RDWR | O_CLOEXEC);
  const char zero = 0;
  std::vector<double> deepCosts, emptyCosts;
  try {
    for (std::size_t i = 0; i < kPosts; ++i) {
      // Drained again, as its node would: every slot free.
      if (::pwrite(mix, &zero, 1, 0) != 1) throw std::runtime_error("cannot drain the queue");
      TimePoint start = Clock::now();
      PostToAll(emptyLink, MessageType::kLinkedLine, name, text);
      emptyCosts.push_back(SecondsBetween(start, Clock::now()));

      start = Clock::now();
      PostToAll(deepLink, MessageType::kLinkedLine, name, text);
      deepCosts.push_back(SecondsBetween(start, Clock::now()));
    }
    const double deepCost = Median(deepCosts), emptyCost = Median(emptyCosts);
    figure.value = deepCost / emptyCost;
    char note[160];
    std::snprintf(note, sizeof note, "median post %.1f us into %zu-%zu slots, %.1f us into an empty queue", deepCost * 1e6,
                  kDepth, kDepth + kPosts, emptyCost * 1e6);
    figure.note = note;
  } catch (const std::exception& error) {
    figure.notMeasured = error.what();
  }
  ::close(mix);
  figures.push_back(figure);
}

}  // namespace tandem::bench
