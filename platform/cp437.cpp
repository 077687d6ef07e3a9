#include "platform/cp437.h"

#include <array>

namespace {

// The PC's glyphs for 00h-1Fh, then 7Fh-FFh; 20h-7Eh are ASCII.
constexpr std::array<char16_t, 32> kLowGlyphs = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00-07
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08-0F
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10-17
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18-1F
};

constexpr std::array<char16_t, 128> kHighGlyphs = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Look-alikes people type for a few of the Greek and mathematical glyphs.
struct Alias {
  char32_t character;
  uint8_t code;
};
constexpr std::array<Alias, 6> kAliases = {{
    {0x03B2, 0xE1},  // Greek beta for the sharp s the PC shows as beta
    {0x03BC, 0xE6},  // Greek mu for the micro sign
    {0x2126, 0xEA},  // ohm sign
    {0x2211, 0xE4},  // n-ary summation
    {0x2208, 0xEE},  // element of
    {0x03D5, 0xED},  // phi symbol
}};

}  // namespace

char32_t Cp437ToUnicode(uint8_t code) {
  if (code < 0x20) return kLowGlyphs[code];
  if (code < 0x7F) return code;
  if (code == 0x7F) return 0x2302;
  return kHighGlyphs[code - 0x80];
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

void AppendCp437Glyph(std::string& out, uint8_t code) {
  if (code >= 0x20 && code < 0x7F) {
    out += char(code);
    return;
  }
  AppendUtf8(out, code == 0 ? U' ' : Cp437ToUnicode(code));
}

int UnicodeToCp437(char32_t character) {
  if (character >= 0x20 && character < 0x7F) return int(character);
  // Only the upper half: a typed ☺ must not arrive as Ctrl-A.
  for (int i = 0; i < 128; ++i) {
    if (kHighGlyphs[i] == character) return 0x80 + i;
  }
  for (const Alias& alias : kAliases) {
    if (alias.character == character) return alias.code;
  }
  return -1;
}

std::string Cp437TextToUtf8(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t c = uint8_t(text[i]);
    if (c == 10) {
      out += '\n';
    } else if (c == 13) {
      // Next to a line feed (either order: DOS programs write "\n\r" too) the
      // return adds nothing to the line break.
      const bool besideLineFeed =
          (i + 1 < text.size() && text[i + 1] == 10) || (i > 0 && text[i - 1] == 10);
      if (!besideLineFeed) out += '\r';
    } else if (c != 7) {  // the bell prints nothing on the PC either
      AppendCp437Glyph(out, c);
    }
  }
  return out;
}
