// TLS (1.2 or later, OpenSSL) on a connected non-blocking socket: the layer
// of lines that reach their far side over TLS. Its plain text is traced.
//
// The server's certificate is verified against the system's CA store, or
// only against the CA certificates in `caFile` when it is not empty, and
// against `host`: a DNS name (sent with SNI) or an IPv4/IPv6 address literal
// without brackets (checked against the certificate's IP addresses). There is no way to turn
// verification off.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <sys/types.h>

#include "platform/line/byte_stream.h"
#include "platform/line/tls/tls_socket_bio.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace tandem::platform {

class TlsStream : public ByteStream {
 public:
  TlsStream(int fd, std::string host, std::string caFile);
  // Frees the TLS state; never closes fd.
  ~TlsStream() override;
  TlsStream(const TlsStream&) = delete;
  TlsStream& operator=(const TlsStream&) = delete;

  // Carries the handshake on without waiting. On kFailed `reason` says why,
  // in words a sysop understands ("certificate verify failed: unable to get
  // local issuer certificate", "certificate does not match host
  // irc.example.net", "cannot read CA file X: No such file or directory",
  // "not a TLS server" for one that answers the hello in plain text).
  Step Handshake(std::string& reason) override;

  // Like read(2)/write(2) after the handshake: >0 bytes, 0 when the server
  // closed the connection (with or without a close_notify), -1 with errno
  // EAGAIN when it would wait (WantsWrite says which way), -1 with another
  // errno (EIO, ECONNRESET, EPIPE) on a broken connection. Never raises
  // SIGPIPE. Write takes at most one TLS record (16384 bytes) per call.
  // After an EAGAIN from Write, TLS has sealed those bytes already: the next
  // Write must offer them again at its front (more may follow them), as a
  // queue of unsent bytes does; other bytes give -1 with EINVAL.
  ssize_t Read(void* bytes, std::size_t count) override;
  ssize_t Write(const void* bytes, std::size_t count) override;

  // Decrypted bytes already waiting (a poll on the socket would not show them).
  bool Pending() const;
  // Whether the last EAGAIN needs the socket writable rather than readable.
  bool WantsWrite() const override { return wantsWrite_; }
  // Why the last -1 other than EAGAIN came, in the words of Handshake's reasons.
  std::string Failure() const override { return failure_; }
  std::string_view Name() const override { return "TLS"; }

  // Sends close_notify, best effort, without waiting.
  void Shutdown() override;

 private:
  // Makes the TLS state for the host and CA; false with `reason` when it cannot.
  bool Prepare(std::string& reason);
  // Says why the handshake failed.
  std::string HandshakeFailure() const;
  // Handles a read's or write's result <= 0; gives its -1 or 0.
  ssize_t Unfinished(int result, bool reading);

  SocketBioState socket_;
  std::string host_, caFile_;
  SSL_CTX* context_ = nullptr;
  SSL* ssl_ = nullptr;
  bool established_ = false;
  bool broken_ = false;
  bool wantsWrite_ = false;
  std::vector<unsigned char> sealed_;  // the bytes of a Write that waited
  std::string failure_;
};

}  // namespace tandem::platform
