#include "support/ngircd.h"

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/byte_stream.h"
#include "support/loopback.h"

namespace tandem::test {
namespace {

constexpr const char* kNgircd = "/usr/sbin/ngircd";

std::uint16_t FreePort() {
  TcpListener free;  // a port nobody holds, given to ngircd
  return free.Port();
}

bool Connects(std::uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

}  // namespace

bool Ngircd::Installed() { return access(kNgircd, X_OK) == 0; }

Ngircd::Ngircd(NgircdOptions options) {
  port_ = FreePort();
  std::string config =
      "[Global]\n"
      "Name = irc.test.example\n"
      "Info = Tandem test server\n"
      "Listen = 127.0.0.1\n"
      "Ports = " + std::to_string(port_) + "\n"
      "PidFile = " + dir_ / "ngircd.pid" + "\n"
      "MotdPhrase = test\n";
  if (!options.password.empty()) config += "Password = " + options.password + "\n";
  config +=
      "[Limits]\n"
      "MaxNickLength = 30\n"
      "[Options]\n"
      "PAM = no\n"
      "Ident = no\n"
      "DNS = no\n";
  if (!options.certFile.empty()) {
    tlsPort_ = FreePort();
    config += "[SSL]\n"
              "CertFile = " + options.certFile + "\n"
              "KeyFile = " + options.keyFile + "\n"
              "Ports = " + std::to_string(tlsPort_) + "\n";
  }
  config_ = dir_.Write("ngircd.conf", config);
  Start();
}

Ngircd::~Ngircd() { Stop(); }

void Ngircd::Start() {
  process_ = std::make_unique<ServiceProcess>(std::vector<std::string>{kNgircd, "-n", "-f", config_}, Environment{});
}

bool Ngircd::Ready() const {
  return process_ && Eventually([&] { return Connects(port_) && (tlsPort_ == 0 || Connects(tlsPort_)); });
}

void Ngircd::Stop() {
  if (!process_) return;
  process_->Signal(SIGTERM);
  process_->WaitForExit();
  process_.reset();
}

bool Ngircd::Restart() {
  Stop();
  Start();
  return Ready();
}

}  // namespace tandem::test
