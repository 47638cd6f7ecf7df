// The relay loop over arbitrary bytes from the far side, in the work
// directory of fuzz_work_dir.h (Tandem on node 4, nodes 1 to 3 present), on
// the fake machine; ESC ends the link once the line has nothing more.
//
// The link never ends with a run-time error on a sound work directory;
// nodes 1 and 3 receive the same records; a received line reaches GAB only
// as type 23 or 9, without its line end, trailing spaces or close marker
// (without ANSI sequences when stripping), and never more lines than the
// bytes held line ends; everything Tandem itself sends is a
// framed line or a lone carriage return; and no file is ever made.
//
// Input: a settings byte (StripAnsi, ShowBbsName, BbsCommands, a display),
// then the bytes from the far side.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/link_config.h"
#include "conference/work_files.h"
#include "display/suppression.h"
#include "display/text_codes.h"
#include "fuzz_check.h"
#include "fuzz_work_dir.h"
#include "link/link_run.h"
#include "link/relay_loop.h"
#include "platform/fake_machine.h"
#include "platform/system/run_time_error.h"
#include "platform/system/signals.h"

namespace {

using tandem::Text;
using tandem::fuzz::FuzzWorkDir;
using tandem::fuzz::Require;

constexpr std::uint16_t kOwnNode = 4;
constexpr std::uint8_t kEsc = 27;

std::vector<tandem::MessageRecord> Records(const std::string& data) {
  std::vector<tandem::MessageRecord> records(data.size() / tandem::kMessageRecordSize);
  for (std::size_t i = 0; i < records.size(); ++i)
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(i * tandem::kMessageRecordSize), tandem::kMessageRecordSize,
                records[i].begin());
  return records;
}

void CheckReceivedLine(const tandem::LinkConfigRecord& config, const tandem::MessageRecord& record) {
  Text text = tandem::GetText(record, tandem::MessageField::kText);
  for (std::size_t i = 0; i < text.Length(); ++i)
    Require(text[i] != '\r' && text[i] != '\n', "a posted line holds no line end");
  Require(!text.Empty() && text.Last() != ' ', "a posted line has no trailing space");
  Require(text.Last() != static_cast<std::uint8_t>(tandem::CloseMarker), "a line ending in ] is not posted");
  Require(!tandem::RemoveAnsiSequences(text).Empty(), "a posted line shows something");
  if (config.StripAnsi) Require(!text.Contains("\x1b"), "stripped lines hold no ESC");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const FuzzWorkDir work;
  if (size == 0) return 0;
  const std::string received(reinterpret_cast<const char*>(data) + 1, size - 1);

  tandem::platform::FakeMachine machine;
  tandem::RunTimeValues values;
  values.workPath = work.Path();
  values.nodeNumber = kOwnNode;
  values.comPort = 1;
  values.linkedBbsName = "Harbor BBS";
  tandem::LinkConfigRecord config = tandem::TheStoredSettings().Config;
  tandem::Link link = tandem::MakeLink(config, values, 0);
  config.BbsName = "Harbor BBS";
  config.StripAnsi = data[0] & 1;
  config.ShowBbsName = (data[0] >> 1) & 1;
  config.BbsCommands = (data[0] >> 2) & 1;
  machine.display.available = (data[0] >> 3) & 1;
  config.StripGabCodes = 0;
  config.SendDelay = 0;
  config.CheckDelay = 0;
  config.GiveTimeSlices = 0;
  config.MaxNodes = FuzzWorkDir::kNodes;
  link.suppression.List()[0] = "Press any key";
  machine.clock.ticksPerTicksRead = 1;
  machine.fossil.Receive(received);
  machine.keyboard.onIdle = [&] {
    if (machine.fossil.incoming.empty()) machine.keyboard.Type({kEsc});
  };

  try {
    tandem::RelayLoop(link);
  } catch (const tandem::RunTimeError&) {
    Require(false, "the link ends with a run-time error");
  }
  tandem::platform::SetTerminationDeferred(false);

  const std::string alice = work.QueueData(1), bob = work.QueueData(3);
  Require(alice == bob, "every present node receives the same records");
  Require(work.Slots(2) == work.Slots(1) && work.Slots(kOwnNode) == 0, "only the other present nodes receive");
  std::size_t lineEnds = 0;
  for (char c : received) lineEnds += c == '\r' || c == '\n' || c == '\0';
  std::size_t lines = 0;
  for (const tandem::MessageRecord& record : Records(alice)) {
    auto type = tandem::GetNumber(record, tandem::MessageField::kType);
    if (type == 24) continue;  // the departure
    Require(type == (config.ShowBbsName ? 23 : 9), "a received line is posted as type 23 or 9");
    CheckReceivedLine(config, record);
    ++lines;
  }
  Require(lines <= lineEnds, "no more lines than line ends");

  const std::string& sent = machine.fossil.sent;
  std::size_t from = 0;
  for (std::size_t end; (end = sent.find('\r', from)) != std::string::npos; from = end + 1) {
    std::string line = sent.substr(from, end - from);
    Require(line.empty() || (line.front() == '[' && line.back() == ']'), "Tandem sends framed lines");
  }
  Require(from == sent.size(), "every line Tandem sends ends with a carriage return");

  for (std::uint16_t node = 1; node <= 3; ++node) work.EmptyQueue(node);
  Require(work.Unchanged(), "no file is made");
  return 0;
}
