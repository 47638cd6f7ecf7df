// inetutils telnetd running a small far BBS (a shell script) for one
// caller, started as inetd would: its standard input and output are the
// accepted connection. On a loopback port, for line tests.
#pragma once

#include <cstdint>
#include <string>

#include <sys/types.h>

#include "support/loopback.h"
#include "support/scratch_dir.h"

namespace tandem::test {

class Telnetd {
 public:
  static bool Installed();
  // `bbs` is the far BBS's program, a script run instead of login.
  explicit Telnetd(const std::string& bbs);
  ~Telnetd();
  Telnetd(const Telnetd&) = delete;
  Telnetd& operator=(const Telnetd&) = delete;

  std::uint16_t Port() const { return listener_.Port(); }
  // Takes the caller waiting (or the next one) and starts the server on it.
  void Serve();

 private:
  testing::ScratchDir dir_;
  std::string program_;
  TcpListener listener_;
  pid_t pid_ = -1;
};

}  // namespace tandem::test
