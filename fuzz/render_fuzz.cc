// Rendering arbitrary records from the own queue, with an arbitrary record
// of another node in NODEIDX.TCH, in a real work directory of ten nodes
// (Tandem on node 4) on the fake machine.
//
// RenderMessage sends at most one line of at most 255 bytes, only for the
// types that have a sentence or direct text; it queues at most one answer,
// only for types 6 and 48 and only to a sender in 0..255 other than the own
// node; with StripGabCodes set a sentence holds no caret; and no file is
// ever made inside or outside the work directory. A run-time error (such as
// a sender whose queue is missing) is a controlled end, not a fault.
//
// Input: a settings byte, the 124 bytes of node 2's record, then the 309
// bytes of the message record (short inputs are filled with zeros).
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "conference/render.h"
#include "conference/work_files.h"
#include "config/link_config.h"
#include "fuzz_check.h"
#include "link/command_line.h"
#include "platform/fake_machine.h"
#include "platform/run_time_error.h"

namespace {

namespace fs = std::filesystem;
using tandem::fuzz::Require;

constexpr std::uint16_t kNodes = 10;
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

std::set<std::string> Listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) names.insert(entry.path().string());
  return names;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A root holding only the work directory, so a file made beside it shows.
struct Conference {
  Conference() {
    std::string pattern = (fs::temp_directory_path() / "tandem-render-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    work = root / "work";
    fs::create_directory(work);
    std::string dir = work.string() + "/";
    std::string nodes;
    for (std::uint16_t node = 0; node < kNodes; ++node) {
      tandem::NodeRecord record{};
      tandem::PutNumber(record, tandem::NodeField::kRecordSize, tandem::kNodeRecordSize);
      tandem::PutText(record, tandem::NodeField::kHandle, "Node " + std::to_string(node));
      tandem::PutNumber(record, tandem::NodeField::kGender, node % 2);
      nodes.append(reinterpret_cast<const char*>(record.data()), record.size());
    }
    WriteFile(tandem::NodeIndexName(dir), nodes);
    WriteFile(tandem::PresenceName(dir), std::string("\0\1\1\1\1\0\0\0\0\0", kNodes));
    WriteFile(tandem::ChangeName(dir), std::string(kNodes, '\0'));
    for (std::uint16_t node = 0; node < kNodes; ++node) {
      WriteFile(tandem::QueueIndexName(dir, node), "");
      WriteFile(tandem::QueueDataName(dir, node), "");
    }
    files = Listing(root);
  }
  ~Conference() { fs::remove_all(root); }

  fs::path root, work;
  std::set<std::string> files;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Conference conference;
  static const std::string dir = conference.work.string() + "/";

  std::array<std::uint8_t, 1 + tandem::kNodeRecordSize + tandem::kMessageRecordSize> input{};
  for (std::size_t i = 0; i < size && i < input.size(); ++i) input[i] = data[i];
  tandem::NodeRecord node{};
  tandem::MessageRecord record{};
  std::copy_n(input.begin() + 1, node.size(), node.begin());
  std::copy_n(input.begin() + 1 + node.size(), record.size(), record.begin());

  tandem::platform::FakeMachine machine;
  tandem::workPath = tandem::Text(dir);
  tandem::nodeNumber = kOwnNode;
  tandem::linkedBbsName = "Harbor BBS";
  tandem::LinkConfig.StripGabCodes = input[0] & 1;
  tandem::LinkConfig.DirectText = (input[0] >> 1) & 1;
  tandem::LinkConfig.SendDelay = 0;
  tandem::LinkConfig.ChannelNumber = 1;
  tandem::LinkConfig.MaxNodes = kNodes;
  machine.display.available = (input[0] >> 2) & 1;
  tandem::WriteNodeRecord(dir, kFuzzedNode, node);

  const auto type = static_cast<std::int16_t>(tandem::GetNumber(record, tandem::MessageField::kType));
  const auto sender = static_cast<std::int16_t>(tandem::GetNumber(record, tandem::MessageField::kSenderNode));
  const tandem::Text text = tandem::GetText(record, tandem::MessageField::kText);

  bool ended = false;
  try {
    tandem::Text expanded = tandem::ExpandActionTokens(text, record);
    if (!text.Contains("%")) Require(expanded == text, "a text without tokens stays");
    tandem::RenderMessage(record);
  } catch (const tandem::RunTimeError&) {
    ended = true;
  }

  const std::string& sent = machine.fossil.sent;
  Require(sent.size() <= 255, "one line of at most 255 characters");
  bool directText = type == 6 && !text.Empty() && text[0] == '*';
  if (!HasSentence(type) && !directText) Require(sent.empty(), "only sentences and direct text are sent");
  if (directText && !tandem::LinkConfig.DirectText) Require(sent.empty(), "direct text is off");
  if (HasSentence(type) && tandem::LinkConfig.StripGabCodes)
    Require(sent.find('^') == std::string::npos, "stripped sentences hold no caret");

  std::uintmax_t answers = 0;
  for (std::uint16_t n = 0; n < kNodes; ++n) {
    std::uintmax_t slots = fs::file_size(tandem::QueueIndexName(dir, n));
    answers += slots;
    if (slots == 0) continue;
    Require(n == sender && n != kOwnNode, "an answer goes to its sender alone");
    fs::resize_file(tandem::QueueIndexName(dir, n), 0);
    fs::resize_file(tandem::QueueDataName(dir, n), 0);
  }
  Require(answers <= 1, "at most one answer");
  if (answers == 1) Require(directText || type == 48, "only direct text and type 48 are answered");
  if (!ended && (directText || type == 48) && sender >= 0 && sender < kNodes && sender != kOwnNode)
    Require(answers == 1, "the sender is answered");
  Require(Listing(conference.root) == conference.files, "no file is made");
  return 0;
}
