#include "support/loopback.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tandem::test {
namespace {

sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

// The errno of a connection to the port (0: it was taken), and of a plain
// socket's bind to it (0: the port was free to take).
int ConnectError(std::uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(port);
  int error = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? 0 : errno;
  close(fd);
  return error;
}
int BindError(std::uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(port);
  int error = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? 0 : errno;
  close(fd);
  return error;
}

TEST(TcpPortHold, AHeldPortRefusesAndIsNobodyElsesBeforeAndAfterItsListener) {
  TcpPortHold hold;
  EXPECT_EQ(ConnectError(hold.Port()), ECONNREFUSED);
  EXPECT_EQ(BindError(hold.Port()), EADDRINUSE);
  {
    TcpListener listener(hold.Port());
    EXPECT_EQ(ConnectError(hold.Port()), 0);
  }
  EXPECT_EQ(ConnectError(hold.Port()), ECONNREFUSED);
  EXPECT_EQ(BindError(hold.Port()), EADDRINUSE);
}

}  // namespace
}  // namespace tandem::test
