// Outbound: a queue of 10,000 GAB messages rendered and sent with SendDelay 0.
// Three of four are talk from Alice (type 1), every fourth a line from a
// link on node 3 (type 23, whose rendering reads the sender's node record).
// The floor drains the same queue with the protocol's own system calls and
// writes each line in one write; Tandem runs in-process (the real cell model
// and output window draw every line; no terminal shows them) and as the real
// program on a pseudo-terminal console, which also draws the screen.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <thread>

#include "base/link_config.h"
#include "conference.h"
#include "figures.h"
#include "floor.h"
#include "forked.h"
#include "in_process_link.h"
#include "tandem_process.h"

namespace tandem::bench {
namespace {

constexpr int kOwnNode = 4;
constexpr std::size_t kMessages = 10000;
constexpr int kRounds = 7;
// The target: this share of the floor's lines a second.
constexpr double kShareOfFloor = 0.9;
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

// Lines a second and processor time a line of one way of sending.
struct Run {
  std::vector<double> rates, cpu;
  std::string failure;
};

Figure FigureOf(const std::string& name, const std::string& how, const Run& run, const Run& floorRun) {
  Figure figure = NewFigure(name, how);
  figure.held = how != "in-process";
  const double floorRate = Median(floorRun.rates);
  figure.target = kShareOfFloor * floorRate;
  char text[160];
  std::snprintf(text, sizeof text, "%.0f %% of floor %.0f", kShareOfFloor * 100, floorRate);
  figure.targetText = text;
  if (!run.failure.empty() || run.rates.empty()) {
    figure.notMeasured = run.failure.empty() ? "no run" : run.failure;
    return figure;
  }
  figure.value = Median(run.rates);
  figure.runs = run.rates;
  figure.floorRuns = floorRun.rates;
  std::snprintf(text, sizeof text, "processor a line: Tandem %.1f us, floor %.1f us; median of %d runs",
                Median(run.cpu) * 1e6, Median(floorRun.cpu) * 1e6, kRounds);
  figure.note = text;
  return figure;
}

// In a process of its own, as the program is; timed as the program is, from
// the first line's end to the last one's as the far end read them.
void RunFloor(const BenchDirectory& dir, const PtyPair& line, LineReader& reader, const Queue& queue, Run& run) {
  const floor::Paths paths(dir.Path());
  FillQueue(dir.Path(), kOwnNode, queue.records);
  reader.Reset();
  const std::vector<double> figures = RunForked("outbound floor", [&] {
    int out = ::open(line.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (out < 0) throw std::runtime_error("cannot open the line");
    const double cpu = ThreadCpuSeconds();
    const std::size_t sent = floor::DrainAndSend(paths, kOwnNode, out, queue.lines);
    const double used = ThreadCpuSeconds() - cpu;
    ::close(out);
    return std::vector<double>{static_cast<double>(sent), used / kMessages};
  });
  if (figures.at(0) != kMessages || !reader.WaitForLines(kMessages, std::chrono::seconds(10)) ||
      reader.Text() != queue.expected)
    throw std::runtime_error("the floor did not send every line");
  run.rates.push_back(static_cast<double>(kMessages - 1) / SecondsBetween(reader.LineEnd(0), reader.LineEnd(kMessages - 1)));
  run.cpu.push_back(figures.at(1));
}

// The activation line holds two carriage returns: the queue's lines follow.
constexpr std::size_t kFirstQueuedLine = 2;

void RunInProcess(const BenchDirectory& dir, const PtyPair& line, LineReader& reader, const Queue& queue, Run& run) {
  FillQueue(dir.Path(), kOwnNode, queue.records);
  reader.Reset();
  const std::vector<double> figures = RunForked("outbound link", [&] {
    InProcessLink link(dir.Path(), kOwnNode, line.SlavePath());
    link.Config().SendDelay = 0;
    link.Config().CheckDelay = 0;
    link.Config().GiveTimeSlices = 0;
    link.Config().StripGabCodes = 1;
    link.Config().MaxNodes = 10;
    // The first idle pass drains the queue; the look at the keyboard in its
    // wait ends the run.
    const double cpu = ThreadCpuSeconds();
    link.Run([](const LineCounts&) { return true; });
    return std::vector<double>{(ThreadCpuSeconds() - cpu) / kMessages};
  });
  if (!reader.WaitForText(kDeactivated, std::chrono::seconds(10)) ||
      reader.Text() != kActivated + queue.expected + kDeactivated)
    throw std::runtime_error("Tandem's lines on the line are not the expected ones");
  // Timed as the program is: the first queued line's end to the last one's.
  run.rates.push_back(static_cast<double>(kMessages - 1) /
                      SecondsBetween(reader.LineEnd(kFirstQueuedLine), reader.LineEnd(kFirstQueuedLine + kMessages - 1)));
  run.cpu.push_back(figures.at(0));
}

void RunProgram(TandemProcess& tandem, const BenchDirectory& dir, const Queue& queue, Run& run) {
  // Filled while the program is stopped, so the whole queue waits at once.
  tandem.Stop();
  FillQueue(dir.Path(), kOwnNode, queue.records);
  tandem.Line().Reset();
  std::optional<ProcessUse> before = UseOf(tandem.Pid());
  tandem.Continue();
  if (!tandem.Line().WaitForLines(kMessages, std::chrono::seconds(60))) throw std::runtime_error("not every line arrived");
  std::optional<ProcessUse> after = UseOf(tandem.Pid());
  if (tandem.Line().Text() != queue.expected) throw std::runtime_error("the lines are not the expected ones");
  if (before && after) run.cpu.push_back((after->runSeconds - before->runSeconds) / kMessages);
  // From the first line's end to the last one's, as they reached the far end.
  run.rates.push_back(static_cast<double>(kMessages - 1) /
                      SecondsBetween(tandem.Line().LineEnd(0), tandem.Line().LineEnd(kMessages - 1)));
}

// A conference of ten nodes for the link's node 4: Alice on 1, Bob on 3.
void JoinConference(const BenchDirectory& dir) {
  dir.Join(1, "Alice");
  dir.Join(3, "Bob");
  dir.Join(kOwnNode, "ZEDLink v2.00");
}

}  // namespace

void MeasureOutbound(std::vector<Figure>& figures, const std::string& buildDir) {
  const Queue queue = MakeQueue();
  // The floor and the in-process link share one directory; the real program
  // has one of its own, so it never sees their queue.
  BenchDirectory dir(10), programDir(10);
  JoinConference(dir);
  JoinConference(programDir);
  PtyPair line(true);
  LineReader reader(line.Master(), true);
  Run floorRun, inProcess, program;

  std::unique_ptr<TandemProcess> tandem;
  try {
    ProgramSettings settings;
    settings.sendDelay = 0;
    tandem = std::make_unique<TandemProcess>(buildDir, programDir.Path(), kOwnNode, settings);
    if (!tandem->WaitUntilLinked(program.failure)) tandem.reset();
  } catch (const std::exception& error) {
    program.failure = error.what();
  }

  for (int round = 0; round < kRounds && floorRun.failure.empty(); ++round) {
    try {
      RunFloor(dir, line, reader, queue, floorRun);
    } catch (const std::exception& error) {
      floorRun.failure = error.what();
      inProcess.failure = program.failure = "the floor failed: " + floorRun.failure;
      break;
    }
    if (inProcess.failure.empty()) {
      try {
        RunInProcess(dir, line, reader, queue, inProcess);
      } catch (const std::exception& error) {
        inProcess.failure = error.what();
      }
    }
    if (tandem && program.failure.empty()) {
      try {
        RunProgram(*tandem, programDir, queue, program);
      } catch (const std::exception& error) {
        program.failure = error.what();
      }
    }
  }
  figures.push_back(FigureOf("outbound.in_process", "in-process", inProcess, floorRun));
  figures.push_back(FigureOf("outbound.real_binary", "real binary", program, floorRun));
}

}  // namespace tandem::bench
