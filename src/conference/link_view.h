// The link as the conference code sees it: the settings and the run-time
// values it reads (both owned by the link), where the lines it composes go
// (the link sends them over the line, then shows them), where its notices
// are shown, where its lines for the console go, and the services GAB's
// files are reached through, with where the line naming a refused file goes.
#pragma once

#include <functional>
#include <string_view>

#include "base/link_config.h"
#include "base/run_time_values.h"
#include "base/text.h"
#include "conference/work_files.h"

namespace tandem {

// Sends a composed line over the line, then shows it under its tag; or
// shows a notice under its tag only.
using LineSender = std::function<void(const Text& line, std::string_view tag)>;
// Writes a line on the console, outside the full screen.
using ConsoleLine = std::function<void(std::string_view line)>;

struct LinkView {
  const LinkConfigRecord& config;
  const RunTimeValues& values;
  LineSender sendLine;
  LineSender showNotice;  // never sent, never posted
  ConsoleLine consoleLine;
  WorkServices work;  // GAB's files, the clock of their waits, the line naming a refused one
};

}  // namespace tandem
