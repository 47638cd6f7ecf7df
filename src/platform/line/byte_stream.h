// The bytes of one connection as a line's layers see them: a socket's own
// (tcp/socket_stream.h), or the text of a protocol spoken over a layer
// below (telnet/telnet_line.h, tls/tls_stream.h). A line is the stack it is
// given on each connection, and its reads and writes go to the top.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace tandem::platform {

class ByteStream {
 public:
  enum class Step { kDone, kWantRead, kWantWrite, kFailed };

  virtual ~ByteStream() = default;
  // Carries the layer's opening exchange on without waiting; a layer that
  // has none is open at once. On kFailed `reason` says why.
  virtual Step Handshake(std::string&) { return Step::kDone; }
  // Like read(2) and write(2): >0 bytes, 0 when the far side closed, -1 with
  // errno (EAGAIN when it would wait). Never raise SIGPIPE.
  virtual ssize_t Read(void* bytes, std::size_t count) = 0;
  virtual ssize_t Write(const void* bytes, std::size_t count) = 0;
  // Whether the last EAGAIN needs the socket writable rather than readable.
  virtual bool WantsWrite() const { return false; }
  // Why the last -1 other than EAGAIN came, when errno does not say it all;
  // "" otherwise.
  virtual std::string Failure() const { return {}; }
  // The layer's name before its reasons ("TLS"); "" for one that has none.
  virtual std::string_view Name() const { return {}; }
  // Ends the layer's exchange, best effort, without waiting.
  virtual void Shutdown() {}
};

}  // namespace tandem::platform
