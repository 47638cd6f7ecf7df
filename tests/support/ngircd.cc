/*
 * Writes a configuration for ngircd into a scratch directory and runs the server from it as a
 * child process. The constructor picks the ports and starts the server without waiting, so a test
 * calls Ready before connecting. Ports and configuration outlive Stop, which lets Restart bring up
 * the same server.
 */
#include "support/ngircd.h"

#include <csignal>
#include <unistd.h>

#include "support/byte_stream.h"
#include "support/loopback.h"

namespace tandem::test {
namespace {

constexpr const char* kNgircd = "/usr/sbin/ngircd";

}  // namespace

bool Ngircd::Installed() { return access(kNgircd, X_OK) == 0; }

Ngircd::Ngircd(NgircdOptions options) {
  port_ = FreeLoopbackPort();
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
      "Ident = no\n";
  config += options.greets ? "DNS = yes\nNoticeBeforeRegistration = yes\n" : "DNS = no\n";
  // Without a certificate tlsPort_ stays 0, which tells Ready to probe the plain port alone.
  if (!options.certFile.empty()) {
    tlsPort_ = FreeLoopbackPort();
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
  return process_ && Eventually([&] { return AcceptsOnLoopback(port_) && (tlsPort_ == 0 || AcceptsOnLoopback(tlsPort_)); });
}

// Does nothing when already stopped. Waiting for the exit before dropping the process lets Restart
// bind the same ports again.
void Ngircd::Stop() {
  if (!process_) return;
  process_->Signal(SIGTERM);
  process_->WaitForExit();
  process_.reset();
}

void Ngircd::Signal(int signal) const {
  if (process_) process_->Signal(signal);
}

bool Ngircd::Restart() {
  Stop();
  Start();
  return Ready();
}

}  // namespace tandem::test
