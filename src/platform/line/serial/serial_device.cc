/*
 * Opens a serial device for exclusive use, sets its line up and moves traced bytes over it. An
 * open takes the lock file first, then the descriptor, flock and TIOCEXCL; only then are the
 * settings read, edited in order (raw, framing, flow control, speed), written, and read back for
 * comparison. A failure after the lock is taken releases it and gives -1 with a reason. Close
 * leaves the lock held, so a reopen finds it already taken.
 */
#include "platform/line/serial/serial_device.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/line/line_trace.h"

namespace tandem::platform {
namespace {

// Closes the descriptor and gives -1 with the reason.
int Fail(int fd, std::string& reason, std::string why) {
  // The argument `why` is built before this close runs, so its errno text still belongs to the
  // call that failed.
  close(fd);
  reason = std::move(why);
  return -1;
}

// The framing of termios flags; parity bits count only with PARENB.
Framing FramingOf(const termios& settings) {
  Framing framing;
  framing.size = settings.c_cflag & CSIZE;
  framing.parity = (settings.c_cflag & PARENB) != 0 ? settings.c_cflag & (PARENB | PARODD | CMSPAR) : 0;
  framing.twoStopBits = (settings.c_cflag & CSTOPB) != 0;
  return framing;
}

// The flags sit in different termios fields, hence the member pointer: one loop can compare them
// all.
struct FlowFlag {
  const char* word;  // as stty names it
  tcflag_t termios::*field;
  tcflag_t flag;
};
constexpr FlowFlag kFlowFlags[] = {
    {"crtscts", &termios::c_cflag, CRTSCTS},
    {"ixon", &termios::c_iflag, IXON},
    {"ixoff", &termios::c_iflag, IXOFF},
};

}  // namespace

std::string FramingNotTaken(const termios& asked, const termios& kept) {
  std::string keeps, wanted;
  auto add = [](std::string& words, const std::string& word) { words += (words.empty() ? "" : " ") + word; };
  const Framing askedFraming = FramingOf(asked), keptFraming = FramingOf(kept);
  if (askedFraming.size != keptFraming.size || askedFraming.parity != keptFraming.parity ||
      askedFraming.twoStopBits != keptFraming.twoStopBits) {
    add(keeps, FramingName(keptFraming));
    add(wanted, FramingName(askedFraming));
  }
  for (const FlowFlag& flow : kFlowFlags) {
    const bool on = (kept.*flow.field & flow.flag) != 0;
    if (on == ((asked.*flow.field & flow.flag) != 0)) continue;
    // When crtscts was asked for and the device left it off, the text becomes "the device keeps
    // -crtscts, not crtscts".
    add(keeps, std::string(on ? "" : "-") + flow.word);
    add(wanted, std::string(on ? "-" : "") + flow.word);
  }
  return keeps.empty() ? "" : "the device keeps " + keeps + ", not " + wanted;
}

void MakeRawLine(termios& settings) {
  settings.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
  settings.c_oflag &= ~OPOST;
  settings.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // CSTOPB and CRTSCTS are not cleared, so stop bits and hardware flow control stay as found
  // unless a later step sets them.
  settings.c_cflag &= ~(CSIZE | PARENB | HUPCL);
  settings.c_cflag |= CS8 | CLOCAL | CREAD;
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
}

void SetFraming(termios& settings, const Framing& framing) {
  // Clears the CS8 that MakeRawLine set, so this has to run after it; the other way round the size
  // and parity asked for would be lost.
  settings.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
  settings.c_cflag |= framing.size | framing.parity | (framing.twoStopBits ? CSTOPB : 0);
}

void SetFlowControl(termios& settings, FlowControl flow) {
  switch (flow) {
    case FlowControl::kAsFound:
      return;
    case FlowControl::kRtsCts:
      // IXON and IXOFF are already off after MakeRawLine.
      settings.c_cflag |= CRTSCTS;
      return;
    case FlowControl::kXonXoff:
      settings.c_cflag &= ~CRTSCTS;
      settings.c_iflag |= IXON | IXOFF;
      return;
  }
}

int SerialDevice::Open(std::string& reason) {
  if (!lock_.Take(reason)) return -1;
  int fd = OpenLocked(reason);
  if (fd < 0) lock_.Release();
  return fd;
}

int SerialDevice::OpenLocked(std::string& reason) {
  // O_NONBLOCK keeps the open from waiting for a carrier, since CLOCAL may not be set yet.
  int fd = open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    reason = std::strerror(errno);
    return -1;
  }
  if (!isatty(fd)) return Fail(fd, reason, "not a terminal");
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) return Fail(fd, reason, errno == EWOULDBLOCK ? "in use" : std::strerror(errno));
  if (ioctl(fd, TIOCEXCL) != 0) return Fail(fd, reason, std::strerror(errno));
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) return Fail(fd, reason, std::strerror(errno));
  MakeRawLine(settings);
  if (framing_) SetFraming(settings, *framing_);
  SetFlowControl(settings, flow_);
  if (speed_ && (cfsetispeed(&settings, *speed_) != 0 || cfsetospeed(&settings, *speed_) != 0))
    return Fail(fd, reason, "invalid speed");
  if (tcsetattr(fd, TCSANOW, &settings) != 0) return Fail(fd, reason, std::strerror(errno));
  // tcsetattr succeeds when any part of the change was taken: a speed,
  // framing or flow control the device refused shows only when read back.
  termios taken{};
  if (tcgetattr(fd, &taken) != 0) return Fail(fd, reason, std::strerror(errno));
  if (speed_ && cfgetospeed(&taken) != *speed_) return Fail(fd, reason, "invalid speed");
  // Compared with the whole of `settings`, so stop bits or flow control left as found must come
  // back unchanged too.
  if (std::string kept = FramingNotTaken(settings, taken); !kept.empty()) return Fail(fd, reason, kept);
  return fd;
}

LineEndpoint::Progress SerialDevice::BeginReopen(int& fd) {
  std::string reason;
  fd = Open(reason);
  return fd >= 0 ? Progress::kOpen : Progress::kFailed;
}

// BeginReopen ends in kOpen or kFailed, so there is no pending open to carry on.
LineEndpoint::Progress SerialDevice::ContinueReopen(int&) { return Progress::kFailed; }

void SerialDevice::Close(int fd) {
  ioctl(fd, TIOCNXCL);
  close(fd);
}

ssize_t SerialDevice::Write(int fd, const void* bytes, std::size_t count) {
  ssize_t written = write(fd, bytes, count);
  // Gets the result of the write, which may be short of `count` or -1.
  TraceLine(TraceDirection::kOut, static_cast<const std::uint8_t*>(bytes), written);
  return written;
}

ssize_t SerialDevice::Read(int fd, void* bytes, std::size_t count) {
  ssize_t got = read(fd, bytes, count);
  TraceLine(TraceDirection::kIn, static_cast<const std::uint8_t*>(bytes), got);
  return got;
}

}  // namespace tandem::platform
