// openssl s_server on a loopback port as a TLS server for line tests: it
// answers every line it receives with the line reversed ("hello\n" gives
// "olleh\n"), one caller after another.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/tandem_program.h"

namespace tandem::test {

class TlsServer {
 public:
  // Serves with the certificate and key files given; `options` are more of
  // s_server's ("-tls1_1", say).
  TlsServer(const std::string& certFile, const std::string& keyFile, const std::vector<std::string>& options = {});

  std::uint16_t Port() const { return port_; }
  // Whether it listens, before a long while passed.
  bool Ready() const;
  // What it wrote (its own report of each connection).
  std::string Out() const { return process_ ? process_->Out() : ""; }
  // Stops it: its connections close.
  void Stop() { process_.reset(); }

 private:
  std::uint16_t port_ = 0;
  std::unique_ptr<ServiceProcess> process_;
};

}  // namespace tandem::test
