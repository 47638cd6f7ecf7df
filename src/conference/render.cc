#include "conference/render.h"

#include <optional>
#include <string_view>

#include "conference/post.h"
#include "base/link_config.h"
#include "display/output_window.h"
#include "display/text_codes.h"
#include "link/command_line.h"

namespace tandem {
namespace {

// ------------------------------------------------------ the sentence table

enum class Piece : std::uint8_t {
  kEnd,
  kLiteral,
  kName,          // H, the sender's name
  kText,          // T, the message text
  kSenderHandle,  // NodeHandle(S)
  kTargetHandle,  // NodeHandle(R)
  kAction,        // ExpandActionTokens(T), or nothing (see ActionLine)
};

struct Part {
  Piece piece = Piece::kEnd;
  const char* literal = nullptr;
};
constexpr Part Lit(const char* text) { return {Piece::kLiteral, text}; }
constexpr Part H{Piece::kName};
constexpr Part T{Piece::kText};
constexpr Part HandleS{Piece::kSenderHandle};
constexpr Part HandleR{Piece::kTargetHandle};
constexpr Part Action{Piece::kAction};

struct Sentence {
  std::int16_t type;
  Part parts[6];
};

// Types 6 and 48 are answered, not rendered; a type not here sends nothing.
constexpr Sentence kSentences[] = {
    {1, {Lit("From "), H, Lit(": "), T}},
    {2, {H, Lit(" just entered the teleconference.")}},
    {3, {H, Lit(" just left the teleconference.")}},
    {4, {H, Lit(" has entered the Profile Editor.")}},
    {5, {H, Lit(" has returned from the Profile Editor.")}},
    {7, {H, Lit(" "), T}},
    {8, {H, Lit("'s "), T}},
    {9, {Action}},
    {10, {Action}},
    {11, {Action}},
    {12, {Action}},
    {16, {H, Lit(" has changed genders and is now "), T, Lit(".")}},
    {19, {H, Lit(" has just vanished from the teleconference.")}},
    {22, {H, Lit(" has just transformed into a link to "), T, Lit(".")}},
    {23, {Lit("("), HandleS, Lit("): "), T}},
    {24, {Lit("The link to "), T, Lit(" has just disintegrated.")}},
    {26, {H, Lit(" has just been tossed out of the teleconference.")}},
    {27, {H, Lit(" has just been zapped off of the system.")}},
    {35, {T}},
    {36, {H, Lit(" has just entered this channel.")}},
    {37, {H, Lit(" has just changed to a different channel.")}},
    {39, {Lit("From "), HandleS, Lit(", to "), HandleR, Lit(": "), T}},
    {46, {H, Lit(" has just entered a private chat.")}},
    {47, {H, Lit(" has just returned from a private chat.")}},
    {50, {H, Lit(" has just changed the channel topic to \""), T, Lit("\".")}},
    {55, {H, Lit(" has just appointed "), HandleR, Lit(" as a channel moderator.")}},
};

constexpr char kDirectTextSent[] = "-- Direct Text Sent --";
constexpr char kDirectTextOff[] = "-- Direct Text is ^^0FOFF^^0C --";

struct Message {
  std::int16_t type, sender, target;
  Text name, text;
};

Message Decode(const MessageRecord& record) {
  return {static_cast<std::int16_t>(GetNumber(record, MessageField::kType)),
          static_cast<std::int16_t>(GetNumber(record, MessageField::kSenderNode)),
          static_cast<std::int16_t>(GetNumber(record, MessageField::kTargetNode)),
          GetText(record, MessageField::kSenderName), GetText(record, MessageField::kText)};
}

bool IsOwnNode(std::int16_t node) { return node == static_cast<std::int32_t>(nodeNumber); }

// An action text is not relayed when it starts with '%' or its second
// character is 'P' or 'p'.
Text ActionLine(const Message& m, const MessageRecord& record) {
  if (m.text.Length() >= 1 && m.text[0] == '%') return {};
  if (m.text.Length() >= 2 && (m.text[1] == 'P' || m.text[1] == 'p')) return {};
  return ExpandActionTokens(m.text, record);
}

Text SentenceOf(const Message& m, const MessageRecord& record) {
  Text line;
  for (const Sentence& sentence : kSentences) {
    if (sentence.type != m.type) continue;
    for (const Part& part : sentence.parts) {
      switch (part.piece) {
        case Piece::kEnd: return line;
        case Piece::kLiteral: line += part.literal; break;
        case Piece::kName: line += m.name; break;
        case Piece::kText: line += m.text; break;
        case Piece::kSenderHandle: line += NodeHandle(m.sender); break;
        case Piece::kTargetHandle: line += NodeHandle(m.target); break;
        case Piece::kAction: line += ActionLine(m, record); break;
      }
    }
    return line;
  }
  return line;
}

// Queues an answer record for the sender alone. A sender outside 0..255 or
// the own node gets none: the own queue is being read (its flag locked) and
// a node number from a record must not pick any other file.
void Answer(std::int16_t sender, std::int16_t type, std::string_view text, std::uint16_t minSecurity) {
  if (sender < 0 || sender > 255 || IsOwnNode(sender)) return;
  MessageRecord record{};
  PutNumber(record, MessageField::kRecordSize, kMessageRecordSize);
  PutNumber(record, MessageField::kType, type);
  PutNumber(record, MessageField::kSenderNode, nodeNumber);
  PutNumber(record, MessageField::kTargetNode, -1);
  PutText(record, MessageField::kSenderName, linkedBbsName.View());
  PutText(record, MessageField::kText, text);
  PutNumber(record, MessageField::kChannel, LinkConfig.ChannelNumber);
  PutNumber(record, MessageField::kMinSecurity, minSecurity);
  PutNumber(record, MessageField::kWord303, -1);
  PostToNode(static_cast<std::uint16_t>(sender), record);
}

void DirectText(const Message& m) {
  if (LinkConfig.DirectText) {
    Text direct = DropFirstChar(m.text);
    direct += '\r';
    ShowLine(direct, "DTxt", true);
  }
  Answer(m.sender, 35, LinkConfig.DirectText ? kDirectTextSent : kDirectTextOff, LinkConfig.MinSecurity);
}

std::optional<NodeRecord> RecordOfNode(std::int16_t node) {
  if (node < 0 || node > 255) return std::nullopt;
  return ReadNodeRecord(workPath.View(), static_cast<std::uint16_t>(node));
}

}  // namespace

Text NodeHandle(std::int16_t node) {
  if (node < 0) return "everyone";
  std::optional<NodeRecord> record = RecordOfNode(node);
  return record ? GetText(*record, NodeField::kHandle) : Text();
}

bool NodeIsFemale(std::int16_t node) {
  std::optional<NodeRecord> record = RecordOfNode(node);
  return record && GetNumber(*record, NodeField::kGender) == 1;
}

Text ExpandActionTokens(Text text, const MessageRecord& record) {
  const Message m = Decode(record);
  struct Pass {
    std::string_view token;
    Text (*replacement)(const Message&);
  };
  static constexpr Pass kPasses[] = {
      {"%m", [](const Message& m) { return m.name; }},
      {"%y", [](const Message& m) { return IsOwnNode(m.target) ? Text("you") : NodeHandle(m.target); }},
      {"%h", [](const Message& m) { return Text(NodeIsFemale(m.sender) ? "her" : "his"); }},
      {"%s", [](const Message& m) { return Text(IsOwnNode(m.target) ? "r" : "'s"); }},
      {"%f", [](const Message& m) { return Text(NodeIsFemale(m.sender) ? "herself" : "himself"); }},
      {"%e", [](const Message& m) { return Text(NodeIsFemale(m.sender) ? "she" : "he"); }},
  };
  for (const Pass& pass : kPasses) {
    std::size_t from = 0;
    for (std::size_t at; (at = text.Find(pass.token, from)) != Text::npos;) {
      Text replacement = pass.replacement(m);
      text.Delete(at, pass.token.size());
      text.Insert(at, replacement.View());
      from = at + replacement.Length();
    }
  }
  return text;
}

void RenderMessage(const MessageRecord& record) {
  const Message m = Decode(record);
  if (m.type == 6 && !m.text.Empty() && m.text[0] == '*') {
    DirectText(m);
    return;
  }
  if (m.type == 48) {
    Answer(m.sender, 49, "", 0);
    return;
  }
  Text line = SentenceOf(m, record);
  if (line.Empty()) return;
  Text framed;
  framed += OpenMarker;
  framed += line;
  framed += CloseMarker;
  if (LinkConfig.StripGabCodes) framed = RemoveGabCodes(framed);
  framed += '\r';
  ShowLine(framed, "Sent", true);
}

}  // namespace tandem
