// Inbound: lines arriving on the line, each posted into GAB. Tandem runs
// in-process (RelayLoop reading a pseudo-terminal line); the floor makes the
// posts' own system calls. Both run in turns under the same drainers.
#include <algorithm>
#include <chrono>
#include <thread>

#include "conference.h"
#include "conference/post.h"
#include "config/link_config.h"
#include "figures.h"
#include "floor.h"
#include "in_process_link.h"
#include "link/command_line.h"

namespace tandem::bench {
namespace {

constexpr int kOwnNode = 4;
constexpr int kRounds = 3;
constexpr int kDrainerProcesses = 16;
constexpr std::size_t kLineLength = 60;
// A 115200-baud line: ten bits a character, 60 characters and a carriage
// return a line.
constexpr double kLinesPerSecondAt115200 = 115200.0 / 10 / (kLineLength + 1);

struct InboundCase {
  int maxNodes;
  std::size_t lines;
};

void SetLinkConfig(int maxNodes) {
  LinkConfig.MaxNodes = static_cast<std::uint16_t>(maxNodes);
  LinkConfig.CheckDelay = 0;
  LinkConfig.GiveTimeSlices = 0;
  LinkConfig.SendDelay = 0;
  LinkConfig.ShowBbsName = 1;
  LinkConfig.StripAnsi = 0;
  LinkConfig.BbsCommands = 1;
  LinkConfig.ChannelNumber = 1;
  LinkConfig.MinSecurity = 0;
}

Figure MeasureCase(const BenchDirectory& dir, const InboundCase& c) {
  Figure figure;
  figure.name = "inbound.maxnodes" + std::to_string(c.maxNodes);
  figure.title = "inbound, MaxNodes " + std::to_string(c.maxNodes) + " (" + std::to_string(c.maxNodes - 1) +
                 " present nodes, drained)";
  figure.how = "in-process";
  figure.unit = "lines/s";

  const std::vector<std::string> texts = Texts(c.lines, kLineLength, "from the far side");
  std::vector<MessageRecord> records;
  std::string feed;
  for (const std::string& text : texts) {
    records.push_back(MakeMessage(23, kOwnNode, "Harbor BBS", text));
    PutNumber(records.back(), MessageField::kMinSecurity, 0);
    feed += text + "\r";
  }

  PtyPair line(true);
  LineReader reader(line.Master(), false);
  floor::Paths paths(dir.Path());
  std::vector<double> floorRates, tandemRates;
  for (int round = 0; round < kRounds; ++round) {
    TimePoint start = Clock::now();
    for (const MessageRecord& record : records) floor::PostToAll(paths, kOwnNode, c.maxNodes, record);
    floorRates.push_back(static_cast<double>(c.lines) / SecondsBetween(start, Clock::now()));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    InProcessLink link(dir.Path(), kOwnNode, line.SlavePath());
    SetLinkConfig(c.maxNodes);
    std::thread feeder([&] { WriteAll(line.Master(), feed); });
    link.Run([&](const LineCounts& counts) { return counts.linesReceived >= c.lines; });
    feeder.join();
    tandemRates.push_back(static_cast<double>(c.lines) /
                          SecondsBetween(*link.Counts().firstReceived, *link.DoneAt()));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  const double floorRate = Median(floorRates);
  figure.value = Median(tandemRates);
  figure.target = 0.75 * floorRate;
  char note[160];
  std::snprintf(note, sizeof note, "floor %.0f lines/s; a 115200-baud line delivers %.0f lines/s (%zu lines a run)",
                floorRate, kLinesPerSecondAt115200, c.lines);
  figure.note = note;
  char from[64];
  std::snprintf(from, sizeof from, "75 %% of floor %.0f", floorRate);
  figure.targetText = from;
  return figure;
}

}  // namespace

void MeasureInbound(std::vector<Figure>& figures) {
  BenchDirectory dir(255);
  std::vector<int> others;
  for (int node = 0; node < 255; ++node) {
    if (node == kOwnNode) {
      dir.Join(node, "ZEDLink v2.00");
    } else {
      dir.Join(node, "Node " + std::to_string(node));
      others.push_back(node);
    }
  }
  Drainers drainers(dir.Path(), others, kDrainerProcesses);
  for (const InboundCase& c : {InboundCase{255, 100}, InboundCase{10, 1500}}) {
    try {
      figures.push_back(MeasureCase(dir, c));
    } catch (const std::exception& error) {
      Figure failed;
      failed.name = "inbound.maxnodes" + std::to_string(c.maxNodes);
      failed.title = "inbound, MaxNodes " + std::to_string(c.maxNodes);
      failed.how = "in-process";
      failed.unit = "lines/s";
      failed.notMeasured = error.what();
      figures.push_back(failed);
    }
  }
}

}  // namespace tandem::bench
