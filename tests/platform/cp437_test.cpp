/*
 * Checks the code page 437 conversions: bytes to UTF-8 glyphs, the upper half back from Unicode,
 * and which glyphs are a single byte.
 */
#include "platform/cp437.h"

#include <gtest/gtest.h>

namespace {

TEST(Cp437, GlyphsAndTheirWayBack) {
  std::string low;
  // Code 0 comes out as a space and not as a null byte, so the string starts with a blank.
  for (int c = 0; c < 32; ++c) AppendCp437Glyph(low, uint8_t(c));
  EXPECT_EQ(low, " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼");
  std::string high;
  for (int c : {0x7F, 0xB0, 0xB1, 0xB2, 0xC4, 0xDB, 0xE1, 0xFE}) AppendCp437Glyph(high, uint8_t(c));
  EXPECT_EQ(high, "⌂░▒▓─█ß■");
  for (int c = 0x80; c < 0x100; ++c) {
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(uint8_t(c))), c) << "code " << c;
  }
}

// The frame writer trusts Cp437GlyphIsAscii to say where a glyph takes one column.
TEST(Cp437, AsciiGlyphsAreExactlyTheOneByteOnes) {
  for (int c = 0; c < 0x100; ++c) {
    std::string glyph;
    AppendCp437Glyph(glyph, uint8_t(c));
    EXPECT_EQ(Cp437GlyphIsAscii(uint8_t(c)), glyph.size() == 1) << "code " << c;
  }
}

}  // namespace
