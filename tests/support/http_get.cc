/*
 * Sends one HTTP/1.0 request over a loopback connection and takes all that comes until the server
 * closes or a read fails or times out as the reply, from which the status and body are then cut.
 */
#include "support/http_get.h"

#include <unistd.h>

#include <cstdlib>

#include "support/loopback.h"

namespace tandem::test {

HttpAnswer HttpGet(std::uint16_t port, const std::string& path) {
  HttpAnswer answer;
  int fd = ConnectLoopback(port);
  if (fd < 0) return answer;
  const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  if (::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
    ::close(fd);
    return answer;
  }
  const std::string reply = ReadToEnd(fd);
  ::close(fd);
  // "HTTP/1.x NNN reason", the headers, an empty line, the body.
  if (reply.rfind("HTTP/1.", 0) != 0 || reply.size() < 12) return answer;
  // In "HTTP/1.0 200 OK" the code sits at offsets 9 to 11, hence the minimum of 12 bytes above.
  answer.status = std::atoi(reply.substr(9, 3).c_str());
  const std::size_t end = reply.find("\r\n\r\n");
  if (end != std::string::npos) answer.body = reply.substr(end + 4);
  return answer;
}

}  // namespace tandem::test
