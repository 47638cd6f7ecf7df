/*
 * Turns one queue record into at most one line for the other BBS and at most one answer for its
 * sender. RenderMessage decodes the record, handles direct text and answer requests on their own,
 * and builds other types from the sentence table, where each row is a list of pieces that
 * SentenceOf joins. Handles and genders are looked up in the node records as they are needed, with
 * nothing cached between messages. Answers pass through one function that decides whether the
 * sender may have one.
 */
#include "conference/render.h"

#include <optional>
#include <string_view>

#include "base/message_types.h"
#include "conference/post.h"
#include "conference/queues.h"
#include "display/text_codes.h"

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

// A default Part is kEnd, so the places a row in the table leaves unfilled end its sentence. The
// literal is set for kLiteral alone.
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
  MessageType type;
  // kTalkTo fills all six places and so has no kEnd; a longer sentence needs a larger array.
  Part parts[6];
};

using M = MessageType;
// Direct text and answer requests are answered, not rendered; a type not
// here sends nothing.
constexpr Sentence kSentences[] = {
    {M::kTalk, {Lit("From "), H, Lit(": "), T}},
    {M::kEntered, {H, Lit(" just entered the teleconference.")}},
    {M::kLeft, {H, Lit(" just left the teleconference.")}},
    {M::kProfileEditor, {H, Lit(" has entered the Profile Editor.")}},
    {M::kProfileReturned, {H, Lit(" has returned from the Profile Editor.")}},
    {M::kEmote, {H, Lit(" "), T}},
    {M::kPossessive, {H, Lit("'s "), T}},
    {M::kAction9, {Action}},
    {M::kAction10, {Action}},
    {M::kAction11, {Action}},
    {M::kAction12, {Action}},
    {M::kGenderChanged, {H, Lit(" has changed genders and is now "), T, Lit(".")}},
    {M::kVanished, {H, Lit(" has just vanished from the teleconference.")}},
    {M::kBecameLink, {H, Lit(" has just transformed into a link to "), T, Lit(".")}},
    {M::kLinkedLine, {Lit("("), HandleS, Lit("): "), T}},
    {M::kLinkGone, {Lit("The link to "), T, Lit(" has just disintegrated.")}},
    {M::kTossedOut, {H, Lit(" has just been tossed out of the teleconference.")}},
    {M::kZapped, {H, Lit(" has just been zapped off of the system.")}},
    {M::kPlainText, {T}},
    {M::kEnteredChannel, {H, Lit(" has just entered this channel.")}},
    {M::kChangedChannel, {H, Lit(" has just changed to a different channel.")}},
    {M::kTalkTo, {Lit("From "), HandleS, Lit(", to "), HandleR, Lit(": "), T}},
    {M::kPrivateChat, {H, Lit(" has just entered a private chat.")}},
    {M::kPrivateChatReturned, {H, Lit(" has just returned from a private chat.")}},
    {M::kTopicChanged, {H, Lit(" has just changed the channel topic to \""), T, Lit("\".")}},
    {M::kModeratorAppointed, {H, Lit(" has just appointed "), HandleR, Lit(" as a channel moderator.")}},
};

constexpr char kDirectTextSent[] = "-- Direct Text Sent --";
constexpr char kDirectTextOff[] = "-- Direct Text is ^^0FOFF^^0C --";

// A record in decoded form. The node numbers are signed: a stored 65535 becomes -1, and NodeHandle
// shows a negative node as "everyone".
struct Message {
  MessageType type;
  std::int16_t sender, target;
  Text name, text;
};

Message Decode(const MessageRecord& record) {
  return {static_cast<MessageType>(GetNumber(record, MessageField::kType)),
          static_cast<std::int16_t>(GetNumber(record, MessageField::kSenderNode)),
          static_cast<std::int16_t>(GetNumber(record, MessageField::kTargetNode)),
          GetText(record, MessageField::kSenderName), GetText(record, MessageField::kText)};
}

// Compares in 32 bits, so a node of -1 does not match an own number of 65535.
bool IsOwnNode(const RunTimeValues& values, std::int16_t node) {
  return node == static_cast<std::int32_t>(values.nodeNumber);
}

// An action text is not relayed when it starts with '%' or its second
// character is 'P' or 'p'.
Text ActionLine(const LinkView& link, const Message& m, const MessageRecord& record) {
  // The length is tested before each index, so an empty or one-character text is passed on without
  // reading past its end. A withheld action gives an empty line, which RenderMessage does not
  // send.
  if (m.text.Length() >= 1 && m.text[0] == '%') return {};
  if (m.text.Length() >= 2 && (m.text[1] == 'P' || m.text[1] == 'p')) return {};
  return ExpandActionTokens(link, m.text, record);
}

// Joins the pieces of the first row whose type matches. For kTalk with name "Bob" and text "hi"
// the result is "From Bob: hi". A type without a row gives the empty text.
Text SentenceOf(const LinkView& link, const Message& m, const MessageRecord& record) {
  Text line;
  for (const Sentence& sentence : kSentences) {
    if (sentence.type != m.type) continue;
    for (const Part& part : sentence.parts) {
      switch (part.piece) {
        case Piece::kEnd: return line;
        case Piece::kLiteral: line += part.literal; break;
        case Piece::kName: line += m.name; break;
        case Piece::kText: line += m.text; break;
        case Piece::kSenderHandle:
          line += NodeHandle(link, m.sender);
          break;
        case Piece::kTargetHandle:
          line += NodeHandle(link, m.target);
          break;
        case Piece::kAction:
          line += ActionLine(link, m, record);
          break;
      }
    }
    // Reached when a row uses all its places and no kEnd has returned the line.
    return line;
  }
  return line;
}

void NoAnswer(const LinkView& link, std::uint16_t node, std::string_view why) {
  link.showNotice(Text("No answer to node " + std::to_string(node) + ": " + std::string(why) + "."), "Note");
}

// Queues an answer record for the sender alone, under the linked BBS's
// name. A sender outside 0..255 or the own node gets none: the own queue is
// being read (its flag locked) and a node number from a record must not pick
// any other file. A sender that is not present, or has no queue, gets none
// either, with a notice: one stray record must not end the link.
void Answer(const LinkView& link, std::int16_t sender, MessageType type, std::string_view text,
            std::uint16_t minSecurity) {
  // The range test must come before the cast: a sender of -1 would otherwise turn into node 65535.
  if (sender < 0 || sender > 255 || IsOwnNode(link.values, sender)) return;
  const auto node = static_cast<std::uint16_t>(sender);
  if (!NodePresent(link.work, link.values.workPath, node)) return NoAnswer(link, node, "it is not in the conference");
  // PostAnswer can still fail for a node that is present, so its result is checked and reported as
  // a missing queue.
  if (!PostAnswer(link, node, OwnMessage(link, type, link.values.linkedBbsName, Text(text), minSecurity))) {
    NoAnswer(link, node, "it has no queue");
  }
}

// Sends the text after its leading '*' with a bare carriage return, without the brackets of
// FramedLine: "*direct" goes out as "direct\r". The caller has made sure the text is not empty.
// With DirectText off nothing is sent, but the sender is still told so.
void DirectText(const LinkView& link, const Message& m) {
  if (link.config.DirectText) {
    Text direct = DropFirstChar(m.text);
    direct += '\r';
    link.sendLine(direct, "DTxt");
  }
  Answer(link, m.sender, MessageType::kPlainText, link.config.DirectText ? kDirectTextSent : kDirectTextOff,
         link.config.MinSecurity);
}

// Gives no record for a node outside 0..255 without touching the file, so the callers need one
// check for both a bad number and a missing record.
std::optional<NodeRecord> RecordOfNode(const LinkView& link, std::int16_t node) {
  if (node < 0 || node > 255) return std::nullopt;
  return ReadNodeRecord(link.work, link.values.workPath, static_cast<std::uint16_t>(node));
}

}  // namespace

Text NodeHandle(const LinkView& link, std::int16_t node) {
  if (node < 0) return "everyone";
  std::optional<NodeRecord> record = RecordOfNode(link, node);
  return record ? GetText(*record, NodeField::kHandle) : Text();
}

bool NodeIsFemale(const LinkView& link, std::int16_t node) {
  std::optional<NodeRecord> record = RecordOfNode(link, node);
  return record && GetNumber(*record, NodeField::kGender) == 1;
}

Text ExpandActionTokens(const LinkView& link, Text text, const MessageRecord& record) {
  const Message m = Decode(record);
  struct Pass {
    std::string_view token;
    Text (*replacement)(const LinkView&, const Message&);
  };
  using V = const LinkView&;
  // The order matters, as each pass works on the result of the one before. With sender name Alice,
  // "Now %m takes %y%s hat" becomes "Now Alice takes your hat" when the target is the link's own
  // node, since "you" and "r" join up. For a target with handle Bob it becomes "Now Alice takes
  // Bob's hat". A sender whose record cannot be found gets the male forms, because NodeIsFemale is
  // then false.
  static constexpr Pass kPasses[] = {
      {"%m", [](V, const Message& m) { return m.name; }},
      {"%y",
       [](V v, const Message& m) { return IsOwnNode(v.values, m.target) ? Text("you") : NodeHandle(v, m.target); }},
      {"%h", [](V v, const Message& m) { return Text(NodeIsFemale(v, m.sender) ? "her" : "his"); }},
      {"%s", [](V v, const Message& m) { return Text(IsOwnNode(v.values, m.target) ? "r" : "'s"); }},
      {"%f", [](V v, const Message& m) { return Text(NodeIsFemale(v, m.sender) ? "herself" : "himself"); }},
      {"%e", [](V v, const Message& m) { return Text(NodeIsFemale(v, m.sender) ? "she" : "he"); }},
  };
  for (const Pass& pass : kPasses) {
    std::size_t from = 0;
    for (std::size_t at; (at = text.Find(pass.token, from)) != Text::npos;) {
      Text replacement = pass.replacement(link, m);
      text.Delete(at, pass.token.size());
      text.Insert(at, replacement.View());
      // Skips what was just inserted: "Alice" put in at 4 moves the search to 9.
      from = at + replacement.Length();
    }
  }
  return text;
}

void RenderMessage(const LinkView& link, const MessageRecord& record) {
  const Message m = Decode(record);
  // Direct text without the leading '*' falls through to the table, finds no row there and is
  // dropped without an answer.
  if (m.type == MessageType::kDirectText && !m.text.Empty() && m.text[0] == '*') {
    DirectText(link, m);
    return;
  }
  // The reply carries no text and a minimum security of 0; nothing goes over the line.
  if (m.type == MessageType::kAnswerRequest) {
    Answer(link, m.sender, MessageType::kAnswer, "", 0);
    return;
  }
  Text line = SentenceOf(link, m, record);
  // Empty for an unknown type, a withheld action or a plain text with nothing in it. Without this
  // test an empty frame would be sent.
  if (line.Empty()) return;
  link.sendLine(FramedLine(line, link.config.StripGabCodes != 0), "Sent");
}

}  // namespace tandem
