/*
 * Hands the terminal to a shell and puts Tandem's screen back afterwards. RunDosShell notes
 * window, cursor and attribute before it changes any of them, saves the image, and leaves the full
 * screen before the shell starts. ShellProgram picks what to run and ShellEnvironment supplies the
 * one extra variable.
 */
#include "link/dos_shell.h"

#include <string>

#include "display/screen_helpers.h"
#include "platform/services.h"
#include "platform/terminal/text_screen.h"

namespace tandem {
namespace {

constexpr char kReturnLine[] = "Type EXIT to return to Tandem...";

std::string ShellProgram() {
  platform::Environment& environment = platform::TheEnvironment();
  for (const char* name : {"COMSPEC", "SHELL"}) {
    std::optional<std::string> value = environment.Get(name);
    if (value && !value->empty()) return *value;
  }
  return "/bin/sh";
}

}  // namespace

const std::vector<std::string>& ShellEnvironment() {
  // Bash looks for exported functions in variables named like this one; "$@" hands the status on,
  // so EXIT 4 ends the shell with 4.
  static const std::vector<std::string> entries = {
      R"(BASH_FUNC_EXIT%%=() { exit "$@"; })",
  };
  return entries;
}

void RunDosShell() {
  platform::TextScreen& screen = platform::Screen();
  platform::Display& display = platform::TheDisplay();
  const platform::Window window = screen.CurrentWindow();
  const int x = screen.WhereX(), y = screen.WhereY();
  const std::uint8_t attribute = screen.TextAttr();

  // The screen image around the shell.
  platform::ScreenImage screenBuffer;
  SaveScreen(screenBuffer);
  // Widened before the clear, which would otherwise miss the cells outside the caller's window.
  screen.SetWindow(1, 1, platform::TextScreen::kColumns, platform::TextScreen::kRows);
  screen.SetTextAttr(0x07);
  screen.ClearWindow();
  screen.Write("\r\n");
  screen.Write(kReturnLine);
  screen.Write("\r\n");

  const bool fullScreen = display.InFullScreen();
  if (fullScreen) display.LeaveFullScreen();
  platform::Console& console = platform::TheConsole();
  console.WriteLine();
  console.WriteLine(kReturnLine);

  platform::TheRunner().Run(ShellProgram(), "", ShellEnvironment());  // a failure is not reported

  RestoreScreen(screenBuffer);
  // The window goes back before the cursor, because x and y were read inside it.
  screen.SetWindow(window.left, window.top, window.right, window.bottom);
  screen.GotoXY(x, y);
  screen.SetTextAttr(attribute);
  display.Invalidate();
  if (fullScreen) {
    display.EnterFullScreen();
    display.Present();
  }
}

}  // namespace tandem
