#include "support/tls_server.h"

#include "support/loopback.h"

namespace tandem::test {

TlsServer::TlsServer(const std::string& certFile, const std::string& keyFile) {
  {
    TcpListener free;  // a port nobody holds, given to the server
    port_ = free.Port();
  }
  process_ = std::make_unique<ServiceProcess>(
      std::vector<std::string>{"/usr/bin/openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port_), "-cert",
                               certFile, "-key", keyFile, "-rev"},
      Environment{});
}

// It says ACCEPT once it listens.
bool TlsServer::Ready() const { return process_ && process_->WaitForOut("ACCEPT"); }

}  // namespace tandem::test
