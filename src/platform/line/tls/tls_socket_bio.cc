/*
 * Implements an OpenSSL BIO whose reads and writes are recv and send on the descriptor in a
 * caller-owned SocketBioState. Each transfer returns bytes, marks the BIO for retry, or leaves
 * errno in that state, where its owner can read it after OpenSSL has returned. One method table
 * serves every BIO; NewSocketBio ties a BIO to its state.
 */
#include "platform/line/tls/tls_socket_bio.h"

#include <cerrno>
#include <climits>

#include <sys/socket.h>

namespace tandem::platform {
namespace {

SocketBioState* StateOf(BIO* bio) { return static_cast<SocketBioState*>(BIO_get_data(bio)); }

// A call that would wait, or was interrupted, is retried by OpenSSL's caller.
bool Retriable(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

int SocketWrite(BIO* bio, const char* bytes, int count) {
  SocketBioState* state = StateOf(bio);
  // Retry flags left from an earlier call would make a hard failure look like a wait.
  BIO_clear_retry_flags(bio);
  ssize_t sent = send(state->fd, bytes, static_cast<std::size_t>(count), MSG_NOSIGNAL);
  if (sent >= 0) return static_cast<int>(sent);
  if (Retriable(errno)) {
    BIO_set_retry_write(bio);
  } else {
    state->lastError = errno;
  }
  return -1;
}

int SocketRead(BIO* bio, char* bytes, int count) {
  SocketBioState* state = StateOf(bio);
  BIO_clear_retry_flags(bio);
  ssize_t got = recv(state->fd, bytes, static_cast<std::size_t>(count), 0);
  // recv also gives 0 for a request of no bytes, which says nothing about the peer.
  if (got == 0 && count > 0) state->atEnd = true;
  if (got >= 0) return static_cast<int>(got);
  if (Retriable(errno)) {
    BIO_set_retry_read(bio);
  } else {
    state->lastError = errno;
  }
  return -1;
}

int SocketPuts(BIO* bio, const char* text) {
  std::size_t length = 0;
  while (text[length] != '\0' && length < INT_MAX) ++length;
  return SocketWrite(bio, text, static_cast<int>(length));
}

// Nothing is buffered here: a flush has nothing to do. OpenSSL asks for the
// end to tell a closed connection from a failed read. Other controls are not
// offered.
long SocketControl(BIO* bio, int command, long, void*) {
  switch (command) {
    case BIO_CTRL_FLUSH:
      return 1;
    case BIO_CTRL_EOF:
      return StateOf(bio)->atEnd ? 1 : 0;
    default:
      return 0;
  }
}

int SocketCreate(BIO* bio) {
  // OpenSSL refuses reads and writes while init is 0, so the BIO stays unusable until NewSocketBio
  // has attached its state.
  BIO_set_init(bio, 0);
  return 1;
}

const BIO_METHOD* SocketMethod() {
  // Built once, even when threads race here. A failed allocation is kept too: later calls give
  // nullptr again.
  static BIO_METHOD* method = [] {
    BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "tandem socket");
    if (made == nullptr) return made;
    BIO_meth_set_write(made, SocketWrite);
    BIO_meth_set_read(made, SocketRead);
    BIO_meth_set_puts(made, SocketPuts);
    BIO_meth_set_ctrl(made, SocketControl);
    BIO_meth_set_create(made, SocketCreate);
    return made;
  }();
  return method;
}

}  // namespace

BIO* NewSocketBio(SocketBioState* state) {
  const BIO_METHOD* method = SocketMethod();
  if (method == nullptr) return nullptr;
  BIO* bio = BIO_new(method);
  if (bio == nullptr) return nullptr;
  BIO_set_data(bio, state);
  BIO_set_init(bio, 1);
  return bio;
}

}  // namespace tandem::platform
