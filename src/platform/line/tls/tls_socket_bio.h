// An OpenSSL BIO on a connected non-blocking socket of ours: send with
// MSG_NOSIGNAL, so that a broken connection never raises SIGPIPE, and the
// system's error of the last failed send or receive kept for the caller
// (OpenSSL's own calls may change errno before it is read).
#pragma once

#include <openssl/bio.h>

namespace tandem::platform {

struct SocketBioState {
  int fd = -1;
  int lastError = 0;  // errno of the last failure other than EAGAIN; 0 when none
  bool atEnd = false;  // the peer closed its side
};

// A BIO that reads and writes `state->fd`; `state` must outlive it. The BIO
// never closes the descriptor. nullptr when OpenSSL has no memory.
BIO* NewSocketBio(SocketBioState* state);

}  // namespace tandem::platform
