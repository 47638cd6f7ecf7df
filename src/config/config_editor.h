// "/CONFIG": the full-screen editor of the settings record it is handed,
// which a confirmed save writes into the program file.
#pragma once

#include "base/link_config.h"
#include "base/text.h"

namespace tandem {

// The whole flow: the screen, the items until ESC, the save prompt, the
// save on Y, the closing line on the console.
void RunConfigEditor(LinkConfigRecord& config);

// Draws the complete screen with all values.
void DrawConfigScreen(const LinkConfigRecord& config);
// Redraws the value of item n (1 to 13).
void ShowItemValue(const LinkConfigRecord& config, int n);
// Performs Enter on item n, then redraws its value.
void EditItem(LinkConfigRecord& config, int n);
// Moves between the items and edits them until ESC.
void SelectItems(LinkConfigRecord& config);
// Writes the bottom row with the help text.
void ShowItemHelp(const CountedString<70>& text);
// "Save Changes (Y/N)": true for Y, false for N.
bool AskSaveChanges();

}  // namespace tandem
