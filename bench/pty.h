// Pseudo-terminals for the bench: one stands for the modem line (Tandem
// opens the slave as its line, the bench works the master), one for the
// sysop's console of the real program.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tandem::bench {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

double SecondsBetween(TimePoint from, TimePoint to);

class PtyPair {
 public:
  // A raw slave (a line) or one in the terminal's usual modes (a console),
  // 80 x 25 either way. The bench keeps a slave descriptor open, so the
  // master never reads as hung up while Tandem reopens or ends.
  explicit PtyPair(bool raw);
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  int Master() const { return master_; }
  const std::string& SlavePath() const { return slavePath_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
};

// Writes all bytes, waiting while the other end is full.
void WriteAll(int fd, const std::string& bytes);

// Reads whatever arrives on a descriptor in a thread of its own, so the
// writer never waits on the bench: counts the lines (each ended by a
// carriage return), notes when each ended, and keeps the text when asked.
class LineReader {
 public:
  LineReader(int fd, bool keepText);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  std::size_t Lines();
  // Waits until at least n lines have arrived; false when the time ran out.
  bool WaitForLines(std::size_t n, std::chrono::milliseconds limit);
  // Waits until the kept text holds `text`; false when the time ran out.
  bool WaitForText(const std::string& text, std::chrono::milliseconds limit);
  // When the first byte at or after `since` arrived, waiting up to `limit`.
  std::optional<TimePoint> FirstByteAfter(TimePoint since, std::chrono::milliseconds limit);
  // When line n (counted from 0) ended.
  TimePoint LineEnd(std::size_t n);
  std::string Text();
  // Forgets the lines and text seen so far.
  void Reset();

 private:
  void Run();

  int fd_;
  bool keepText_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<TimePoint> lineEnds_;
  std::vector<TimePoint> chunkTimes_;
  std::string text_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace tandem::bench
