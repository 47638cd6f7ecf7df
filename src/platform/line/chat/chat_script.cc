#include "platform/line/chat/chat_script.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <sstream>

namespace tandem::platform {
namespace {

struct Command {
  std::string_view word;
  ChatStep::Op op;
  bool takesText;
  bool takesSeconds;
};
constexpr Command kCommands[] = {
    {"send", ChatStep::Op::kSend, true, false},     {"secret", ChatStep::Op::kSecret, true, false},
    {"expect", ChatStep::Op::kExpect, true, true},  {"abort", ChatStep::Op::kAbort, true, false},
    {"pause", ChatStep::Op::kPause, false, true},
};

// Received text kept unshown for matching is what the texts looked for can
// still begin with; this much more is kept only by a caller that hands
// bytes in without stepping the script between them.
constexpr std::size_t kMostKept = 64 * 1024;
// A received line without an end is shown in pieces of this length.
constexpr std::size_t kLongestShownLine = 1024;

void SkipBlanks(std::string_view& line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// One TEXT: a word or a quoted string, escapes taken; false when malformed.
bool ReadText(std::string_view& line, std::string& text) {
  bool quoted = !line.empty() && line.front() == '"';
  if (quoted) line.remove_prefix(1);
  while (!line.empty()) {
    char c = line.front();
    if (quoted && c == '"') {
      line.remove_prefix(1);
      return true;
    }
    if (!quoted && (c == ' ' || c == '\t')) break;
    line.remove_prefix(1);
    if (c != '\\') {
      text += c;
      continue;
    }
    if (line.empty()) return false;
    char e = line.front();
    line.remove_prefix(1);
    switch (e) {
      case 'r': text += '\r'; break;
      case 'n': text += '\n'; break;
      case 't': text += '\t'; break;
      case '\\': text += '\\'; break;
      case '"': text += '"'; break;
      case 'x': {
        if (line.size() < 2 || HexDigit(line[0]) < 0 || HexDigit(line[1]) < 0) return false;
        text += static_cast<char>(HexDigit(line[0]) * 16 + HexDigit(line[1]));
        line.remove_prefix(2);
        break;
      }
      default:
        return false;
    }
  }
  return !quoted && !text.empty();
}

bool ReadSeconds(std::string_view& line, std::uint32_t& seconds) {
  std::size_t end = 0;
  while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
  if (end == 0 || end > 5) return false;
  std::from_chars(line.data(), line.data() + end, seconds);
  line.remove_prefix(end);
  return true;
}

// Control characters shown as \r, \n or \xHH, so a line shows what went.
std::string Visible(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string shown;
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (c == '\r') shown += "\\r";
    else if (c == '\n') shown += "\\n";
    else if (u < 0x20 || u == 0x7F) shown += std::string("\\x") + kHex[u >> 4] + kHex[u & 15];
    else shown += c;
  }
  return shown;
}

}  // namespace

std::optional<std::vector<ChatStep>> ParseChatScript(std::string_view script, std::string& reason) {
  std::vector<ChatStep> steps;
  unsigned number = 0;
  while (!script.empty()) {
    std::size_t end = script.find('\n');
    std::string_view line = script.substr(0, end);
    script.remove_prefix(end == std::string_view::npos ? script.size() : end + 1);
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    SkipBlanks(line);
    if (line.empty() || line.front() == '#') continue;
    std::size_t wordEnd = std::min(line.find_first_of(" \t"), line.size());
    std::string_view word = line.substr(0, wordEnd);
    line.remove_prefix(wordEnd);
    auto command = std::find_if(std::begin(kCommands), std::end(kCommands), [&](const Command& c) { return c.word == word; });
    auto fail = [&](const std::string& why) {
      reason = "line " + std::to_string(number) + ": " + why;
      return std::nullopt;
    };
    if (command == std::end(kCommands)) return fail("unknown command " + std::string(word));
    ChatStep step{command->op, {}, command->op == ChatStep::Op::kExpect ? kDefaultExpectSeconds : 0};
    SkipBlanks(line);
    if (command->takesText && !ReadText(line, step.text)) return fail("expected " + std::string(word) + " TEXT");
    SkipBlanks(line);
    if (command->takesSeconds && (!line.empty() || !command->takesText) && !ReadSeconds(line, step.seconds))
      return fail("expected seconds");
    SkipBlanks(line);
    if (!line.empty()) return fail("unexpected " + std::string(line));
    steps.push_back(step);
  }
  return steps;
}

bool ChatScriptOfPort(unsigned com, const std::optional<std::string>& file, std::vector<ChatStep>& steps,
                      std::string& reason) {
  if (!file) return true;
  std::string variable = "TANDEM_CHAT" + std::to_string(com);
  std::ifstream in(*file, std::ios::binary);
  std::ostringstream text;
  if (!in || !(text << in.rdbuf())) {
    reason = variable + "=" + *file + ": cannot be read";
    return false;
  }
  std::optional<std::vector<ChatStep>> parsed = ParseChatScript(text.str(), reason);
  if (!parsed) {
    reason = variable + "=" + *file + ": " + reason;
    return false;
  }
  steps = std::move(*parsed);
  return true;
}

void ChatRun::Show(std::string line) {
  // A secret the far side echoes is not shown either.
  for (const ChatStep& step : steps_) {
    if (step.op != ChatStep::Op::kSecret) continue;
    std::string secret = Visible(step.text.substr(0, step.text.find_first_of("\r\n")));
    if (secret.empty()) continue;
    for (std::size_t at; (at = line.find(secret)) != std::string::npos;) line.replace(at, secret.size(), std::string(8, '*'));
  }
  shown_.push_back(std::move(line));
}

void ChatRun::EndShownLine() {
  if (!partial_.empty()) Show("< " + Visible(partial_));
  partial_.clear();
}

void ChatRun::Consume(std::size_t count) {
  for (char c : std::string_view(received_).substr(0, count)) {
    if (c == '\r' || c == '\n') {
      EndShownLine();
    } else {
      partial_ += c;
      if (partial_.size() > kLongestShownLine) ShowPieceOfLongLine();
    }
  }
  received_.erase(0, count);
}

void ChatRun::ShowPieceOfLongLine() {
  // Kept back: what could be the start of a secret's echo, and any whole
  // echo the piece would cut, so that the mask still finds it.
  std::size_t split = partial_.size() - kLongestShownLine / 2;
  for (const ChatStep& step : steps_) {
    if (step.op != ChatStep::Op::kSecret) continue;
    std::string_view secret = std::string_view(step.text).substr(0, step.text.find_first_of("\r\n"));
    if (secret.empty() || secret.size() > kLongestShownLine / 2) continue;
    for (std::size_t at = partial_.find(secret, split + 1 - std::min(split + 1, secret.size()));
         at != std::string::npos && at < split; at = partial_.find(secret, at + 1)) {
      if (at + secret.size() > split) split = at;
    }
  }
  Show("< " + Visible(partial_.substr(0, split)));
  partial_.erase(0, split);
}

void ChatRun::KeepOnlyWhatCanStillMatch() {
  std::size_t longest = 0;
  for (const std::string& abort : aborts_) longest = std::max(longest, abort.size());
  if (next_ < steps_.size() && steps_[next_].op == ChatStep::Op::kExpect)
    longest = std::max(longest, steps_[next_].text.size());
  const std::size_t keep = longest == 0 ? 0 : longest - 1;
  if (received_.size() > keep) Consume(received_.size() - keep);
}

bool ChatRun::ConsumeRestOfLine() {
  std::size_t end = received_.find_first_of("\r\n");
  if (end == std::string::npos) return false;
  end = received_.find_first_not_of("\r\n", end);
  Consume(end == std::string::npos ? received_.size() : end);
  return true;
}

void ChatRun::Fail(std::string why) {
  Consume(received_.size());
  EndShownLine();
  Show("The connect script failed: " + why);
  state_ = State::kFailed;
  failure_ = std::move(why);
}

void ChatRun::Received(std::string_view bytes) {
  received_.append(bytes);
  if (received_.size() > kMostKept) Consume(received_.size() - kMostKept);
}

std::string ChatRun::TakeRest() {
  std::string rest;
  rest.swap(received_);
  return rest;
}

ChatRun::State ChatRun::Step(std::uint64_t nowMs, const Sender& send) {
  while (state_ == State::kRunning) {
    for (const std::string& abort : aborts_)
      if (received_.find(abort) != std::string::npos) {
        Fail("\"" + Visible(abort) + "\" came");
        return state_;
      }
    if (next_ == steps_.size()) {
      // The rest of the line the script ended on is the script's; what
      // follows it is text for the link.
      if (lineOpen_ && !ConsumeRestOfLine()) Consume(received_.size());
      EndShownLine();
      state_ = State::kDone;
      break;
    }
    const ChatStep& step = steps_[next_];
    switch (step.op) {
      case ChatStep::Op::kSend:
      case ChatStep::Op::kSecret:
        // What came so far is the prompt this answers, shown before it.
        Consume(received_.size());
        EndShownLine();
        lineOpen_ = false;
        Show("> " + (step.op == ChatStep::Op::kSend ? Visible(step.text) : std::string(8, '*')));
        if (!send(step.text)) {
          Fail("the line broke");
          return state_;
        }
        break;
      case ChatStep::Op::kAbort:
        aborts_.push_back(step.text);
        break;
      case ChatStep::Op::kExpect: {
        std::size_t found = received_.find(step.text);
        if (found == std::string::npos) {
          if (nowMs - stepStarted_ >= std::uint64_t{step.seconds} * 1000) {
            Fail("\"" + Visible(step.text) + "\" never came");
          } else {
            KeepOnlyWhatCanStillMatch();
          }
          return state_;
        }
        Consume(found + step.text.size());
        lineOpen_ = !ConsumeRestOfLine();
        break;
      }
      case ChatStep::Op::kPause:
        if (nowMs - stepStarted_ < std::uint64_t{step.seconds} * 1000) return state_;
        break;
    }
    ++next_;
    stepStarted_ = nowMs;
  }
  return state_;
}

}  // namespace tandem::platform
