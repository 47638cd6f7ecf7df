// The real program, linked and idle with its default settings: processor
// time and wake-ups over 60 s, and resident memory; and how soon a message
// posted by a GAB node reaches the line, with change events (at once) and
// without them (within CheckDelay plus one tick).
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <thread>

#include "conference.h"
#include "conference/work_files.h"
#include "figures.h"
#include "tandem_process.h"

namespace tandem::bench {
namespace {

constexpr int kOwnNode = 4;
constexpr auto kIdleSpell = std::chrono::seconds(60);
constexpr auto kSettle = std::chrono::seconds(2);
// Posts at random moments with change events; without them, half follow
// Tandem's look at its change flag at once (a whole checking cycle to wait).
constexpr int kLatencySamples = 100;
constexpr int kBlindSamples = 12;
constexpr double kTickMs = 3600000.0 / 65536;

// Closes of one file by anyone (inotify): each look of Tandem at its change
// flag opens and closes CHGIDX.TCH.
class FileWatch {
 public:
  explicit FileWatch(const std::string& path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ < 0 || ::inotify_add_watch(fd_, path.c_str(), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0)
      throw std::runtime_error("cannot watch " + path);
  }
  ~FileWatch() { ::close(fd_); }
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  // Drops the closes seen so far.
  void Forget() {
    char events[4096];
    while (::read(fd_, events, sizeof events) > 0) {
    }
  }
  bool WaitForClose(std::chrono::milliseconds limit) {
    pollfd wait{fd_, POLLIN, 0};
    if (::poll(&wait, 1, static_cast<int>(limit.count())) != 1) return false;
    Forget();
    return true;
  }

 private:
  int fd_;
};

// A conference of ten nodes: Alice on 1 and Bob on 3.
void JoinOthers(const BenchDirectory& dir) {
  dir.Join(1, "Alice");
  dir.Join(3, "Bob");
}

}  // namespace

void MeasureIdle(std::vector<Figure>& figures, const std::string& buildDir) {
  Figure cpu;
  cpu.name = "idle.cpu";
  cpu.title = "idle link, defaults, 60 s: processor";
  cpu.how = "real binary";
  cpu.unit = "% of a core";
  cpu.target = 0.02;
  cpu.higherIsBetter = false;
  Figure wakeups;
  wakeups.name = "idle.wakeups";
  wakeups.title = "idle link, 60 s: wake-ups";
  wakeups.how = "real binary";
  wakeups.unit = "a second";
  wakeups.target = 2;
  wakeups.targetText = "voluntary context switches";
  wakeups.higherIsBetter = false;
  Figure memory;
  memory.name = "idle.memory";
  memory.title = "idle link: resident memory (VmHWM)";
  memory.how = "real binary";
  memory.unit = "MiB";
  memory.target = 8;
  memory.higherIsBetter = false;
  try {
    BenchDirectory dir(10);
    JoinOthers(dir);
    TandemProcess tandem(buildDir, dir.Path(), kOwnNode, ProgramSettings{});
    std::string reason;
    if (!tandem.WaitUntilLinked(reason)) throw std::runtime_error(reason);
    std::this_thread::sleep_for(kSettle);
    std::optional<ProcessUse> before = UseOf(tandem.Pid());
    const TimePoint start = Clock::now();
    std::this_thread::sleep_for(kIdleSpell);
    std::optional<ProcessUse> after = UseOf(tandem.Pid());
    const double seconds = SecondsBetween(start, Clock::now());
    if (!before || !after) throw std::runtime_error("no /proc entry for tandem");
    // The scheduler's run time, to the nanosecond; utime+stime beside it
    // counts whole clock ticks.
    cpu.value = (after->runSeconds - before->runSeconds) / seconds * 100;
    char note[160];
    std::snprintf(note, sizeof note, "schedstat run time over %.1f s; utime+stime %.3f %% of a core", seconds,
                  (after->cpuSeconds - before->cpuSeconds) / seconds * 100);
    cpu.note = note;
    wakeups.value = static_cast<double>(after->voluntarySwitches - before->voluntarySwitches) / seconds;
    wakeups.note = "from /proc/<pid>/status; CheckDelay 1: one look at CHGIDX.TCH a second";
    memory.value = static_cast<double>(after->hwmKiB) / 1024;
    std::snprintf(note, sizeof note, "VmRSS %.2f MiB at the end", static_cast<double>(after->rssKiB) / 1024);
    memory.note = note;
  } catch (const std::exception& error) {
    cpu.notMeasured = wakeups.notMeasured = memory.notMeasured = error.what();
  }
  figures.push_back(cpu);
  figures.push_back(wakeups);
  figures.push_back(memory);
}

namespace {

// Posts from Alice reach the line; gives each post's time to the line's
// first byte, in ms. Posts fall at random moments, or (justAfterLook) half
// of them just after Tandem looked at its change flag: without change
// events, the worst case of a whole checking cycle.
std::vector<double> TimePosts(const std::string& buildDir, const ProgramSettings& settings, int count,
                              bool halfJustAfterALook, std::vector<double>& afterLook) {
  BenchDirectory dir(10);
  JoinOthers(dir);
  TandemProcess tandem(buildDir, dir.Path(), kOwnNode, settings);
  std::string reason;
  if (!tandem.WaitUntilLinked(reason)) throw std::runtime_error(reason);
  FileWatch looks(ChangeName(dir.Path()));
  std::mt19937 random(1754);  // the same moments in every run
  std::uniform_int_distribution<int> pause(0, 1100);
  std::vector<double> samples;
  for (int i = 0; i < count; ++i) {
    const bool justAfterALook = halfJustAfterALook && i % 2 == 0;
    if (justAfterALook) {
      looks.Forget();
      if (!looks.WaitForClose(std::chrono::seconds(10))) throw std::runtime_error("Tandem never looked at CHGIDX.TCH");
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
    }
    const std::string text = "latency probe " + std::to_string(i);
    const std::string expected = "[From Alice: " + text + "]\r";
    tandem.Line().Reset();
    const TimePoint posted = Clock::now();
    Gab(dir.Path(), {"post", "DIR", "1", "1", text, "--to", std::to_string(kOwnNode)});
    std::optional<TimePoint> arrived = tandem.Line().FirstByteAfter(posted, std::chrono::seconds(5));
    if (!arrived || !tandem.Line().WaitForText(expected, std::chrono::seconds(5)))
      throw std::runtime_error("the message did not reach the line: \"" + tandem.Line().Text() + "\"");
    samples.push_back(SecondsBetween(posted, *arrived) * 1000);
    if (justAfterALook) afterLook.push_back(samples.back());
  }
  return samples;
}

double Worst(const std::vector<double>& samples) { return *std::max_element(samples.begin(), samples.end()); }

}  // namespace

void MeasureLatency(std::vector<Figure>& figures, const std::string& buildDir) {
  ProgramSettings settings;  // CheckDelay 1, GiveTimeSlices on, as built
  Figure median, worst, blind;
  median.name = "latency.median";
  median.title = "GAB post -> first byte on the line, median of " + std::to_string(kLatencySamples);
  worst.name = "latency.worst";
  worst.title = "GAB post -> first byte on the line, worst of " + std::to_string(kLatencySamples);
  blind.name = "latency.no_events.worst";
  blind.title = "the same without change events, worst of " + std::to_string(kBlindSamples);
  for (Figure* figure : {&median, &worst, &blind}) {
    figure->how = "real binary";
    figure->unit = "ms";
    figure->higherIsBetter = false;
  }
  median.target = 10;
  worst.target = 50;
  blind.target = settings.checkDelay * 1000.0 + kTickMs;
  blind.targetText = "CheckDelay " + std::to_string(settings.checkDelay) + " s + one tick";
  try {
    std::vector<double> afterLook;
    std::vector<double> samples = TimePosts(buildDir, settings, kLatencySamples, false, afterLook);
    median.value = Median(samples);
    worst.value = Worst(samples);
    median.note = worst.note = "posted by gabsim at random moments, CheckDelay 1, local files";
    median.runs = worst.runs = samples;
  } catch (const std::exception& error) {
    median.notMeasured = worst.notMeasured = error.what();
  }
  try {
    settings.changeEvents = false;
    std::vector<double> afterLook;
    std::vector<double> samples = TimePosts(buildDir, settings, kBlindSamples, true, afterLook);
    blind.value = Worst(samples);
    char note[160];
    std::snprintf(note, sizeof note,
                  "TANDEM_NO_CHANGE_EVENTS; median %.0f ms; posted just after Tandem looked at CHGIDX.TCH: median %.0f ms",
                  Median(samples), Median(afterLook));
    blind.note = note;
    blind.runs = samples;
  } catch (const std::exception& error) {
    blind.notMeasured = error.what();
  }
  figures.push_back(median);
  figures.push_back(worst);
  figures.push_back(blind);
}

}  // namespace tandem::bench
