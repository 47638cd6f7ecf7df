// Outbound: a queue of 10,000 GAB messages rendered and sent with SendDelay 0.
// Three of four are talk from Alice (type 1), every fourth a line from a
// link on node 3 (type 23, whose rendering reads the sender's node record).
// The floor drains the same queue with the protocol's own system calls and
// writes each line in one write; Tandem runs in-process (the real cell model
// and output window draw every line; no terminal shows them) and as the real
// program on a pseudo-terminal console, which also draws the screen.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "conference.h"
#include "config/link_config.h"
#include "figures.h"
#include "floor.h"
#include "in_process_link.h"
#include "tandem_process.h"

namespace tandem::bench {
namespace {
struct ThreadTimes { double user, system; };
ThreadTimes TimesOfThread() {
  rusage use{};
  getrusage(RUSAGE_THREAD, &use);
  return {use.ru_utime.tv_sec + use.ru_utime.tv_usec * 1e-6, use.ru_stime.tv_sec + use.ru_stime.tv_usec * 1e-6};
}

constexpr int kOwnNode = 4;
constexpr std::size_t kMessages = 10000;
constexpr int kRounds = 3;
const std::string kActivated = "\r[ Tandem v2.00 Activated ]\r";
const std::string kDeactivated = "\r[ Tandem v2.00 Deactivated ]\r";

struct Queue {
  std::vector<MessageRecord> records;
  std::vector<floor::OutboundLine> lines;
  std::string expected;  // every line as the far side gets it
};

Queue MakeQueue() {
  Queue queue;
  for (const std::string& text : Texts(kMessages, 48, "said in GAB")) {
    const bool fromLink = queue.records.size() % 4 == 3;
    floor::OutboundLine line;
    if (fromLink) {
      queue.records.push_back(MakeMessage(23, 3, "Otter BBS", text));
      line = {3, "[(Bob): " + text + "]\r"};
    } else {
      queue.records.push_back(MakeMessage(1, 1, "Alice", text));
      line = {-1, "[From Alice: " + text + "]\r"};
    }
    queue.expected += line.bytes;
    queue.lines.push_back(line);
  }
  return queue;
}

Figure NewFigure(const std::string& name, const std::string& how) {
  Figure figure;
  figure.name = name;
  figure.title = "outbound, 10,000 queued messages, SendDelay 0";
  figure.how = how;
  figure.unit = "lines/s";
  return figure;
}

void SetTarget(Figure& figure, double floorRate) {
  figure.target = 0.75 * floorRate;
  char text[64];
  std::snprintf(text, sizeof text, "75 %% of floor %.0f", floorRate);
  figure.targetText = text;
  std::snprintf(text, sizeof text, "floor %.0f lines/s", floorRate);
  figure.note = text;
}

// The floor and Tandem in-process, in turns; gives the floor's median.
double MeasureInProcess(std::vector<Figure>& figures, const BenchDirectory& dir, const Queue& queue) {
  Figure figure = NewFigure("outbound.in_process", "in-process");
  PtyPair line(true);
  LineReader reader(line.Master(), true);
  floor::Paths paths(dir.Path());
  std::vector<double> floorRates, tandemRates;
  for (int round = 0; round < kRounds; ++round) {
    FillQueue(dir.Path(), kOwnNode, queue.records);
    reader.Reset();
    int out = ::open(line.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (out < 0) throw std::runtime_error("cannot open the line");
    TimePoint start = Clock::now();
    ThreadTimes floorBefore = TimesOfThread();
    std::size_t sent = floor::DrainAndSend(paths, kOwnNode, out, queue.lines);
    floorRates.push_back(static_cast<double>(sent) / SecondsBetween(start, Clock::now()));
    ThreadTimes floorAfter = TimesOfThread();
    std::fprintf(stderr, "floor user %.2f us sys %.2f us\n", (floorAfter.user-floorBefore.user)/kMessages*1e6, (floorAfter.system-floorBefore.system)/kMessages*1e6);
    ::close(out);
    if (sent != kMessages || !reader.WaitForLines(kMessages, std::chrono::seconds(10)))
      throw std::runtime_error("the floor did not send every line");

    FillQueue(dir.Path(), kOwnNode, queue.records);
    reader.Reset();
    {
      InProcessLink link(dir.Path(), kOwnNode, line.SlavePath());
      LinkConfig.SendDelay = 0;
      LinkConfig.CheckDelay = 0;
      LinkConfig.GiveTimeSlices = 0;
      LinkConfig.StripGabCodes = 1;
      LinkConfig.MaxNodes = 10;
      // The first idle pass drains the queue; its wait ends the run.
      ThreadTimes before = TimesOfThread();
      link.Run([](const LineCounts&) { return true; });
      ThreadTimes after = TimesOfThread();
      std::fprintf(stderr, "tandem user %.2f us sys %.2f us\n", (after.user-before.user)/kMessages*1e6, (after.system-before.system)/kMessages*1e6);
      tandemRates.push_back(static_cast<double>(kMessages) /
                            SecondsBetween(*link.Counts().firstIdleLook, *link.DoneAt()));
    }
    if (!reader.WaitForText(kDeactivated, std::chrono::seconds(10)) ||
        reader.Text() != kActivated + queue.expected + kDeactivated)
      throw std::runtime_error("Tandem's lines on the line are not the expected ones");
  }
  const double floorRate = Median(floorRates);
  figure.value = Median(tandemRates);
  SetTarget(figure, floorRate);
  figures.push_back(figure);
  return floorRate;
}

void MeasureProgram(std::vector<Figure>& figures, const std::string& buildDir, const BenchDirectory& dir,
                    const Queue& queue, double floorRate) {
  Figure figure = NewFigure("outbound.real_binary", "real binary");
  try {
    ProgramSettings settings;
    settings.sendDelay = 0;
    TandemProcess tandem(buildDir, dir.Path(), kOwnNode, settings);
    std::string reason;
    if (!tandem.WaitUntilLinked(reason)) throw std::runtime_error(reason);
    std::vector<double> rates;
    for (int round = 0; round < kRounds; ++round) {
      // Filled while the program is stopped, so the whole queue waits at once.
      tandem.Stop();
      FillQueue(dir.Path(), kOwnNode, queue.records);
      tandem.Line().Reset();
      tandem.Continue();
      if (!tandem.Line().WaitForLines(kMessages, std::chrono::seconds(60)))
        throw std::runtime_error("not every line arrived");
      if (tandem.Line().Text() != queue.expected) throw std::runtime_error("the lines are not the expected ones");
      rates.push_back(static_cast<double>(kMessages - 1) /
                      SecondsBetween(tandem.Line().LineEnd(0), tandem.Line().LineEnd(kMessages - 1)));
    }
    figure.value = Median(rates);
  } catch (const std::exception& error) {
    figure.notMeasured = error.what();
  }
  SetTarget(figure, floorRate);
  figures.push_back(figure);
}

}  // namespace

void MeasureOutbound(std::vector<Figure>& figures, const std::string& buildDir) {
  BenchDirectory dir(10);
  dir.Join(1, "Alice");
  dir.Join(3, "Bob");
  dir.Join(kOwnNode, "ZEDLink v2.00");
  const Queue queue = MakeQueue();
  double floorRate = 0;
  try {
    floorRate = MeasureInProcess(figures, dir, queue);
  } catch (const std::exception& error) {
    Figure figure = NewFigure("outbound.in_process", "in-process");
    figure.notMeasured = error.what();
    figures.push_back(figure);
    return;
  }
  MeasureProgram(figures, buildDir, dir, queue, floorRate);
}

}  // namespace tandem::bench
