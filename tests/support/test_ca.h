// A certificate authority of the tests' own, made with the openssl command
// in a scratch directory: its certificate (ca.pem), a server certificate
// it signed for the given DNS names and IP addresses (cert.pem) with the
// server's key (key.pem, unencrypted), and a second CA that signed nothing
// and is unrelated to the first (other-ca.pem). Valid for a few days from
// now. Throws std::runtime_error with openssl's words when a step fails.
#pragma once

#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace tandem::test {

class TestCa {
 public:
  static bool Installed();
  // `names` are DNS names ("irc.test") and IP addresses ("127.0.0.1", "::1");
  // the first is also the certificate's common name.
  explicit TestCa(const std::vector<std::string>& names);
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;

  const std::string& CaFile() const { return caFile_; }
  const std::string& CertFile() const { return certFile_; }
  const std::string& KeyFile() const { return keyFile_; }
  const std::string& OtherCaFile() const { return otherCaFile_; }
  // The scratch directory that holds them.
  const std::string& Directory() const { return dir_.Path(); }

 private:
  testing::ScratchDir dir_{"tandem-ca"};
  std::string caFile_, certFile_, keyFile_, otherCaFile_;
};

}  // namespace tandem::test
