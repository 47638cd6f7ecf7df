// Rendering arbitrary records from the own queue, with an arbitrary record
// of another node in NODEIDX.TCH, in a real work directory of ten nodes
// (Tandem on node 4) on the fake machine.
//
// RenderMessage sends at most one line of at most 255 bytes, only for the
// types that have a sentence or direct text; it queues at most one answer,
// only for types 6 and 48 and only to a sender in 0..255 other than the own
// node, and only when that sender is present; with StripGabCodes set a sentence holds no caret; and no file is
// ever made inside or outside the work directory. A run-time error (such as
// a sender whose queue is missing) is a controlled end, not a fault.
//
// Input: a settings byte, the 124 bytes of node 2's record, then the 309
// bytes of the message record (short inputs are filled with zeros).
// The work directory is the one of fuzz_work_dir.h.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/link_config.h"
#include "conference/render.h"
#include "conference/work_files.h"
#include "fuzz_check.h"
#include "fuzz_work_dir.h"
#include "link/link_run.h"
#include "platform/fake_machine.h"
#include "platform/system/run_time_error.h"

namespace {

using tandem::fuzz::FuzzWorkDir;
using tandem::fuzz::Require;

constexpr std::uint16_t kOwnNode = 4;
constexpr std::uint16_t kFuzzedNode = 2;

// The types that make a line; 6 and 48 are answered instead.
constexpr std::int16_t kSentenceTypes[] = {1,  2,  3,  4,  5,  7,  8,  9,  10, 11, 12, 16, 19,
                                           22, 23, 24, 26, 27, 35, 36, 37, 39, 46, 47, 50, 55};

bool HasSentence(std::int16_t type) {
  for (std::int16_t t : kSentenceTypes) {
    if (t == type) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const FuzzWorkDir work;
  const std::string& dir = work.Path();

  std::array<std::uint8_t, 1 + tandem::kNodeRecordSize + tandem::kMessageRecordSize> input{};
  for (std::size_t i = 0; i < size && i < input.size(); ++i) input[i] = data[i];
  tandem::NodeRecord node{};
  tandem::MessageRecord record{};
  std::copy_n(input.begin() + 1, node.size(), node.begin());
  std::copy_n(input.begin() + 1 + node.size(), record.size(), record.begin());

  tandem::platform::FakeMachine machine;
  tandem::RunTimeValues values;
  values.workPath = dir;
  values.nodeNumber = kOwnNode;
  values.linkedBbsName = "Harbor BBS";
  tandem::LinkConfigRecord config = tandem::TheStoredSettings().Config;
  const tandem::Link link = tandem::MakeLink(config, values, 0);
  config.StripGabCodes = input[0] & 1;
  config.DirectText = (input[0] >> 1) & 1;
  config.SendDelay = 0;
  config.ChannelNumber = 1;
  config.MaxNodes = FuzzWorkDir::kNodes;
  machine.display.available = (input[0] >> 2) & 1;
  tandem::WriteNodeRecord(link.view.work, dir, kFuzzedNode, node);

  const auto type = static_cast<std::int16_t>(tandem::GetNumber(record, tandem::MessageField::kType));
  const auto sender = static_cast<std::int16_t>(tandem::GetNumber(record, tandem::MessageField::kSenderNode));
  const tandem::Text text = tandem::GetText(record, tandem::MessageField::kText);

  bool ended = false;
  try {
    tandem::Text expanded = tandem::ExpandActionTokens(link.view, text, record);
    if (!text.Contains("%")) Require(expanded == text, "a text without tokens stays");
    tandem::RenderMessage(link.view, record);
  } catch (const tandem::RunTimeError&) {
    ended = true;
  }

  const std::string& sent = machine.fossil.sent;
  Require(sent.size() <= 255, "one line of at most 255 characters");
  bool directText = type == 6 && !text.Empty() && text[0] == '*';
  if (!HasSentence(type) && !directText) Require(sent.empty(), "only sentences and direct text are sent");
  if (directText && !config.DirectText) Require(sent.empty(), "direct text is off");
  if (HasSentence(type) && config.StripGabCodes)
    Require(sent.find('^') == std::string::npos, "stripped sentences hold no caret");

  std::uintmax_t answers = 0;
  for (std::uint16_t n = 0; n < FuzzWorkDir::kNodes; ++n) {
    std::uintmax_t slots = work.Slots(n);
    answers += slots;
    if (slots == 0) continue;
    Require(n == sender && n != kOwnNode, "an answer goes to its sender alone");
    work.EmptyQueue(n);
  }
  Require(answers <= 1, "at most one answer");
  if (answers == 1) Require(directText || type == 48, "only direct text and type 48 are answered");
  if (!ended && (directText || type == 48) && FuzzWorkDir::Present(sender) && sender != kOwnNode)
    Require(answers == 1, "a present sender is answered");
  if (!FuzzWorkDir::Present(sender)) Require(answers == 0, "a sender not present is not answered");
  Require(work.Unchanged(), "no file is made");
  return 0;
}
