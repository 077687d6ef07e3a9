// Code page 437, the PC's character set, and its Unicode equivalents.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The Unicode character a PC shows for the code: 01h-1Fh and 7Fh are their
// glyphs (☺ ... ▼, ⌂), not controls; 00h is U+0000 (shown as a space).
char32_t Cp437ToUnicode(uint8_t code);

// Appends the UTF-8 form of the glyph for code; 00h gives a space, so no call
// ever appends a control byte.
void AppendCp437Glyph(std::string& out, uint8_t code);
// Whether AppendCp437Glyph writes the code as one ASCII byte: 00h (as a space) and
// 20h-7Eh. Every other glyph is a character beyond ASCII.
constexpr bool Cp437GlyphIsAscii(uint8_t code) {
  return code == 0 || (code >= 0x20 && code < 0x7F);
}

// The code page 437 byte for a typed character: ASCII 32-126 as itself, other
// characters the byte 128-255 that shows them; -1 when the code page lacks them.
int UnicodeToCp437(char32_t character);

// Appends the UTF-8 bytes of a character.
void AppendUtf8(std::string& out, char32_t character);
