// The message types of GAB's message records, as the conference's nodes
// write them in the type field.
#pragma once

#include <cstdint>

namespace tandem {

enum class MessageType : std::int16_t {
  kTalk = 1,               // talk: "From <name>: <text>"
  kEntered = 2,            // arrived in the teleconference
  kLeft = 3,               // left the teleconference
  kProfileEditor = 4,      // went into the profile editor
  kProfileReturned = 5,    // came back from it
  kDirectText = 6,         // text for the link to send unchanged, when it begins with '*'
  kEmote = 7,              // "<name> <text>"
  kPossessive = 8,         // "<name>'s <text>"
  // Action texts with tokens (%m, %y, ...); a line from the far side posted
  // without the BBS's name is type 9 too.
  kAction9 = 9,
  kAction10 = 10,
  kAction11 = 11,
  kAction12 = 12,
  kGenderChanged = 16,
  kVanished = 19,
  kBecameLink = 22,        // a node became a link to another BBS
  kLinkedLine = 23,        // a line from a linked BBS, under the BBS's name
  kLinkGone = 24,          // a link ended
  kTossedOut = 26,
  kZapped = 27,
  kPlainText = 35,         // the text alone; the answer to direct text
  kEnteredChannel = 36,
  kChangedChannel = 37,
  kTalkTo = 39,            // talk to one: "From <sender>, to <target>: <text>"
  kPrivateChat = 46,
  kPrivateChatReturned = 47,
  kAnswerRequest = 48,     // asks the node for an answer of type 49
  kAnswer = 49,            // the answer to type 48
  kTopicChanged = 50,
  kModeratorAppointed = 55,
};

}  // namespace tandem
