// How a code page 437 glyph goes out to a terminal whose locale is not UTF-8: a
// byte of the locale's charset, a character of the DEC special graphics set (the
// line-drawing set of the VT100 family), or the nearest ASCII character.
#pragma once

#include <cstdint>

#include "platform/locale_charset.h"

struct TerminalGlyph {
  char byte;         // 20h-7Eh, or A0h-FFh of the locale's charset; never a control
  bool lineDrawing;  // the byte is meant in the DEC special graphics set (ESC ( 0)
};

// The glyph for code on a terminal of the given charset (Latin1, Latin9 or Ascii;
// Utf8 is treated as Ascii, its writer sends the Unicode glyph instead). Letters the
// charset has go out as themselves, frame lines, corners, shades and the few
// symbols the line-drawing set has go out in it, everything else as the nearest
// ASCII character. 00h is a blank.
TerminalGlyph GlyphForCharset(uint8_t code, LocaleCharset charset);
