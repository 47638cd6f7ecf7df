// terminal_probe: shows what Tandem's terminal layer makes of this terminal. The
// full screen holds every code page 437 character, every colour and a box;
// each key pressed is shown as the PC codes Tandem reads for it. F10 ends;
// Ctrl-C ends as Ctrl-Break does (exit code 255).
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "platform/system/exit_actions.h"
#include "platform/terminal/display_linux.h"
#include "platform/terminal/keyboard_linux.h"
#include "platform/terminal/terminal_modes_linux.h"
#include "platform/terminal/text_screen.h"

namespace {

using namespace tandem::platform;

void Put(TextScreen& screen, int column, int row, std::string_view text, std::uint8_t attribute) {
  for (char c : text) {
    if (column > TextScreen::kColumns) break;
    screen.At(column++, row) = Cell{static_cast<std::uint8_t>(c), attribute};
  }
}

void DrawTestScreen(TextScreen& screen) {
  Put(screen, 1, 1, std::string(80, ' '), 0x1F);
  Put(screen, 2, 1, "Tandem terminal check: keys show as PC codes. F10 ends.", 0x1F);
  for (int byte = 0; byte < 256; ++byte) {
    // Lays the bytes out 32 to a row, in rows 3 to 10: byte 65 lands in column 3, row 5.
    screen.At(2 + byte % 32, 3 + byte / 32) = Cell{static_cast<std::uint8_t>(byte), 0x07};
  }
  for (int background = 0; background < 8; ++background) {
    for (int foreground = 0; foreground < 16; ++foreground) {
      // Background goes in the high four bits, foreground in the low four: background 1 with
      // foreground 14 gives 0x1E, at column 64, row 4.
      auto attribute = static_cast<std::uint8_t>(background << 4 | foreground);
      Put(screen, 36 + foreground * 2, 3 + background, "Xx", attribute);
      Put(screen, 36 + foreground * 2, 12, "Bb", static_cast<std::uint8_t>(0x80 | foreground));
    }
  }
  Put(screen, 2, 14, "\xDA\xC4\xC4\xC4\xC2\xC4\xC4\xC4\xBF  \xC9\xCD\xCD\xCD\xCB\xCD\xCD\xCD\xBB", 0x0E);
  Put(screen, 2, 15, "\xB3   \xB3   \xB3  \xBA   \xBA   \xBA", 0x0E);
  Put(screen, 2, 16, "\xC0\xC4\xC4\xC4\xC1\xC4\xC4\xC4\xD9  \xC8\xCD\xCD\xCD\xCA\xCD\xCD\xCD\xBC", 0x0E);
  Put(screen, 2, 23, "Keys:", 0x0F);
}

// _exit runs no destructors or atexit handlers, so the exit actions must come first.
void EndOnBreak(int) {
  RunExitActions(ExitReason::kBreak);
  static const char kBreak[] = "^C\r\n";
  ssize_t ignored = write(1, kBreak, sizeof kBreak - 1);
  (void)ignored;
  _exit(255);
}

void EndOnTerminate(int sig) {
  RunExitActions(ExitReason::kTerminate);
  // Follows the shell's convention for death by signal: SIGTERM, 15, gives 143.
  _exit(128 + sig);
}

}  // namespace

int main() {
  TerminalModes modes;
  LinuxDisplay display;
  if (!modes.Start() || !display.Available()) {
    std::fputs("terminal_probe: standard input and output must be a terminal\n", stderr);
    return 2;
  }
  std::signal(SIGINT, EndOnBreak);
  std::signal(SIGTERM, EndOnTerminate);
  std::signal(SIGHUP, EndOnTerminate);

  TextScreen& screen = Screen();
  LinuxKeyboard keyboard;
  keyboard.SetBeforeWait([&] { display.Present(); }, display.Notice());
  display.EnterFullScreen();
  DrawTestScreen(screen);

  std::string codes;
  int previous = -1;
  for (;;) {
    screen.GotoXY(static_cast<int>(8 + codes.size()), 23);
    int key = keyboard.ReadKey();
    // A function key arrives as 0 and then a second code, 68 for F10. A plain 'D' is also 68, so
    // the previous code has to be checked.
    if (previous == 0 && key == 68) break;
    std::string code = std::to_string(key) + " ";
    // The codes have columns 8 to 79. With 70 characters used, "68 " would make 73, so the row is
    // blanked and starts again at column 8.
    if (codes.size() + code.size() > 72) {
      codes.clear();
      Put(screen, 8, 23, std::string(72, ' '), 0x0F);
    }
    Put(screen, static_cast<int>(8 + codes.size()), 23, code, 0x0F);
    codes += code;
    previous = key;
  }
  display.LeaveFullScreen();
  modes.Stop();
  std::printf("Last keys: %s\n", codes.c_str());
  return 0;
}
