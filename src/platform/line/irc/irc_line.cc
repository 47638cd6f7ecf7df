#include "platform/line/irc/irc_line.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include "platform/line/line_trace.h"
#include "platform/line/open_wait.h"
#include "platform/line/tcp/socket_stream.h"
#include "platform/line/tls/tls_stream.h"
#include "platform/system/clock.h"

namespace tandem::platform {
namespace {

// A server line longer than this without a line end is no IRC.
constexpr std::size_t kLongestServerLine = 8192;
// The link's line being cut is kept to this many bytes.
constexpr std::size_t kLongestLinkLine = 4096;
constexpr char kQuit[] = "QUIT :Tandem ended\r\n";
// The PING after a line of the link; its token follows.
constexpr std::string_view kDeliveryPing = "PING :";
constexpr std::string_view kTokenPrefix = "tandem.";
// Pieces of 4 KiB read from the server a turn.
constexpr int kPiecesATurn = 16;

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

std::uint64_t Now() { return TheClock().Milliseconds(); }

// A reason of the connection's layer, under its name.
std::string InLayer(const ByteStream& stream, const std::string& why) {
  return stream.Name().empty() ? why : std::string(stream.Name()) + ": " + why;
}

}  // namespace

IrcLine::IrcLine(std::string host, std::string port, IrcSettings settings, FloodRate rate, std::optional<IrcTls> tls)
    : tcp_(host, std::move(port)),
      host_(std::move(host)),
      tlsSettings_(std::move(tls)),
      settings_(std::move(settings)),
      limiter_(rate, Now()) {
  std::vector<std::string> secrets = IrcSecrets(settings_);
  MaskInTrace(secrets);
  for (std::string& secret : secrets) explicit_bzero(secret.data(), secret.size());
}

IrcLine::~IrcLine() {
  Drop();
  explicit_bzero(settings_.password.data(), settings_.password.size());
}

void IrcLine::Begin(int socket) {
  Drop();
  socket_ = socket;
  session_ = std::make_unique<IrcSession>(settings_);
  session_->Start();
  session_->WatchSilence(liveness_.QuietMs(), liveness_.silenceMs, Now());
  if (tlsSettings_) {
    stream_ = std::make_unique<TlsStream>(socket_, host_, tlsSettings_->caFile);
  } else {
    stream_ = std::make_unique<SocketStream>(socket_);
  }
  phase_ = Phase::kHandshaking;
  deadline_ = Now() + kTlsHandshakeTimeoutMs;
}

void IrcLine::Drop() {
  // Lines written on the connection that ends, whose answer has not come,
  // are lost; those still held go out on the next one.
  while (!said_.empty() && said_.front().written) {
    deliveries_.push_back({std::move(said_.front().line), LineDelivery::Fate::kLost, {}});
    said_.pop_front();
  }
  stream_.reset();
  for (int* fd : {&wake_, &timer_, &socket_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  session_.reset();
  received_.clear();
  out_.clear();
  unsent_.clear();
  text_.clear();
  wakeOnWrite_ = false;
  phase_ = Phase::kDown;
}

int IrcLine::Open(std::string& reason) {
  int socket = tcp_.Open(reason);
  if (socket < 0) return -1;
  Begin(socket);
  for (;;) {
    Progress progress = Register(reason);
    if (progress == Progress::kOpen) return wake_;
    if (progress == Progress::kFailed) {
      Drop();
      return -1;
    }
    bool write = handshakeWantsWrite_ || !out_.empty() || stream_->WantsWrite();
    std::uint64_t now = Now();
    int timeout = static_cast<int>(deadline_ > now ? deadline_ - now : 0);
    // A requested end does not wait for the server (a handshake, a welcome
    // or a join that never comes).
    if (WaitWhileOpening(socket_, static_cast<short>(write ? POLLIN | POLLOUT : POLLIN), timeout) ==
        OpenWait::kEndRequested) {
      reason = kEndRequestedReason;
      Drop();
      return -1;
    }
  }
}

LineEndpoint::Progress IrcLine::BeginReopen(int& fd) {
  Drop();
  int socket = -1;
  Progress progress = tcp_.BeginReopen(socket);
  if (progress == Progress::kFailed) return progress;
  if (progress == Progress::kPending) {
    phase_ = Phase::kConnecting;
    return progress;
  }
  Begin(socket);
  return ContinueReopen(fd);
}

LineEndpoint::Progress IrcLine::ContinueReopen(int& fd) {
  if (phase_ == Phase::kConnecting) {
    int socket = -1;
    Progress progress = tcp_.ContinueReopen(socket);
    if (progress != Progress::kOpen) {
      if (progress == Progress::kFailed) phase_ = Phase::kDown;
      return progress;
    }
    Begin(socket);
  }
  if (phase_ != Phase::kRegistering && phase_ != Phase::kHandshaking) return Progress::kFailed;
  std::string reason;
  Progress progress = Register(reason);
  if (progress == Progress::kFailed) {
    shown_.push_back("IRC: " + reason);
    Drop();
  }
  if (progress == Progress::kOpen) fd = wake_;
  return progress;
}

LineEndpoint::Progress IrcLine::Register(std::string& reason) {
  if (phase_ == Phase::kHandshaking) {
    std::string why;
    ByteStream::Step step = stream_->Handshake(why);
    handshakeWantsWrite_ = step == ByteStream::Step::kWantWrite;
    switch (step) {
      case ByteStream::Step::kDone:
        phase_ = Phase::kRegistering;
        deadline_ = Now() + kIrcRegisterTimeoutMs;
        break;
      case ByteStream::Step::kFailed:
        reason = InLayer(*stream_, why);
        return Progress::kFailed;
      case ByteStream::Step::kWantRead:
      case ByteStream::Step::kWantWrite:
        if (Now() < deadline_) return Progress::kPending;
        reason = InLayer(*stream_,
                         "no handshake with the server within " + std::to_string(kTlsHandshakeTimeoutMs / 1000) + " s");
        return Progress::kFailed;
    }
  }
  if (!Serve(reason)) return Progress::kFailed;
  if (session_->CurrentState() == IrcSession::State::kJoined) {
    wake_ = epoll_create1(EPOLL_CLOEXEC);
    timer_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (wake_ < 0 || timer_ < 0) {
      reason = std::strerror(errno);
      return Progress::kFailed;
    }
    epoll_event socketEvent{EPOLLIN, {.fd = socket_}};
    epoll_event timerEvent{EPOLLIN, {.fd = timer_}};
    epoll_ctl(wake_, EPOLL_CTL_ADD, socket_, &socketEvent);
    epoll_ctl(wake_, EPOLL_CTL_ADD, timer_, &timerEvent);
    phase_ = Phase::kUp;
    ArmWake();
    return Progress::kOpen;
  }
  if (Now() >= deadline_) {
    reason = "the server did not let the link join " + settings_.channel + " within " +
             std::to_string(kIrcRegisterTimeoutMs / 1000) + " s";
    return Progress::kFailed;
  }
  return Progress::kPending;
}

bool IrcLine::Serve(std::string& reason) {
  char bytes[4096];
  std::string ended;  // why the connection ended, when it did
  // A bounded amount a turn: a server that never stops sending is read on
  // at the next turn, after the link has served GAB, the keys and an end.
  for (int piece = 0; piece < kPiecesATurn; ++piece) {
    ssize_t got = stream_->Read(bytes, sizeof bytes);
    if (got > 0) {
      received_.append(bytes, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && WouldBlock(errno)) break;
    if (got == 0) {
      ended = "the server closed the connection";
    } else {
      int error = errno;
      std::string failure = stream_->Failure();
      ended = failure.empty() ? std::strerror(error) : InLayer(*stream_, failure);
    }
    break;
  }
  // What came before the end is heard first: the server's last words say why.
  std::uint64_t now = Now();
  std::size_t heard = 0;
  for (std::size_t end; (end = received_.find('\n', heard)) != std::string::npos; heard = end + 1)
    session_->Receive(std::string_view(received_).substr(heard, end - heard), now);
  received_.erase(0, heard);
  session_->Tick(now);
  TakeTalkAnswers();
  for (std::string& line : session_->Text()) {
    text_ += line;
    text_ += '\r';
  }
  session_->Text().clear();
  TakeShown();
  if (session_->CurrentState() == IrcSession::State::kClosed) {
    reason = session_->WentSilent() ? session_->CloseReason() : "the server ended the session: " + session_->CloseReason();
    if (session_->ToldToStayAway()) refusal_ = "IRC: " + reason;
    return false;
  }
  if (!ended.empty()) {
    reason = ended;
    return false;
  }
  if (received_.size() > kLongestServerLine) {
    reason = "the server sent a line too long for IRC";
    return false;
  }
  if (!Flush()) {
    reason = unsent_.empty() ? std::strerror(errno) : unsent_;
    return false;
  }
  return true;
}

bool IrcLine::Flush() {
  out_ += session_->Output();
  session_->Output().clear();
  if (out_.size() > kMostIrcUnsent) {
    // A server that reads nothing while it goes on asking (PING upon PING).
    unsent_ = "the server reads none of what the link sends (" + std::to_string(kMostIrcUnsent / 1024) +
              " KiB unsent); hung up";
    errno = ENOBUFS;
    return false;
  }
  for (;;) {
    while (!out_.empty()) {
      ssize_t sent = stream_->Write(out_.data(), out_.size());
      if (sent > 0) {
        out_.erase(0, static_cast<std::size_t>(sent));
        continue;
      }
      if (sent < 0 && WouldBlock(errno)) return true;
      if (sent == 0) errno = EPIPE;
      return false;
    }
    // Talk goes out only on a joined channel, as the limiter lets it.
    if (phase_ != Phase::kUp || session_->CurrentState() != IrcSession::State::kJoined) return true;
    std::optional<std::string> line = limiter_.TakeDue(Now());
    if (!line) return true;
    // The last piece of a line carries its PING: from here the line has
    // gone to the server.
    if (line->find("\r\n" + std::string(kDeliveryPing)) != std::string::npos)
      for (Said& said : said_)
        if (!said.written) {
          said.written = true;
          break;
        }
    out_ = std::move(*line);
  }
}

void IrcLine::ArmWake() {
  if (phase_ != Phase::kUp) return;
  std::uint64_t now = Now();
  std::optional<std::uint64_t> next;
  if (out_.empty() && session_->CurrentState() == IrcSession::State::kJoined) next = limiter_.NextDueAt(now);
  if (std::optional<std::uint64_t> tick = session_->NextTickAt()) next = next ? std::min(*next, *tick) : *tick;
  itimerspec when{};
  if (next) {
    std::uint64_t ms = *next > now ? *next - now : 1;
    when.it_value.tv_sec = static_cast<time_t>(ms / 1000);
    when.it_value.tv_nsec = static_cast<long>(ms % 1000) * 1000000;
  }
  timerfd_settime(timer_, 0, &when, nullptr);
  bool onWrite = !out_.empty();
  if (onWrite != wakeOnWrite_) {
    std::uint32_t events = EPOLLIN;
    if (onWrite) events |= EPOLLOUT;
    epoll_event socketEvent{events, {.fd = socket_}};
    epoll_ctl(wake_, EPOLL_CTL_MOD, socket_, &socketEvent);
    wakeOnWrite_ = onWrite;
  }
}

ssize_t IrcLine::Read(int, void* bytes, std::size_t count) {
  if (phase_ != Phase::kUp) return 0;
  std::uint64_t expirations = 0;
  while (read(timer_, &expirations, sizeof expirations) > 0) {
  }
  if (text_.empty()) {
    std::string reason;
    if (!Serve(reason)) {
      shown_.push_back("IRC: " + reason);
      return 0;
    }
    ArmWake();
  }
  if (text_.empty()) {
    errno = EAGAIN;
    return -1;
  }
  std::size_t taken = std::min(count, text_.size());
  std::memcpy(bytes, text_.data(), taken);
  text_.erase(0, taken);
  return static_cast<ssize_t>(taken);
}

ssize_t IrcLine::Write(int, const void* bytes, std::size_t count) {
  if (phase_ != Phase::kUp) {
    errno = EPIPE;
    return -1;
  }
  const char* link = static_cast<const char*>(bytes);
  bool ended = false;
  for (std::size_t i = 0; i < count; ++i) {
    if (link[i] == '\r' || link[i] == '\n') {
      std::vector<std::string> lines = session_->Say(partial_);
      if (!lines.empty()) {
        std::string token = std::string(kTokenPrefix) + std::to_string(nextToken_++);
        lines.back() += std::string(kDeliveryPing) + token + "\r\n";
        said_.push_back({partial_, std::move(token), false, false, {}});
      }
      for (std::string& line : lines) limiter_.Push(std::move(line));
      partial_.clear();
      ended = true;
    } else if (partial_.size() < kLongestLinkLine) {
      partial_ += link[i];
    }
  }
  // The line sent a character at a time costs nothing until its end.
  if (!ended) return static_cast<ssize_t>(count);
  if (!Flush()) {
    if (!unsent_.empty()) shown_.push_back("IRC: " + unsent_);
    return -1;
  }
  ArmWake();
  return static_cast<ssize_t>(count);
}

void IrcLine::Close(int) {
  if (phase_ == Phase::kUp && session_->CurrentState() == IrcSession::State::kJoined) {
    // The end of the link: what the limiter holds goes now, best effort,
    // without waiting; what the connection does not take stays held.
    Flush();
    if (out_.empty()) {
      while (std::optional<std::string> line = limiter_.TakeRegardless()) {
        ssize_t sent = stream_->Write(line->data(), line->size());
        if (sent != static_cast<ssize_t>(line->size())) {
          if (sent <= 0) limiter_.GiveBack(std::move(*line));
          break;
        }
      }
      stream_->Write(kQuit, sizeof kQuit - 1);
    }
  }
  if (stream_) stream_->Shutdown();
  TakeShown();
  Drop();
}

void IrcLine::TakeTalkAnswers() {
  for (const IrcTalkAnswer& answer : session_->TalkAnswers()) {
    if (answer.kind == IrcTalkAnswer::Kind::kRefused) {
      // The server answers in order, and the oldest line's PING answer
      // settles it before anything of a later line is answered: a refusal
      // is of the oldest line not yet settled.
      if (!said_.empty() && !said_.front().refused) {
        said_.front().refused = true;
        said_.front().reason = answer.words;
      }
      continue;
    }
    // Every line up to the one of this PING is settled.
    auto answered = std::find_if(said_.begin(), said_.end(), [&](const Said& s) { return s.written && s.token == answer.words; });
    if (answered == said_.end()) continue;
    for (auto it = said_.begin(); it != std::next(answered); ++it)
      deliveries_.push_back({std::move(it->line), it->refused ? LineDelivery::Fate::kRefused : LineDelivery::Fate::kDelivered,
                             std::move(it->reason)});
    said_.erase(said_.begin(), std::next(answered));
  }
  session_->TalkAnswers().clear();
}

bool IrcLine::TakeDelivery(LineDelivery& delivery) {
  if (deliveries_.empty()) return false;
  delivery = std::move(deliveries_.front());
  deliveries_.pop_front();
  return true;
}

void IrcLine::TakeShown() {
  if (!session_) return;
  for (std::string& line : session_->Shown()) shown_.push_back(std::move(line));
  session_->Shown().clear();
}

void IrcLine::KeepWatch(const Liveness& liveness) {
  liveness_ = liveness;
  tcp_.KeepWatch(liveness);
}

bool IrcLine::TakeRefusal(std::string& reason) {
  if (refusal_.empty()) return false;
  reason = std::move(refusal_);
  refusal_.clear();
  return true;
}

bool IrcLine::TakeShownLine(std::string& line) {
  if (shown_.empty()) return false;
  line = std::move(shown_.front());
  shown_.pop_front();
  return true;
}

}  // namespace tandem::platform
