// The sysop's shell from the status screen ($ or Alt-J).
//
// The screen image is saved, the screen cleared in light grey on black with
// the line "Type EXIT to return to Tandem...", and the shell runs with the
// terminal in the sysop's normal mode: leaving the full screen is where the
// display hands the terminal back (normal screen, the sysop's own terminal
// settings), and entering it again is where Tandem's modes come back. The
// line is written on the console after the full screen is left, so it
// stands on the normal screen above the shell's prompt. Afterwards the image
// is restored and the whole screen repainted. While the shell runs nothing
// else is served; a shell that cannot be started is not reported.
#pragma once

#include <string>
#include <vector>

namespace tandem {

// What the shell's environment gets so that it takes "EXIT", as the return
// line says, as well as "exit": bash imports the function EXIT from it (a
// shell without exported functions ignores the entry and ends on "exit").
const std::vector<std::string>& ShellEnvironment();

// Runs COMSPEC, else SHELL, else /bin/sh (an empty variable counts as not
// set), with an empty command line, and waits for it. Leaves the window,
// the text attribute and the cursor as it found them.
void RunDosShell();

}  // namespace tandem
