/*
 * Runs the client side of TLS on a non-blocking socket without waiting itself. The first Handshake
 * builds the OpenSSL objects through Prepare; further calls carry the same handshake on until the
 * stream is established or broken, and Read and Write give EIO in any other state than
 * established. Both pass results of 0 or less to Unfinished, which sets errno and marks hard
 * failures as final. OpenSSL's error queue belongs to the thread, not the connection, so it is
 * cleared before each TLS operation and read before it is cleared again.
 */
#include "platform/line/tls/tls_stream.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "platform/line/line_trace.h"

namespace tandem::platform {
namespace {

// One TLS record's worth of plain bytes.
constexpr std::size_t kRecordBytes = 16384;

// Whether `host` is an IPv4 or IPv6 address literal.
bool IsAddress(const std::string& host) {
  unsigned char address[16];
  return inet_pton(AF_INET, host.c_str(), address) == 1 || inet_pton(AF_INET6, host.c_str(), address) == 1;
}

// OpenSSL's reason for the oldest error waiting, or "" when none waits.
std::string OpenSslReason() {
  // Peeking leaves the error queued, so AnsweredWithoutTls and this function can judge the same
  // one.
  unsigned long error = ERR_peek_error();
  if (error == 0) return "";
  const char* reason = ERR_reason_error_string(error);
  if (reason != nullptr) return reason;
  char text[256];
  ERR_error_string_n(error, text, sizeof text);
  return text;
}

// Whether the oldest error waiting says the server's bytes are no TLS at
// all: a plain-text server answering the hello in its own words.
bool AnsweredWithoutTls() {
  const unsigned long error = ERR_peek_error();
  // Reason codes are numbered separately in each OpenSSL library, so they mean nothing until the
  // library is known.
  if (ERR_GET_LIB(error) != ERR_LIB_SSL) return false;
  switch (ERR_GET_REASON(error)) {
    case SSL_R_WRONG_VERSION_NUMBER:
    case SSL_R_PACKET_LENGTH_TOO_LONG:
    case SSL_R_UNKNOWN_PROTOCOL:
      return true;
    default:
      return false;
  }
}

// The system's reason why `path` cannot be read, or "" when it can.
std::string UnreadableBecause(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  char byte;
  // A directory opens for reading but fails here with EISDIR. An empty file passes, as read gives
  // 0. errno is saved before close can change it.
  int error = read(fd, &byte, 1) < 0 ? errno : 0;
  close(fd);
  return error != 0 ? std::strerror(error) : "";
}

}  // namespace

TlsStream::TlsStream(int fd, std::string host, std::string caFile)
    : host_(std::move(host)), caFile_(std::move(caFile)) {
  socket_.fd = fd;
}

TlsStream::~TlsStream() {
  // Both frees accept nullptr, as when no handshake was begun. The BIO's socket_ is still alive,
  // since members go after this body.
  SSL_free(ssl_);  // with its BIO; the socket stays open
  SSL_CTX_free(context_);
}

bool TlsStream::Prepare(std::string& reason) {
  // OpenSSL skips the name check when given an empty name, so any certificate from a known CA
  // would pass.
  if (host_.empty()) {
    reason = "no host name to check the server's certificate against";
    return false;
  }
  ERR_clear_error();
  context_ = SSL_CTX_new(TLS_client_method());
  if (context_ == nullptr) {
    reason = "cannot set up TLS: " + OpenSslReason();
    return false;
  }
  SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION);
  SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, nullptr);
  // A server that closes without close_notify has closed: lines end at a line break.
  SSL_CTX_set_options(context_, SSL_OP_IGNORE_UNEXPECTED_EOF);
  // Write retries from its own copy in sealed_, not from the caller's buffer; without the
  // moving-buffer mode OpenSSL would reject the changed address.
  SSL_CTX_set_mode(context_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  if (caFile_.empty()) {
    if (SSL_CTX_set_default_verify_paths(context_) != 1) {
      reason = "cannot load the system's CA certificates: " + OpenSslReason();
      return false;
    }
  } else {
    if (std::string why = UnreadableBecause(caFile_); !why.empty()) {
      reason = "cannot read CA file " + caFile_ + ": " + why;
      return false;
    }
    if (SSL_CTX_load_verify_file(context_, caFile_.c_str()) != 1) {
      reason = "cannot read CA file " + caFile_ + ": " + OpenSslReason();
      return false;
    }
  }
  ssl_ = SSL_new(context_);
  BIO* bio = ssl_ != nullptr ? NewSocketBio(&socket_) : nullptr;
  if (bio == nullptr) {
    reason = "cannot set up TLS: " + OpenSslReason();
    return false;
  }
  // Given one BIO for both directions, the SSL takes over its single reference and frees it once.
  SSL_set_bio(ssl_, bio, bio);
  // SNI carries DNS names only: "::1" is just checked against the certificate's addresses, while
  // "irc.example.net" is both sent and checked.
  bool named = IsAddress(host_) ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), host_.c_str()) == 1
                                : SSL_set_tlsext_host_name(ssl_, host_.c_str()) == 1 &&
                                      SSL_set1_host(ssl_, host_.c_str()) == 1;
  if (!named) {
    reason = "cannot check the server's certificate against host " + host_;
    return false;
  }
  // "irc*.example.net" then does not cover irc1.example.net; a wildcard must be the whole label.
  SSL_set_hostflags(ssl_, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  SSL_set_connect_state(ssl_);
  return true;
}

TlsStream::Step TlsStream::Handshake(std::string& reason) {
  if (established_) return Step::kDone;
  if (broken_) {
    reason = failure_;
    return Step::kFailed;
  }
  if (ssl_ == nullptr && !Prepare(reason)) {
    // Keeps a later call from running Prepare again over a half-made context.
    broken_ = true;
    failure_ = reason;
    ERR_clear_error();
    return Step::kFailed;
  }
  ERR_clear_error();
  int result = SSL_do_handshake(ssl_);
  if (result == 1) {
    established_ = true;
    return Step::kDone;
  }
  switch (SSL_get_error(ssl_, result)) {
    case SSL_ERROR_WANT_READ:
      return Step::kWantRead;
    case SSL_ERROR_WANT_WRITE:
      return Step::kWantWrite;
    default:
      reason = HandshakeFailure();
      broken_ = true;
      failure_ = reason;
      ERR_clear_error();
      return Step::kFailed;
  }
}

std::string TlsStream::HandshakeFailure() const {
  // The verify result comes first because a refused certificate also queues a general handshake
  // error, which would hide the cause.
  long verified = SSL_get_verify_result(ssl_);
  if (verified == X509_V_ERR_HOSTNAME_MISMATCH || verified == X509_V_ERR_IP_ADDRESS_MISMATCH)
    return "certificate does not match host " + host_;
  if (verified != X509_V_OK) return std::string("certificate verify failed: ") + X509_verify_cert_error_string(verified);
  if (AnsweredWithoutTls()) return "not a TLS server";
  if (std::string reason = OpenSslReason(); !reason.empty()) return "TLS handshake failed: " + reason;
  if (socket_.lastError != 0) return std::string("TLS handshake failed: ") + std::strerror(socket_.lastError);
  return "the server closed the connection during the TLS handshake";
}

ssize_t TlsStream::Read(void* bytes, std::size_t count) {
  if (!established_ || broken_) {
    errno = EIO;
    return -1;
  }
  ERR_clear_error();
  int result = SSL_read(ssl_, bytes, static_cast<int>(std::min<std::size_t>(count, INT_MAX)));
  TraceLine(TraceDirection::kIn, static_cast<const std::uint8_t*>(bytes), result);
  if (result > 0) return result;
  return Unfinished(result, true);
}

ssize_t TlsStream::Write(const void* bytes, std::size_t count) {
  if (!established_ || broken_) {
    errno = EIO;
    return -1;
  }
  const unsigned char* data = static_cast<const unsigned char*>(bytes);
  std::size_t size = std::min(count, kRecordBytes);
  if (!sealed_.empty()) {
    // Refusing does not break the stream or drop sealed_, so the right bytes can still be offered
    // afterwards.
    if (count < sealed_.size() || std::memcmp(bytes, sealed_.data(), sealed_.size()) != 0) {
      failure_ = "bytes offered again after a write waited differ from those sealed";
      errno = EINVAL;
      return -1;
    }
    // Just the sealed part is retried: with 16384 bytes sealed and 20000 offered, 16384 go to
    // SSL_write and the caller offers the other 3616 later.
    data = sealed_.data();
    size = sealed_.size();
  }
  if (size == 0) return 0;
  ERR_clear_error();
  int result = SSL_write(ssl_, data, static_cast<int>(size));
  TraceLine(TraceDirection::kOut, data, result);
  if (result > 0) {
    sealed_.clear();
    return result;
  }
  ssize_t unfinished = Unfinished(result, false);
  // On a repeated wait data already points into sealed_, so the copy is made the first time only.
  if (errno == EAGAIN && sealed_.empty()) sealed_.assign(data, data + size);
  return unfinished;
}

ssize_t TlsStream::Unfinished(int result, bool reading) {
  int error = SSL_get_error(ssl_, result);
  switch (error) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
      // TLS may need the opposite direction, such as a read that must first send, so this follows
      // the error and not `reading`.
      wantsWrite_ = error == SSL_ERROR_WANT_WRITE;
      errno = EAGAIN;
      return -1;
    case SSL_ERROR_ZERO_RETURN:
      if (reading) return 0;
      // A write after the server closed: the connection is gone, as for write(2).
      broken_ = true;
      failure_ = "the server closed the connection";
      ERR_clear_error();
      errno = EPIPE;
      return -1;
    default:
      break;
  }
  broken_ = true;
  // A reset seen by recv is passed on as ECONNRESET, while a protocol error with no system call
  // behind it becomes EIO.
  int system = error == SSL_ERROR_SYSCALL && socket_.lastError != 0 ? socket_.lastError : EIO;
  std::string reason = OpenSslReason();
  if (reason.empty()) reason = socket_.lastError != 0 ? std::strerror(socket_.lastError) : "the connection broke";
  failure_ = "TLS failed: " + reason;
  ERR_clear_error();
  errno = system;
  return -1;
}

// After one byte is read from a 100-byte record, 99 are pending here though the socket may have
// nothing to read.
bool TlsStream::Pending() const { return established_ && !broken_ && SSL_pending(ssl_) > 0; }

void TlsStream::Shutdown() {
  // OpenSSL forbids SSL_shutdown after a fatal error, so a broken stream sends nothing.
  if (!established_ || broken_) return;
  ERR_clear_error();
  SSL_shutdown(ssl_);
  ERR_clear_error();
}

}  // namespace tandem::platform
