#include "platform/terminal/terminal_glyphs.h"

#include <array>

#include "platform/cp437.h"

namespace {

// The nearest ASCII character for 00h-1Fh, then for 7Fh-FFh; a glyph is one cell,
// so a letter loses its accent rather than becoming two letters.
constexpr char kLowAscii[33] = " oo*****#o#o+dd*><|!PS_|^v><L-^v";
constexpr char kHighAscii[129] =
    "CueaaaaceeeiiiAA"   // 80
    "EaAooouuyOUcLYPf"   // 90
    "aiounNao?--?" "?!<>"  // A0
    "###|++++++|+++++"   // B0
    "++++-+++++++++-+"   // C0
    "+++++++++++#_||\""  // D0
    "asGnEsutOOOd8oen"   // E0
    "=+><()/~o..vn2# ";  // F0

struct LineDrawing {
  uint8_t code;
  char dec;  // its character in the DEC special graphics set
};

// Double lines have no DEC form: they become the single line of the same shape.
constexpr std::array<LineDrawing, 49> kLineDrawing = {{
    {0xB3, 'x'}, {0xB4, 'u'}, {0xB5, 'u'}, {0xB6, 'u'}, {0xB7, 'k'}, {0xB8, 'k'},
    {0xB9, 'u'}, {0xBA, 'x'}, {0xBB, 'k'}, {0xBC, 'j'}, {0xBD, 'j'}, {0xBE, 'j'},
    {0xBF, 'k'}, {0xC0, 'm'}, {0xC1, 'v'}, {0xC2, 'w'}, {0xC3, 't'}, {0xC4, 'q'},
    {0xC5, 'n'}, {0xC6, 't'}, {0xC7, 't'}, {0xC8, 'm'}, {0xC9, 'l'}, {0xCA, 'v'},
    {0xCB, 'w'}, {0xCC, 't'}, {0xCD, 'q'}, {0xCE, 'n'}, {0xCF, 'v'}, {0xD0, 'v'},
    {0xD1, 'w'}, {0xD2, 'w'}, {0xD3, 'm'}, {0xD4, 'm'}, {0xD5, 'l'}, {0xD6, 'l'},
    {0xD7, 'n'}, {0xD8, 'n'}, {0xD9, 'j'}, {0xDA, 'l'},
    {0xB0, 'a'}, {0xB1, 'a'}, {0xB2, 'a'},  // shades: the checkerboard
    {0x04, '`'},                            // diamond
    {0xF8, 'f'}, {0xF1, 'g'},               // degree, plus-minus
    {0xF3, 'y'}, {0xF2, 'z'}, {0xE3, '{'},  // less-equal, greater-equal, pi
}};

// What ISO-8859-15 put in place of these Latin-1 characters (the euro sign, ...).
bool Latin9Lacks(char32_t c) {
  return c == 0xA4 || c == 0xA6 || c == 0xA8 || c == 0xB4 || c == 0xB8 || c == 0xBC ||
         c == 0xBD || c == 0xBE;
}

bool CharsetHas(char32_t c, LocaleCharset charset) {
  if (c < 0xA1 || c > 0xFF) return false;  // A0h, the no-break space, goes as a blank
  if (charset == LocaleCharset::Latin1) return true;
  if (charset == LocaleCharset::Latin9) return !Latin9Lacks(c);
  return false;
}

}  // namespace

TerminalGlyph GlyphForCharset(uint8_t code, LocaleCharset charset) {
  if (code >= 0x20 && code < 0x7F) return {char(code), false};
  const char32_t unicode = Cp437ToUnicode(code);
  if (CharsetHas(unicode, charset)) return {char(uint8_t(unicode)), false};
  for (const LineDrawing& l : kLineDrawing) {
    if (l.code == code) return {l.dec, true};
  }
  if (code < 0x20) return {kLowAscii[code], false};
  if (code == 0x7F) return {'^', false};
  return {kHighAscii[code - 0x80], false};
}
