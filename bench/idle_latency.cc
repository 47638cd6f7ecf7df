// The real program, linked and idle with GiveTimeSlices on: processor time
// over 30 s and resident memory; and how soon a message posted by a GAB node
// reaches the line, against CheckDelay plus one tick.
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "conference.h"
#include "conference/work_files.h"
#include "figures.h"
#include "tandem_process.h"

namespace tandem::bench {
namespace {

constexpr int kOwnNode = 4;
constexpr auto kIdleSpell = std::chrono::seconds(30);
constexpr auto kSettle = std::chrono::seconds(2);
// Half the posts follow Tandem's look at its change flag at once (the worst
// case: a whole checking cycle to wait), half fall at spread-out points.
constexpr int kLatencySamples = 12;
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
  cpu.title = "idle link, GiveTimeSlices on, 30 s: processor";
  cpu.how = "real binary";
  cpu.unit = "% of a core";
  cpu.target = 0.5;
  cpu.higherIsBetter = false;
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
    cpu.value = (after->cpuSeconds - before->cpuSeconds) / seconds * 100;
    char note[160];
    std::snprintf(note, sizeof note, "utime+stime over %.1f s; schedstat run time %.3f %% of a core", seconds,
                  (after->runSeconds - before->runSeconds) / seconds * 100);
    cpu.note = note;
    memory.value = static_cast<double>(after->hwmKiB) / 1024;
    std::snprintf(note, sizeof note, "VmRSS %.2f MiB at the end", static_cast<double>(after->rssKiB) / 1024);
    memory.note = note;
  } catch (const std::exception& error) {
    cpu.notMeasured = memory.notMeasured = error.what();
  }
  figures.push_back(cpu);
  figures.push_back(memory);
}

void MeasureLatency(std::vector<Figure>& figures, const std::string& buildDir) {
  const ProgramSettings settings;  // CheckDelay 1, GiveTimeSlices on, as built
  Figure figure;
  figure.name = "latency.worst";
  figure.title = "GAB post -> first byte on the line, worst of " + std::to_string(kLatencySamples);
  figure.how = "real binary";
  figure.unit = "ms";
  figure.target = settings.checkDelay * 1000.0 + kTickMs;
  figure.targetText = "CheckDelay " + std::to_string(settings.checkDelay) + " s + one tick";
  figure.higherIsBetter = false;
  try {
    BenchDirectory dir(10);
    JoinOthers(dir);
    TandemProcess tandem(buildDir, dir.Path(), kOwnNode, settings);
    std::string reason;
    if (!tandem.WaitUntilLinked(reason)) throw std::runtime_error(reason);
    FileWatch looks(ChangeName(dir.Path()));
    std::vector<double> samples, afterLook;
    for (int i = 0; i < kLatencySamples; ++i) {
      const bool justAfterALook = i % 2 == 0;
      if (justAfterALook) {
        looks.Forget();
        if (!looks.WaitForClose(std::chrono::seconds(10))) throw std::runtime_error("Tandem never looked at CHGIDX.TCH");
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(200 + (i * 397) % 1100));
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
    double worst = 0;
    for (double sample : samples) worst = std::max(worst, sample);
    figure.value = worst;
    char note[160];
    std::snprintf(note, sizeof note,
                  "median %.0f ms; posted by gabsim just after Tandem looked at CHGIDX.TCH: median %.0f ms; "
                  "timed to the line's first byte",
                  Median(samples), Median(afterLook));
    figure.note = note;
  } catch (const std::exception& error) {
    figure.notMeasured = error.what();
  }
  figures.push_back(figure);
}

}  // namespace tandem::bench
