/*
 * Takes a free loopback port, starts openssl s_server on it as a child process, and takes ACCEPT
 * in that child's output as the sign that callers may connect.
 */
#include "support/tls_server.h"

#include "support/loopback.h"

namespace tandem::test {

TlsServer::TlsServer(const std::string& certFile, const std::string& keyFile, const std::vector<std::string>& options) {
  port_ = FreeLoopbackPort();
  std::vector<std::string> argv{"/usr/bin/openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port_),
                                "-cert",           certFile,   "-key",    keyFile,
                                "-rev"};
  // Each entry becomes one argument, so an option and its value are two entries.
  argv.insert(argv.end(), options.begin(), options.end());
  process_ = std::make_unique<ServiceProcess>(argv, Environment{});
}

// It says ACCEPT once it listens.
bool TlsServer::Ready() const { return process_ && process_->WaitForOut("ACCEPT"); }

}  // namespace tandem::test
