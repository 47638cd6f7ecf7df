// The status screen as it is first drawn, for the defaults of the tests
// (COM port 1, node 4, linked to "Harbor BBS", ANSI stripping off, BBS name
// shown, GAB codes stripped, direct text on): the characters as UTF-8 glyphs
// and the attributes spelt with a legend letter per cell.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tandem::screen_test {

// r 74h title, f 71h fill, W 1Fh frame, c 1Bh key letter, y 1Eh value,
// s 08h shadow, k 70h bottom line, o 0Fh output text.
inline char StatusLetter(std::uint8_t attribute) {
  // Each case matches the whole attribute byte. Read as a PC text attribute, the high digit is the
  // background and the low digit the foreground, so 0x1F, 0x1B and 0x1E are three foregrounds on
  // the same background 1. The letters have to stay the ones StatusScreenAttributes() is spelt
  // with, or cells of that kind no longer compare equal.
  switch (attribute) {
    case 0x74: return 'r';
    case 0x71: return 'f';
    case 0x1F: return 'W';
    case 0x1B: return 'c';
    case 0x1E: return 'y';
    case 0x08: return 's';
    case 0x70: return 'k';
    // No row of StatusScreenAttributes() has an 'o', as the screen expected there holds no output
    // text yet.
    case 0x0F: return 'o';
    // No expected row holds a '?', so a cell with an attribute outside the legend shows up as a
    // mismatch at its own column.
    default: return '?';
  }
}

// Gives 25 rows of 80 cells, top row first. The shade and line glyphs take three bytes each in
// UTF-8, so size() is not the width: the second row is 80 cells but 240 bytes. Characters() in
// screen_rows.h gives one byte per cell, so its rows need converting before they can equal these.
// The GAB line tells whether codes are sent, the reverse of the StripGabCodes setting, so
// stripping on reads as Off.
inline std::vector<std::string> StatusScreenCharacters() {
  return {
      "  Tandem v2.00                                                                  ",
      "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░",
      "░┌── Com Port: 1 ────────────────────────────────────────── Node: 4 ───┬────┐░░░",
      "░│                                                                     │    │░░░",
      "░│                                                                     │    │░░░",
      "░│                                                                     │    │░░░",
      "░│                                                                     │    │░░░",
      "░│                                                                     │    │░░░",
      "░│                                                                     │    │░░░",
      "░│                                                                     │    │░░░",
      "░│                                                                     │    │░░░",
      "░│                                                                     │    │░░░",
      "░│                                                                     │    │░░░",
      "░│                                                                     │    │░░░",
      "░│                                                                     │    │░░░",
      "░│                                                                     │    │░░░",
      "░│                                                                     │    │░░░",
      "░│                                                                     │    │░░░",
      "░├─────────────────────────────────────────────────────────────────────┴────┤░░░",
      "░│L)inked to: Harbor BBS                                                    │░░░",
      "░│A)nsi Stripping is: Off              B)BS Name Displaying is: On          │░░░",
      "░│S)end GAB codes: Off                 D)irect Text is: On                  │░░░",
      "░└──────────────────────────────────────────────────────────────────────────┘░░░",
      "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░",
      " <ESC> Exits Tandem and disengages the link                                     ",
  };
}

// Gives one ASCII letter per cell, so index i is column i + 1 of the same row in
// StatusScreenCharacters(), and text moved there needs its letters moved here. "Harbor BBS", for
// example, fills columns 15 to 24, as do the y's of that row. The port and node numbers have the
// frame's W, not y. The shadow lies in columns 78 and 79 and, below the frame, from column 4. It
// starts two rows below the frame's top and changes attributes only: its cells still hold the
// shade glyph.
inline std::vector<std::string> StatusScreenAttributes() {
  return {
      "rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr",
      "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
      "fWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWfff",
      "fWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWfff",
      "fWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWssf",
      "fWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWssf",
      "fWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWssf",
      "fWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWssf",
      "fWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWssf",
      "fWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWssf",
      "fWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWssf",
      "fWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWssf",
      "fWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWssf",
      "fWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWssf",
      "fWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWssf",
      "fWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWssf",
      "fWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWssf",
      "fWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWssf",
      "fWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWssf",
      "fWcWWWWWWWWWWWyyyyyyyyyyWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWssf",
      "fWcWWWWWWWWWWWWWWWWWWWyyyWWWWWWWWWWWWWWcWWWWWWWWWWWWWWWWWWWWWWWWyyyWWWWWWWWWWssf",
      "fWcWWWWWWWWWWWWWWWWyyyyWWWWWWWWWWWWWWWWcWWWWWWWWWWWWWWWWyyyWWWWWWWWWWWWWWWWWWssf",
      "fWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWssf",
      "fffssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssf",
      "fkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkfffffffffffffffffffffffffffffffffffff",
  };
}

}  // namespace tandem::screen_test
