/*
 * Checks how line names are read, refused and turned into endpoints, mostly by tables of names
 * with the result wanted for each. Good names go through ReadAs or ParseLineName and have their
 * fields compared; bad ones must give nothing and exactly the reason in the table, so rewording a
 * message means changing the row here too. Ports are looked up with variables put in a
 * FakeEnvironment. The row's name or port is streamed into the checks, since one test runs many
 * rows and the place of the check alone would not tell which failed.
 */
#include "platform/line/line_name.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include "platform/line/charset/charset_line.h"
#include "platform/system/environment_fake.h"

namespace tandem::platform {
namespace {

// The options of `name`, read as a line of the kind of `Options`.
template <class Options>
std::optional<Options> ReadAs(const std::string& name) {
  std::string reason;
  std::optional<LineName> line = ParseLineName(name, reason);
  // EXPECT and a return by hand, because ASSERT needs a function that returns void. The caller
  // then asserts on the empty optional it gets.
  EXPECT_TRUE(line) << name << ": " << reason;
  if (!line) return std::nullopt;
  const Options* options = std::get_if<Options>(&*line);
  EXPECT_NE(options, nullptr) << name << " is of another kind";
  if (options == nullptr) return std::nullopt;
  return *options;
}

// A name without @ must leave the speed empty, which differs from any rate asked for. The rates 50
// and 4000000 are the two ends of kStandardRates, and the second also uses all seven digits that
// StandardSpeed takes.
TEST(LineName, DevicesWithOrWithoutSpeed) {
  struct Case {
    const char* name;
    const char* path;
    std::optional<speed_t> speed;
  } cases[] = {
      {"/dev/ttyS0", "/dev/ttyS0", std::nullopt},   {"/dev/ttyUSB0@9600", "/dev/ttyUSB0", B9600},
      {"/dev/ttyACM1@115200", "/dev/ttyACM1", B115200}, {"/dev/x@50", "/dev/x", B50},
      {"/dev/x@4000000", "/dev/x", B4000000},       {"/dev/pts/7@2400", "/dev/pts/7", B2400},
  };
  for (const Case& c : cases) {
    std::optional<DeviceOptions> line = ReadAs<DeviceOptions>(c.name);
    ASSERT_TRUE(line) << c.name;
    EXPECT_EQ(line->path, c.path) << c.name;
    EXPECT_EQ(line->speed, c.speed) << c.name;
  }
}

TEST(LineName, TcpLines) {
  struct Case {
    const char* name;
    const char* host;
    const char* port;
  } cases[] = {
      {"tcp:serial.example:4001", "serial.example", "4001"},
      {"tcp:10.0.0.5:65535", "10.0.0.5", "65535"},
      {"tcp:[::1]:23", "::1", "23"},
  };
  for (const Case& c : cases) {
    std::optional<TcpOptions> line = ReadAs<TcpOptions>(c.name);
    ASSERT_TRUE(line) << c.name;
    EXPECT_EQ(line->host, c.host) << c.name;
    EXPECT_EQ(line->port, c.port) << c.name;
  }
}

// The speeds fail in different ways: 0 and 12345 are numbers but no standard rates, 9600x, -9600
// and the one with a space hold more than digits, and 96000000000 has eleven digits where seven is
// the limit. In "tcp:host:23@9600" all after the last colon is taken as the port, so the speed
// spoils it. "tcp::23" has a good port but no host, and so gets the expected form as its reason.
TEST(LineName, NamesOfLinesThatCannotBeHad) {
  // The numeric limits are tried one step outside: port 65536, /33 for IPv4, /129 for IPv6, and
  // idle times of 9 and 86401 seconds. A trailing comma makes an empty option, hence the reasons
  // that end in a space. A second telnet, idle or framing is refused as unknown, and a bad framing
  // is "invalid framing" after an rfc2217 speed but "unknown option" after a device.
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
      {"telnet:host", "expected telnet:<host>:<port>"},
      {"telnet:host:99999", "invalid TCP port"},
      {"rfc2217:host:23@", "invalid speed"},
      {"rfc2217:host:23@12345", "invalid speed"},
      {"rfc2217:host:23@9600,8X1", "invalid framing 8X1"},
      {"rfc2217:host:23@9600,8N1,rtscts", "unknown option rtscts"},
      {"rfc2217:host", "expected rfc2217:<host>:<port>[@<baud>[,<framing>]]"},
      {"listen:2323", "expected listen:<address>:<port>"},
      {"listen:localhost:2323", "not a numeric address: localhost"},
      {"listen:0.0.0.0:2323,allow=10.0.0.0/33", "invalid network 10.0.0.0/33"},
      {"listen:0.0.0.0:2323,allow=::/129", "invalid network ::/129"},
      {"listen:0.0.0.0:2323,allow=", "invalid network "},
      {"listen:0.0.0.0:2323,allow=10.0.0.0/x", "invalid network 10.0.0.0/x"},
      {"listen:0.0.0.0:2323,telnet,telnet", "unknown option telnet"},
      {"listen:0.0.0.0:2323,raw", "unknown option raw"},
      {"listen:0.0.0.0:2323,idle=9", "invalid idle time 9 (10-86400 seconds)"},
      {"listen:0.0.0.0:2323,idle=86401", "invalid idle time 86401 (10-86400 seconds)"},
      {"listen:0.0.0.0:2323,idle=", "invalid idle time  (10-86400 seconds)"},
      {"listen:0.0.0.0:2323,idle=60,idle=60", "unknown option idle=60"},
      {"/dev/x,9N1", "unknown option 9N1"},
      {"/dev/x,8N3", "unknown option 8N3"},
      {"/dev/x,8N1,7E1", "unknown option 7E1"},
      {"/dev/x,rtscts,xonxoff", "unknown option xonxoff"},
      {"/dev/x,", "unknown option "},
      {"/dev/x@9600,", "unknown option "},
      {"irc:irc.example/#gab", "unknown kind of line irc:"},
      {"modem:ATDT", "unknown kind of line modem:"},
  };
  for (const Case& c : cases) {
    // Made anew for each row, so a reason left by the row before cannot pass for this one's.
    std::string reason;
    EXPECT_FALSE(ParseLineName(c.name, reason)) << c.name;
    EXPECT_EQ(reason, c.reason) << c.name;
  }
}

// Framing and flow control are read in either order, as "xonxoff,5S1" shows, and the framing
// letter in either case. "7o2" is CS7, PARENB with PARODD, and two stop bits. Without a flow
// option the result must be kAsFound, and without a framing none at all, not a default of 8N1.
TEST(LineName, FramingAndFlowControlOfDevices) {
  struct Case {
    const char* name;
    const char* path;
    std::optional<speed_t> speed;
    bool framed;
    tcflag_t size, parity;
    bool twoStopBits;
    FlowControl flow;
  } cases[] = {
      {"/dev/ttyS0,8N1", "/dev/ttyS0", std::nullopt, true, CS8, 0, false, FlowControl::kAsFound},
      {"/dev/ttyS0@2400,7E1", "/dev/ttyS0", B2400, true, CS7, PARENB, false, FlowControl::kAsFound},
      {"/dev/ttyS0@9600,7o2,rtscts", "/dev/ttyS0", B9600, true, CS7, PARENB | PARODD, true, FlowControl::kRtsCts},
      {"/dev/ttyS0,xonxoff,5S1", "/dev/ttyS0", std::nullopt, true, CS5, PARENB | CMSPAR, false, FlowControl::kXonXoff},
      {"/dev/ttyS0,6M2", "/dev/ttyS0", std::nullopt, true, CS6, PARENB | CMSPAR | PARODD, true, FlowControl::kAsFound},
      {"/dev/ttyS0@115200,rtscts", "/dev/ttyS0", B115200, false, 0, 0, false, FlowControl::kRtsCts},
  };
  for (const Case& c : cases) {
    std::optional<DeviceOptions> line = ReadAs<DeviceOptions>(c.name);
    ASSERT_TRUE(line) << c.name;
    EXPECT_EQ(line->path, c.path) << c.name;
    EXPECT_EQ(line->speed, c.speed) << c.name;
    EXPECT_EQ(line->flow, c.flow) << c.name;
    // For an unframed row the size, parity and stop bits in the table are only fillers; going on
    // would read an empty optional.
    if (!c.framed) {
      EXPECT_FALSE(line->framing) << c.name;
      continue;
    }
    ASSERT_TRUE(line->framing) << c.name;
    EXPECT_EQ(line->framing->size, c.size) << c.name;
    EXPECT_EQ(line->framing->parity, c.parity) << c.name;
    EXPECT_EQ(line->framing->twoStopBits, c.twoStopBits) << c.name;
  }
}

TEST(LineName, TelnetSerialServersAndListeningLines) {
  std::optional<TelnetOptions> telnet = ReadAs<TelnetOptions>("telnet:bbs.example:23");
  ASSERT_TRUE(telnet);
  EXPECT_EQ(telnet->host, "bbs.example");
  EXPECT_EQ(telnet->port, "23");

  std::optional<Rfc2217Options> plain = ReadAs<Rfc2217Options>("rfc2217:[fd00::5]:4001");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->host, "fd00::5");
  EXPECT_FALSE(plain->speed);
  EXPECT_FALSE(plain->framing);

  std::optional<Rfc2217Options> server = ReadAs<Rfc2217Options>("rfc2217:10.0.0.9:7001@19200,7E1");
  ASSERT_TRUE(server);
  EXPECT_EQ(server->host, "10.0.0.9");
  EXPECT_EQ(server->port, "7001");
  // The termios constant is a code that need not equal the rate, so the plain number has a field
  // of its own and both are checked.
  EXPECT_EQ(server->speed, B19200);
  EXPECT_EQ(server->baud, 19200u);
  // The COM-PORT-OPTION's own numbers (RFC 2217): data bits as they are;
  // parity 1 none, 2 odd, 3 even, 4 mark, 5 space; stop bits 1 or 2.
  struct Framed {
    const char* name;
    int dataBits, parityCode, stopCode;
  } framings[] = {
      {"rfc2217:10.0.0.9:7001@19200,7E1", 7, 3, 1}, {"rfc2217:10.0.0.9:7001@9600,8N1", 8, 1, 1},
      {"rfc2217:10.0.0.9:7001@9600,5O2", 5, 2, 2},  {"rfc2217:10.0.0.9:7001@9600,8M1", 8, 4, 1},
      {"rfc2217:10.0.0.9:7001@9600,8S1", 8, 5, 1},  {"rfc2217:10.0.0.9:7001@9600,6m2", 6, 4, 2},
  };
  for (const Framed& f : framings) {
    std::optional<Rfc2217Options> line = ReadAs<Rfc2217Options>(f.name);
    ASSERT_TRUE(line && line->framing) << f.name;
    EXPECT_EQ(line->framing->dataBits, f.dataBits) << f.name;
    EXPECT_EQ(line->framing->parityCode, f.parityCode) << f.name;
    EXPECT_EQ(line->framing->stopCode, f.stopCode) << f.name;
  }

  std::optional<ListenOptions> quiet = ReadAs<ListenOptions>("listen:127.0.0.1:2323");
  ASSERT_TRUE(quiet);
  EXPECT_FALSE(quiet->telnet);
  EXPECT_TRUE(quiet->allow.empty());
  // Zero means that no idle time was given; it cannot be mistaken for a given one, as idle= starts
  // at 10.
  EXPECT_EQ(quiet->idleSeconds, 0u);

  std::optional<ListenOptions> open = ReadAs<ListenOptions>(
      "listen:[::]:2323,telnet,allow=192.168.1.0/24,idle=90,allow=[2001:db8::]/32,allow=10.1.2.3");
  ASSERT_TRUE(open);
  EXPECT_EQ(open->host, "::");
  EXPECT_EQ(open->port, "2323");
  EXPECT_TRUE(open->telnet);
  EXPECT_EQ(open->idleSeconds, 90u);
  ASSERT_EQ(open->allow.size(), 3u);
  EXPECT_EQ(open->allow[0].bits, 24u);
  EXPECT_EQ(open->allow[1].bits, 32u);
  EXPECT_EQ(open->allow[2].bits, 32u);  // a lone address is itself only

  // Who is inside: the first BITS bits decide, across a byte boundary too.
  const std::uint8_t inside[] = {192, 168, 1, 77}, outside[] = {192, 168, 2, 1};
  EXPECT_TRUE(InNetwork(open->allow[0], AF_INET, inside));
  EXPECT_FALSE(InNetwork(open->allow[0], AF_INET, outside));
  EXPECT_FALSE(InNetwork(open->allow[1], AF_INET, inside));
  // 17 bits are two whole bytes and the top bit of the third. 0xFF has that bit set as 0x80 does
  // and is inside; 0x7F has it clear and is outside.
  Network odd{AF_INET, {10, 0, 0x80}, 17};
  const std::uint8_t oddIn[] = {10, 0, 0xFF, 1}, oddOut[] = {10, 0, 0x7F, 1};
  EXPECT_TRUE(InNetwork(odd, AF_INET, oddIn));
  EXPECT_FALSE(InNetwork(odd, AF_INET, oddOut));
}

// The far side's character set, of the name of every kind but IRC's, as
// it reads with the kind's other options in their places.
TEST(LineName, TheFarSidesCharacterSet) {
  // A name without a set gives an empty optional, not kCp437, so naming the default can be told
  // from leaving it out. For a device the set may stand before the framing.
  struct Case {
    const char* name;
    std::optional<Charset> charset;
  } cases[] = {
      {"/dev/ttyUSB0", std::nullopt},
      {"/dev/ttyUSB0,utf8", Charset::kUtf8},
      {"/dev/ttyUSB0@9600,latin1,7E1,rtscts", Charset::kLatin1},
      {"/dev/ttyUSB0@9600,8N1,xonxoff,cp437", Charset::kCp437},
      {"tcp:bbs.example:23", std::nullopt},
      {"tcp:bbs.example:23,utf8", Charset::kUtf8},
      {"tcp:[::1]:23,latin1", Charset::kLatin1},
      {"telnet:bbs.example:23,utf8", Charset::kUtf8},
      {"telnet:10.0.0.5:2323,cp437", Charset::kCp437},
      {"rfc2217:10.0.0.9:7001,utf8", Charset::kUtf8},
      {"rfc2217:10.0.0.9:7001@19200,utf8", Charset::kUtf8},
      {"rfc2217:10.0.0.9:7001@19200,7E1,latin1", Charset::kLatin1},
      {"listen:127.0.0.1:2323,utf8", Charset::kUtf8},
      {"listen:[::]:2323,telnet,latin1,idle=60,allow=10.0.0.0/8", Charset::kLatin1},
  };
  for (const Case& c : cases) {
    std::string reason;
    std::optional<LineName> line = ParseLineName(c.name, reason);
    ASSERT_TRUE(line) << c.name << ": " << reason;
    std::visit(
        [&](const auto& options) {
          // visit builds this lambda for every kind of line, so the test for the field has to
          // happen at compile time; a kind without charset would not compile otherwise. Reaching
          // the other branch at run time fails the row.
          if constexpr (requires { options.charset; })
            EXPECT_EQ(options.charset, c.charset) << c.name;
          else
            ADD_FAILURE() << c.name << " has no character set";
        },
        *line);
  }
  // The other options are read as without the set.
  std::optional<DeviceOptions> device = ReadAs<DeviceOptions>("/dev/ttyUSB0@9600,latin1,7E1,rtscts");
  ASSERT_TRUE(device);
  EXPECT_EQ(device->path, "/dev/ttyUSB0");
  EXPECT_EQ(device->speed, B9600);
  // Framing's == compares all its fields, and ParseFraming("7E1") gives a value, so an absent
  // framing fails here as well.
  EXPECT_EQ(device->framing, ParseFraming("7E1"));
  EXPECT_EQ(device->flow, FlowControl::kRtsCts);
  std::optional<Rfc2217Options> server = ReadAs<Rfc2217Options>("rfc2217:10.0.0.9:7001@19200,7E1,latin1");
  ASSERT_TRUE(server);
  EXPECT_EQ(server->port, "7001");
  EXPECT_EQ(server->baud, 19200u);
  EXPECT_EQ(server->framing, ParseFraming("7E1"));
  std::optional<ListenOptions> listener = ReadAs<ListenOptions>("listen:[::]:2323,telnet,latin1,idle=60,allow=10.0.0.0/8");
  ASSERT_TRUE(listener);
  EXPECT_TRUE(listener->telnet);
  EXPECT_EQ(listener->idleSeconds, 60u);
  EXPECT_EQ(listener->allow.size(), 1u);
  std::optional<TcpOptions> tcp = ReadAs<TcpOptions>("tcp:[::1]:23,latin1");
  ASSERT_TRUE(tcp);
  EXPECT_EQ(tcp->host, "::1");
  EXPECT_EQ(tcp->port, "23");
}

// TakeCharset refuses a second set whether it differs or repeats the first, and the part it
// refused is the one named. Capitals do not match, unlike in a framing. After rfc2217 a framing
// needs a speed before it and must come ahead of the set, so 8N1 is unknown in both rows.
// "utf8@9600" is one part, since only commas divide options.
TEST(LineName, CharacterSetsThatAreNone) {
  struct Case {
    const char* name;
    const char* reason;
  } cases[] = {
      {"/dev/x,utf8,latin1", "unknown option latin1"},
      {"/dev/x,utf8,utf8", "unknown option utf8"},
      {"/dev/x,utf-8", "unknown option utf-8"},
      {"tcp:host:23,", "unknown option "},
      {"tcp:host:23,utf8,latin1", "unknown option latin1"},
      {"tcp:host:23,ebcdic", "unknown option ebcdic"},
      {"telnet:host:23,UTF8", "unknown option UTF8"},
      {"telnet:host:23,utf8@9600", "unknown option utf8@9600"},
      {"rfc2217:host:23,8N1", "unknown option 8N1"},
      {"rfc2217:host:23@9600,utf8,8N1", "unknown option 8N1"},
      {"listen:127.0.0.1:2323,utf8,cp437", "unknown option cp437"},
  };
  for (const Case& c : cases) {
    std::string reason;
    EXPECT_FALSE(ParseLineName(c.name, reason)) << c.name;
    EXPECT_EQ(reason, c.reason) << c.name;
  }
}

// A line with a set other than GAB's is converted over its kind's own.
TEST(LineName, ALineInAnotherSetIsConverted) {
  FakeEnvironment environment;
  struct Case {
    const char* name;
    bool converted;
  } cases[] = {
      {"tcp:127.0.0.1:23", false},   {"tcp:127.0.0.1:23,cp437", false}, {"tcp:127.0.0.1:23,utf8", true},
      {"telnet:127.0.0.1:23,latin1", true}, {"rfc2217:127.0.0.1:23@9600,utf8", true},
      {"/dev/null,utf8", true},      {"listen:127.0.0.1:2323,utf8", true},
  };
  for (const Case& c : cases) {
    std::string reason;
    std::optional<LineName> line = ParseLineName(c.name, reason);
    ASSERT_TRUE(line) << c.name << ": " << reason;
    std::unique_ptr<LineEndpoint> endpoint = EndpointOfLine(*line, environment, reason);
    ASSERT_TRUE(endpoint) << c.name << ": " << reason;
    // The cast gives null unless the endpoint is a CharsetLine, which shows whether the line is
    // converted without looking inside it. Code page 437 counts as no conversion, named or left
    // out.
    EXPECT_EQ(dynamic_cast<CharsetLine*>(endpoint.get()) != nullptr, c.converted) << c.name;
  }
}

TEST(LineName, IrcChannels) {
  // A channel name holds at most 50 characters, its '#' counted.
  const std::string fifty = "#" + std::string(49, 'g');
  // The table keeps only the c_str() pointers, so these strings must live as long as it does. The
  // second name drops the '#', leaving 49 letters; with the mark put back the channel is again
  // exactly 50 long.
  const std::string fiftyNamed = "irc://t@h/" + fifty, fiftyUnmarked = "irc://t@h/" + fifty.substr(1);
  struct Case {
    const char* name;
    const char* nick;
    const char* host;
    const char* port;
    const char* channel;
    const char* key;
    bool tls;
  } cases[] = {
      {"irc://tandem@irc.example.net/#gab", "tandem", "irc.example.net", "6667", "#gab", "", false},
      {"irc://tandem@irc.example.net/gab", "tandem", "irc.example.net", "6667", "#gab", "", false},
      {"irc://tandem@irc.example.net/&local", "tandem", "irc.example.net", "6667", "&local", "", false},
      {"irc://Harbor_BBS@10.0.0.1:7000/#gab,sesame", "Harbor_BBS", "10.0.0.1", "7000", "#gab", "sesame", false},
      {"irc://[tandem]@[::1]/#gab", "[tandem]", "::1", "6667", "#gab", "", false},
      {"irc://t-1@[::1]:6668/#gab", "t-1", "::1", "6668", "#gab", "", false},
      {"irc://t@h/##two", "t", "h", "6667", "##two", "", false},
      {"ircs://tandem@irc.example.net/#gab", "tandem", "irc.example.net", "6697", "#gab", "", true},
      {"ircs://t@[::1]:7000/gab,k", "t", "::1", "7000", "#gab", "k", true},
      {fiftyNamed.c_str(), "t", "h", "6667", fifty.c_str(), "", false},
      {fiftyUnmarked.c_str(), "t", "h", "6667", fifty.c_str(), "", false},
  };
  for (const Case& c : cases) {
    std::optional<IrcOptions> line = ReadAs<IrcOptions>(c.name);
    ASSERT_TRUE(line) << c.name;
    EXPECT_EQ(line->tls, c.tls) << c.name;
    EXPECT_EQ(line->nick, c.nick) << c.name;
    EXPECT_EQ(line->host, c.host) << c.name;
    EXPECT_EQ(line->port, c.port) << c.name;
    EXPECT_EQ(line->channel, c.channel) << c.name;
    EXPECT_EQ(line->key, c.key) << c.name;
  }
}

// The parts are tried at their edges: an @ after the slash does not make a nick, a nick may not
// begin with a digit, an IPv6 host needs brackets, and an empty port after a colon is an error and
// not the default. The '#' with 50 letters is 51 characters, one too many. In "#g\ab" the \a is
// the bell character, followed by a b.
TEST(LineName, IrcNamesThatNameNoChannel) {
  const std::string form = "expected irc://<nick>@<host>[:<port>]/<channel>[,<key>]";
  struct Case {
    // Strings and not pointers, because some fields are put together from temporaries that would
    // be gone once the table is built.
    std::string name;
    std::string reason;
  } cases[] = {
      {"irc://irc.example/#gab", form},
      {"irc://tandem@irc.example", form},
      {"irc://irc.example/#gab@x", form},
      {"irc://@irc.example/#gab", "not an IRC nick: "},
      {"irc://1tandem@irc.example/#gab", "not an IRC nick: 1tandem"},
      {"irc://tan dem@irc.example/#gab", "not an IRC nick: tan dem"},
      {"irc://tan.dem@irc.example/#gab", "not an IRC nick: tan.dem"},
      {"irc://tandem@/#gab", form},
      {"irc://tandem@::1/#gab", form},
      {"irc://tandem@[::1]x/#gab", form},
      {"irc://tandem@irc.example:0/#gab", "invalid TCP port"},
      {"irc://tandem@irc.example:/#gab", "invalid TCP port"},
      {"irc://tandem@irc.example:ircd/#gab", "invalid TCP port"},
      {"irc://tandem@irc.example/", "not an IRC channel: "},
      {"irc://tandem@irc.example/#", "not an IRC channel: #"},
      {"irc://tandem@irc.example/#g b", "not an IRC channel: #g b"},
      {"irc://tandem@irc.example/#g\ab", "not an IRC channel: #g\ab"},
      {"irc://tandem@irc.example/#" + std::string(50, 'g'), "not an IRC channel: #" + std::string(50, 'g')},
      {"irc://tandem@irc.example/#gab,", "invalid channel key"},
      {"irc://tandem@irc.example/#gab,a,b", "invalid channel key"},
      {"irc://tandem@irc.example/#gab,a b", "invalid channel key"},
  };
  for (const Case& c : cases) {
    std::string reason;
    EXPECT_FALSE(ParseLineName(c.name, reason)) << c.name;
    EXPECT_EQ(reason, c.reason) << c.name;
  }
}

// Both halves must be whole numbers of at least 1, so 1/1 is the least that passes, and no
// variable at all is fine. Port 0 reads TANDEM_COM1, yet the reason must name TANDEM_IRC_RATE,
// where the mistake is.
TEST(LineName, TheIrcRateIsCheckedWithTheName) {
  struct Case {
    const char* rate;  // TANDEM_IRC_RATE, or not set
    bool wellFormed;
  } cases[] = {{nullptr, true}, {"5/2000", true}, {"1/1", true}, {"0/2000", false},
               {"5/0", false},  {"5", false},     {"5/2s", false}, {"/2000", false}};
  for (const Case& c : cases) {
    FakeEnvironment environment;
    environment.variables["TANDEM_COM1"] = "irc://tandem@irc.example/#gab";
    if (c.rate != nullptr) environment.variables["TANDEM_IRC_RATE"] = c.rate;
    std::string reason;
    EXPECT_EQ(LineNameOfPortIsWellFormed(0, environment, reason), c.wellFormed) << (c.rate ? c.rate : "unset");
    if (!c.wellFormed) {
      EXPECT_EQ(reason, "TANDEM_IRC_RATE: expected <burst>/<milliseconds>, both at least 1");
    }
  }
  // A rate no IRC line uses is not looked at.
  FakeEnvironment serial;
  serial.variables["TANDEM_COM1"] = "/dev/ttyS0";
  serial.variables["TANDEM_IRC_RATE"] = "fast";
  std::string reason;
  EXPECT_TRUE(LineNameOfPortIsWellFormed(0, serial, reason)) << reason;
}

// The variable's number is the port plus one: port 1 reads TANDEM_COM2, so TANDEM_COM1 does not
// touch it and /dev/ttyS1 is used. FFFFh plus one wraps to 0 in sixteen bits, which makes it COM0,
// and that has no device to fall back on. A variable that is set but empty is an error, not a
// reason to take the device.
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
