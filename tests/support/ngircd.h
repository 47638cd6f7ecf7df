// ngircd, Debian's IRC server, in the foreground on a loopback port with a
// configuration of its own, for IRC line tests. It can be stopped and
// started again on the same port, and can also listen for TLS with a
// certificate the test gives.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "support/scratch_dir.h"
#include "support/tandem_program.h"

namespace tandem::test {

struct NgircdOptions {
  std::string password;   // the server's password; empty: none
  std::string certFile;   // with keyFile: also listen for TLS
  std::string keyFile;
  // Greets each connection before it registers, as many servers do
  // ("*** Looking up your hostname", from a lookup of 127.0.0.1 in
  // /etc/hosts); else it says nothing until a client registers.
  bool greets = false;
};

class Ngircd {
 public:
  explicit Ngircd(NgircdOptions options = {});
  ~Ngircd();
  Ngircd(const Ngircd&) = delete;
  Ngircd& operator=(const Ngircd&) = delete;

  static bool Installed();
  std::uint16_t Port() const { return port_; }
  // The TLS port, when it listens for TLS.
  std::uint16_t TlsPort() const { return tlsPort_; }
  // Whether it took connections before a long while passed.
  bool Ready() const;
  // Ends it: every connection closes.
  void Stop();
  // Starts it again on the same ports; false when it did not come up.
  bool Restart();
  // Sends it `signal` (SIGSTOP: a server that hangs; SIGCONT: it goes on).
  void Signal(int signal) const;

 private:
  void Start();

  testing::ScratchDir dir_;
  std::string config_;
  std::uint16_t port_ = 0;
  std::uint16_t tlsPort_ = 0;
  std::unique_ptr<ServiceProcess> process_;
};

}  // namespace tandem::test
