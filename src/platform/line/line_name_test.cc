#include "platform/line/line_name.h"

#include <gtest/gtest.h>

#include "platform/system/environment_fake.h"

namespace tandem::platform {
namespace {

using Kind = LineName::Kind;

TEST(LineName, DevicesWithOrWithoutSpeedAndTcpLines) {
  struct Case {
    const char* name;
    Kind kind;
    const char* path;
    std::optional<speed_t> speed;
    const char* host;
    const char* port;
  } cases[] = {
      {"/dev/ttyS0", Kind::kDevice, "/dev/ttyS0", std::nullopt, "", ""},
      {"/dev/ttyUSB0@9600", Kind::kDevice, "/dev/ttyUSB0", B9600, "", ""},
      {"/dev/ttyACM1@115200", Kind::kDevice, "/dev/ttyACM1", B115200, "", ""},
      {"/dev/x@50", Kind::kDevice, "/dev/x", B50, "", ""},
      {"/dev/x@4000000", Kind::kDevice, "/dev/x", B4000000, "", ""},
      {"/dev/pts/7@2400", Kind::kDevice, "/dev/pts/7", B2400, "", ""},
      {"tcp:serial.example:4001", Kind::kTcp, "", std::nullopt, "serial.example", "4001"},
      {"tcp:10.0.0.5:65535", Kind::kTcp, "", std::nullopt, "10.0.0.5", "65535"},
      {"tcp:[::1]:23", Kind::kTcp, "", std::nullopt, "::1", "23"},
  };
  for (const Case& c : cases) {
    std::string reason;
    std::optional<LineName> line = ParseLineName(c.name, reason);
    ASSERT_TRUE(line) << c.name << ": " << reason;
    EXPECT_EQ(line->name, c.name);
    EXPECT_EQ(line->kind, c.kind) << c.name;
    EXPECT_EQ(line->path, c.path) << c.name;
    EXPECT_EQ(line->speed, c.speed) << c.name;
    EXPECT_EQ(line->host, c.host) << c.name;
    EXPECT_EQ(line->port, c.port) << c.name;
  }
}

TEST(LineName, NamesOfLinesThatCannotBeHad) {
  struct Case {
    const char* name;
    const char* reason;
  } cases[] = {
      {"/dev/x@0", "invalid speed"},          {"/dev/x@12345", "invalid speed"},
      {"/dev/x@", "invalid speed"},           {"/dev/x@9600x", "invalid speed"},
      {"/dev/x@-9600", "invalid speed"},      {"/dev/x@ 9600", "invalid speed"},
      {"/dev/x@96000000000", "invalid speed"}, {"@9600", "no device named"},
      {"tcp:host:0", "invalid TCP port"},     {"tcp:host:65536", "invalid TCP port"},
      {"tcp:host:telnet", "invalid TCP port"}, {"tcp:host:", "invalid TCP port"},
      {"tcp:host:23@9600", "invalid TCP port"}, {"tcp::23", "expected tcp:<host>:<port>"},
      {"tcp:host", "expected tcp:<host>:<port>"},
  };
  for (const Case& c : cases) {
    std::string reason;
    EXPECT_FALSE(ParseLineName(c.name, reason)) << c.name;
    EXPECT_EQ(reason, c.reason) << c.name;
  }
}

TEST(LineName, PortTakesItsVariableElseTtyS) {
  struct Case {
    std::uint16_t port;
    const char* variable;
    const char* value;
    const char* name;    // the line's name, or
    const char* reason;  // why there is none
  } cases[] = {
      {0, nullptr, nullptr, "/dev/ttyS0", nullptr},
      {3, nullptr, nullptr, "/dev/ttyS3", nullptr},
      {254, nullptr, nullptr, "/dev/ttyS254", nullptr},
      {1, "TANDEM_COM2", "/dev/ttyUSB0@9600", "/dev/ttyUSB0@9600", nullptr},
      {1, "TANDEM_COM1", "/dev/ttyUSB0", "/dev/ttyS1", nullptr},
      {0xFFFF, "TANDEM_COM0", "tcp:modem:23", "tcp:modem:23", nullptr},
      {0xFFFF, nullptr, nullptr, nullptr, "COM0: no line (TANDEM_COM0 is not set)"},
      {0xFFFF, "TANDEM_COM1", "/dev/ttyS0", nullptr, "COM0: no line (TANDEM_COM0 is not set)"},
      {1, "TANDEM_COM2", "", nullptr, "TANDEM_COM2 is empty"},
  };
  for (const Case& c : cases) {
    FakeEnvironment environment;
    if (c.variable != nullptr) environment.variables[c.variable] = c.value;
    std::string reason;
    std::optional<std::string> name = LineNameOfPort(c.port, environment, reason);
    if (c.name != nullptr) {
      EXPECT_EQ(name, c.name) << c.port;
    } else {
      EXPECT_FALSE(name) << c.port;
      EXPECT_EQ(reason, c.reason) << c.port;
    }
  }
}

}  // namespace
}  // namespace tandem::platform
