// A pseudo-terminal pair for line tests: the slave is the device the driver
// opens (by its path), the master is the far end of the line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <termios.h>

namespace tandem::test {

class PtyPair {
 public:
  PtyPair();
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  const std::string& SlavePath() const { return slavePath_; }
  int Master() const { return master_; }
  // The pair's own descriptor of the slave.
  int Slave() const { return slave_; }

  // The slave's terminal settings (the driver's device shares them).
  termios Settings() const;
  void SetSettings(const termios& settings);
  // Bytes the far end sent that wait to be read on the slave side.
  std::size_t Waiting() const;
  // Waits until `count` bytes wait on the slave side.
  bool WaitUntilWaiting(std::size_t count) const;

  // The far end sends and receives.
  void Write(std::string_view bytes);
  std::string Read(std::size_t count);
  // The far end hangs up: the master is closed.
  void HangUp();

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
};

}  // namespace tandem::test
