/*
 * Runs the openssl command to build a small certificate tree in the scratch directory. The
 * constructor makes two self-signed CAs, then a server key with a signing request, and has the
 * first CA sign that request. The order matters, as signing reads the CA's certificate and key and
 * the request from files written by the earlier steps. A non-zero exit at any step throws and ends
 * the construction.
 */
#include "support/test_ca.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <stdexcept>

#include "support/child_process.h"

namespace tandem::test {
namespace {

constexpr const char* kOpenssl = "/usr/bin/openssl";
constexpr const char* kDays = "3";

void Openssl(const std::vector<std::string>& arguments) {
  testing::ChildResult result = testing::RunChild(kOpenssl, arguments);
  if (result.exitCode != 0) {
    std::string command = "openssl";
    for (const std::string& argument : arguments) command += " " + argument;
    throw std::runtime_error(command + " failed: " + result.err);
  }
}

// A self-signed CA certificate and its key.
void MakeCa(const std::string& cert, const std::string& key, const std::string& name) {
  // -nodes leaves the key unencrypted, so no step stops to ask for a passphrase.
  Openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key,
           "-out", cert, "-days", kDays, "-subj", "/CN=" + name, "-addext", "basicConstraints=critical,CA:TRUE",
           "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
}

bool IsAddress(const std::string& name) {
  // Sixteen bytes hold an IPv6 address; an IPv4 one fills the first four.
  unsigned char address[16];
  return inet_pton(AF_INET, name.c_str(), address) == 1 || inet_pton(AF_INET6, name.c_str(), address) == 1;
}

// The subjectAltName value for the names.
std::string AltNames(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ",") + std::string(IsAddress(name) ? "IP:" : "DNS:") + name;
  return list;
}

}  // namespace

bool TestCa::Installed() { return access(kOpenssl, X_OK) == 0; }

TestCa::TestCa(const std::vector<std::string>& names) {
  // Checked before any file is made, since names.front() below needs an element.
  if (names.empty()) throw std::invalid_argument("a server certificate needs a name");
  caFile_ = dir_ / "ca.pem";
  certFile_ = dir_ / "cert.pem";
  keyFile_ = dir_ / "key.pem";
  otherCaFile_ = dir_ / "other-ca.pem";
  const std::string caKey = dir_ / "ca.key", request = dir_ / "server.csr";
  MakeCa(caFile_, caKey, "Tandem test CA");
  MakeCa(otherCaFile_, dir_ / "other-ca.key", "Tandem unrelated test CA");
  Openssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", keyFile_,
           "-out", request, "-subj", "/CN=" + names.front()});
  // The names are given at signing because x509 -req does not carry extensions over from the
  // request by default.
  const std::string extensions = dir_.Write("server.ext", "subjectAltName=" + AltNames(names) +
                                                              "\nbasicConstraints=critical,CA:FALSE"
                                                              "\nkeyUsage=critical,digitalSignature,keyEncipherment"
                                                              "\nextendedKeyUsage=serverAuth\n");
  // The serial is the process id with a 1 appended, so process 4321 gives 43211.
  Openssl({"x509", "-req", "-in", request, "-CA", caFile_, "-CAkey", caKey, "-set_serial",
           std::to_string(static_cast<unsigned>(getpid())) + "1", "-days", kDays, "-extfile", extensions, "-out",
           certFile_});
}

}  // namespace tandem::test
