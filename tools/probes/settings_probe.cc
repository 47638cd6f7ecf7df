// A test program that links the settings block: without arguments it prints
// the settings it started with; "save" followed by FIELD=VALUE changes
// those fields in memory and then saves them with WriteConfig.
#include <cstdlib>
#include <string>
#include <vector>

#include "base/link_config.h"
#include "config/write_config.h"
#include "link/fatal_error_report.h"
#include "platform/services.h"
#include "probe_machine.h"

namespace tandem {
namespace {

// Prints or changes settings through one table that pairs a field's name with a getter and a
// setter, so both jobs walk the same list and an entry added there serves both. BbsName is text
// and is handled apart from the table. Run works on a local copy of the stored settings, and
// Assign alters that copy; WriteConfig comes after the last assignment, so an unknown name ends
// the program with nothing saved.
struct Field {
  const char* name;
  long (*get)(const LinkConfigRecord&);
  void (*set)(LinkConfigRecord&, long);
};

// The name is the member's own spelling, made by the # operator, so renaming a member also changes
// what the command line accepts. The lambdas capture nothing, which lets them convert to the plain
// function pointers in Field.
#define TANDEM_NUMBER_FIELD(field)                                                                 \
  Field {                                                                                          \
#field, [](const LinkConfigRecord& config) { return static_cast<long>(config.field); },          \
        [](LinkConfigRecord& config, long value) { config.field = static_cast<decltype(config.field)>(value); } \
  }

// PrintSettings lists the fields in this order, after BbsName.
const Field kFields[] = {
    TANDEM_NUMBER_FIELD(Reserved),      TANDEM_NUMBER_FIELD(GiveTimeSlices), TANDEM_NUMBER_FIELD(StripAnsi),
    TANDEM_NUMBER_FIELD(StripGabCodes), TANDEM_NUMBER_FIELD(ShowBbsName),    TANDEM_NUMBER_FIELD(SendDelay),
    TANDEM_NUMBER_FIELD(CheckDelay),    TANDEM_NUMBER_FIELD(DirectText),     TANDEM_NUMBER_FIELD(BbsCommands),
    TANDEM_NUMBER_FIELD(ChannelNumber), TANDEM_NUMBER_FIELD(MinSecurity),    TANDEM_NUMBER_FIELD(MaxNodes),
    TANDEM_NUMBER_FIELD(CrashProtDelay),
};

void PrintSettings(const LinkConfigRecord& config) {
  platform::Console& console = platform::TheConsole();
  console.Write("BbsName=");
  console.WriteLine(config.BbsName.View());
  for (const Field& field : kFields) {
    console.Write(field.name);
    console.WriteLine("=" + std::to_string(field.get(config)));
  }
}

void Assign(LinkConfigRecord& config, const std::string& assignment) {
  // Without '=' the position is npos: the whole argument becomes the name and the value is empty,
  // which sets a numeric field to 0.
  std::string::size_type equals = assignment.find('=');
  std::string name = assignment.substr(0, equals);
  std::string value = equals == std::string::npos ? "" : assignment.substr(equals + 1);
  if (name == "BbsName") {
    config.BbsName = CountedString<30>(value);
    return;
  }
  for (const Field& field : kFields) {
    if (name == field.name) {
      // Base 0 lets the prefix choose the base: "MaxNodes=0x10" stores 16, "MaxNodes=010" stores
      // 8.
      field.set(config, std::strtol(value.c_str(), nullptr, 0));
      return;
    }
  }
  platform::TheConsole().WriteErrorLine("settings_probe: no field " + name);
  EndProgram(64);
}

void Run(const std::vector<std::string>& arguments) {
  InstallFatalErrorReport();
  LinkConfigRecord config = TheStoredSettings().Config;
  if (arguments.empty()) {
    PrintSettings(config);
    return;
  }
  if (arguments[0] != "save") {
    platform::TheConsole().WriteErrorLine("usage: settings_probe [save [FIELD=VALUE ...]]");
    EndProgram(64);
  }
  // Starts at 1 to skip "save". A field given twice keeps its last value, and with no assignments
  // the settings are written back as loaded.
  for (std::size_t i = 1; i < arguments.size(); ++i) Assign(config, arguments[i]);
  WriteConfig(config);
}

}  // namespace
}  // namespace tandem

int main(int argc, char** argv) { return tandem::probes::RunProbe(argc, argv, tandem::Run); }
