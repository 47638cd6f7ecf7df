// The TANDEM_LOG file: opened once at start-up when the variable names one
// (a file that cannot be opened is said on standard error, and the link goes
// on without it); every output-window line is appended to it in the log's
// form while it is open, full screen or not.
#pragma once

#include <string>

namespace tandem {

void OpenLogFile();
void CloseLogFile();
// Whether the log file is open, so a line is worth putting in the log's form.
bool LogFileOpen();
// Appends one log line (LogLine's form) and its line end.
void AppendToLogFile(const std::string& line);

}  // namespace tandem
