/*
 * Draws the 80 by 25 status screen and acts on the sysop's keys. One table of entries serves both:
 * an entry holds its place, its label and a function that reads its value from the link, so the
 * first drawing and a later key press write it the same way. Keys change the link's settings and
 * values in place, and a changed name is also passed on through BecomeLink. Entries hold screen
 * coordinates, so the whole screen must be the current window whenever one is written.
 */
#include "link/status_screen.h"

#include <string>

#include "base/version.h"
#include "conference/join.h"
#include "display/screen_helpers.h"
#include "display/text_codes.h"
#include "link/dos_shell.h"
#include "platform/services.h"
#include "platform/terminal/text_screen.h"

namespace tandem {
namespace {

constexpr std::uint8_t kBlue = 1;
constexpr std::uint8_t kLightCyan = 11;
constexpr std::uint8_t kYellow = 14;
constexpr std::uint8_t kBrightWhite = 15;

// The background sits in the high four bits: light cyan on blue is 1 * 16 + 11 = 0x1B.
constexpr std::uint8_t OnBlue(std::uint8_t foreground) { return kBlue * 16 + foreground; }

// One entry of the status lines: a hot key letter, the text after it and
// the value, at a fixed place.
struct StatusEntry {
  int column, row;
  const char* key;
  const char* text;
  Text (*value)(const Link& link);
};

// The blank after "On" wipes the last letter of a former "Off".
Text OnOff(std::uint8_t flag) { return flag != 0 ? Text("On ") : Text("Off"); }

const StatusEntry kLinkedTo{3, 20, "L", ")inked to: ", [](const Link& l) { return l.values.linkedBbsName; }};
const StatusEntry kAnsi{3, 21, "A", ")nsi Stripping is: ", [](const Link& l) { return OnOff(l.config.StripAnsi); }};
const StatusEntry kBbsName{40, 21, "B", ")BS Name Displaying is: ",
                           [](const Link& l) { return OnOff(l.config.ShowBbsName); }};
// Shown inverted: stripping the codes means sending them is off.
const StatusEntry kGabCodes{3, 22, "S", ")end GAB codes: ",
                            [](const Link& l) { return l.config.StripGabCodes != 0 ? Text("Off ") : Text("On "); }};
const StatusEntry kDirect{40, 22, "D", ")irect Text is: ", [](const Link& l) { return OnOff(l.config.DirectText); }};

const StatusEntry* const kEntries[] = {&kLinkedTo, &kAnsi, &kBbsName, &kGabCodes, &kDirect};

void WriteAt(int column, int row, std::string_view text) {
  platform::TextScreen& screen = platform::Screen();
  screen.GotoXY(column, row);
  screen.Write(text);
}

void PutCharAt(int column, int row, std::uint8_t character) {
  platform::TextScreen& screen = platform::Screen();
  screen.GotoXY(column, row);
  screen.WriteChar(character);
}

// Takes the value ready made, so that RenameLinkedBbs can pass a padded name.
void WriteEntry(const StatusEntry& entry, const Text& value) {
  platform::TextScreen& screen = platform::Screen();
  screen.GotoXY(entry.column, entry.row);
  screen.SetTextAttr(OnBlue(kLightCyan));
  screen.Write(entry.key);
  screen.SetTextAttr(OnBlue(kBrightWhite));
  screen.Write(entry.text);
  screen.SetTextAttr(OnBlue(kYellow));
  screen.Write(value.View());
}

void WriteEntry(const Link& link, const StatusEntry& entry) { WriteEntry(entry, entry.value(link)); }

void FlipAndShow(const Link& link, std::uint8_t& flag, const StatusEntry& entry) {
  // A flag holding any value but 0 counts as on and goes to 0; the next press makes it 1.
  flag = flag != 0 ? 0 : 1;
  WriteEntry(link, entry);
}

void RenameLinkedBbs(Link& link) {
  Text& linkedBbsName = link.values.linkedBbsName;
  // Copied before the edit, which works on the link's own name, so that the comparison below has
  // something to compare with.
  Text previous = linkedBbsName;
  platform::TextScreen& screen = platform::Screen();
  screen.SetTextAttr(OnBlue(kLightCyan));
  // The value's first cell: the entry starts at column 3 and its label takes 12 characters.
  screen.GotoXY(15, 20);
  EditField(linkedBbsName, 29, linkedBbsName);
  if (!(linkedBbsName == previous)) BecomeLink(link.view);
  // Padding to 31 characters wipes the rest of a longer former name.
  WriteEntry(kLinkedTo, linkedBbsName + Spaces(static_cast<std::uint8_t>(31 - linkedBbsName.Length())));
}

}  // namespace

void DrawStatusScreen(const Link& link) {
  platform::TheDisplay().EnterFullScreen();
  platform::TextScreen& screen = platform::Screen();
  screen.SetTextAttr(0x71);
  screen.ClearWindow();
  // 24 rows of 80 cells; row 25 stays clear for the key hint.
  for (int i = 0; i < 1920; ++i) screen.WriteChar(0xB0);

  screen.SetTextAttr(0x74);
  screen.GotoXY(1, 1);
  screen.ClearToEndOfLine();
  screen.GotoXY(1, 1);
  screen.Write("  Tandem " TANDEM_VERSION "\r\n");

  DrawBox(2, 3, 77, 19, kBrightWhite, kBlue);
  // The labels lie on the box's top edge, so they are written after the box.
  WriteAt(5, 3, " Com Port: " + std::to_string(link.values.comPort) + " ");
  WriteAt(60, 3, " Node: " + std::to_string(link.values.nodeNumber) + " ");
  PutCharAt(72, 3, 0xC2);
  for (int row = 4; row <= 18; ++row) PutCharAt(72, row, 0xB3);

  DrawBox(2, 19, 77, 23, kBrightWhite, kBlue);
  // The lower box shares row 19 with the upper one. Its own corners and edge have just overwritten
  // that row, so the joints, including the foot of the divider in column 72, can only be set now.
  PutCharAt(2, 19, 0xC3);
  PutCharAt(72, 19, 0xC1);
  PutCharAt(77, 19, 0xB4);

  for (const StatusEntry* entry : kEntries) WriteEntry(link, *entry);

  screen.SetTextAttr(0x70);
  WriteAt(2, 25, "<ESC> Exits Tandem and disengages the link");
}

void HandleSysopKey(Link& link, std::uint8_t code) {
  platform::TextScreen& screen = platform::Screen();
  const std::uint8_t attribute = screen.TextAttr();
  const platform::Window window = screen.CurrentWindow();
  const int x = screen.WhereX(), y = screen.WhereY();
  // The caller's window is the output text area; under it GotoXY(3, 21) would not reach screen row
  // 21.
  screen.SetWindow(1, 1, 80, 25);

  switch (code) {
    case 'A': FlipAndShow(link, link.config.StripAnsi, kAnsi); break;
    case 'B': FlipAndShow(link, link.config.ShowBbsName, kBbsName); break;
    case 'D': FlipAndShow(link, link.config.DirectText, kDirect); break;
    case 'S': FlipAndShow(link, link.config.StripGabCodes, kGabCodes); break;
    case 'L': RenameLinkedBbs(link); break;
    case '$': RunDosShell(); break;  // also Alt-J, whose scan code is 24h
    default: break;
  }

  // The window comes back before the cursor, because x and y were read relative to it: 7, 5 in a
  // window starting at 3, 4 is screen cell 9, 8.
  screen.SetWindow(window.left, window.top, window.right, window.bottom);
  screen.SetTextAttr(attribute);
  screen.GotoXY(x, y);
}

}  // namespace tandem
