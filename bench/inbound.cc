// Inbound: lines arriving on the line, each posted into GAB. The floor makes
// the posts' own system calls; Tandem runs in-process (RelayLoop reading a
// pseudo-terminal line) and as the real program. All three run in turns, the
// same drainers keeping the other nodes' queues short.
#include <unistd.h>

#include <algorithm>
#include <chrono>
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
constexpr int kRounds = 7;
constexpr int kDrainerProcesses = 16;
constexpr std::size_t kLineLength = 60;
// A short separate run of the floor and the program, traced: system calls a line.
constexpr std::size_t kTracedLines = 20;
// A 115200-baud line: ten bits a character, 60 characters and a carriage
// return a line.
constexpr double kLinesPerSecondAt115200 = 115200.0 / 10 / (kLineLength + 1);
// Asked before and after the lines, so the two answers on the line time the
// real program's posts.
const std::string kVersionRequest = "(GAB:VER)\r";

struct InboundCase {
  int maxNodes;
  std::size_t lines;
};

struct Lines {
  std::vector<MessageRecord> records;  // as the floor posts them
  std::string feed;                    // as the far side sends them
};

Lines MakeLines(std::size_t count) {
  Lines lines;
  for (const std::string& text : Texts(count, kLineLength, "from the far side")) {
    lines.records.push_back(MakeMessage(23, kOwnNode, "Harbor BBS", text));
    PutNumber(lines.records.back(), MessageField::kMinSecurity, 0);
    lines.feed += text + "\r";
  }
  return lines;
}

void SetLinkConfig(LinkConfigRecord& config, int maxNodes) {
  config.MaxNodes = static_cast<std::uint16_t>(maxNodes);
  config.CheckDelay = 0;
  config.GiveTimeSlices = 0;
  config.SendDelay = 0;
  config.ShowBbsName = 1;
  config.StripAnsi = 0;
  config.BbsCommands = 1;
  config.ChannelNumber = 1;
  config.MinSecurity = 0;
}

// Lines a second and processor time a line of each way of posting.
struct Run {
  std::vector<double> rates, cpu;
  std::optional<double> callsALine;  // from a short traced run
  std::string failure;
  double Rate() const { return Median(rates); }
  double Cpu() const { return Median(cpu); }
};

void RunFloor(const floor::Paths& paths, const InboundCase& c, const Lines& lines, Run& run) {
  const std::vector<double> figures = RunForked("inbound floor", [&] {
    const double cpu = ThreadCpuSeconds();
    const TimePoint start = Clock::now();
    for (const MessageRecord& record : lines.records) floor::PostToAll(paths, kOwnNode, c.maxNodes, record);
    return std::vector<double>{static_cast<double>(c.lines) / SecondsBetween(start, Clock::now()),
                               (ThreadCpuSeconds() - cpu) / static_cast<double>(c.lines)};
  });
  run.rates.push_back(figures.at(0));
  run.cpu.push_back(figures.at(1));
}

void RunInProcess(const BenchDirectory& dir, const PtyPair& line, const InboundCase& c, const Lines& lines, Run& run) {
  // The bench feeds the line from its own process, as it feeds the program's.
  const std::vector<double> figures = RunForked("inbound link", 
      [&] {
        InProcessLink link(dir.Path(), kOwnNode, line.SlavePath());
        SetLinkConfig(link.Config(), c.maxNodes);
        const double cpu = ThreadCpuSeconds();
        link.Run([&](const LineCounts& counts) { return counts.linesReceived >= c.lines; });
        // From the first character taken to the first look at the keyboard
        // after the last line: every line read and posted.
        return std::vector<double>{
            static_cast<double>(c.lines) / SecondsBetween(*link.Counts().firstReceived, *link.DoneAt()),
            (ThreadCpuSeconds() - cpu) / static_cast<double>(c.lines)};
      },
      [&] { WriteAll(line.Master(), lines.feed); });
  run.rates.push_back(figures.at(0));
  run.cpu.push_back(figures.at(1));
}

void RunProgram(TandemProcess& program, const InboundCase& c, const Lines& lines, Run& run) {
  program.Line().Reset();
  std::optional<ProcessUse> before = UseOf(program.Pid());
  WriteAll(program.LineMaster(), kVersionRequest + lines.feed + kVersionRequest);
  if (!program.Line().WaitForLines(2, std::chrono::seconds(120)))
    throw std::runtime_error("the program did not answer both version requests");
  std::optional<ProcessUse> after = UseOf(program.Pid());
  // Between the two answers: the first request's own post and every line's.
  const std::size_t posts = c.lines + 1;
  run.rates.push_back(static_cast<double>(posts) /
                      SecondsBetween(program.Line().LineEnd(0), program.Line().LineEnd(1)));
  if (before && after) run.cpu.push_back((after->runSeconds - before->runSeconds) / static_cast<double>(posts));
}

std::string Microseconds(const Run& run) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f us", run.Cpu() * 1e6);
  return text;
}

Figure FigureOf(const InboundCase& c, const std::string& how, const Run& run, const Run& floorRun) {
  Figure figure;
  figure.name = "inbound.maxnodes" + std::to_string(c.maxNodes) + (how == "in-process" ? ".in_process" : ".real_binary");
  figure.title = "inbound, MaxNodes " + std::to_string(c.maxNodes) + " (" + std::to_string(c.maxNodes - 1) +
                 " present nodes, drained)";
  figure.how = how;
  figure.held = how != "in-process";
  figure.unit = "lines/s";
  const double floorRate = floorRun.Rate();
  figure.target = 0.95 * floorRate;
  char text[240];
  std::snprintf(text, sizeof text, "95 %% of floor %.0f", floorRate);
  figure.targetText = text;
  if (!run.failure.empty()) {
    figure.notMeasured = run.failure;
    return figure;
  }
  figure.value = run.Rate();
  figure.runs = run.rates;
  figure.floorRuns = floorRun.rates;
  std::snprintf(text, sizeof text,
                "a 115200-baud line delivers %.0f lines/s; processor a line: Tandem %s, floor %s; %zu lines a run, "
                "median of %d",
                kLinesPerSecondAt115200, Microseconds(run).c_str(), Microseconds(floorRun).c_str(), c.lines, kRounds);
  figure.note = text;
  if (how != "in-process" && run.callsALine && floorRun.callsALine) {
    std::snprintf(text, sizeof text, "; system calls a line (strace -c, %zu lines): Tandem %.0f, floor %.0f",
                  kTracedLines, *run.callsALine, *floorRun.callsALine);
    figure.note += text;
  }
  return figure;
}

// The program's system calls a line against the floor's: within 5 %.
Figure CallsFigureOf(const InboundCase& c, const Run& program, const Run& floorRun) {
  Figure figure;
  figure.name = "inbound.maxnodes" + std::to_string(c.maxNodes) + ".calls_a_line";
  figure.title = "inbound, MaxNodes " + std::to_string(c.maxNodes) + ": system calls a line";
  figure.how = "real binary";
  figure.unit = "calls";
  figure.higherIsBetter = false;
  if (!floorRun.callsALine) {
    figure.notMeasured = "the floor could not be traced (strace)";
    return figure;
  }
  figure.target = 1.05 * *floorRun.callsALine;
  char text[160];
  std::snprintf(text, sizeof text, "floor's %.1f + 5 %%", *floorRun.callsALine);
  figure.targetText = text;
  if (!program.failure.empty() || !program.callsALine) {
    figure.notMeasured = program.failure.empty() ? "the program could not be traced (strace)" : program.failure;
    return figure;
  }
  figure.value = *program.callsALine;
  std::snprintf(text, sizeof text,
                "strace -c attached for %zu lines; the program's two (GAB:VER) requests are lines posted as the "
                "others and their answers add a few calls",
                kTracedLines);
  figure.note = text;
  return figure;
}

void CountFloorCalls(const floor::Paths& paths, const InboundCase& c, Run& run) {
  const Lines lines = MakeLines(kTracedLines);
  std::optional<long> calls = CountSystemCalls(::gettid(), [&] {
    for (const MessageRecord& record : lines.records) floor::PostToAll(paths, kOwnNode, c.maxNodes, record);
  });
  if (calls) run.callsALine = static_cast<double>(*calls) / kTracedLines;
}

void CountProgramCalls(TandemProcess& program, Run& run) {
  const Lines lines = MakeLines(kTracedLines);
  std::optional<long> calls = CountSystemCalls(program.Pid(), [&] {
    program.Line().Reset();
    WriteAll(program.LineMaster(), kVersionRequest + lines.feed + kVersionRequest);
    program.Line().WaitForLines(2, std::chrono::seconds(60));
  });
  // The traced span holds the lines' posts and the two requests, each of them
  // a line that is posted as the others are and answered besides: the whole
  // divided by all the posted lines is a line's own and the answers' few calls.
  if (calls) run.callsALine = static_cast<double>(*calls) / (kTracedLines + 2);
}

void MeasureCase(std::vector<Figure>& figures, const std::string& buildDir, const BenchDirectory& dir,
                 const InboundCase& c) {
  const Lines lines = MakeLines(c.lines);
  const floor::Paths paths(dir.Path());
  PtyPair line(true);
  LineReader reader(line.Master(), false);
  Run floorRun, inProcess, program;

  std::unique_ptr<TandemProcess> tandem;
  try {
    ProgramSettings settings;
    settings.sendDelay = 0;
    settings.maxNodes = static_cast<std::uint16_t>(c.maxNodes);
    tandem = std::make_unique<TandemProcess>(buildDir, dir.Path(), kOwnNode, settings);
    if (!tandem->WaitUntilLinked(program.failure)) tandem.reset();
  } catch (const std::exception& error) {
    program.failure = error.what();
  }

  // The program watches CHGIDX.TCH: while it is linked, every change flag
  // the floor or the in-process link raises wakes it, and it runs beside
  // them. It is stopped while they run, so each way posts with only the
  // drainers beside it.
  for (int round = 0; round < kRounds; ++round) {
    if (tandem) tandem->Stop();
    RunFloor(paths, c, lines, floorRun);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (inProcess.failure.empty()) {
      try {
        RunInProcess(dir, line, c, lines, inProcess);
      } catch (const std::exception& error) {
        inProcess.failure = error.what();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (tandem) {
      tandem->Continue();
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (tandem && program.failure.empty()) {
      try {
        RunProgram(*tandem, c, lines, program);
      } catch (const std::exception& error) {
        program.failure = error.what();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
  CountFloorCalls(paths, c, floorRun);
  if (tandem && program.failure.empty()) CountProgramCalls(*tandem, program);
  figures.push_back(FigureOf(c, "in-process", inProcess, floorRun));
  figures.push_back(FigureOf(c, "real binary", program, floorRun));
  figures.push_back(CallsFigureOf(c, program, floorRun));
}

}  // namespace

void MeasureInbound(std::vector<Figure>& figures, const std::string& buildDir) {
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
  // Forked before any thread of the bench starts.
  Drainers drainers(dir.Path(), others, kDrainerProcesses);
  for (const InboundCase& c : {InboundCase{255, 100}, InboundCase{10, 1500}}) MeasureCase(figures, buildDir, dir, c);
}

}  // namespace tandem::bench
