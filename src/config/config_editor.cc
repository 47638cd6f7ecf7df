#include "config/config_editor.h"

#include <cstdint>
#include <string>

#include "base/keys.h"
#include "base/link_config.h"
#include "base/version.h"
#include "config/config_items.h"
#include "config/write_config.h"
#include "display/screen_helpers.h"
#include "platform/services.h"
#include "platform/system/run_time_error.h"
#include "platform/terminal/text_screen.h"

namespace tandem {
namespace {

// The exit code of a command line that cannot work: the editor without a terminal.
constexpr int kNoTerminalExitCode = 2;

constexpr std::uint8_t kBackground = 0x71;  // blue on light grey
constexpr std::uint8_t kRed = 0x74;         // red on light grey
constexpr std::uint8_t kBlack = 0x70;       // black on light grey
constexpr std::uint8_t kDarkGrey = 0x78;    // dark grey on light grey
constexpr std::uint8_t kWhite = 0x7F;       // white on light grey
constexpr std::uint8_t kValue = 0x1E;       // yellow on blue
constexpr std::uint8_t kSelected = 0x2E;    // yellow on green
constexpr std::uint8_t kNormal = 0x07;      // light grey on black

using keys::kEnter;
using keys::kEsc;
constexpr std::uint16_t kUp = keys::Extended(keys::kUpScan);
constexpr std::uint16_t kDown = keys::Extended(keys::kDownScan);

// The label cells of an item: columns 5 to 23 of its row.
constexpr int kLabelFirstColumn = 5;
constexpr int kLabelLastColumn = 23;
constexpr int kLabelColumn = 6;
constexpr int kValueColumn = 25;
constexpr int kFieldColumn = 26;

int RowOf(int n) { return n + 3; }

platform::TextScreen& Screen() { return platform::Screen(); }

void Put(std::uint8_t attribute, std::string_view text) {
  Screen().SetTextAttr(attribute);
  Screen().Write(text);
}

// Sets the attribute bytes of an item's label cells, leaving the characters.
void PaintLabelCells(int n, std::uint8_t attribute) {
  for (int column = kLabelFirstColumn; column <= kLabelLastColumn; ++column)
    Screen().Put(column, RowOf(n), {Screen().At(column, RowOf(n)).character, attribute});
}

// The text field editor on the name; ESC in the field keeps the old name.
void EditName(LinkConfigRecord& config) {
  Screen().SetForeground(15);
  Screen().GotoXY(kFieldColumn, RowOf(1));
  CursorOn();
  Text name = config.BbsName;
  EditField(name, 30, name);
  CursorOff();
  // The field leaves spaces after the name, never old characters.
  config.BbsName = name;
  for (std::size_t i = name.Length(); i < CountedString<30>::kCapacity; ++i) config.BbsName.Set(i, ' ');
}

// Number entry: asked again, from the stored value and without a message,
// until the number lies in the item's range.
void EditNumber(LinkConfigRecord& config, int n) {
  const ConfigItem& item = Item(n);
  for (;;) {
    Screen().SetForeground(15);
    Screen().GotoXY(kFieldColumn, RowOf(n));
    CursorOn();
    Text text(std::to_string(ItemValue(config, item)));
    EditField(text, static_cast<std::uint8_t>(item.width), text);
    CursorOff();
    std::int64_t value = ReadItemNumber(text.View());
    if (value >= 0 && value <= item.last) {
      SetItemValue(config, item, value);
      return;
    }
  }
}

}  // namespace

void DrawConfigScreen(const LinkConfigRecord& config) {
  platform::TextScreen& screen = Screen();
  screen.SetTextAttr(kBackground);
  screen.ClearWindow();
  const std::string shade(platform::TextScreen::kColumns, '\xB0');
  for (int row = 2; row <= 24; ++row) {
    screen.GotoXY(1, row);
    screen.Write(shade);
  }

  screen.GotoXY(1, 1);
  Put(kRed, " Tandem " TANDEM_VERSION);
  Put(kBlack, " Configuration");
  screen.ClearToEndOfLine();

  screen.GotoXY(1, 25);
  Put(kRed, " Help: ");
  Put(kBlack, "Use cursor keys to select a choice.");
  screen.ClearToEndOfLine();

  DrawBox(4, 3, 60, 17, 15, 7);
  screen.GotoXY(27, 3);
  Put(kWhite, "\xB4 Config \xC3");

  for (int n = 1; n <= kItemCount; ++n) {
    screen.GotoXY(kLabelColumn, RowOf(n));
    Put(n == kItemCount ? kDarkGrey : kBlack, Item(n).label);
  }
  for (int n = 1; n <= kItemCount; ++n) ShowItemValue(config, n);
}

void ShowItemValue(const LinkConfigRecord& config, int n) {
  Screen().SetTextAttr(kValue);
  Screen().GotoXY(kValueColumn, RowOf(n));
  Screen().Write(ItemValueText(config, n));
}

void EditItem(LinkConfigRecord& config, int n) {
  const ConfigItem& item = Item(n);
  switch (item.edit) {
    case ItemEdit::kFlip:
      SetItemValue(config, item, ItemValue(config, item) == 0 ? 1 : 0);
      break;
    case ItemEdit::kStep:
      SetItemValue(config, item, ItemValue(config, item) == item.last ? 0 : ItemValue(config, item) + 1);
      break;
    case ItemEdit::kText:
      EditName(config);
      break;
    case ItemEdit::kNumber:
      EditNumber(config, n);
      break;
    case ItemEdit::kNone:
      break;
  }
  ShowItemValue(config, n);
}

void SelectItems(LinkConfigRecord& config) {
  CursorOff();
  int n = 1;
  for (;;) {
    PaintLabelCells(n, kSelected);
    ShowItemHelp(ItemHelpTable[n - 1]);
    switch (ReadKeyCode()) {
      case kUp:
        PaintLabelCells(n, kBlack);
        n = n == 1 ? kItemCount : n - 1;
        break;
      case kDown:
        PaintLabelCells(n, kBlack);
        n = n == kItemCount ? 1 : n + 1;
        break;
      case kEnter:
        EditItem(config, n);
        break;
      case kEsc:
        return;
      default:
        break;
    }
  }
}

void ShowItemHelp(const CountedString<70>& text) {
  platform::TextScreen& screen = Screen();
  const int x = screen.WhereX();
  const int y = screen.WhereY();
  const std::uint8_t attribute = screen.TextAttr();
  screen.GotoXY(1, 25);
  Put(kRed, " ESC");
  Put(kBlack, " Exit \xB3");
  Put(kBlack, " ");
  screen.Write(text.View());
  screen.ClearToEndOfLine();
  screen.GotoXY(x, y);
  screen.SetTextAttr(attribute);
}

bool AskSaveChanges() {
  platform::TextScreen& screen = Screen();
  DrawBox(22, 6, 42, 8, 15, 1);
  screen.GotoXY(23, 7);
  CursorOn();
  screen.Write("Save Changes (Y/N)");
  std::uint16_t key;
  do {
    key = ReadKeyCode();
    if (key >= 'a' && key <= 'z') key = static_cast<std::uint16_t>(key - 'a' + 'A');
  } while (key != 'Y' && key != 'N');
  screen.SetTextAttr(kNormal);
  screen.ClearWindow();
  return key == 'Y';
}

void RunConfigEditor(LinkConfigRecord& config) {
  // Without a terminal no key could ever answer the editor.
  if (!platform::TheKeyboard().ReadsKeys()) {
    platform::TheConsole().WriteLine("The configuration editor needs a terminal: run tandem /config in one.");
    EndProgram(kNoTerminalExitCode);
  }
  platform::Display& display = platform::TheDisplay();
  display.EnterFullScreen();
  // Whatever way the editor is left, the terminal gets its normal screen back.
  struct LeaveOnUnwind {
    platform::Display& display;
    ~LeaveOnUnwind() {
      if (display.InFullScreen()) display.LeaveFullScreen();
    }
  } leave{display};

  DrawConfigScreen(config);
  SelectItems(config);
  const bool save = AskSaveChanges();
  // The closing lines go to the normal screen, so they stay readable after
  // Tandem ends.
  display.LeaveFullScreen();
  if (save) WriteConfig(config);
  platform::TheConsole().WriteLine("Tandem " TANDEM_VERSION " Configuration ended.");
}

}  // namespace tandem
